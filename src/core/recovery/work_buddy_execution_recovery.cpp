#include "core/recovery/work_buddy_execution_recovery.h"

#include "core/agentdb/read_only_sqlite.h"
#include "core/base/json.h"
#include "core/base/json_reader.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/recovery/store_reading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

using WorkBuddySnapshot = WorkBuddyRecoverySnapshot;
using WorkBuddyState = WorkBuddyRecoverySnapshot::State;

const QString workBuddySessionsSql = QStringLiteral(
    "SELECT id,cwd,status,transport,updated_at FROM sessions WHERE deleted_at IS NULL AND (?1 IS NULL AND "
    "created_at>=?2 OR id=?1)");
const QString workBuddyBusyNote = QStringLiteral("WorkBuddy 会话库被占用或结构已变化；会继续重试，也可粘贴结果");

struct WorkBuddySession {
    QString id;
    QString cwd;
    QString status;
    QString transport;
    double updatedAt = 0;
    bool operator==(const WorkBuddySession&) const = default;
};

struct WorkBuddyRow {
    QString id;
    std::optional<QString> parentID;
    QString type;
    std::optional<QString> role;
    std::optional<QString> status;
    double timestamp = 0;
    QJsonValue content = QJsonValue::Undefined;
    std::optional<QString> error;
    std::optional<QString> name;
    std::optional<QString> arguments;
};

struct WorkBuddyTranscript {
    QList<WorkBuddyRow> rows;
    bool complete = true;
};

struct WorkBuddyReadError {};

// Letters, digits, ".", "_" and "-", at most 128, not starting with "." (no hidden name, no "..").
bool workBuddyIsFileSafeID(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    return pattern.match(id).hasMatch();
}

