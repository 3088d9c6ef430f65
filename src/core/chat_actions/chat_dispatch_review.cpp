#include "core/chat_actions/chat_dispatch_review.h"

#include "core/base/background.h"
#include "core/chat_actions/conversation_intent_resolver.h"
#include "core/config/l10n.h"
#include "core/engine/conversation_engine.h"
#include "core/engine/conversation_session_store.h"
#include "core/engine/conversation_task_board.h"
#include "core/engine/conversation_turn_queue.h"
#include "core/execution/agent_discovery.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/dispatch_verification.h"
#include "core/identity/task_merge_ledger.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/toolhost/conversation_dispatch_records.h"
#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_tool_name.h"

#include <QPointer>

#include <variant>

namespace vesk {

ChatDispatchReview::ChatDispatchReview(ConversationEngine& engine, ConversationTaskBoard& board)
    : engine_(engine)
    , board_(board)
{
}


struct ChatDispatchReview::ReviewBuild {
    struct Ready {
        QList<ConversationDraftTask> drafts;
        AgentTarget target;
    };
    struct AgentUnavailable {
        QString name;
    };
    struct NoScope {};
    struct NoAgents {};
    struct NothingDispatchable {};
    std::variant<Ready, AgentUnavailable, NoScope, NoAgents, NothingDispatchable> outcome;
};

namespace {

std::optional<WorkContextItem> reviewFindItem(const QList<WorkContextItem>& all, WorkItemReference::Source source,
                                              const QString& id)
{
    for (const WorkContextItem& item : all) {
        if (item.ref.source == source && item.ref.id == id)
            return item;
    }
    return std::nullopt;
}

// Draft identifiers are written upper-case but read in any case.
QString reviewCanonicalID(const WorkItemReference& ref)
{
    if (ref.source != WorkItemReference::Source::sessionDraft)
        return ref.id;
    const QUuid id = QUuid::fromString(ref.id);
    return id.isNull() ? ref.id : id.toString(QUuid::WithoutBraces).toUpper();
}

QString reviewContent(const QList<ConversationDraftTask>& review, AgentTarget target)
{
    QStringList lines;
    for (const ConversationDraftTask& draft : review) {
        QString line = QStringLiteral("- ") + draft.title;
        if (!draft.detail.isEmpty())
            line += QStringLiteral("（") + draft.detail + QStringLiteral("）");
        lines.append(line);
    }
    return QStringLiteral("【目标 Agent】") + descriptor(target).displayName + QStringLiteral("\n【任务列表】\n")
        + lines.join(QLatin1Char('\n')) + QStringLiteral("\n【自动提交】") + QStringLiteral("支持");
}

// A new review draft standing for a work item that is not one of the session's own drafts.
ConversationDraftTask reviewDraftFromItem(const WorkContextItem& item)
{
    ConversationDraftTask draft;
    const QUuid parsed = QUuid::fromString(item.ref.id);
    draft.id = parsed.isNull() ? QUuid::createUuid() : parsed;
    draft.title = item.title;
    draft.detail = item.detail.value_or(QString());
    draft.scheduledAt = item.date;
    draft.deliverable = item.deliverable;
    draft.acceptanceCriteria = item.acceptanceCriteria;
    draft.confirmationNotes = item.confirmationNotes;
    return draft;
}

} // namespace

ChatDispatchReview::ReviewBuild ChatDispatchReview::buildDispatchReview(const QUuid& sessionID,
                                                                        const std::optional<QList<WorkItemReference>>& refs,
                                                                        const std::optional<QString>& agentName)
{
    const WorkContextSnapshot snapshot = board_.scopedSnapshot(sessionID);
    const QList<WorkItemReference> requested = refs ? *refs : board_.selectedPanelRefs(sessionID);

    // A reference to a task merged into another one stands for the surviving task.
    const QList<WorkContextItem> all = snapshot.allItems();
    QList<WorkItemReference> resolved;
    for (const WorkItemReference& ref : requested) {
        std::optional<WorkContextItem> found = reviewFindItem(all, ref.source, reviewCanonicalID(ref));
        if (!found && !ref.id.isEmpty()) {
            const QString primary = engine_.mergeLedger()->primaryID(ref.id);
            if (primary != ref.id)
                found = reviewFindItem(all, ref.source, primary);
        }
        if (found && !resolved.contains(found->ref))
            resolved.append(found->ref);
    }
    if (resolved.isEmpty())
        return {ReviewBuild::NoScope{}};

    const QList<AgentTarget> installed = engine_.toolHost() ? engine_.toolHost()->installedAgentTargets() : QList<AgentTarget>();
    if (installed.isEmpty())
        return {ReviewBuild::NoAgents{}};

    const ConversationPanelState panel = board_.panelStates().value(sessionID);
    QList<ConversationDraftTask> review;
    QSet<QString> takenIDs;
    std::optional<AgentTarget> lastTarget;
    for (const WorkItemReference& ref : std::as_const(resolved)) {
        if (ref.source == WorkItemReference::Source::execution)
            continue;
        const std::optional<WorkContextItem> item = snapshot.item(ref);
        if (!item || takenIDs.contains(item->ref.id))
            continue;
        takenIDs.insert(item->ref.id);

        const QUuid draftID = ref.source == WorkItemReference::Source::sessionDraft ? QUuid::fromString(ref.id) : QUuid();
        std::optional<QString> chosen = agentName;
        if (!chosen) {
            const auto panelChoice = panel.agentNames.constFind(ConversationPanelState::key(ref));
            if (panelChoice != panel.agentNames.constEnd())
                chosen = *panelChoice;
            else if (!draftID.isNull() && board_.drafts().contains(draftID))
                chosen = board_.drafts().value(draftID).agentName;
        }
        const std::optional<AgentTarget> target = resolveAgentTarget(chosen, installed);
        if (!target) {
            board_.dropReview(sessionID);
            return {ReviewBuild::AgentUnavailable{chosen.value_or(QStringLiteral("所选 Agent"))}};
        }
        ConversationDraftTask draft = !draftID.isNull() && board_.drafts().contains(draftID) ? board_.drafts().value(draftID)
                                                                                     : reviewDraftFromItem(*item);
        draft.sourceReference = ref;
        draft.executor = ConversationDraftTask::Executor::agent;
        draft.agentName = descriptor(*target).displayName;
        review.append(draft);
        lastTarget = target;
    }
    if (review.isEmpty())
        return {ReviewBuild::NothingDispatchable{}};

    QList<WorkContextItem> sources;
    for (const ConversationDraftTask& draft : std::as_const(review)) {
        if (const std::optional<WorkContextItem> item = snapshot.item(*draft.sourceReference))
            sources.append(*item);
    }
    board_.setReview(sessionID, review);
    board_.setReviewSources(sessionID, sources);
    return {ReviewBuild::Ready{review, *lastTarget}};
}

void ChatDispatchReview::prepareDispatch(const QUuid& sessionID, const std::optional<QList<WorkItemReference>>& refs,
                                         const std::optional<QString>& agentName)
{
    const ReviewBuild build = buildDispatchReview(sessionID, refs, agentName);
    const QString notice = std::visit(
        [](const auto& outcome) -> QString {
            using Outcome = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Outcome, ReviewBuild::Ready>)
                return L10n::format(QStringLiteral("已准备 %lld 项任务的执行核对。请核对下方的任务内容和目标；确认后才会交接。"),
                                    qint64(outcome.drafts.size()));
            else if constexpr (std::is_same_v<Outcome, ReviewBuild::AgentUnavailable>)
                return L10n::format(QStringLiteral("%@ 当前未检测到。这项未派发，请到「连接器」检查或换一个目标。"),
                                    L10n::string(outcome.name));
            else if constexpr (std::is_same_v<Outcome, ReviewBuild::NoScope>)
                return L10n::string(QStringLiteral("先选择要执行的任务，或告诉我是第几项。"));
            else if constexpr (std::is_same_v<Outcome, ReviewBuild::NoAgents>)
                return L10n::string(QStringLiteral("本机还没有可用的执行 Agent。去「连接器」连接后，回到这段对话继续。"));
            else
                return L10n::string(QStringLiteral("这些任务已经处理或不支持派发，请重新选择。"));
        },
        build.outcome);
    engine_.sessionStore().noteReceipt(notice, sessionID);
}

