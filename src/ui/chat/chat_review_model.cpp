#include "ui/chat/chat_review_model.h"

#include "core/chat_actions/chat_actions.h"
#include "core/chat_actions/chat_dispatch_review.h"
#include "core/config/l10n.h"
#include "core/engine/conversation_engine.h"
#include "core/execution/agent_discovery.h"
#include "core/execution/dispatch_guard.h"
#include "ui/history/verification_card_text.h"

#include <QDateTime>

#include <utility>

namespace vesk {

ChatReviewModel::ChatReviewModel(ConversationEngine& engine, std::function<QList<AgentTarget>()> targets, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , actions_(ChatActions::attach(engine))
    , targets_(std::move(targets))
{
    connect(&engine_.taskBoard(), &ConversationTaskBoard::reviewDraftsBySessionChanged, this, &ChatReviewModel::follow);
}

void ChatReviewModel::setSession(std::optional<QUuid> sessionID)
{
    session_ = sessionID;
    // A card shown again starts without ticks.
    drafts_.reset();
    follow();
}

void ChatReviewModel::follow()
{
    std::optional<QList<ConversationDraftTask>> drafts;
    if (session_) {
        const auto entry = engine_.taskBoard().reviewDraftsBySession().constFind(*session_);
        if (entry != engine_.taskBoard().reviewDraftsBySession().constEnd())
            drafts = *entry;
    }
    if (drafts == drafts_)
        return;
    drafts_ = std::move(drafts);
    rebuildPreviews();
    emit changed();
}

void ChatReviewModel::rebuildPreviews()
{
    previews_.clear();
    acknowledgements_.clear();
    for (const ConversationDraftTask& draft : drafts_.value_or(QList<ConversationDraftTask>())) {
        if (draft.executor != ConversationDraftTask::Executor::agent)
            continue;
        const QString runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        previews_.insert(draft.id, AgentExecutionPackageBuilder::build(
                                       draft.executionPackageInput<AgentExecutionPackageInput>(runID), engine_.now()));
    }
}

QVariantList ChatReviewModel::rows() const
{
    QVariantList rows;
    const QStringList ticks(acknowledgements_.cbegin(), acknowledgements_.cend());
    for (const ConversationDraftTask& draft : drafts_.value_or(QList<ConversationDraftTask>())) {
        const bool agent = draft.executor == ConversationDraftTask::Executor::agent;
        QVariantMap card;
        const std::optional<AgentTarget> target =
            agent ? resolveAgentTarget(draft.agentName, QList<AgentTarget>(allAgentTargets.cbegin(), allAgentTargets.cend()))
                  : std::nullopt;
        const auto preview = previews_.constFind(draft.id);
        if (target && draft.agentName && preview != previews_.constEnd() && preview->verification)
            card = VerificationCardText::cardData(*preview->verification, preview->renderedPrompt(), ticks);
        const QString assignee = agent ? draft.agentName.value_or(QStringLiteral("Agent")) : L10n::string(QStringLiteral("我"));
        rows.append(QVariantMap{{QStringLiteral("id"), draft.id.toString(QUuid::WithoutBraces).toUpper()},
                                {QStringLiteral("title"), draft.title},
                                {QStringLiteral("detail"), draft.detail},
                                {QStringLiteral("isAgent"), agent},
                                {QStringLiteral("assignee"), assignee},
                                {QStringLiteral("menuTitle"), L10n::string(QStringLiteral("执行目标："))
                                                                  + draft.agentName.value_or(L10n::string(QStringLiteral("请选择")))},
                                {QStringLiteral("card"), card}});
    }
    return rows;
}

bool ChatReviewModel::canConfirm() const
{
    for (const AgentExecutionPackage& package : previews_) {
        if (!DispatchAckGate::allowsTransmit(package.verification, acknowledgements_))
            return false;
    }
    return true;
}

QStringList ChatReviewModel::targetNames() const
{
    QStringList names;
    for (const AgentTarget target : targets_ ? targets_() : QList<AgentTarget>())
        names.append(AgentToolRegistry::adapter(target).descriptor().displayName);
    return names;
}

ConversationDispatchConfirmation ChatReviewModel::confirmation() const
{
    ConversationDispatchConfirmation confirmation;
    confirmation.acknowledgements = acknowledgements_;
    for (auto it = previews_.cbegin(); it != previews_.cend(); ++it) {
        if (it->runID)
            confirmation.previewRunIDs.insert(it.key(), *it->runID);
    }
    return confirmation;
}

void ChatReviewModel::toggleAcknowledgement(const QString& actionID)
{
    if (!acknowledgements_.remove(actionID))
        acknowledgements_.insert(actionID);
    emit changed();
}

void ChatReviewModel::setTarget(const QString& draftID, const QString& name)
{
    const QUuid id = QUuid::fromString(draftID);
    if (session_ && !id.isNull())
        actions_.dispatchReview().setReviewAgent(id, name, *session_);
}

void ChatReviewModel::confirm()
{
    if (!session_ || !drafts_ || !canConfirm())
        return;
    actions_.dispatchReview().confirmDispatch(*session_, *drafts_, confirmation(), ConversationToolOrigin::panel, std::nullopt);
}

void ChatReviewModel::cancel()
{
    if (session_)
        engine_.taskBoard().cancelReview(*session_);
}

} // namespace vesk
