#include "core/tools/execution_result_records.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

namespace {

struct StateInfo {
    ExecutionResultState state;
    const char* raw;
    const char* displayName;
};

const StateInfo stateInfo[] = {
    {ExecutionResultState::completed, "completed", "已完成"},
    {ExecutionResultState::failed, "failed", "失败"},
    {ExecutionResultState::cancelled, "cancelled", "已取消"},
    {ExecutionResultState::awaitingUser, "awaiting_user", "等待用户"},
    {ExecutionResultState::unknown, "unknown", "未知"},
};

} // namespace

QString toRaw(ExecutionResultState state)
{
    return QString::fromLatin1(stateInfo[static_cast<int>(state)].raw);
}

std::optional<ExecutionResultState> executionResultStateFromRaw(const QString& raw)
{
    for (const StateInfo& info : stateInfo) {
        if (raw == QLatin1String(info.raw))
            return info.state;
    }
    return std::nullopt;
}

QString displayName(ExecutionResultState state)
{
    return QString::fromUtf8(stateInfo[static_cast<int>(state)].displayName);
}

QJsonObject ExecutionSelfReport::toJson() const
{
    return QJsonObject{{QStringLiteral("source"), source},
                       {QStringLiteral("verified"), verified},
                       {QStringLiteral("changedFiles"), stringArray(changedFiles)},
                       {QStringLiteral("tests"), stringArray(tests)}};
}

ExecutionSelfReport ExecutionSelfReport::fromJson(const QJsonObject& object)
{
    ExecutionSelfReport report;
    report.source = requiredString(object, "source");
    report.verified = requiredBool(object, "verified");
    report.changedFiles = requiredStringList(object, "changedFiles");
    report.tests = requiredStringList(object, "tests");
    return report;
}

bool ConversationExecutionResultItem::quotesExternalText() const
{
    return finalResponse.has_value() || (error && !error->isEmpty()) || !incompleteItems.isEmpty();
}

QJsonObject ConversationExecutionResultItem::toJson() const
{
    QJsonObject object{{QStringLiteral("runID"), runID},
                       {QStringLiteral("ref"), ref.toJson()},
                       {QStringLiteral("taskTitle"), taskTitle},
                       {QStringLiteral("targetAgent"), targetAgent},
                       {QStringLiteral("state"), toRaw(state)},
                       {QStringLiteral("statusText"), statusText},
                       {QStringLiteral("resultAvailable"), resultAvailable},
                       {QStringLiteral("finalResponseTruncated"), finalResponseTruncated},
                       {QStringLiteral("finalResponseLength"), finalResponseLength},
                       {QStringLiteral("incompleteItems"), stringArray(incompleteItems)},
                       {QStringLiteral("updatedAt"), dates::toJson(updatedAt, DateEncoding::referenceSeconds)}};
    insertIfPresent(object, "finalResponse", finalResponse);
    insertIfPresent(object, "error", error);
    if (selfReported)
        object.insert(QStringLiteral("selfReported"), selfReported->toJson());
    insertIfPresent(object, "note", note);
    return object;
}

ConversationExecutionResultItem ConversationExecutionResultItem::fromJson(const QJsonObject& object)
{
    ConversationExecutionResultItem item;
    item.runID = requiredString(object, "runID");
    item.ref = WorkItemReference::fromJson(requiredObject(object, "ref"));
    item.taskTitle = requiredString(object, "taskTitle");
    item.targetAgent = requiredString(object, "targetAgent");
    const std::optional<ExecutionResultState> state = executionResultStateFromRaw(requiredString(object, "state"));
    if (!state)
        throw DecodeError("unknown execution result state");
    item.state = *state;
    item.statusText = requiredString(object, "statusText");
    item.resultAvailable = requiredBool(object, "resultAvailable");
    item.finalResponse = optionalString(object, "finalResponse");
    item.finalResponseTruncated = requiredBool(object, "finalResponseTruncated");
    item.finalResponseLength = requiredInt(object, "finalResponseLength");
    item.incompleteItems = requiredStringList(object, "incompleteItems");
    item.error = optionalString(object, "error");
    if (const auto report = optionalObject(object, "selfReported"))
        item.selfReported = ExecutionSelfReport::fromJson(*report);
    item.note = optionalString(object, "note");
    item.updatedAt = requiredDate(object, "updatedAt", DateEncoding::referenceSeconds);
    return item;
}

QJsonObject ConversationExecutionResultData::toJson() const
{
    return QJsonObject{
        {QStringLiteral("runs"), arrayOf(runs, [](const ConversationExecutionResultItem& i) { return i.toJson(); })},
        {QStringLiteral("missing"), stringArray(missing)}};
}

ConversationExecutionResultData ConversationExecutionResultData::fromJson(const QJsonObject& object)
{
    ConversationExecutionResultData data;
    data.runs = listOf<ConversationExecutionResultItem>(requiredArray(object, "runs"), [](const QJsonValue& v) {
        return ConversationExecutionResultItem::fromJson(asObject(v, "runs"));
    });
    data.missing = requiredStringList(object, "missing");
    return data;
}

} // namespace vesk
