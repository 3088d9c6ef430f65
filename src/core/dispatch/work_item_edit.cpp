// The chat's edit action on plan items, suggestion cards and drafts.
#include "core/dispatch/work_item_action_coordinator.h"

#include "core/identity/task_merge_ledger.h"
#include "core/inbox/incremental_suggestion_merge.h"
#include "core/planning/work_item_edit_planner.h"
#include "core/sessions/session_store.h"

namespace vesk::WorkItemActionCoordinator {

namespace {

using EditOutcome = ConversationEditResult::Outcome;

EditOutcome editPlanItem(const ConversationEditRequest& request, const QString& primary,
                         const std::optional<ConversationEditExpectation>& expectation, TimelineStore& timeline,
                         const QTimeZone& zone)
{
    std::optional<TimelineItem> item = timeline.workItem(primary);
    if (!item)
        return EditOutcome::failed(QStringLiteral("任务不存在或已删除"));
    const WorkItemEditPlanner::Current current{item->title, item->detail, item->scheduledDate, item->isContentUserEdited(),
                                               item->isTimeUserSpecified()};
    const auto dayIsInWindow = [&timeline, &zone](const QDateTime& date) {
        const QDate day = date.toTimeZone(zone).date();
        for (const TimelineDay& d : timeline.days()) {
            if (d.date.toTimeZone(zone).date() == day)
                return true;
        }
        return false;
    };
    const WorkItemEditPlanner::Outcome planned = WorkItemEditPlanner::plan(
        request.fields, current, request.allowOverwriteUserEdits, expectation, dayIsInWindow, zone);
    if (const auto* conflict = std::get_if<WorkItemEditPlanner::Conflict>(&planned))
        return EditOutcome::conflict(conflict->latestFact);
    if (const auto* failed = std::get_if<WorkItemEditPlanner::Failed>(&planned))
        return EditOutcome::failed(failed->reason);
    const auto& applied = std::get<WorkItemEditPlanner::Applied>(planned);
    if (applied.changed) {
        item->title = applied.title;
        item->detail = applied.detail;
        item->scheduledDate = applied.scheduledDate;
        item->contentIsUserEdited = applied.contentIsUserEdited;
        item->timeIsUserSpecified = applied.timeIsUserSpecified;
        timeline.updateItem(*item);
    }
    return EditOutcome::updated(item->id);
}

EditOutcome editSuggestion(const ConversationEditRequest& request, const QString& primary,
                           const std::optional<ConversationEditExpectation>& expectation, SessionStore& sessions)
{
    std::optional<PendingAction> card;
    for (const PendingAction& candidate : sessions.visiblePendingActions()) {
        if (candidate.id == primary && candidate.status == ActionStatus::pending) {
            card = candidate;
            break;
        }
    }
    if (!card)
        return EditOutcome::failed(QStringLiteral("待确认任务不存在或已处理"));
    IncrementalSuggestionMerge::Content content;
    content.title = card->title;
    content.actionType = toRaw(card->actionType);
    content.priority = card->priority;
    content.sourceTaskName = card->sourceTaskName;
    content.relatedApp = card->relatedApp;
    content.detail = card->detail;
    content.deliverable = card->deliverable;
    content.confidence = card->confidence;
    content.projectID = card->projectID;
    content.recipientName = card->recipientName;
    content.recipientReason = card->recipientReason;
    content.acceptanceCriteria = card->acceptanceCriteria;
    content.confirmationNotes = card->confirmationNotes;
    if (const auto stale = WorkItemEditPlanner::staleFact(request.fields, content.title, content.detail, std::nullopt, expectation))
        return EditOutcome::conflict(*stale);
    const bool protectedCard = !request.allowOverwriteUserEdits && card->userEdited;
    for (const ConversationEditField& field : request.fields) {
        if (const auto* title = std::get_if<ConversationEditField::Title>(&field.value)) {
            if (protectedCard && title->text != content.title)
                return EditOutcome::conflict(QStringLiteral("待确认标题已被手动修改为「") + content.title + QStringLiteral("」"));
            content.title = title->text;
        } else if (const auto* detail = std::get_if<ConversationEditField::Detail>(&field.value)) {
            const QString currentDetail = content.detail.value_or(QString());
            if (protectedCard && detail->text != currentDetail)
                return EditOutcome::conflict(QStringLiteral("待确认说明已被手动修改为「") + currentDetail + QStringLiteral("」"));
            content.detail = detail->text.isEmpty() ? std::nullopt : std::optional(detail->text);
        } else if (std::holds_alternative<ConversationEditField::ScheduledAt>(field.value)) {
            return EditOutcome::failed(QStringLiteral("待确认任务还没有进日程，先“加入日历”再改时间"));
        } else {
            return EditOutcome::failed(QStringLiteral("待确认任务还没有执行目标的记录位置，可在派发核对时选择"));
        }
    }
    if (sessions.updatePendingActionContent(card->id, content, std::nullopt, true))
        return EditOutcome::updated(card->id);
    return EditOutcome::failed(QStringLiteral("内容没有变化或任务已处理"));
}

EditOutcome editDraft(const ConversationEditRequest& request, const QString& primary,
                      const std::optional<ConversationEditExpectation>& expectation, const UpdateDraft& updateDraft)
{
    const QUuid id(primary);
    if (id.isNull())
        return EditOutcome::failed(QStringLiteral("草案引用无效"));
    bool ran = false;
    std::optional<QString> stale;
    if (updateDraft) {
        updateDraft(id, [&](ConversationDraftTask& draft) {
            ran = true;
            stale = WorkItemEditPlanner::staleFact(request.fields, draft.title, draft.detail, draft.scheduledAt, expectation);
            if (stale)
                return;
            for (const ConversationEditField& field : request.fields) {
                if (const auto* title = std::get_if<ConversationEditField::Title>(&field.value)) {
                    draft.title = title->text;
                } else if (const auto* detail = std::get_if<ConversationEditField::Detail>(&field.value)) {
                    draft.detail = detail->text;
                } else if (const auto* at = std::get_if<ConversationEditField::ScheduledAt>(&field.value)) {
                    draft.scheduledAt = at->date;
                } else if (const auto* agent = std::get_if<ConversationEditField::ExecutorAgent>(&field.value)) {
                    draft.executor = ConversationDraftTask::Executor::agent;
                    draft.agentName = agent->name;
                } else {
                    draft.executor = ConversationDraftTask::Executor::me;
                    draft.agentName.reset();
                }
            }
        });
    }
    if (stale)
        return EditOutcome::conflict(*stale);
    if (ran)
        return EditOutcome::updated(primary);
    return EditOutcome::failed(QStringLiteral("草案不存在或已处理"));
}

} // namespace

QList<ConversationEditResult> edit(const ConversationEditRequest& request, TimelineStore& timeline, SessionStore& sessions,
                                   const UpdateDraft& updateDraft, const QTimeZone& timeZone)
{
    QList<ConversationEditResult> results;
    const std::shared_ptr<TaskMergeLedger> ledger = timeline.ledger();
    for (const WorkItemReference& reference : request.refs) {
        const QString primary = ledger->primaryID(reference.id);
        const std::optional<ConversationEditExpectation> expectation = request.expectation(reference);
        EditOutcome outcome = EditOutcome::failed(QStringLiteral("执行记录不支持编辑"));
        switch (reference.source) {
        case WorkItemReference::Source::timeline:
            outcome = editPlanItem(request, primary, expectation, timeline, timeZone);
            break;
        case WorkItemReference::Source::suggestion: outcome = editSuggestion(request, primary, expectation, sessions); break;
        case WorkItemReference::Source::sessionDraft: outcome = editDraft(request, primary, expectation, updateDraft); break;
        case WorkItemReference::Source::execution: break;
        }
        results.append({reference, outcome});
    }
    return results;
}

} // namespace vesk::WorkItemActionCoordinator
