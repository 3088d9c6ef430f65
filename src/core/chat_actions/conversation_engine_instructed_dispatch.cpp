// Confirming a review on the strength of the user's own words in the turn that prepared it;
// members of the engine defined above its layer.
#include "core/engine/conversation_engine.h"

#include "core/chat_actions/conversation_intent_resolver.h"
#include "core/config/l10n.h"
#include "core/execution/agent_discovery.h"
#include "core/execution/dispatch_verification.h"
#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_tool_name.h"

namespace vesk {

bool ConversationEngine::userInstructionConfirmsDispatch(const QString& text, bool reviewPending)
{
    ConversationIntentResolver::Context context;
    context.reviewPending = reviewPending;
    const WorkContextQueryIntent intent = ConversationIntentResolver::resolve(text, context).intent;
    return intent == WorkContextQueryIntent::prepareDispatch || intent == WorkContextQueryIntent::confirmDispatch;
}

QCoro::Task<bool> ConversationEngine::autoConfirmInstructedDispatch(QUuid sessionID, QString userText, QString ledgerTail)
{
    const QList<ConversationDraftTask> review = board_->reviewDraftsBySession().value(sessionID);
    if (review.isEmpty() || !userInstructionConfirmsDispatch(userText, true))
        co_return false;
    if (!toolHost_ || !toolHost_->availability(ConversationToolName::dispatchConfirmedDrafts).isAvailable)
        co_return false;
    if (!ledgerTail.isEmpty())
        noteReceipt(ledgerTail, sessionID);

    // Words read as an instruction never stand for the tick of a high-risk action: the user has not
    // seen the review the model prepared in this turn. Drafts with one stay on the card.
    const QHash<QUuid, QStringList> risks = highRiskLabels(review);
    // Nor do they stand for the card before a tool that runs what it receives on its own: what it
    // gets is executed with nobody to stop it, so the user sees the review first.
    const QList<AgentTarget> installed = toolHost_->installedAgentTargets();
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
        noteReceipt(lines.join(QLatin1Char('\n')), sessionID);
    if (safe.isEmpty())
        co_return false;

    if (!held.isEmpty()) {
        board_->setReview(sessionID, safe);
    }
    const DispatchApproval approval = implicitDispatchApproval(safe);
    const ReviewHandOver outcome =
        handOverReview(sessionID, safe, approval.confirmation, ConversationToolOrigin::conversation, approval.headline);
    if (outcome == ReviewHandOver::silent) {
        board_->setReview(sessionID, review);
        co_return false;
    }
    if (outcome == ReviewHandOver::handedOver && !held.isEmpty()) {
        board_->setReview(sessionID, held);
    }
    if (std::shared_ptr<TurnLatch> tail = turnQueue_->dispatchTail(sessionID)) {
        QCoro::Task<void> waiting = awaitLatch(std::move(tail));
        co_await std::move(waiting);
    }
    co_return true;
}

} // namespace vesk
