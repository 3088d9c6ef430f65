#include "core/tools/conversation_query_tasks_result_data.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

QJsonObject ConversationQueryTasksResultData::toJson() const
{
    QJsonObject object{
        {QStringLiteral("resultSetID"), resultSetID},
        {QStringLiteral("scope"), scope},
        {QStringLiteral("totalCount"), totalCount},
        {QStringLiteral("items"), arrayOf(items, [](const ConversationTaskSummary& s) { return s.toJson(); })},
        {QStringLiteral("hasMore"), hasMore},
        {QStringLiteral("remainingCount"), remainingCount}};
    insertIfPresent(object, "cursor", cursor);
    if (allRefs)
        object.insert(QStringLiteral("allRefs"), arrayOf(*allRefs, [](const WorkItemReference& r) { return r.toJson(); }));
    insertIfPresent(object, "snapshotRevision", snapshotRevision);
    insertIfPresent(object, "sessionDraftCount", sessionDraftCount);
    return object;
}

ConversationQueryTasksResultData ConversationQueryTasksResultData::fromJson(const QJsonObject& object)
{
    ConversationQueryTasksResultData data;
    data.resultSetID = requiredString(object, "resultSetID");
    data.scope = requiredString(object, "scope");
    data.totalCount = requiredInt(object, "totalCount");
    data.items = listOf<ConversationTaskSummary>(requiredArray(object, "items"), [](const QJsonValue& v) {
        return ConversationTaskSummary::fromJson(asObject(v, "items"));
    });
    data.cursor = optionalInt(object, "cursor");
    data.hasMore = requiredBool(object, "hasMore");
    data.remainingCount = requiredInt(object, "remainingCount");
    if (const auto refs = optionalArray(object, "allRefs"))
        data.allRefs = listOf<WorkItemReference>(*refs, WorkItemReference::fromJsonValue);
    data.snapshotRevision = optionalString(object, "snapshotRevision");
    data.sessionDraftCount = optionalInt(object, "sessionDraftCount");
    return data;
}

ConversationJSON ConversationQueryTasksResultData::encodedRefs(const QList<WorkItemReference>& refs)
{
    // Built directly: a set of tens of thousands of references through Qt's JSON and back cost
    // more than the rest of a page together.
    const QString idKey = QStringLiteral("id");
    const QString sourceKey = QStringLiteral("source");
    QString sourceNames[4];
    for (WorkItemReference::Source source : {WorkItemReference::Source::timeline, WorkItemReference::Source::suggestion,
                                             WorkItemReference::Source::sessionDraft, WorkItemReference::Source::execution})
        sourceNames[int(source)] = WorkItemReference::toRaw(source);
    ConversationJSON::Array array;
    array.reserve(refs.size());
    for (const WorkItemReference& ref : refs) {
        ConversationJSON::Object object;
        object.insert(idKey, ConversationJSON(ref.id));
        object.insert(sourceKey, ConversationJSON(sourceNames[int(ref.source)]));
        array.append(ConversationJSON(std::move(object)));
    }
    return ConversationJSON(std::move(array));
}

ConversationToolResult ConversationQueryTasksResultData::toolResult(const QString& callID) const
{
    return toolResult(callID, allRefs ? encodedRefs(*allRefs) : ConversationJSON());
}

ConversationToolResult ConversationQueryTasksResultData::toolResult(const QString& callID,
                                                                    const ConversationJSON& encodedAllRefs) const
{
    ConversationToolResult result;
    result.callID = callID;
    for (const ConversationTaskSummary& summary : items) {
        ConversationToolItemResult item;
        item.ref = summary.ref;
        item.code = QStringLiteral("found");
        item.entityID = summary.ref.id;
        result.items.append(item);
        result.entityRefs.append(summary.ref);
    }
    ConversationQueryTasksResultData page = *this;
    page.allRefs.reset();
    result.data = ConversationJSON::tryEncoding(page);
    if (result.data && allRefs) {
        ConversationJSON::Object object = result.data->objectValue().value_or(ConversationJSON::Object());
        object.insert(QStringLiteral("allRefs"), encodedAllRefs);
        result.data = ConversationJSON(std::move(object));
    }
    return result;
}

} // namespace vesk
