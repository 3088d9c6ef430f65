#include "core/recovery/agents_database_execution_recovery.h"

#include "core/agentdb/read_only_sqlite.h"
#include "core/recovery/store_reading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {

namespace {

using AgentsDbSnapshot = AgentsDatabaseRecoverySnapshot;
using AgentsDbState = AgentsDatabaseRecoverySnapshot::State;

const QString agentsDbSubmittedSql = QStringLiteral(
    "SELECT chat_id, sequence, searchable_text, parts FROM messages WHERE role='user' AND created_at>=?1 AND "
    "(searchable_text LIKE ?2 ESCAPE '\\' OR parts LIKE ?2 ESCAPE '\\') ORDER BY created_at ASC, sequence ASC");
const QString agentsDbReplySql = QStringLiteral(
    "SELECT COALESCE(parts, ''), COALESCE(searchable_text, ''), COALESCE(metadata, '{}') FROM messages\n"
    "WHERE chat_id=?1 AND role='assistant' AND sequence>?2\n"
    "  AND sequence<COALESCE((SELECT MIN(sequence) FROM messages WHERE chat_id=?1 AND role='user' AND sequence>?2), "
    "9223372036854775807)\n"
    "ORDER BY sequence DESC LIMIT 1");

struct AgentsDbUnreadable {};

struct AgentsDbSubmitted {
    QString chatID;
    qint64 sequence = 0;
};

struct AgentsDbReply {
    QString text;
    QString metadata;
};

std::optional<AgentsDbSubmitted> agentsDbSubmittedMessage(ReadOnlySQLite& db, const QString& taskID, const std::optional<QString>& runID,
                                          const QDateTime& since)
{
    const QString needle = runID ? QStringLiteral("run=") + *runID : taskID;
    if (!db.canPrepare(agentsDbSubmittedSql))
        throw AgentsDbUnreadable{};
    std::optional<AgentsDbSubmitted> found;
    try {
        db.session().forEachRow(agentsDbSubmittedSql,
                                {AgentSQLValue(since.toSecsSinceEpoch() - 5), AgentSQLValue(store_reading::likeContaining(needle))},
                                [&](const AgentSQLRow& row) {
                                    if (found)
                                        return;
                                    const auto chat = row.string(QStringLiteral("chat_id"));
                                    if (!chat)
                                        return;
                                    if (runID) {
                                        const QString text = row.string(QStringLiteral("searchable_text")).value_or(QString())
                                            + QLatin1Char('\n')
                                            + AgentsDatabaseExecutionRecovery::plainText(
                                                  row.string(QStringLiteral("parts")).value_or(QString()));
                                        if (!store_reading::hasWholeToken(text, needle))
                                            return;
                                    }
                                    found = AgentsDbSubmitted{*chat, row.integer(QStringLiteral("sequence")).value_or(0)};
                                });
    } catch (const AgentDatabaseError&) {
        throw AgentsDbUnreadable{};
    }
    return found;
}

std::optional<AgentsDbReply> agentsDbLatestAssistant(ReadOnlySQLite& db, const AgentsDbSubmitted& submitted)
{
    if (!db.canPrepare(agentsDbReplySql))
        throw AgentsDbUnreadable{};
    try {
        const QList<AgentSQLRow> rows =
            db.session().query(agentsDbReplySql, {AgentSQLValue(submitted.chatID), AgentSQLValue(submitted.sequence)});
        if (rows.isEmpty())
            return std::nullopt;
        const AgentSQLRow& row = rows.front();
        const QString parts = row.string(QStringLiteral("COALESCE(parts, '')")).value_or(QString());
        const QString searchable = row.string(QStringLiteral("COALESCE(searchable_text, '')")).value_or(QString());
        const QString metadata = row.string(QStringLiteral("COALESCE(metadata, '{}')")).value_or(QStringLiteral("{}"));
        return AgentsDbReply{AgentsDatabaseExecutionRecovery::extractAssistantText(parts, searchable, metadata), metadata};
    } catch (const AgentDatabaseError&) {
        throw AgentsDbUnreadable{};
    }
}

bool agentsDbIsIn(const QString& word, std::initializer_list<const char*> words)
{
    for (const char* w : words) {
        if (word == QLatin1String(w))
            return true;
    }
    return false;
}

QJsonArray agentsDbPartObjects(const QJsonDocument& document, bool& ok)
{
    ok = true;
    if (document.isArray()) {
        const QJsonArray array = document.array();
        bool allObjects = !array.isEmpty();
        for (const QJsonValue& v : array)
            allObjects = allObjects && v.isObject();
        if (allObjects)
            return array;
        ok = false;
        return {};
    }
    if (document.isObject()) {
        const QJsonObject object = document.object();
        if (object.isEmpty())
            return QJsonArray{object};
        for (const char* key : {"parts", "content"}) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (!value.isArray())
                continue;
            bool allObjects = true;
            for (const QJsonValue& v : value.toArray())
                allObjects = allObjects && v.isObject();
            if (allObjects)
                return value.toArray();
        }
        return QJsonArray{object};
    }
    ok = false;
    return {};
}

} // namespace