std::optional<ConversationPrepareDispatchResultData>
ChatDispatchReview::prepareDispatchReview(const QUuid& sessionID, const std::optional<QList<WorkItemReference>>& refs,
                                          const std::optional<QString>& agentName)
{
    const ReviewBuild build = buildDispatchReview(sessionID, refs, agentName);
    const auto* ready = std::get_if<ReviewBuild::Ready>(&build.outcome);
    if (!ready)
        return std::nullopt;
    ConversationPrepareDispatchResultData data;
    // The engine keeps no record of this identifier; the review is the session's.
    data.reviewID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    data.targetAgent = descriptor(ready->target).displayName;
    data.fullContent = reviewContent(ready->drafts, ready->target);
    data.supportsAutoSubmit = true;
    data.tasksCount = ready->drafts.size();
    return data;
}

QString ChatDispatchReview::prepareDispatchFailureReason(const QUuid& sessionID,
                                                         const std::optional<QList<WorkItemReference>>& refs,
                                                         const std::optional<QString>& agentName)
{
    const ReviewBuild build = buildDispatchReview(sessionID, refs, agentName);
    return std::visit(
        [](const auto& outcome) -> QString {
            using Outcome = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Outcome, ReviewBuild::Ready>)
                return L10n::format(QStringLiteral("已准备 %lld 项任务的执行核对。"), qint64(outcome.drafts.size()));
            else if constexpr (std::is_same_v<Outcome, ReviewBuild::AgentUnavailable>)
                return L10n::format(QStringLiteral("%@ 当前未检测到，请到「连接器」检查或换一个目标。"), L10n::string(outcome.name));
            else if constexpr (std::is_same_v<Outcome, ReviewBuild::NoScope>)
                return L10n::string(QStringLiteral("没有可派发的任务：需要先有明确的任务范围。"));
            else if constexpr (std::is_same_v<Outcome, ReviewBuild::NoAgents>)
                return L10n::string(QStringLiteral("本机还没有可用的执行 Agent，请到「连接器」连接后重试。"));
            else
                return L10n::string(QStringLiteral("这些任务已经处理或不支持派发。"));
        },
        build.outcome);
}

