#include "core/recovery/qoder_database_execution_recovery.h"

#include "core/agentdb/read_only_sqlite.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/recovery/store_reading.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {

namespace {

using QoderDbSnapshot = QoderDatabaseRecoverySnapshot;
using QoderDbState = QoderDatabaseRecoverySnapshot::State;
using store_reading::nonBlankString;

const QString qoderDbRoleProbeSql = QStringLiteral("SELECT role FROM chat_session_messages LIMIT 0");
const QString qoderDbSearchWithRole = QStringLiteral(
    "SELECT session_id, turn_id, sequence, payload_json, role FROM chat_session_messages WHERE payload_json LIKE ?1 "
    "ESCAPE '\\' ORDER BY sequence ASC");
const QString qoderDbSearchWithoutRole = QStringLiteral(
    "SELECT session_id, turn_id, sequence, payload_json FROM chat_session_messages WHERE payload_json LIKE ?1 ESCAPE "
    "'\\' ORDER BY sequence ASC");
const QString qoderDbTurnWithRole = QStringLiteral(
    "SELECT status, payload_json, role FROM chat_session_messages WHERE session_id=?1 AND sequence>?2 AND turn_id=?3 "
    "ORDER BY sequence DESC");
const QString qoderDbTurnWithoutRole = QStringLiteral(
    "SELECT status, payload_json FROM chat_session_messages WHERE session_id=?1 AND sequence>?2 AND turn_id=?3 ORDER "
    "BY sequence DESC");
const QString qoderDbTurnStateSql = QStringLiteral(
    "SELECT status FROM chat_session_turn_states WHERE session_id=?1 AND turn_id=?2 ORDER BY revision DESC LIMIT 1");

const QString qoderDbRunningNote = QStringLiteral("Qoder 执行中");
const QString qoderDbWaitingNote = QStringLiteral("Qoder 在等待用户确认或输入");
const QString qoderDbFailedNote = QStringLiteral("Qoder 报告执行失败");
const QString qoderDbCancelledNote = QStringLiteral("Qoder 报告执行已取消");
const QString qoderDbUnreadableResultNote = QStringLiteral("执行已完成但结果不可读，需人工查看");

struct QoderDbSubmitted {
    QString sessionID;
    std::optional<QString> turnID;
    qint64 sequence = 0;
};

struct QoderDbLookup {
    enum class Kind { found, notFound, unreadable } kind = Kind::notFound;
    QoderDbSubmitted submitted;
};

struct QoderDbAssistantMessage {
    QString status;
    QJsonObject payload;
};

std::optional<QJsonObject> qoderDbPayloadObject(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QString qoderDbPayloadText(const QJsonObject& payload)
{
    if (auto text = nonBlankString(payload.value(QStringLiteral("text"))))
        return *text;
    const QJsonValue parts = payload.value(QStringLiteral("parts"));
    if (!parts.isArray())
        return {};
    QStringList texts;
    for (const QJsonValue& value : parts.toArray()) {
        const QJsonObject part = value.toObject();
        if (part.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("text")))
            continue;
        if (auto text = nonBlankString(part.value(QStringLiteral("text"))))
            texts.append(*text);
    }
    return texts.join(QLatin1Char('\n'));
}

bool qoderDbIsUserMessage(const QJsonObject& payload, const std::optional<QString>& columnRole)
{
    if (columnRole)
        return *columnRole == QLatin1String("user");
    return payload.value(QStringLiteral("role")) == QJsonValue(QStringLiteral("user"));
}

QoderDbLookup qoderDbSubmittedMessage(ReadOnlySQLite& db, const QString& runID)
{
    if (runID.isEmpty())
        return {};
    const bool hasRole = db.canPrepare(qoderDbRoleProbeSql);
    const QString& sql = hasRole ? qoderDbSearchWithRole : qoderDbSearchWithoutRole;
    if (!db.canPrepare(sql))
        return {QoderDbLookup::Kind::unreadable, {}};
    const QString token = QStringLiteral("run=") + runID;
    std::optional<QoderDbSubmitted> found;
    try {
        db.session().forEachRow(sql, {AgentSQLValue(store_reading::likeContaining(token))}, [&](const AgentSQLRow& row) {
            if (found)
                return;
            const auto session = row.string(QStringLiteral("session_id"));
            const auto payload = qoderDbPayloadObject(row.string(QStringLiteral("payload_json")));
            if (!session || !payload)
                return;
            if (!qoderDbIsUserMessage(*payload, hasRole ? row.string(QStringLiteral("role")) : std::nullopt))
                return;
            if (!store_reading::hasWholeToken(qoderDbPayloadText(*payload), token))
                return;
            std::optional<QString> turn = row.string(QStringLiteral("turn_id"));
            if (turn && turn->trimmed().isEmpty())
                turn.reset();
            if (!turn)
                turn = nonBlankString(payload->value(QStringLiteral("turnId")));
            found = QoderDbSubmitted{*session, turn, row.integer(QStringLiteral("sequence")).value_or(0)};
        });
    } catch (const AgentDatabaseError&) {
        if (!found)
            return {QoderDbLookup::Kind::unreadable, {}};
    }
    if (!found)
        return {};
    return {QoderDbLookup::Kind::found, *found};
}

std::optional<QoderDbAssistantMessage> qoderDbLastAssistantMessage(ReadOnlySQLite& db, const QoderDbSubmitted& submitted)
{
    if (!submitted.turnID)
        return std::nullopt;
    const bool hasRole = db.canPrepare(qoderDbRoleProbeSql);
    std::optional<QoderDbAssistantMessage> found;
    try {
        db.session().forEachRow(
            hasRole ? qoderDbTurnWithRole : qoderDbTurnWithoutRole,
            {AgentSQLValue(submitted.sessionID), AgentSQLValue(submitted.sequence), AgentSQLValue(*submitted.turnID)},
            [&](const AgentSQLRow& row) {
                if (found)
                    return;
                const auto status = row.string(QStringLiteral("status"));
                const auto payload = qoderDbPayloadObject(row.string(QStringLiteral("payload_json")));
                if (!status || !payload)
                    return;
                std::optional<QString> role = hasRole ? row.string(QStringLiteral("role")) : std::nullopt;
                if (!role && payload->value(QStringLiteral("role")).isString())
                    role = payload->value(QStringLiteral("role")).toString();
                if (role && *role != QLatin1String("assistant"))
                    return;
                const auto turn = nonBlankString(payload->value(QStringLiteral("turnId")));
                if (turn && *turn != *submitted.turnID)
                    return;
                found = QoderDbAssistantMessage{*status, *payload};
            });
    } catch (const AgentDatabaseError&) {
    }
    return found;
}

std::optional<QString> qoderDbLatestTurnStatus(ReadOnlySQLite& db, const QoderDbSubmitted& submitted)
{
    if (!submitted.turnID)
        return std::nullopt;
    try {
        const auto rows = db.session().query(qoderDbTurnStateSql, {AgentSQLValue(submitted.sessionID), AgentSQLValue(*submitted.turnID)});
        if (rows.isEmpty())
            return std::nullopt;
        return rows.front().string(QStringLiteral("status"));
    } catch (const AgentDatabaseError&) {
        return std::nullopt;
    }
}

QoderDbSnapshot qoderDbCompletedSnapshot(const QString& session, const std::optional<QJsonObject>& payload)
{
    if (payload) {
        if (auto answer = QoderDatabaseExecutionRecovery::extractText(*payload)) {
            const auto result = AgentExecutionResult::fromAssistantText(*answer, std::nullopt);
            return {QoderDbState::completed, session, result, result.summary};
        }
    }
    return {QoderDbState::unknown, session, std::nullopt, qoderDbUnreadableResultNote};
}

QoderDbSnapshot qoderDbFailedSnapshot(const QString& session, const QString& text)
{
    return {QoderDbState::failed, session, AgentExecutionResult::fromAssistantText(text, qoderDbFailedNote), qoderDbFailedNote};
}

} // namespace

