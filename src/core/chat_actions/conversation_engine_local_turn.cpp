// The turn of a session without the agent loop: local classification, local answers from task
// facts, panel edits, scheduling, dispatch review and confirmation, and only for the rest a plain
// model reply; members of the engine defined above its layer.
#include "core/engine/conversation_engine.h"

#include "core/chat_actions/chat_actions.h"
#include "core/chat_actions/chat_dispatch_review.h"
#include "core/chat_actions/chat_scheduling.h"
#include "core/chat_actions/chat_task_edits.h"
#include "core/chat_actions/conversation_intent_resolver.h"
#include "core/config/l10n.h"
#include "core/execution/agent_discovery.h"
#include "core/planning/work_context_query.h"

#include <QPointer>

namespace vesk {

ConversationEngine::LocalTurnPath ConversationEngine::taskActionsLocalPath()
{
    return [](ConversationEngine& engine, TurnRequest request) { return engine.runLocalTurn(std::move(request)); };
}

QCoro::Task<void> ConversationEngine::runLocalTurn(TurnRequest request)
{
    using Intent = WorkContextQueryIntent;
    QPointer<ConversationEngine> weak(this);
    // A child of the engine: valid for as long as `weak` is.
    ChatActions& actions = ChatActions::attach(*this);
    const QUuid sessionID = request.sessionID;
    const QString& text = request.userText;

    ConversationIntentResolver::Context context;
    context.quotedSnippet = request.quotedSnippet;
    if (const qsizetype index = indexOfSession(sessionID); index >= 0) {
        const QList<ConversationMessage>& messages = sessions_->sessions().at(index).messages;
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->role == ConversationMessage::Role::vesk) {
                context.lastAssistantText = it->text;
                break;
            }
        }
    }
    if (const auto panel = board_->panelStates().constFind(sessionID); panel != board_->panelStates().constEnd()) {
        context.lastRecommendedRefs = panel->ordinalRefs.value_or(QList<WorkItemReference>());
        context.lastIntent = panel->lastQuery;
    }
    context.reviewPending = !board_->reviewDraftsBySession().value(sessionID).isEmpty();
    const ConversationIntentResolver::Resolution resolution = ConversationIntentResolver::resolve(text, context);
    const Intent intent = resolution.intent;

    if (intent == Intent::cancelDispatch) {
        board_->cancelReview(sessionID);
        if (resolution.cancelsReviewSilently)
            save();
        else
            noteReceipt(L10n::string(QStringLiteral("已取消核对，任务仍保留在这段对话。")), sessionID);
        co_return;
    }

    WorkContextSnapshot snapshot = board_->scopedSnapshot(sessionID);
    if (intent == Intent::queryDelegatable) {
        // "Already arranged" narrows the question to what is planned.
        if (text.contains(QStringLiteral("已安排")) || text.contains(QStringLiteral("日历中")) || text.contains(QStringLiteral("日程中"))) {
            snapshot.pendingSuggestions.clear();
            snapshot.sessionDrafts.clear();
        }
    } else if (intent == Intent::modifySelection) {
        if (actions.edits().applySelectionEdit(text, sessionID, snapshot))
            co_return;
    } else if (intent == Intent::scheduleSelection) {
        actions.scheduling().schedule(sessionID, text, resolveMention(text, sessionID, snapshot),
                                      ConversationToolOrigin::conversation);
        co_return;
    } else if (intent == Intent::confirmDispatch && board_->reviewDraftsBySession().contains(sessionID)) {
        actions.dispatchReview().confirmDispatch(sessionID, board_->reviewDraftsBySession().value(sessionID), {},
                                                 ConversationToolOrigin::conversation, std::nullopt);
        if (std::shared_ptr<TurnLatch> tail = turnQueue_->dispatchTail(sessionID)) {
            QCoro::Task<void> waiting = awaitLatch(std::move(tail));
            co_await std::move(waiting);
        }
        co_return;
    }
    if (intent == Intent::prepareDispatch || intent == Intent::confirmDispatch) {
        std::optional<QString> agentName;
        if (const std::optional<AgentTarget> target = mentionedAgentTarget(text))
            agentName = AgentToolRegistry::adapter(*target).descriptor().displayName;
        actions.dispatchReview().prepareDispatch(sessionID, resolveMention(text, sessionID, snapshot), agentName);
        co_return;
    }

    if (const std::optional<QString> answer = answerCompletionQuestion(text, sessionID)) {
        noteReceipt(*answer, sessionID);
        co_return;
    }
    if (WorkContextQuery::isQuery(intent) || intent == Intent::queryExecutions) {
        if (ConversationPanelState* panel = board_->editPanel(sessionID); panel && panel->lastQuery != intent) {
            panel->lastQuery = intent;
            board_->notePanelChanged(sessionID);
        }
    }

    QList<ConversationMessage> messages;
    if (const std::optional<ConversationSession> current = session(sessionID))
        messages = current->messages;
    const QList<ConversationMessage> history = ConversationHistoryWindow::recentWindow(messages, turnQueue_->processingTurn(sessionID).value_or(0));
    QCoro::Task<Reply> generating =
        generateReply(history, text, request.quotedSnippet, intent, snapshot, sessionID, resolution);
    const Reply reply = co_await std::move(generating);
    // Everything read before the model call is read again: the session may be gone or changed.
    if (!weak || indexOfSession(sessionID) < 0)
        co_return;

    board_->addDrafts(reply.drafts, sessionID);
    if (reply.refs) {
        ConversationPanelState panel = board_->panelStates().value(sessionID);
        QList<WorkItemReference> recommended;
        for (const WorkItemReference& ref : *reply.refs) {
            if (ref.source != WorkItemReference::Source::execution)
                recommended.append(ref);
        }
        panel.replaceRecommendations(recommended, board_->draftRefs(sessionID));
        board_->setPanel(sessionID, panel);
        board_->dropReview(sessionID);
    }
    if (!reply.action) {
        noteGeneratedReply(reply, sessionID);
        co_return;
    }

    const ProposedAction& action = *reply.action;
    const QList<WorkContextItem> all = board_->scopedSnapshot(sessionID).allItems();
    QList<WorkItemReference> kept;
    for (const WorkItemReference& ref : action.refs) {
        const bool known = std::any_of(all.cbegin(), all.cend(), [&](const WorkContextItem& item) { return item.ref == ref; });
        if (!ref.id.isEmpty() && known)
            kept.append(ref);
    }
    if (action.type == QStringLiteral("schedule")) {
        actions.scheduling().schedule(sessionID, text, kept, ConversationToolOrigin::conversation);
    } else if (action.type == QStringLiteral("prepareDispatch")) {
        actions.dispatchReview().prepareDispatch(sessionID, kept, action.agentName);
    } else if (action.type == QStringLiteral("select")) {
        if (ConversationPanelState* panel = board_->editPanel(sessionID)) {
            QSet<QString> keys;
            for (const WorkItemReference& ref : std::as_const(kept))
                keys.insert(ConversationPanelState::key(ref));
            panel->selectedKeys = keys;
            board_->notePanelChanged(sessionID);
        }
        board_->dropReview(sessionID);
        save();
    } else if (action.type == QStringLiteral("edit")) {
        actions.edits().applyActionEdit(action, sessionID);
    } else if (action.type == QStringLiteral("createInstance")) {
        actions.edits().applyActionCreateInstance(action, text, sessionID);
    }
}

} // namespace vesk