std::optional<QString> AgentsDatabaseExecutionRecovery::textFromPartsJSON(const QString& text,
                                                                          const std::optional<QString>& finalTextID)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    bool ok = false;
    const QJsonArray parts = agentsDbPartObjects(document, ok);
    if (!ok || parts.isEmpty())
        return std::nullopt;
    if (finalTextID && !finalTextID->isEmpty()) {
        for (const QJsonValue& value : parts) {
            const QJsonObject part = value.toObject();
            if (part.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("text"))
                && part.value(QStringLiteral("id")) == QJsonValue(*finalTextID)) {
                if (auto found = store_reading::nonBlankString(part.value(QStringLiteral("text"))))
                    return found;
                break;
            }
        }
    }
    QStringList texts;
    bool onlyText = true;
    for (const QJsonValue& value : parts) {
        const QJsonObject part = value.toObject();
        const bool isText = part.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("text"));
        onlyText = onlyText && isText;
        if (isText) {
            if (auto found = store_reading::nonBlankString(part.value(QStringLiteral("text"))))
                texts.append(*found);
        }
    }
    if (texts.isEmpty())
        return std::nullopt;
    // Tool calls and reasoning between the texts: only the last text is the answer.
    return onlyText ? texts.join(QLatin1Char('\n')) : texts.last();
}

QString AgentsDatabaseExecutionRecovery::plainText(const QString& text)
{
    if (auto parts = textFromPartsJSON(text, std::nullopt))
        return *parts;
    return text.trimmed();
}

QString AgentsDatabaseExecutionRecovery::extractAssistantText(const QString& partsRaw, const QString& searchableRaw,
                                                             const QString& metadataRaw)
{
    std::optional<QString> finalTextID;
    const QJsonDocument metadata = QJsonDocument::fromJson(metadataRaw.toUtf8());
    if (metadata.isObject()) {
        const QJsonValue id = metadata.object().value(QStringLiteral("finalTextId"));
        if (id.isString())
            finalTextID = id.toString().trimmed();
    }
    if (auto answer = textFromPartsJSON(partsRaw, finalTextID); answer && !answer->isEmpty())
        return *answer;
    if (auto answer = textFromPartsJSON(searchableRaw, std::nullopt))
        return *answer;
    return searchableRaw.trimmed();
}

AgentsDatabaseRecoverySnapshot AgentsDatabaseExecutionRecovery::snapshot(const QString& taskID,
                                                                         const std::optional<QString>& runID,
                                                                         const QDateTime& since,
                                                                         const QString& databasePath)
{
    const auto db = ReadOnlySQLite::open(databasePath, store_reading::busyTimeoutMilliseconds);
    if (!db)
        return {AgentsDbState::unknown, std::nullopt, std::nullopt, QStringLiteral("无法只读打开目标工具会话库")};
    std::optional<AgentsDbSubmitted> submitted;
    try {
        submitted = agentsDbSubmittedMessage(*db, taskID, runID, since);
    } catch (const AgentsDbUnreadable&) {
        return {AgentsDbState::unknown, std::nullopt, std::nullopt, QStringLiteral("目标工具会话库不可读或结构已变化，需人工查看结果")};
    }
    if (!submitted)
        return {AgentsDbState::awaitingSubmission, std::nullopt, std::nullopt, QStringLiteral("尚未检测到本次提交，请在目标工具中核对")};
    const QString chat = submitted->chatID;
    std::optional<AgentsDbReply> reply;
    try {
        reply = agentsDbLatestAssistant(*db, *submitted);
    } catch (const AgentsDbUnreadable&) {
        return {AgentsDbState::unknown, chat, std::nullopt, QStringLiteral("目标工具结果不可读或结构已变化，需人工查看结果")};
    }
    if (!reply)
        return {AgentsDbState::running, chat, std::nullopt, QStringLiteral("已检测到用户提交，等待助手结果")};

    QString status;
    QString subtype;
    const QJsonDocument metadata = QJsonDocument::fromJson(reply->metadata.toUtf8());
    if (metadata.isObject()) {
        const QJsonObject object = metadata.object();
        if (object.value(QStringLiteral("taskStatus")).isString())
            status = object.value(QStringLiteral("taskStatus")).toString();
        else if (object.value(QStringLiteral("status")).isString())
            status = object.value(QStringLiteral("status")).toString();
        if (object.value(QStringLiteral("resultSubtype")).isString())
            subtype = object.value(QStringLiteral("resultSubtype")).toString();
    }
    status = status.toLower();
    subtype = subtype.toLower();

    if (agentsDbIsIn(status, {"waiting-user", "awaiting_user", "awaitinguser"}))
        return {AgentsDbState::awaitingUser, chat, std::nullopt, QStringLiteral("目标工具在等待用户确认或输入")};
    if (agentsDbIsIn(status, {"running", "streaming", "starting", "inprogress", "in_progress"}))
        return {AgentsDbState::running, chat, std::nullopt, QStringLiteral("目标工具执行中")};
    if (agentsDbIsIn(status, {"cancelled", "canceled", "interrupted"}))
        return {AgentsDbState::cancelled, chat, std::nullopt, QStringLiteral("目标工具报告执行已取消")};
    if (agentsDbIsIn(status, {"error", "failed", "failure"}) || agentsDbIsIn(subtype, {"error", "failed", "failure"})) {
        const auto result = AgentExecutionResult::fromAssistantText(plainText(reply->text), QStringLiteral("目标工具报告执行失败"));
        return {AgentsDbState::failed, chat, result, result.summary};
    }
    if (status == QLatin1String("completed") || subtype == QLatin1String("success")) {
        const QString text = plainText(reply->text);
        if (text.isEmpty())
            return {AgentsDbState::unknown, chat, std::nullopt, QStringLiteral("完成消息没有可读结果")};
        const auto result = AgentExecutionResult::fromAssistantText(text, std::nullopt);
        return {AgentsDbState::completed, chat, result, result.summary};
    }
    return {AgentsDbState::unknown, chat, std::nullopt, QStringLiteral("已检测到助手输出，执行状态暂不可读，需人工查看结果")};
}

} // namespace vesk
