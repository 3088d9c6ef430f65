#include "core/recovery/code_pilot_execution_recovery.h"

#include "core/agentdb/read_only_sqlite.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/recovery/store_reading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace vesk {

namespace {

using CodePilotSnapshot = CodePilotRecoverySnapshot;
using CodePilotState = CodePilotRecoverySnapshot::State;

const QString codePilotMarkedSql = QStringLiteral(
    "SELECT session_id,rowid,content FROM messages WHERE role='user' AND created_at>=?1 AND (?2 IS NULL OR "
    "session_id=?2) ORDER BY rowid");
const QString codePilotReplySql = QStringLiteral(
    "SELECT content,stream_status,\n"
    "  EXISTS(SELECT 1 FROM messages WHERE session_id=?1 AND role='user' AND rowid>?2)\n"
    "FROM messages WHERE session_id=?1 AND role='assistant' AND rowid>?2\n"
    "  AND rowid<COALESCE((SELECT MIN(rowid) FROM messages WHERE session_id=?1 AND role='user' AND "
    "rowid>?2),9223372036854775807)\n"
    "ORDER BY rowid DESC LIMIT 1");
const QString codePilotSessionSql = QStringLiteral("SELECT runtime_status, runtime_error FROM chat_sessions WHERE id=?1 LIMIT 1");
const QString codePilotLatestSql = QStringLiteral(
    "SELECT content, stream_status FROM messages WHERE session_id=?1 AND role='assistant' AND created_at>=?2 ORDER "
    "BY created_at DESC LIMIT 1");
const QString codePilotLaterColumn = QStringLiteral("EXISTS(SELECT 1 FROM messages WHERE session_id=?1 AND role='user' AND rowid>?2)");

struct CodePilotSessionRow {
    QString status;
    QString error;
};

QString codePilotJoinTextBlocks(const QJsonArray& blocks)
{
    QStringList texts;
    for (const QJsonValue& value : blocks) {
        const QJsonObject block = value.toObject();
        if (block.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("text")) && block.value(QStringLiteral("text")).isString())
            texts.append(block.value(QStringLiteral("text")).toString());
    }
    return texts.join(QLatin1Char('\n')).trimmed();
}

bool codePilotAllObjects(const QJsonArray& array)
{
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            return false;
    }
    return true;
}

std::optional<CodePilotSessionRow> codePilotSessionState(ReadOnlySQLite& db, const QString& sessionID)
{
    try {
        const auto rows = db.session().query(codePilotSessionSql, {AgentSQLValue(sessionID)});
        if (rows.isEmpty())
            return std::nullopt;
        return CodePilotSessionRow{rows.front().string(QStringLiteral("runtime_status")).value_or(QString()),
                            rows.front().string(QStringLiteral("runtime_error")).value_or(QString())};
    } catch (const AgentDatabaseError&) {
        return std::nullopt;
    }
}

CodePilotSnapshot codePilotMake(CodePilotState state, const QString& note, std::optional<QString> session = std::nullopt,
              std::optional<AgentExecutionResult> result = std::nullopt)
{
    return CodePilotSnapshot{state, std::move(result), note, std::move(session)};
}

} // namespace

QString CodePilotExecutionRecovery::sqliteDate(const QDateTime& date)
{
    return date.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString CodePilotExecutionRecovery::plainText(const QString& content)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return content;
    if (document.isArray()) {
        const QJsonArray array = document.array();
        return codePilotAllObjects(array) ? codePilotJoinTextBlocks(array) : content;
    }
    if (!document.isObject())
        return content;
    const QJsonObject object = document.object();
    const QJsonValue parts = object.value(QStringLiteral("parts"));
    if (parts.isArray() && codePilotAllObjects(parts.toArray()))
        return codePilotJoinTextBlocks(parts.toArray());
    if (auto text = store_reading::nonBlankString(object.value(QStringLiteral("text"))))
        return *text;
    const QJsonValue type = object.value(QStringLiteral("type"));
    if (!type.isString() || type.toString() != QLatin1String("text"))
        return content;
    const QJsonValue text = object.value(QStringLiteral("text"));
    return text.isString() ? text.toString().trimmed() : content;
}