// The bytes of a transcript at `path`, read only when it is a regular file of at most the cap that
// lies inside `projects` (its canonical path) with symbolic links resolved: a link, a folder
// entry that points elsewhere, a FIFO or a device is never opened as a transcript. Absent (with
// `missing` set) when there is no such file, absent otherwise when it is refused or unreadable.
std::optional<QByteArray> workBuddyTranscriptBytes(const QString& projects, const QString& path, bool* missing)
{
    *missing = false;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) {
        *missing = true;  // no file, or a link to none
        return std::nullopt;
    }
    if (projects.isEmpty() || !canonical.startsWith(projects + QLatin1Char('/')))
        return std::nullopt;
    const int fd = ::open(QFile::encodeName(canonical).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > WorkBuddyExecutionRecovery::maxTranscriptBytes)
        return std::nullopt;
    // Read at the size the file has (plus one byte, to see a file that grew past the cap since).
    QByteArray bytes = file.read(qint64(info.st_size) + 1);
    if (bytes.size() > WorkBuddyExecutionRecovery::maxTranscriptBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QList<WorkBuddySession> workBuddySessions(ReadOnlySQLite& db, const QDateTime& since, const std::optional<QString>& sessionID)
{
    if (!db.canPrepare(workBuddySessionsSql))
        throw WorkBuddyReadError{};
    QList<WorkBuddySession> found;
    try {
        db.session().forEachRow(workBuddySessionsSql,
                                {AgentSQLValue::text(sessionID),
                                 AgentSQLValue(static_cast<double>(since.toMSecsSinceEpoch()) - 5000.0)},
                                [&](const AgentSQLRow& row) {
                                    const QString id = row.string(QStringLiteral("id")).value_or(QString());
                                    // The id names a file: only a plain file-name stem is used.
                                    if (!workBuddyIsFileSafeID(id))
                                        return;
                                    found.append({id, row.string(QStringLiteral("cwd")).value_or(QString()),
                                                  row.string(QStringLiteral("status")).value_or(QString()),
                                                  row.string(QStringLiteral("transport")).value_or(QString()),
                                                  row.real(QStringLiteral("updated_at")).value_or(0)});
                                });
    } catch (const AgentDatabaseError&) {
        throw WorkBuddyReadError{};
    }
    return found;
}

// Whether `bytes` are valid UTF-8 (simdjson's validator: Qt's takes a quarter of a poll).
bool workBuddyIsUtf8(const QByteArray& bytes)
{
    return simdjson::validate_utf8(bytes.constData(), size_t(bytes.size()));
}

// A record's content as the text readers take it: a text or a number as itself, a list or an
// object (text blocks) parsed from its own JSON, null as null.
QJsonValue workBuddyContent(simdjson::ondemand::value& value)
{
    using jsonreader::take;
    using Type = jsonreader::Type;
    switch (jsonreader::typeOf(value)) {
    case Type::string: {
        const std::string_view view = take(value.get_string());
        return QString::fromUtf8(view.data(), qsizetype(view.size()));
    }
    case Type::number:
        return take(value.get_double());
    case Type::boolean:
        return take(value.get_bool());
    case Type::null:
        return jsonreader::isNull(value) ? QJsonValue(QJsonValue::Null) : QJsonValue();
    case Type::array: {
        const std::string_view raw = take(take(value.get_array()).raw_json());
        return QJsonDocument::fromJson(QByteArray(raw.data(), qsizetype(raw.size()))).array();
    }
    case Type::object: {
        const std::string_view raw = take(take(value.get_object()).raw_json());
        return QJsonDocument::fromJson(QByteArray(raw.data(), qsizetype(raw.size()))).object();
    }
    }
    return {};
}

std::optional<WorkBuddyTranscript> workBuddyReadTranscript(const QByteArray& bytes, const QString& sessionID)
{
    // Checked whole once; the lines are then parsed from the bytes without a conversion.
    if (!workBuddyIsUtf8(bytes))
        return std::nullopt;
    static const QSet<QString> recognised = {QStringLiteral("message"), QStringLiteral("function_call"),
                                             QStringLiteral("function_call_result"), QStringLiteral("reasoning")};
    WorkBuddyTranscript transcript;
    namespace od = simdjson::ondemand;
    using jsonreader::take;
    using Type = jsonreader::Type;
    od::parser parser;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        // One pass over the record's keys with the on-demand reader: transcripts are long. A line
        // that is not one JSON object leaves the transcript incomplete.
        std::optional<QString> type;
        std::optional<QString> id;
        bool sameSession = false;
        WorkBuddyRow row;
        try {
            simdjson::padded_string storage;
            od::document document = jsonreader::iterate(parser, line, storage);
            if (take(document.type()) != Type::object)
                throw DecodeError("not an object");
            od::object object = take(document.get_object());
            const auto text = [](od::value& value) -> std::optional<QString> {
                if (jsonreader::typeOf(value) != Type::string)
                    return std::nullopt;
                const std::string_view view = take(value.get_string());
                return QString::fromUtf8(view.data(), qsizetype(view.size()));
            };
            jsonreader::forEachMember(object, [&](std::string_view key, od::value& value) {
                if (key == "type") {
                    type = text(value);
                } else if (key == "id") {
                    id = text(value);
                } else if (key == "sessionId") {
                    sameSession = text(value) == sessionID;
                } else if (key == "parentId") {
                    row.parentID = text(value);
                } else if (key == "role") {
                    row.role = text(value);
                } else if (key == "status") {
                    row.status = text(value);
                } else if (key == "name") {
                    row.name = text(value);
                } else if (key == "arguments") {
                    row.arguments = text(value);
                } else if (key == "timestamp") {
                    if (jsonreader::typeOf(value) == Type::number)
                        row.timestamp = take(value.get_double());
                } else if (key == "content") {
                    row.content = workBuddyContent(value);
                } else if (key == "providerData") {
                    if (jsonreader::typeOf(value) != Type::object)
                        return;
                    od::object data = take(value.get_object());
                    jsonreader::forEachMember(data, [&](std::string_view part, od::value& read) {
                        if (part != "error" || jsonreader::typeOf(read) != Type::object)
                            return;
                        od::object error = take(read.get_object());
                        jsonreader::forEachMember(error, [&](std::string_view name, od::value& message) {
                            if (name == "message")
                                row.error = text(message);
                        });
                    });
                }
            });
            jsonreader::requireEnd(document);
        } catch (const DecodeError&) {
            transcript.complete = false;
            continue;
        }
        if (!type) {
            transcript.complete = false;
            continue;
        }
        if (!recognised.contains(*type))
            continue;
        if (!sameSession || !id) {
            transcript.complete = false;
            continue;
        }
        row.id = *id;
        row.type = *type;
        transcript.rows.append(std::move(row));
    }
    return transcript;
}

