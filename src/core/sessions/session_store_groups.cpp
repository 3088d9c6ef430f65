// Suspected duplicates, task groups and the undo flags of reconciliation, all kept in the history
// organizer archive; the store reads and changes them only through the archive's operations.
#include "core/sessions/session_store.h"

#include "core/base/clock.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/config/write_failure_text.h"
#include "core/sessions/session_store_internal.h"

namespace vesk {

using namespace sessionstore;

void SessionStore::reloadTaskGroups()
{
    setTaskGroups(archive_->taskGroups());
    setCanUndoTaskGroupChange(archive_->latestUndoableTaskGroupMutation().has_value());
}

void SessionStore::reloadOpenSuspectedRelations()
{
    setOpenSuspectedRelations(archive_->openSuspectedRelations());
}

void SessionStore::reloadReconciliationUpdateUndo()
{
    setCanUndoReconciliationUpdate(archive_->latestUndoableReconciliationUpdate().has_value());
    undoOffers_.refresh();
    setCanUndoCrossSessionMerge(archive_->latestUndoableCrossSessionReconciliation().has_value());
}

bool SessionStore::mergeSuspectedRelation(const QString& id, const QDateTime& at)
{
    const std::optional<SuspectedRelation> suspect = archive_->suspectedRelation(id);
    if (!suspect || !suspect->isOpen()) {
        setBackfillNotice(L10n::string(QStringLiteral("这条疑似重复已经处理过了")));
        return false;
    }
    // The resolution is stored first: a merge the archive did not take would leave the hint open
    // while the cards and the ledger already acted on it.
    try {
        archive_->persist(QList<SuspectedRelation>{suspect->resolving(SuspectedRelation::Resolution::merged, at)});
    } catch (const std::exception& error) {
        setBackfillNotice(writeFailureText(QStringLiteral("疑似重复的处理保存失败：%@"), QString::fromUtf8(error.what())));
        return false;
    }
    reloadOpenSuspectedRelations();
    if (suspect->carriedLiveID) {
        setBackfillNotice(L10n::string(QStringLiteral("已确认为同一项：保留实时卡片，没有追加重复卡；可撤销")));
        return true;
    }

    const QString source = QStringLiteral("suspect-merge:") + suspect->id;
    std::optional<QString> title;
    std::optional<QString> detail;
    QList<SuggestionDecision> decisions;
    const auto skip = [&](PendingAction& action) {
        if (!title)
            title = action.title;
        if (!detail)
            detail = action.detail;
        action.status = ActionStatus::skipped;
        action.resolvedBy = QStringLiteral("suspect-merge");
        decisions.append({newUUIDString(), action.id, action.title, action.actionType, DecisionType::skipped,
                          clock().now(), QStringLiteral("suspect-merge")});
    };
    if (const auto index = inboxIndex(suspect->candidateID))
        changeInbox(*index, skip);
    for (const QString& sessionId : liveBySession_.keys()) {
        const QList<PendingAction>& live = liveBySession_[sessionId];
        for (qsizetype index = 0; index < live.size(); ++index) {
            if (live.at(index).id == suspect->candidateID) {
                changeLive(sessionId, index, skip);
                break;
            }
        }
    }
    beginBatchWrites();
    for (const SuggestionDecision& decision : decisions)
        recordDecision(decision);
    const std::optional<QString> unsaved = ledger()->record(suspect->candidateID, suspect->targetID, source, title, detail, at);
    QString notice = L10n::format(QStringLiteral("已归到「%@」：没有改写它的正文；可撤销"), suspect->targetTitle);
    // The merge holds for this run; without its record it would be undone at the next start.
    if (unsaved)
        notice += L10n::listSeparator() + writeFailureText(QStringLiteral("合并记录没有保存：%@"), *unsaved);
    setBackfillNotice(notice);
    persistCurrentAnalysis();
    endBatchWrites();
    return true;
}

bool SessionStore::keepSuspectedRelation(const QString& id, const QDateTime& at)
{
    const std::optional<SuspectedRelation> suspect = archive_->suspectedRelation(id);
    if (!suspect || !suspect->isOpen()) {
        setBackfillNotice(L10n::string(QStringLiteral("这条疑似重复已经处理过了")));
        return false;
    }
    try {
        archive_->persist(QList<SuspectedRelation>{suspect->resolving(SuspectedRelation::Resolution::kept, at)});
    } catch (const std::exception& error) {
        setBackfillNotice(writeFailureText(QStringLiteral("疑似重复的处理保存失败：%@"), QString::fromUtf8(error.what())));
        return false;
    }
    reloadOpenSuspectedRelations();
    setBackfillNotice(L10n::string(QStringLiteral("已保持独立：卡片保留，提示不再出现；可撤销")));
    return true;
}

QList<TaskGroupRecord> SessionStore::taskGroups(const QSet<QString>& taskIDs) const
{
    QList<TaskGroupRecord> groups;
    for (const TaskGroupRecord& group : taskGroups_) {
        if (std::any_of(group.memberIDs.begin(), group.memberIDs.end(), [&](const QString& m) { return taskIDs.contains(m); }))
            groups.append(group);
    }
    return groups;
}

bool SessionStore::renameTaskGroup(const QString& id, const QString& title, const QDateTime& at)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) {
        setBackfillNotice(L10n::string(QStringLiteral("任务组名称不能为空")));
        return false;
    }
    std::optional<TaskGroupMutation> mutation;
    try {
        mutation = archive_->renameTaskGroup(id, trimmed, at);
    } catch (const std::exception& error) {
        setBackfillNotice(writeFailureText(QStringLiteral("重命名任务组失败：%@"), QString::fromUtf8(error.what())));
        return false;
    }
    if (!mutation) {
        setBackfillNotice(L10n::string(QStringLiteral("任务组不存在")));
        return false;
    }
    reloadTaskGroups();
    setBackfillNotice(L10n::string(QStringLiteral("已重命名任务组；可撤销")));
    return true;
}