std::optional<QString> QoderDatabaseExecutionRecovery::extractText(const QString& payloadJSON)
{
    const QJsonDocument document = QJsonDocument::fromJson(payloadJSON.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return extractText(document.object());
}

std::optional<QString> QoderDatabaseExecutionRecovery::extractText(const QJsonObject& payload)
{
    const QJsonValue role = payload.value(QStringLiteral("role"));
    if (role.isString() && role.toString() != QLatin1String("assistant"))
        return std::nullopt;
    const auto finalTextID = nonBlankString(payload.value(QStringLiteral("finalTextId")));
    if (!finalTextID)
        return nonBlankString(payload.value(QStringLiteral("text")));
    const QJsonValue parts = payload.value(QStringLiteral("parts"));
    if (!parts.isArray())
        return std::nullopt;
    for (const QJsonValue& value : parts.toArray()) {
        const QJsonObject part = value.toObject();
        if (part.value(QStringLiteral("id")) == QJsonValue(*finalTextID)
            && part.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("text")))
            return nonBlankString(part.value(QStringLiteral("text")));
    }
    return std::nullopt;
}

QoderDatabaseRecoverySnapshot QoderDatabaseExecutionRecovery::snapshot(const QString& runID, const QString& databasePath)
{
    const auto db = ReadOnlySQLite::open(databasePath, store_reading::busyTimeoutMilliseconds);
    if (!db)
        return {QoderDbState::unknown, std::nullopt, std::nullopt, QStringLiteral("无法只读打开 Qoder 会话库（可能未初始化或被独占）")};
    const QoderDbLookup lookup = qoderDbSubmittedMessage(*db, runID);
    if (lookup.kind == QoderDbLookup::Kind::notFound)
        return {QoderDbState::awaitingSubmission, std::nullopt, std::nullopt, QStringLiteral("尚未检测到本次提交，请在 Qoder 中核对")};
    if (lookup.kind == QoderDbLookup::Kind::unreadable)
        return {QoderDbState::unknown, std::nullopt, std::nullopt, QStringLiteral("main.sqlite 结构不匹配（版本变化？），需人工查看结果")};
    const QoderDbSubmitted& submitted = lookup.submitted;
    const QString& session = submitted.sessionID;

    const auto assistant = qoderDbLastAssistantMessage(*db, submitted);
    if (assistant) {
        const bool finished = nonBlankString(assistant->payload.value(QStringLiteral("completedAt")))
            && nonBlankString(assistant->payload.value(QStringLiteral("resultUuid")));
        const QString& status = assistant->status;
        if (finished && status == QLatin1String("completed"))
            return qoderDbCompletedSnapshot(session, assistant->payload);
        if (status == QLatin1String("streaming") || status == QLatin1String("running") || status == QLatin1String("starting"))
            return {QoderDbState::running, session, std::nullopt, qoderDbRunningNote};
        if (status == QLatin1String("failed"))
            return qoderDbFailedSnapshot(session, extractText(assistant->payload).value_or(QString()));
        if (status == QLatin1String("canceled") || status == QLatin1String("interrupted"))
            return {QoderDbState::cancelled, session, std::nullopt, qoderDbCancelledNote};
        if (status == QLatin1String("waiting-user"))
            return {QoderDbState::awaitingUser, session, std::nullopt, qoderDbWaitingNote};
    }
    const auto turn = qoderDbLatestTurnStatus(*db, submitted);
    if (!turn)
        return {QoderDbState::unknown, session, std::nullopt, QStringLiteral("已检测到提交，尚无可读的轮次完成证据，需人工查看结果")};
    if (*turn == QLatin1String("starting") || *turn == QLatin1String("running"))
        return {QoderDbState::running, session, std::nullopt, qoderDbRunningNote};
    if (*turn == QLatin1String("waiting-user"))
        return {QoderDbState::awaitingUser, session, std::nullopt, qoderDbWaitingNote};
    if (*turn == QLatin1String("failed"))
        return qoderDbFailedSnapshot(session, QString());
    if (*turn == QLatin1String("canceled") || *turn == QLatin1String("interrupted"))
        return {QoderDbState::cancelled, session, std::nullopt, qoderDbCancelledNote};
    if (*turn == QLatin1String("completed"))
        return qoderDbCompletedSnapshot(session, assistant ? std::optional(assistant->payload) : std::nullopt);
    return {QoderDbState::unknown, session, std::nullopt, DeliveryReason::compose(DeliveryReason::unknownTurnState, {*turn})};
}

} // namespace vesk
