// Confirming a dispatch review: the only road from a review to the dispatch_confirmed_drafts tool;
// members of the engine defined above its layer.
#include "core/engine/conversation_engine.h"

#include "core/base/background.h"
#include "core/config/l10n.h"
#include "core/execution/agent_discovery.h"
#include "core/execution/agent_execution_package.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/toolhost/conversation_dispatch_records.h"
#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_tool_name.h"

#include <QPointer>

namespace vesk {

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
    struct OpenOnExit {
        std::shared_ptr<TurnLatch> latch;
        ~OpenOnExit() { latch->open(); }
    } opener{tail};
    QCoro::Task<ConversationToolResult> completing = ConversationToolExecution::completed(std::move(execution));
    const ConversationToolResult result = co_await std::move(completing);
    if (!engine)
        co_return;
    confirmationRecord(*engine, result, sessionID, turn);
}

} // namespace

void ConversationEngine::confirmDispatch(const QUuid& sessionID, const QList<ConversationDraftTask>& finalized,
                                         const ConversationDispatchConfirmation& confirmation, ConversationToolOrigin origin,
                                         const std::optional<QString>& receiptHeadline)
{
    handOverReview(sessionID, finalized, confirmation, origin, receiptHeadline);
}

ConversationEngine::ReviewHandOver ConversationEngine::handOverReview(const QUuid& sessionID,
                                                                      const QList<ConversationDraftTask>& finalized,
                                                                      const ConversationDispatchConfirmation& confirmation,
                                                                      ConversationToolOrigin origin,
                                                                      const std::optional<QString>& receiptHeadline)
{
    const QList<ConversationDraftTask> review = board_->reviewDraftsBySession().value(sessionID);
    if (review.isEmpty())
        return ReviewHandOver::silent;
    if (!toolHost_ || !toolHost_->availability(ConversationToolName::dispatchConfirmedDrafts).isAvailable)
        return ReviewHandOver::silent;
    // The card hands back exactly what it showed; anything else is not what the user confirmed.
    if (finalized.isEmpty() || finalized != review)
        return ReviewHandOver::silent;

    const WorkContextSnapshot snapshot = board_->scopedSnapshot(sessionID);
    const QList<AgentTarget> installed = toolHost_->installedAgentTargets();
    bool stale = false;
    for (const WorkContextItem& source : board_->reviewSourceItems().value(sessionID)) {
        const std::optional<WorkContextItem> now = snapshot.item(source.ref);
        stale = stale || !now || *now != source;
    }
    for (const ConversationDraftTask& draft : finalized) {
        stale = stale || !draft.sourceReference || draft.sourceReference->id.isEmpty() || !snapshot.item(*draft.sourceReference);
        if (draft.executor == ConversationDraftTask::Executor::agent)
            stale = stale || !resolveAgentTarget(draft.agentName, installed);
    }
    if (stale) {
        board_->dropReview(sessionID);
        noteReceipt(L10n::string(QStringLiteral("任务状态已变化，请重新选择并核对后再派发。")), sessionID);
        return ReviewHandOver::stale;
    }

    board_->dropReview(sessionID);
    noteReceipt(receiptHeadline.value_or(L10n::format(QStringLiteral("已确认 %lld 项任务，正在交接。"), qint64(finalized.size()))),
                sessionID);

    std::optional<qint64> turn;
    if (const std::optional<qint64> running = turnQueue_->processingTurn(sessionID)) {
        turn = running;
    } else if (const std::optional<ConversationSession> current = session(sessionID)) {
        for (auto it = current->messages.crbegin(); it != current->messages.crend(); ++it) {
            if (it->role == ConversationMessage::Role::user && it->turn) {
                turn = it->turn;
                break;
            }
        }
    }

    const ConversationToolCall call = ConversationToolCalls::dispatch(
        finalized, confirmation, sessionID, origin, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const std::shared_ptr<ConversationToolHost> host = toolHost_;
    ConversationToolExecution execution = host->execute(call);
    if (const std::optional<ConversationToolResult>& done = execution.doneResult()) {
        confirmationRecord(*this, *done, sessionID, turn);
        if (done->status == ConversationToolStatus::failed && done->receipts.isEmpty() && done->failureReason)
            noteReceipt(L10n::format(QStringLiteral("交接没有发出：%@"), L10n::string(*done->failureReason)), sessionID);
        return ReviewHandOver::handedOver;
    }
    // The latest hand-off is the one the next turn waits for; an earlier one runs on by itself.
    auto tail = std::make_shared<TurnLatch>();
    turnQueue_->setDispatchTail(sessionID, tail);
    startDetached(confirmationDeferred(QPointer<ConversationEngine>(this), std::move(execution), tail, sessionID, turn),
                  confirmationLogTag);
    return ReviewHandOver::handedOver;
}

ConversationEngine::DispatchApproval ConversationEngine::implicitDispatchApproval(const QList<ConversationDraftTask>& drafts)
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

QHash<QUuid, QStringList> ConversationEngine::highRiskLabels(const QList<ConversationDraftTask>& drafts)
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

} // namespace vesk
