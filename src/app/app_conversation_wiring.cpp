#include "app/app_conversation_wiring.h"

#include "core/base/clock.h"
#include "core/config/l10n.h"
#include "core/engine/conversation_context_brief.h"
#include "core/engine/conversation_engine.h"
#include "core/engine/conversation_receipt_text.h"
#include "core/execution/agent_execution_store.h"
#include "core/execution/operation_receipt_mapping.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"

#include <QSet>

#include <algorithm>

#include <QHash>
#include <QStringList>

namespace vesk {

namespace {

namespace Coordinator = WorkItemActionCoordinator;
using DispatchKind = Coordinator::DispatchResult::Kind;
using ScheduleCase = ConversationScheduleResult::Outcome::Case;

const QString noResultReason = QStringLiteral("没有收到操作结果");

// The work item a draft stands for: its source, else the draft itself in the chat's session.
WorkItemReference itemReference(const ConversationDraftTask& draft)
{
    if (draft.sourceReference)
        return *draft.sourceReference;
    return {WorkItemReference::Source::sessionDraft, draft.id.toString(QUuid::WithoutBraces).toUpper()};
}

// What the drafts of one confirmation leave behind, built in draft order.
struct Settlement {
    QList<WorkItemReference> handled;  // put on the plan or handed over
    QList<WorkItemReference> resolved; // the plan items now carrying the scheduled drafts
    QStringList lines;
    QList<OperationReceipt> receipts;
    // The run of the first line, when that line tells of a hand-over: the message is that run's receipt.
    std::optional<QString> firstLineRunID;
};

// A personal draft goes on the plan on its own day, else today, as the chat's scheduling would.
void schedulePersonal(const ConversationDraftTask& draft, const WorkItemReference& reference,
                      const Coordinator::DraftsByID& drafts, TimelineStore& timeline, SessionStore& sessions,
                      const QDateTime& now, OperationReceipt& receipt, Settlement& settlement)
{
    ConversationScheduleRequest request;
    request.refs = {reference};
    request.targetDate = draft.scheduledAt.value_or(now);
    request.hasExplicitDate = false;
    const QList<ConversationScheduleResult> results = Coordinator::schedule(request, drafts, timeline, sessions, now);

    receipt.kind = OperationReceipt::Kind::schedule;
    const ScheduleCase outcome = results.isEmpty() ? ScheduleCase::sourceGone : results.first().outcome.kind;
    switch (outcome) {
    case ScheduleCase::added:
    case ScheduleCase::alreadyScheduled:
    case ScheduleCase::unscheduled:
    case ScheduleCase::alreadyUnscheduled:
        settlement.handled.append(reference);
        settlement.resolved.append({WorkItemReference::Source::timeline, results.first().outcome.payload});
        break;
    case ScheduleCase::failed:
    case ScheduleCase::sourceGone:
        break;
    }
    switch (outcome) {
    case ScheduleCase::added:
        receipt.status = OperationReceiptStatus::scheduled;
        settlement.lines.append(L10n::format(QStringLiteral("「%@」已加入日程，可在「任务」和「日历」查看。"), draft.title));
        break;
    case ScheduleCase::alreadyScheduled:
        receipt.status = OperationReceiptStatus::scheduled;
        settlement.lines.append(L10n::format(QStringLiteral("「%@」已有安排，没有重复添加。"), draft.title));
        break;
    case ScheduleCase::unscheduled:
    case ScheduleCase::alreadyUnscheduled:
        receipt.status = OperationReceiptStatus::unscheduled;
        settlement.lines.append(L10n::format(QStringLiteral("「%@」在待排期里，还没有排日期。"), draft.title));
        break;
    case ScheduleCase::failed: {
        const QString message = results.first().outcome.payload;
        receipt.status = OperationReceiptStatus::failed;
        receipt.failureReason = message;
        settlement.lines.append(L10n::format(QStringLiteral("「%@」未加入：%@。"), draft.title, L10n::string(message)));
        break;
    }
    case ScheduleCase::sourceGone:
        receipt.status = OperationReceiptStatus::sourceGone;
        receipt.failureReason = noResultReason;
        settlement.lines.append(L10n::format(QStringLiteral("「%@」已不在待处理列表，请重新选择。"), draft.title));
        break;
    }
}

// A draft that reached its tool stays visible as a plan task; a suggestion that could not become
// one leaves the inbox as accepted, so it is not offered again while its run goes on.
void settleHandedOver(const ConversationDraftTask& draft, const WorkItemReference& reference, const QString& runID,
                      const ConfirmedDraftServices& services, const Coordinator::DraftsByID& drafts,
                      const QDateTime& now, OperationReceipt& receipt, Settlement& settlement)
{
    SessionStore& sessions = *services.sessions;
    const bool onThePlan =
        Coordinator::materializeDispatchedDraft(reference, drafts, *services.timeline, sessions, now);
    if (!onThePlan && reference.source == WorkItemReference::Source::suggestion) {
        for (const PendingAction& action : sessions.visiblePendingActions()) {
            if (action.id == reference.id) {
                Coordinator::markAccepted(action, sessions, now);
                break;
            }
        }
    }
    settlement.handled.append(reference);

    if (const std::optional<AgentExecutionRun> run = services.executions->run(runID)) {
        receipt.status = OperationReceiptMapping::dispatchStatus(*run);
        receipt.runID = run->id();
        receipt.failureStage = run->failureStage;
        receipt.failureCode = run->failureCode;
        // A stop before the submission has a reason worth telling; one at the submission is the
        // user's to finish in the tool.
        if (run->failureStage && *run->failureStage != AgentDispatchStage::submit && !run->events().isEmpty())
            receipt.failureReason = run->events().last().note;
    } else {
        receipt.status = OperationReceiptStatus::failed;
        receipt.failureReason = noResultReason;
    }
    if (settlement.lines.isEmpty() && !runID.isEmpty())
        settlement.firstLineRunID = runID;
    settlement.lines.append(services.receiptLine(draft, runID));
}

// The answer of the dispatcher for a draft that did not reach its tool.
void noteNotHandedOver(const ConversationDraftTask& draft, const Coordinator::DispatchResult& result,
                       OperationReceipt& receipt, Settlement& settlement)
{
    receipt.status = OperationReceiptStatus::failed;
    switch (result.kind()) {
    case DispatchKind::dispatched:
        break;
    case DispatchKind::blockedByActiveRun:
        receipt.failureReason = QStringLiteral("已有派发：") + result.text();
        settlement.lines.append(L10n::format(QStringLiteral("「%@」未重复发送：已有一条派发（%@）。先去历史的任务分派刷新结果。"),
                                            draft.title, ConversationReceiptText::shownLine(result.text())));
        break;
    case DispatchKind::failed:
        receipt.failureReason = result.text();
        settlement.lines.append(L10n::format(QStringLiteral("「%@」分发失败：%@。可在历史的任务分派重试。"), draft.title,
                                            ConversationReceiptText::shownLine(result.text())));
        break;
    case DispatchKind::stalled:
        receipt.failureReason = result.text();
        settlement.lines.append(L10n::format(QStringLiteral("「%@」%@。"), draft.title, ConversationReceiptText::shownLine(result.text())));
        break;
    case DispatchKind::blockedUnacknowledged: {
        const QString missing = QString::number(result.missing());
        receipt.failureReason = QStringLiteral("还有 %1 项高风险动作未核对").arg(missing);
        settlement.lines.append(
            L10n::format(QStringLiteral("「%@」未派发：还有 %@ 项高风险动作没在核对卡里勾选确认。回到核对卡勾齐后重新确认派发。"),
                         draft.title, qint64(result.missing())));
        break;
    }
    case DispatchKind::targetMissing:
        receipt.failureReason = QStringLiteral("目标未连接或已卸载");
        settlement.lines.append(
            L10n::format(QStringLiteral("「%@」没找到已安装的执行目标（可能已卸载），这项未分发。去「连接器」连接后重试。"), draft.title));
        break;
    }
}

} // namespace

QCoro::Task<QList<OperationReceipt>> handleConfirmedDrafts(ConfirmedDraftServices services, QUuid sessionID,
                                                           QList<ConversationDraftTask> finalized,
                                                           ConversationDispatchConfirmation confirmation)
{
    QList<ConversationDraftTask> agentDrafts;
    for (const ConversationDraftTask& draft : finalized) {
        if (draft.executor == ConversationDraftTask::Executor::agent)
            agentDrafts.append(draft);
    }
    QList<Coordinator::DraftDispatchOutcome> outcomes;
    if (services.dispatch) {
        auto dispatching = services.dispatch(agentDrafts, sessionID, confirmation);
        outcomes = co_await std::move(dispatching);
    }
    if (!services.conversations || !services.timeline || !services.sessions || !services.executions)
        co_return QList<OperationReceipt>();

    // Ids are unique within one review; should one repeat, its first answer counts.
    QHash<QUuid, qsizetype> answerOf;
    for (qsizetype i = 0; i < outcomes.size(); ++i)
        answerOf.insert(outcomes.at(i).draft.id, answerOf.value(outcomes.at(i).draft.id, i));
    ConversationEngine& engine = *services.conversations;
    Coordinator::DraftsByID drafts;
    for (auto it = engine.taskBoard().drafts().cbegin(); it != engine.taskBoard().drafts().cend(); ++it)
        drafts.insert(it.key(), it.value());
    const QDateTime now = services.clock->now();

    Settlement settlement;
    for (const ConversationDraftTask& draft : std::as_const(finalized)) {
        const WorkItemReference reference = itemReference(draft);
        OperationReceipt receipt;
        receipt.id = QUuid::createUuid();
        receipt.sessionID = sessionID;
        receipt.itemTitle = draft.title;
        receipt.itemID = reference.id;
        receipt.createdAt = now;
        if (draft.executor == ConversationDraftTask::Executor::me) {
            schedulePersonal(draft, reference, drafts, *services.timeline, *services.sessions, now, receipt, settlement);
        } else {
            receipt.kind = OperationReceipt::Kind::dispatch;
            const auto answer = answerOf.constFind(draft.id);
            if (answer == answerOf.cend()) {
                receipt.status = OperationReceiptStatus::failed;
                receipt.failureReason = noResultReason;
            } else if (const Coordinator::DispatchResult& result = outcomes.at(*answer).result;
                       result.kind() == DispatchKind::dispatched) {
                settleHandedOver(draft, reference, result.text(), services, drafts, now, receipt, settlement);
            } else {
                noteNotHandedOver(draft, result, receipt, settlement);
            }
        }
        settlement.receipts.append(receipt);
    }

    engine.taskBoard().completePanelItems(sessionID, settlement.handled, settlement.resolved);
    if (!settlement.lines.isEmpty()) {
        settlement.lines.append(L10n::string(QStringLiteral("进度与结果去侧栏「历史」的任务分派查看。")));
        engine.sessionStore().noteReceipt(settlement.lines.join(QLatin1Char('\n')), sessionID, std::nullopt, settlement.firstLineRunID);
        const qsizetype handedOver = settlement.handled.size();
        if (services.announcer)
            services.announcer->post(L10n::format(QStringLiteral("派发完成：%@ 项已交接，%@ 项需处理，详情在对话里。"),
                                                  QString::number(handedOver), QString::number(finalized.size() - handedOver)));
    }
    co_return settlement.receipts;
}

void wireExecutionResultEvents(AgentExecutionStore& runs, ConversationEngine* engine)
{
    runs.onStatusChanged = [weak = QPointer<ConversationEngine>(engine)](const AgentExecutionRun& run,
                                                                         AgentExecutionEvidenceSource source) {
        // The engine decides whether the change is a result worth telling, and tells it once.
        if (weak)
            weak->executionEvents().handle(run, source);
    };
}

QString conversationContextBrief(const QList<TimelineDay>& days, const QList<ConversationSession>& sessions,
                                 const QHash<QUuid, ConversationDraftTask>& drafts)
{
    constexpr qsizetype maxTasks = 12;
    constexpr qsizetype maxDrafts = 8;
    QList<const TimelineItem*> open;
    for (const TimelineDay& day : days) {
        for (const TimelineItem& item : day.items) {
            if (item.status != TimelineItemStatus::done)
                open.append(&item);
        }
    }
    std::stable_sort(open.begin(), open.end(),
                     [](const TimelineItem* a, const TimelineItem* b) { return a->scheduledDate < b->scheduledDate; });
    QList<ConversationContextTask> tasks;
    for (const TimelineItem* item : open) {
        if (tasks.size() == maxTasks)
            break;
        tasks.append({item->title, toRaw(item->status), item->shownMinutes()});
    }

    QList<ConversationContextDraft> listed;
    QSet<QUuid> seen;
    for (const ConversationSession& session : sessions) {
        if (session.isArchived())
            continue;
        for (const QUuid& id : session.draftTaskIDs) {
            if (listed.size() == maxDrafts)
                break;
            if (seen.contains(id))
                continue;
            seen.insert(id);
            const auto draft = drafts.constFind(id);
            if (draft == drafts.constEnd())
                continue;
            listed.append({draft->title,
                           draft->scheduledAt ? QStringLiteral("已排期") : QStringLiteral("未排期"),
                           draft->estimatedMinutes ? std::optional<int>(int(*draft->estimatedMinutes)) : std::nullopt});
        }
    }
    return ConversationContextBriefBuilder::build(tasks, listed, {}, {}, ConversationContextBriefBuilder::maxCharacters);
}

QList<WorkContextSources::Conversation> workContextConversations(const QList<ConversationSession>& sessions,
                                                                 const QHash<QUuid, ConversationDraftTask>& drafts)
{
    QList<WorkContextSources::Conversation> conversations;
    QSet<QUuid> listed;
    for (const ConversationSession& session : sessions) {
        WorkContextSources::Conversation conversation{session.isArchived(), {}};
        for (const QUuid& id : session.draftTaskIDs) {
            const auto draft = drafts.constFind(id);
            if (draft == drafts.cend())
                continue;
            conversation.drafts.append(*draft);
            listed.insert(id);
        }
        conversations.append(std::move(conversation));
    }
    WorkContextSources::Conversation unlisted{true, {}};
    for (const ConversationDraftTask& draft : drafts) {
        if (!listed.contains(draft.id))
            unlisted.drafts.append(draft);
    }
    if (!unlisted.drafts.isEmpty())
        conversations.append(std::move(unlisted));
    return conversations;
}

} // namespace vesk
