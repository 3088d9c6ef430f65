#include "core/conversation/conversation_schedule.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

QJsonObject ConversationScheduleRequest::toJson() const
{
    QJsonObject object{
        {QStringLiteral("refs"), arrayOf(refs, [](const WorkItemReference& r) { return r.toJson(); })},
        {QStringLiteral("targetDate"), dates::toJson(targetDate, DateEncoding::referenceSeconds)},
        {QStringLiteral("hasExplicitDate"), hasExplicitDate}};
    insertIfPresent(object, "explicitTime", explicitTime, DateEncoding::referenceSeconds);
    return object;
}

ConversationScheduleRequest ConversationScheduleRequest::fromJson(const QJsonObject& object)
{
    ConversationScheduleRequest request;
    request.refs = listOf<WorkItemReference>(requiredArray(object, "refs"), WorkItemReference::fromJsonValue);
    request.targetDate = requiredDate(object, "targetDate", DateEncoding::referenceSeconds);
    request.explicitTime = optionalDate(object, "explicitTime", DateEncoding::referenceSeconds);
    request.hasExplicitDate = requiredBool(object, "hasExplicitDate");
    return request;
}

namespace {

using Case = ConversationScheduleResult::Outcome::Case;

struct CodeOf {
    Case kind;
    const char* code;
};

constexpr CodeOf itemCodes[] = {
    {Case::added, "added"},
    {Case::alreadyScheduled, "already_scheduled"},
    {Case::unscheduled, "unscheduled"},
    {Case::alreadyUnscheduled, "already_unscheduled"},
};

} // namespace

ConversationToolResult ConversationScheduleResult::toolResult(const QString& callID,
                                                              const QList<ConversationScheduleResult>& results)
{
    ConversationToolResult tool;
    tool.callID = callID;
    for (const ConversationScheduleResult& result : results) {
        ConversationToolItemResult item;
        item.ref = result.ref;
        const Outcome& outcome = result.outcome;
        if (outcome.kind == Case::failed) {
            item.status = ConversationToolItemResult::Status::failed;
            item.code = QStringLiteral("failed");
            item.reason = outcome.payload;
        } else if (outcome.kind == Case::sourceGone) {
            item.status = ConversationToolItemResult::Status::failed;
            item.code = QStringLiteral("source_gone");
            item.reason = QStringLiteral("来源已不在待处理列表，未执行本次操作");
        } else {
            for (const CodeOf& entry : itemCodes) {
                if (entry.kind == outcome.kind)
                    item.code = QString::fromLatin1(entry.code);
            }
            item.entityID = outcome.payload;
            tool.entityRefs.append(WorkItemReference{WorkItemReference::Source::timeline, outcome.payload});
        }
        tool.items.append(item);
    }
    tool.status = ConversationToolResult::derivedStatus(tool.items);
    return tool;
}

QList<ConversationScheduleResult> ConversationScheduleResult::fromToolResult(const ConversationToolResult& result)
{
    QList<ConversationScheduleResult> results;
    for (const ConversationToolItemResult& item : result.items) {
        if (!item.ref)
            continue;
        std::optional<Outcome> outcome;
        for (const CodeOf& entry : itemCodes) {
            if (item.code == QLatin1String(entry.code))
                outcome = Outcome{entry.kind, item.entityID.value_or(item.ref->id)};
        }
        if (!outcome && item.code == QLatin1String("source_gone"))
            outcome = Outcome::sourceGone();
        if (!outcome)
            outcome = Outcome::failed(item.reason.value_or(result.failureReason.value_or(QStringLiteral("没有收到操作结果"))));
        results.append({*item.ref, *outcome});
    }
    return results;
}

} // namespace vesk