void ChatDispatchReview::setReviewAgent(const QUuid& draftID, const QString& name, const QUuid& sessionID)
{
    const QList<AgentTarget> installed = engine_.toolHost() ? engine_.toolHost()->installedAgentTargets() : QList<AgentTarget>();
    const std::optional<AgentTarget> target = resolveAgentTarget(name, installed);
    if (!target)
        return;
    QList<ConversationDraftTask>* review = board_.editReview(sessionID);
    if (!review)
        return;
    for (ConversationDraftTask& draft : *review) {
        if (draft.id == draftID) {
            draft.agentName = descriptor(*target).displayName;
            board_.noteReviewChanged();
            return;
        }
    }
}



namespace {

const QString confirmationLogTag = QStringLiteral("[Conversation]");

// The high-risk actions of a draft's hand-off package, built as the dispatch will build it.
QList<HighRiskAction> confirmationRiskActions(const ConversationDraftTask& draft, const QString& runID)
{
    const AgentExecutionPackage package = AgentExecutionPackageBuilder::build(
        draft.executionPackageInput<AgentExecutionPackageInput>(runID), QDateTime::currentDateTimeUtc());
    return package.verification ? package.verification->highRiskActions : QList<HighRiskAction>();
}

QString confirmationRunID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The receipts of one dispatch result, stamped with the confirming session and turn.
void confirmationRecord(ConversationEngine& engine, const ConversationToolResult& result, const QUuid& sessionID,
                        std::optional<qint64> turn)
{
    QList<OperationReceipt> receipts;
    for (OperationReceipt receipt : result.receipts) {
        receipt.sessionID = sessionID;
        receipt.turn = turn;
        receipt.failureStage.reset();
        receipt.failureCode.reset();
        receipts.append(receipt);
    }
    engine.recordReceipts(receipts);
}

// The deferred hand-off of one confirmation: records its receipts if the engine is still there and
// opens the session's dispatch tail on every way out.
QCoro::Task<void> confirmationDeferred(QPointer<ConversationEngine> engine, ConversationToolExecution execution,
                                       std::shared_ptr<TurnLatch> tail, QUuid sessionID, std::optional<qint64> turn)
{
    const LatchOpener opener{tail};
    QCoro::Task<ConversationToolResult> completing = ConversationToolExecution::completed(std::move(execution));
    const ConversationToolResult result = co_await std::move(completing);
    if (!engine)
        co_return;
    confirmationRecord(*engine, result, sessionID, turn);
}

} // namespace

void ChatDispatchReview::confirmDispatch(const QUuid& sessionID, const QList<ConversationDraftTask>& finalized,
                                         const ConversationDispatchConfirmation& confirmation, ConversationToolOrigin origin,
                                         const std::optional<QString>& receiptHeadline)
{
    handOverReview(sessionID, finalized, confirmation, origin, receiptHeadline);
}

