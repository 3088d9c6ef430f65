#include "app/task_memory_feed.h"

#include "app/task_history_importer.h"
#include "core/episodes/task_episode_loop.h"

namespace vesk::TaskMemoryFeed {

void recordProposals(TaskEpisodeLoop& memory, const QString& sessionID, const std::optional<QString>& coreGoal,
                     const std::optional<QString>& narrative, const QStringList& applicationNames,
                     const QList<PendingAction>& suggestions, const QDateTime& now)
{
    for (const PendingAction& suggestion : suggestions) {
        QStringList references{QStringLiteral("session:") + sessionID};
        if (suggestion.sourceTaskName)
            references.append(QStringLiteral("source-task:") + *suggestion.sourceTaskName);
        TaskEpisodeContext context;
        context.project = suggestion.projectID;
        if (suggestion.recipientName)
            context.people = {*suggestion.recipientName};
        context.applications = applicationNames;
        context.currentState = narrative;
        if (coreGoal)
            context.goalClues = {*coreGoal};
        if (suggestion.detail)
            context.evidenceExcerpts = {*suggestion.detail};
        TaskEpisodeTask proposal;
        proposal.title = suggestion.title;
        proposal.detail = suggestion.detail;
        proposal.deliverable = suggestion.deliverable;
        proposal.category = TaskHistoryImporter::episodeCategory(suggestion.actionType);
        proposal.priority = suggestion.priority;
        memory.recordProposal(suggestion.id, references, context, proposal, now);
    }
}

TaskEpisodeTask confirmedTask(const TimelineItem& item, bool isUnscheduled)
{
    TaskEpisodeTask task;
    task.title = item.title;
    task.detail = item.detail;
    task.deliverable = item.deliverable;
    if (!isUnscheduled)
        task.scheduledAt = item.scheduledDate;
    if (const std::optional<int> minutes = item.shownMinutes())
        task.estimatedMinutes = *minutes;
    task.category = toRaw(item.category);
    if (item.priority)
        task.priority = toRaw(*item.priority);
    return task;
}

} // namespace vesk::TaskMemoryFeed
