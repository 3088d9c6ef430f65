#include "core/planning/task_query_service.h"

#include <QSet>

namespace vesk::TaskQueryService {

qsizetype uniqueCount(const QList<WorkContextItem>& items)
{
    QSet<WorkItemReference> references;
    references.reserve(items.size());
    for (const WorkContextItem& item : items)
        references.insert(item.ref);
    return references.size();
}

TaskQueryCounts counts(const WorkContextSnapshot& snapshot, qsizetype candidateRelationships)
{
    return TaskQueryCounts{uniqueCount(snapshot.pendingSuggestions), uniqueCount(snapshot.unscheduledItems),
                           candidateRelationships, uniqueCount(snapshot.sessionDrafts)};
}

} // namespace vesk::TaskQueryService