bool SessionStore::dissolveTaskGroup(const QString& id, const QDateTime& at)
{
    const std::optional<TaskGroupRecord> group = archive_->taskGroup(id);
    if (!group) {
        setBackfillNotice(L10n::string(QStringLiteral("任务组不存在")));
        return false;
    }
    std::optional<TaskGroupMutation> mutation;
    try {
        mutation = archive_->dissolveTaskGroup(id, at);
    } catch (const std::exception& error) {
        setBackfillNotice(writeFailureText(QStringLiteral("解散任务组失败：%@"), QString::fromUtf8(error.what())));
        return false;
    }
    if (!mutation) {
        setBackfillNotice(L10n::string(QStringLiteral("任务组不存在")));
        return false;
    }
    if (assignHistoryGroup)
        assignHistoryGroup(std::nullopt, group->memberIDs);
    reloadTaskGroups();
    setBackfillNotice(L10n::string(QStringLiteral("已解散任务组；任务、日程和执行记录都没有改变；可撤销")));
    return true;
}

bool SessionStore::undoLastTaskGroupChange(const QDateTime& at)
{
    std::optional<TaskGroupMutation> mutation;
    QStringList keptGroups;
    try {
        mutation = archive_->undoLastTaskGroupMutation(at, &keptGroups);
    } catch (const std::exception& error) {
        setBackfillNotice(writeFailureText(QStringLiteral("撤销任务组修改失败：%@"), QString::fromUtf8(error.what())));
        return false;
    }
    if (!mutation) {
        setBackfillNotice(L10n::string(QStringLiteral("没有可撤销的任务组修改")));
        return false;
    }
    if (mutation->kind == TaskGroupMutation::Kind::dissolve && !mutation->before.isEmpty() && assignHistoryGroup
        && !keptGroups.contains(mutation->before.first().id))
        assignHistoryGroup(mutation->before.first().id, mutation->before.first().memberIDs);
    reloadTaskGroups();
    const bool rename = mutation->kind == TaskGroupMutation::Kind::rename;
    const QString undone = rename ? L10n::string(QStringLiteral("已撤销任务组的重命名")) : L10n::string(QStringLiteral("已撤销任务组的解散"));
    // Said like the other undos: a group changed since is not put back over that change.
    if (!keptGroups.isEmpty() && keptGroups.size() == mutation->before.size())
        setBackfillNotice(rename ? L10n::string(QStringLiteral("没有撤销任务组的重命名：任务组此后已被改动，保持原样"))
                                 : L10n::string(QStringLiteral("没有撤销任务组的解散：任务组此后已被改动，保持原样")));
    else if (!keptGroups.isEmpty())
        setBackfillNotice(undone + L10n::listSeparator()
                          + L10n::format(QStringLiteral("%lld 个任务组此后已被改动，保持原样"), qint64(keptGroups.size())));
    else
        setBackfillNotice(undone);
    return true;
}

QList<TaskHistoryOrganizer::MergedSource> SessionStore::mergedHistorySources(const QString& primaryID)
{
    const auto ledger = this->ledger();
    const QString primary = ledger->primaryID(primaryID);
    QList<TaskHistoryOrganizer::MergedSource> sources;
    for (const HistoryOrganizerBatch& batch : archive_->batches()) {
        if (batch.applied && !batch.undoneAt && ledger->primaryID(batch.primaryID) == primary)
            sources.append(batch.report.sources);
    }
    return sources;
}

} // namespace vesk