CodePilotRecoverySnapshot CodePilotExecutionRecovery::snapshot(const QString& runID, const QDateTime& since,
                                                               const std::optional<QString>& sessionID,
                                                               const QString& databasePath)
{
    const auto db = ReadOnlySQLite::open(databasePath, store_reading::busyTimeoutMilliseconds);
    if (!db)
        return codePilotMake(CodePilotState::unknown, QStringLiteral("无法只读打开 CodePilot 会话库；会继续重试，也可粘贴结果"));
    if (!db->canPrepare(codePilotMarkedSql))
        return codePilotMake(CodePilotState::unknown, QStringLiteral("CodePilot 消息结构不可读，请粘贴结果补收"));
    const QString token = QStringLiteral("run=") + runID;
    QList<std::pair<QString, qint64>> marked;
    try {
        db->session().forEachRow(codePilotMarkedSql,
                                 {AgentSQLValue(sqliteDate(since.addSecs(-5))), AgentSQLValue::text(sessionID)},
                                 [&](const AgentSQLRow& row) {
                                     const auto session = row.string(QStringLiteral("session_id"));
                                     const auto content = row.string(QStringLiteral("content"));
                                     if (!session || !content)
                                         return;
                                     if (store_reading::hasWholeToken(plainText(*content), token))
                                         marked.append({*session, row.integer(QStringLiteral("rowid")).value_or(0)});
                                 });
    } catch (const AgentDatabaseError&) {
        return codePilotMake(CodePilotState::unknown, QStringLiteral("CodePilot 会话库暂不可读，稍后重试"));
    }
    if (marked.size() > 1)
        return codePilotMake(CodePilotState::unknown, QStringLiteral("CodePilot 回执标记有多次提交，请粘贴结果确认"));
    if (marked.isEmpty())
        return codePilotMake(CodePilotState::awaitingSubmission, QStringLiteral("等待你在 CodePilot 提交任务；提交后自动回收反馈"));

    const auto [session, rowid] = marked.front();
    if (!db->canPrepare(codePilotReplySql))
        return codePilotMake(CodePilotState::unknown, QStringLiteral("CodePilot 结果结构不可读，请粘贴结果补收"), session);
    QList<AgentSQLRow> rows;
    try {
        rows = db->session().query(codePilotReplySql, {AgentSQLValue(session), AgentSQLValue(rowid)});
    } catch (const AgentDatabaseError&) {
        return codePilotMake(CodePilotState::unknown, QStringLiteral("已检测到 CodePilot 提交，等待执行反馈"), session);
    }
    if (rows.isEmpty())
        return codePilotMake(CodePilotState::running, QStringLiteral("已检测到 CodePilot 提交，等待执行反馈"), session);
    const AgentSQLRow& row = rows.front();
    const QString text = plainText(row.string(QStringLiteral("content")).value_or(QString()));
    const QString stream = row.string(QStringLiteral("stream_status")).value_or(QString());
    const bool later = row.integer(codePilotLaterColumn).value_or(0) != 0;

    if (stream == QLatin1String("failed") || stream == QLatin1String("error")) {
        const QString failure = QStringLiteral("CodePilot 消息执行失败");
        return codePilotMake(CodePilotState::failed, failure, session, AgentExecutionResult::fromAssistantText(text, failure));
    }
    if (later)
        return codePilotMake(CodePilotState::unknown, QStringLiteral("已收到本轮反馈；后续对话已开始，原轮次终态需核验"), session,
                    text.isEmpty() ? std::nullopt
                                   : std::optional(AgentExecutionResult::fromAssistantText(text, std::nullopt)));
    const auto state = codePilotSessionState(*db, session);
    if (!state)
        return codePilotMake(CodePilotState::unknown, QStringLiteral("CodePilot 会话状态不可读"), session);
    if (state->status == QLatin1String("running") || stream == QLatin1String("streaming"))
        return codePilotMake(CodePilotState::running, QStringLiteral("CodePilot 执行中，正在跟踪反馈"), session);
    if (!state->error.isEmpty())
        return codePilotMake(CodePilotState::failed, state->error, session, AgentExecutionResult::fromAssistantText(text, state->error));
    if (stream == QLatin1String("completed") && !text.isEmpty())
        return codePilotMake(CodePilotState::completed, QStringLiteral("已收到 CodePilot 执行反馈，等待你验收"), session,
                    AgentExecutionResult::fromAssistantText(text, std::nullopt));
    return codePilotMake(CodePilotState::unknown, QStringLiteral("CodePilot 最终反馈暂未写齐，继续补收"), session);
}

CodePilotRecoverySnapshot CodePilotExecutionRecovery::snapshotOfSession(const QString& sessionID, const QDateTime& since,
                                                                        const QString& databasePath)
{
    const auto db = ReadOnlySQLite::open(databasePath, store_reading::busyTimeoutMilliseconds);
    if (!db)
        return codePilotMake(CodePilotState::unknown, QStringLiteral("无法只读打开 CodePilot 会话库"));
    const auto state = codePilotSessionState(*db, sessionID);
    if (!state)
        return codePilotMake(CodePilotState::unknown, QStringLiteral("CodePilot 会话不存在或结构已变化"));
    if (state->status == QLatin1String("running"))
        return codePilotMake(CodePilotState::running, QStringLiteral("CodePilot 会话仍在执行"));
    if (!state->error.isEmpty())
        return codePilotMake(CodePilotState::failed, state->error, std::nullopt, AgentExecutionResult::fromAssistantText(QString(), state->error));
    std::optional<std::pair<QString, QString>> latest;
    try {
        const auto rows = db->session().query(codePilotLatestSql, {AgentSQLValue(sessionID), AgentSQLValue(sqliteDate(since))});
        if (!rows.isEmpty()) {
            if (const auto content = rows.front().string(QStringLiteral("content")))
                latest = std::make_pair(*content, rows.front().string(QStringLiteral("stream_status")).value_or(QString()));
        }
    } catch (const AgentDatabaseError&) {
    }
    if (!latest)
        return codePilotMake(CodePilotState::unknown, QStringLiteral("没有找到本次派发后的助手结果"));
    const QString text = plainText(latest->first);
    const QString& stream = latest->second;
    if (stream == QLatin1String("completed")) {
        if (text.isEmpty())
            return codePilotMake(CodePilotState::unknown, QStringLiteral("助手结果为空"));
        return codePilotMake(CodePilotState::completed, QStringLiteral("已从 CodePilot 本地会话核验完成结果"), std::nullopt,
                    AgentExecutionResult::fromAssistantText(text, std::nullopt));
    }
    if (stream == QLatin1String("streaming"))
        return codePilotMake(CodePilotState::running, QStringLiteral("CodePilot 消息仍在流式写入"));
    if (stream == QLatin1String("failed") || stream == QLatin1String("error")) {
        const QString failure = QStringLiteral("CodePilot 消息执行失败");
        return codePilotMake(CodePilotState::failed, failure, std::nullopt, AgentExecutionResult::fromAssistantText(text, failure));
    }
    return codePilotMake(CodePilotState::unknown, DeliveryReason::compose(DeliveryReason::codePilotMessageState, {stream}));
}

} // namespace vesk