ChatDispatchReview::ReviewHandOver ChatDispatchReview::handOverReview(const QUuid& sessionID,
                                                                      const QList<ConversationDraftTask>& finalized,
                                                                      const ConversationDispatchConfirmation& confirmation,
                                                                      ConversationToolOrigin origin,
                                                                      const std::optional<QString>& receiptHeadline)
{
    const QList<ConversationDraftTask> review = board_.reviewDraftsBySession().value(sessionID);
    if (review.isEmpty())
        return ReviewHandOver::silent;
    if (!engine_.toolHost() || !engine_.toolHost()->availability(ConversationToolName::dispatchConfirmedDrafts).isAvailable)
        return ReviewHandOver::silent;
    // The card hands back exactly what it showed; anything else is not what the user confirmed.
    if (finalized.isEmpty() || finalized != review)
        return ReviewHandOver::silent;

    const WorkContextSnapshot snapshot = board_.scopedSnapshot(sessionID);
    const QList<AgentTarget> installed = engine_.toolHost()->installedAgentTargets();
    bool stale = false;
    for (const WorkContextItem& source : board_.reviewSourceItems().value(sessionID)) {
        const std::optional<WorkContextItem> now = snapshot.item(source.ref);
        stale = stale || !now || *now != source;
    }
    for (const ConversationDraftTask& draft : finalized) {
        stale = stale || !draft.sourceReference || draft.sourceReference->id.isEmpty() || !snapshot.item(*draft.sourceReference);
        if (draft.executor == ConversationDraftTask::Executor::agent)
            stale = stale || !resolveAgentTarget(draft.agentName, installed);
    }
    if (stale) {
        board_.dropReview(sessionID);
        engine_.sessionStore().noteReceipt(L10n::string(QStringLiteral("任务状态已变化，请重新选择并核对后再派发。")), sessionID);
        return ReviewHandOver::stale;
    }

    board_.dropReview(sessionID);
    engine_.sessionStore().noteReceipt(receiptHeadline.value_or(L10n::format(QStringLiteral("已确认 %lld 项任务，正在交接。"), qint64(finalized.size()))),
                sessionID);

    std::optional<qint64> turn;
    if (const std::optional<qint64> running = engine_.turnQueue().processingTurn(sessionID)) {
        turn = running;
    } else if (const std::optional<ConversationSession> current = engine_.sessionStore().session(sessionID)) {
        for (auto it = current->messages.crbegin(); it != current->messages.crend(); ++it) {
            if (it->role == ConversationMessage::Role::user && it->turn) {
                turn = it->turn;
                break;
            }
        }
    }

    const ConversationToolCall call = ConversationToolCalls::dispatch(
        finalized, confirmation, sessionID, origin, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const std::shared_ptr<ConversationToolHost> host = engine_.toolHost();
    ConversationToolExecution execution = host->execute(call);
    if (const std::optional<ConversationToolResult>& done = execution.doneResult()) {
        confirmationRecord(engine_, *done, sessionID, turn);
        if (done->status == ConversationToolStatus::failed && done->receipts.isEmpty() && done->failureReason)
            engine_.sessionStore().noteReceipt(L10n::format(QStringLiteral("交接没有发出：%@"), L10n::string(*done->failureReason)), sessionID);
        return ReviewHandOver::handedOver;
    }
    // The latest hand-off is the one the next turn waits for; an earlier one runs on by itself.
    auto tail = std::make_shared<TurnLatch>();
    engine_.turnQueue().setDispatchTail(sessionID, tail);
    startDetached(confirmationDeferred(QPointer<ConversationEngine>(&engine_), std::move(execution), tail, sessionID, turn),
                  confirmationLogTag);
    return ReviewHandOver::handedOver;
}

ChatDispatchReview::DispatchApproval ChatDispatchReview::implicitDispatchApproval(const QList<ConversationDraftTask>& drafts)
{
    DispatchApproval approval;
    QStringList labels;
    for (const ConversationDraftTask& draft : drafts) {
        if (draft.executor != ConversationDraftTask::Executor::agent)
            continue;
        const QString runID = confirmationRunID();
        approval.confirmation.previewRunIDs.insert(draft.id, runID);
        for (const HighRiskAction& action : confirmationRiskActions(draft, runID)) {
            approval.confirmation.acknowledgements.insert(action.id());
            const QString label = L10n::string(displayName(action.kind));
            if (!labels.contains(label))
                labels.append(label);
        }
    }
    const qint64 count = drafts.size();
    approval.headline = labels.isEmpty()
        ? L10n::format(QStringLiteral("已按你的原话确认 %lld 项任务，正在交接。"), count)
        : L10n::format(QStringLiteral("已按你的原话确认 %lld 项任务（含高风险动作：%@，已随原话一并确认），正在交接。"), count,
                       labels.join(P(QStringLiteral("、"), QStringLiteral(", "))));
    return approval;
}

QHash<QUuid, QStringList> ChatDispatchReview::highRiskLabels(const QList<ConversationDraftTask>& drafts)
{
    QHash<QUuid, QStringList> labels;
    for (const ConversationDraftTask& draft : drafts) {
        if (draft.executor != ConversationDraftTask::Executor::agent)
            continue;
        for (const HighRiskAction& action : confirmationRiskActions(draft, confirmationRunID())) {
            QStringList& kinds = labels[draft.id];
            if (!kinds.contains(displayName(action.kind)))
                kinds.append(displayName(action.kind));
        }
    }
    return labels;
}



bool ChatDispatchReview::userInstructionConfirmsDispatch(const QString& text, bool reviewPending)
{
    ConversationIntentResolver::Context context;
    context.reviewPending = reviewPending;
    const WorkContextQueryIntent intent = ConversationIntentResolver::resolve(text, context).intent;
    return intent == WorkContextQueryIntent::prepareDispatch || intent == WorkContextQueryIntent::confirmDispatch;
}

QCoro::Task<bool> ChatDispatchReview::autoConfirmInstructedDispatch(QUuid sessionID, QString userText, QString ledgerTail)
{
    const QList<ConversationDraftTask> review = board_.reviewDraftsBySession().value(sessionID);
    if (review.isEmpty() || !userInstructionConfirmsDispatch(userText, true))
        co_return false;
    if (!engine_.toolHost() || !engine_.toolHost()->availability(ConversationToolName::dispatchConfirmedDrafts).isAvailable)
        co_return false;
    if (!ledgerTail.isEmpty())
        engine_.sessionStore().noteReceipt(ledgerTail, sessionID);

    // Words read as an instruction never stand for the tick of a high-risk action: the user has not
    // seen the review the model prepared in this turn. Drafts with one stay on the card.
    const QHash<QUuid, QStringList> risks = highRiskLabels(review);
    // Nor do they stand for the card before a tool that runs what it receives on its own: what it
    // gets is executed with nobody to stop it, so the user sees the review first.
    const QList<AgentTarget> installed = engine_.toolHost()->installedAgentTargets();
    const auto executesOnItsOwn = [&](const ConversationDraftTask& draft) {
        if (draft.executor != ConversationDraftTask::Executor::agent)
            return false;
        const std::optional<AgentTarget> target = resolveAgentTarget(draft.agentName, installed);
        return target && canInvokeAutomatically(descriptor(*target).capabilities.automaticExecution);
    };
    QList<ConversationDraftTask> safe;
    QList<ConversationDraftTask> held;
    QStringList lines;
    for (const ConversationDraftTask& draft : review) {
        if (risks.contains(draft.id)) {
            held.append(draft);
            QStringList labels;
            for (const QString& label : risks.value(draft.id))
                labels.append(L10n::string(label));
            lines.append(L10n::format(QStringLiteral("「%@」含高风险动作（%@），没有按原话自动交接，请在核对区勾选确认后再派发。"),
                                      draft.title, labels.join(P(QStringLiteral("、"), QStringLiteral(", ")))));
        } else if (executesOnItsOwn(draft)) {
            held.append(draft);
            lines.append(L10n::format(QStringLiteral("「%@」要交给会自动执行的工具，没有按原话自动交接，请在核对区确认后再派发。"),
                                      draft.title));
        } else {
            safe.append(draft);
        }
    }
    if (!held.isEmpty())
        engine_.sessionStore().noteReceipt(lines.join(QLatin1Char('\n')), sessionID);
    if (safe.isEmpty())
        co_return false;

    if (!held.isEmpty()) {
        board_.setReview(sessionID, safe);
    }
    const DispatchApproval approval = implicitDispatchApproval(safe);
    const ReviewHandOver outcome =
        handOverReview(sessionID, safe, approval.confirmation, ConversationToolOrigin::conversation, approval.headline);
    if (outcome == ReviewHandOver::silent) {
        board_.setReview(sessionID, review);
        co_return false;
    }
    if (outcome == ReviewHandOver::handedOver && !held.isEmpty()) {
        board_.setReview(sessionID, held);
    }
    if (std::shared_ptr<TurnLatch> tail = engine_.turnQueue().dispatchTail(sessionID)) {
        QCoro::Task<void> waiting = awaitLatch(std::move(tail));
        co_await std::move(waiting);
    }
    co_return true;
}

} // namespace vesk