// Whether `bytes` hold `needle` (the C library's search: QByteArray's is a byte-at-a-time rolling
// hash, most of the time of a poll over many transcripts).
bool workBuddyHolds(QByteArrayView bytes, QByteArrayView needle)
{
    return ::memmem(bytes.data(), size_t(bytes.size()), needle.data(), size_t(needle.size())) != nullptr;
}

// Whether a transcript's bytes can hold `token` in any of its texts, tested before its lines are
// parsed: most transcripts are of other runs. A JSON text spells a token of printable characters
// byte for byte unless one of them is written as an escape, which for such a character is "\u"
// (or "\/" for a slash; a quote or a backslash is always escaped): a transcript with either is
// parsed as before.
bool workBuddyMayHoldToken(const QByteArray& bytes, const QByteArray& token)
{
    if (workBuddyHolds(bytes, token))
        return true;
    const bool plain = std::all_of(token.cbegin(), token.cend(),
                                   [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\'; });
    if (!plain)
        return true;
    const bool slash = token.contains('/');
    for (const char* at = bytes.constData(), *end = at + bytes.size();
         (at = static_cast<const char*>(std::memchr(at, '\\', size_t(end - at)))) && at + 1 < end; at += 2) {
        if (at[1] == 'u' || (slash && at[1] == '/'))
            return true;
    }
    return false;
}

QString workBuddyJoinTextBlocks(const QJsonArray& blocks)
{
    QStringList texts;
    for (const QJsonValue& value : blocks) {
        const QJsonObject block = value.toObject();
        const QJsonValue type = block.value(QStringLiteral("type"));
        const bool textType = type == QJsonValue(QStringLiteral("input_text")) || type == QJsonValue(QStringLiteral("output_text"))
            || type == QJsonValue(QStringLiteral("text"));
        if (textType && block.value(QStringLiteral("text")).isString())
            texts.append(block.value(QStringLiteral("text")).toString());
    }
    return texts.join(QLatin1Char('\n')).trimmed();
}

QString workBuddyPlainText(const QJsonValue& content)
{
    if (content.isString())
        return content.toString().trimmed();
    if (json::isArrayOfObjects(content))
        return workBuddyJoinTextBlocks(content.toArray());
    if (!content.isObject())
        return {};
    const QJsonObject object = content.toObject();
    if (json::isArrayOfObjects(object.value(QStringLiteral("parts"))))
        return workBuddyJoinTextBlocks(object.value(QStringLiteral("parts")).toArray());
    if (auto text = store_reading::nonBlankString(object.value(QStringLiteral("text"))))
        return *text;
    if (object.value(QStringLiteral("content")).isString())
        return object.value(QStringLiteral("content")).toString().trimmed();
    return {};
}

std::optional<AgentExecutionResult> workBuddyBuildResult(const std::optional<WorkBuddyRow>& reply, const QList<WorkBuddyRow>& replies,
                                                const WorkBuddySession& session)
{
    if (!reply)
        return std::nullopt;
    const QString text = workBuddyPlainText(reply->content);
    if (text.isEmpty() && !reply->error)
        return std::nullopt;
    AgentExecutionResult result = AgentExecutionResult::fromAssistantText(text, reply->error);
    for (const WorkBuddyRow& row : replies) {
        if (row.type != QLatin1String("function_call") || row.name != QStringLiteral("present_files") || !row.arguments)
            continue;
        const QJsonDocument arguments = QJsonDocument::fromJson(row.arguments->toUtf8());
        const QJsonValue files = arguments.object().value(QStringLiteral("files"));
        if (!arguments.isObject() || !files.isArray())
            continue;
        bool allText = true;
        for (const QJsonValue& file : files.toArray())
            allText = allText && file.isString();
        if (!allText)
            continue;
        for (const QJsonValue& file : files.toArray()) {
            QString path = file.toString();
            if (!path.startsWith(QLatin1Char('/')))
                path = QDir(session.cwd).filePath(path);
            if (!result.changedFiles.contains(path))
                result.changedFiles.append(path);
        }
    }
    result.deliverable.reset();
    return result;
}

WorkBuddySnapshot workBuddyMake(WorkBuddyState state, const QString& note)
{
    WorkBuddySnapshot snapshot;
    snapshot.state = state;
    snapshot.note = note;
    return snapshot;
}

struct WorkBuddyCandidate {
    WorkBuddySession session;
    QList<WorkBuddyRow> rows;
    bool complete = true;
    qsizetype index = 0;
};

} // namespace

WorkBuddyRecoverySnapshot WorkBuddyExecutionRecovery::snapshot(const QString& runID, const QDateTime& since,
                                                               const QString& root,
                                                               const std::optional<QString>& sessionID,
                                                               const std::optional<QString>& submittedMessageID)
{
    if (runID.isEmpty())
        return workBuddyMake(WorkBuddyState::unknown, QStringLiteral("派发记录缺少回执标记，请粘贴结果补收"));
    const auto db = ReadOnlySQLite::open(QDir(root).filePath(QStringLiteral("workbuddy.db")), store_reading::busyTimeoutMilliseconds);
    if (!db)
        return workBuddyMake(WorkBuddyState::unknown, QStringLiteral("无法读取 WorkBuddy 会话库；会继续重试，也可粘贴结果"));
    QList<WorkBuddySession> found;
    try {
        found = workBuddySessions(*db, since, sessionID);
    } catch (const WorkBuddyReadError&) {
        return workBuddyMake(WorkBuddyState::unknown, workBuddyBusyNote);
    }
    const QDir projects(QDir(root).filePath(QStringLiteral("projects")));
    const QString projectsFolder = QFileInfo(projects.path()).canonicalFilePath();
    const QStringList entries =
        projects.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const QString token = QStringLiteral("run=") + runID;
    const QByteArray tokenBytes = token.toUtf8();
    const double earliest = static_cast<double>(since.toMSecsSinceEpoch()) - 5000.0;
    bool allReadable = true;
    QList<WorkBuddyCandidate> candidates;
    for (const WorkBuddySession& session : std::as_const(found)) {
        for (const QString& entry : entries) {
            const QString path = projects.filePath(entry) + QLatin1Char('/') + session.id + QStringLiteral(".jsonl");
            bool missing = false;
            const std::optional<QByteArray> bytes = workBuddyTranscriptBytes(projectsFolder, path, &missing);
            if (missing)
                continue;
            if (bytes && !workBuddyMayHoldToken(*bytes, tokenBytes)) {
                // Read as its parse would have judged it: a transcript that is not UTF-8 leaves
                // the answer open.
                if (!workBuddyIsUtf8(*bytes))
                    allReadable = false;
                continue;
            }
            const auto transcript = bytes ? workBuddyReadTranscript(*bytes, session.id) : std::nullopt;
            if (!transcript) {
                allReadable = false;
                continue;
            }
            for (qsizetype i = 0; i < transcript->rows.size(); ++i) {
                const WorkBuddyRow& row = transcript->rows[i];
                if (row.type != QLatin1String("message") || row.role != QStringLiteral("user") || row.timestamp < earliest)
                    continue;
                // Most messages do not hold the token at all: only those are split into tokens.
                const QString text = workBuddyPlainText(row.content);
                if (text.contains(token) && store_reading::hasWholeToken(text, token))
                    candidates.append({session, transcript->rows, transcript->complete, i});
            }
        }
    }
    if (candidates.size() > 1)
        return workBuddyMake(WorkBuddyState::unknown, QStringLiteral("同一回执标记有多次提交，无法确定对应结果，请粘贴结果确认"));
    if (candidates.isEmpty()) {
        const bool allLocal = std::all_of(found.cbegin(), found.cend(),
                                          [](const WorkBuddySession& s) { return s.transport == QLatin1String("local"); });
        if (allReadable && !sessionID && allLocal)
            return workBuddyMake(WorkBuddyState::awaitingSubmission, QStringLiteral("等待你在 WorkBuddy 提交任务；提交后自动回收反馈"));
        WorkBuddySnapshot snapshot = workBuddyMake(WorkBuddyState::unknown, QStringLiteral("WorkBuddy 消息记录暂不可读或会话不在本机；会继续重试，也可粘贴结果"));
        snapshot.sessionID = sessionID;
        return snapshot;
    }

    const WorkBuddyCandidate& candidate = candidates.front();
    const WorkBuddySession& session = candidate.session;
    const WorkBuddyRow& submitted = candidate.rows[candidate.index];
    if (submittedMessageID && *submittedMessageID != submitted.id) {
        WorkBuddySnapshot snapshot = workBuddyMake(WorkBuddyState::unknown, QStringLiteral("WorkBuddy 提交记录与已绑定消息不同，请人工核验"));
        snapshot.sessionID = session.id;
        return snapshot;
    }

    QList<WorkBuddyRow> replies;
    QSet<QString> tree{submitted.id};
    bool followUp = false;
    for (qsizetype i = candidate.index + 1; i < candidate.rows.size(); ++i) {
        const WorkBuddyRow& row = candidate.rows[i];
        if (row.type == QLatin1String("message") && row.role == QStringLiteral("user")) {
            followUp = true;
            break;
        }
        if (row.parentID && tree.contains(*row.parentID)) {
            replies.append(row);
            tree.insert(row.id);
        }
    }
    std::optional<WorkBuddyRow> reply;
    for (const WorkBuddyRow& row : std::as_const(replies)) {
        if (row.type == QLatin1String("message") && row.role == QStringLiteral("assistant"))
            reply = row;
    }
    const std::optional<AgentExecutionResult> result = workBuddyBuildResult(reply, replies, session);

    QList<WorkBuddySession> again;
    try {
        again = workBuddySessions(*db, since, session.id);
    } catch (const WorkBuddyReadError&) {
        return workBuddyMake(WorkBuddyState::unknown, workBuddyBusyNote);
    }
    WorkBuddySnapshot snapshot;
    snapshot.sessionID = session.id;
    snapshot.submittedMessageID = submitted.id;
    if (again.isEmpty() || !(again.front() == session) || !candidate.complete) {
        snapshot.state = WorkBuddyState::unknown;
        snapshot.note = QStringLiteral("WorkBuddy 正在更新记录，等待完整反馈后重试");
        return snapshot;
    }
    const auto withResult = [&](WorkBuddyState state, const QString& note) {
        snapshot.state = state;
        snapshot.note = note;
        snapshot.result = result;
        if (reply)
            snapshot.resultMessageID = reply->id;
        return snapshot;
    };
    if (reply && reply->error)
        return withResult(WorkBuddyState::failed, QStringLiteral("WorkBuddy 执行失败，已回收错误反馈"));
    if (followUp)
        return withResult(WorkBuddyState::unknown, QStringLiteral("已收到本轮反馈；后续对话已开始，原轮次终态需核验"));
    const QString status = session.status.toLower();
    const auto without = [&](WorkBuddyState state, const QString& note) {
        snapshot.state = state;
        snapshot.note = note;
        return snapshot;
    };
    if (status == QLatin1String("planning") || status == QLatin1String("working") || status == QLatin1String("running")
        || status == QLatin1String("starting"))
        return without(WorkBuddyState::running, QStringLiteral("WorkBuddy 执行中，正在跟踪反馈"));
    if (status == QLatin1String("pending"))
        return without(WorkBuddyState::awaitingUser, QStringLiteral("WorkBuddy 正在等待你确认或补充输入"));
    if (status == QLatin1String("terminated") || status == QLatin1String("cancelled") || status == QLatin1String("canceled")) {
        withResult(WorkBuddyState::cancelled, QStringLiteral("WorkBuddy 执行已取消"));
        if (!snapshot.result)
            snapshot.result = AgentExecutionResult::fromAssistantText(QStringLiteral("WorkBuddy 执行已取消"), std::nullopt);
        return snapshot;
    }
    if (status == QLatin1String("failed") || status == QLatin1String("error")) {
        withResult(WorkBuddyState::failed, QStringLiteral("WorkBuddy 报告执行失败"));
        if (!snapshot.result)
            snapshot.result = AgentExecutionResult::fromAssistantText(QString(), QStringLiteral("WorkBuddy 报告执行失败"));
        return snapshot;
    }
    if (status == QLatin1String("completed")) {
        const bool whole = reply && reply->status == QStringLiteral("completed") && result && !result->finalResponse.isEmpty()
            && !replies.isEmpty() && replies.last().id == reply->id && reply->timestamp <= session.updatedAt
            && submitted.timestamp <= session.updatedAt;
        if (whole)
            return withResult(WorkBuddyState::completed, QStringLiteral("已收到 WorkBuddy 执行反馈，等待你验收"));
        return without(WorkBuddyState::unknown, QStringLiteral("WorkBuddy 轮次结束，但最终反馈仍未写齐；继续补收"));
    }
    return withResult(WorkBuddyState::unknown, DeliveryReason::compose(DeliveryReason::workBuddyStateUnknown, {session.status}));
}

} // namespace vesk
