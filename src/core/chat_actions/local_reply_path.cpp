// The turn of a session without the agent loop: local classification, local answers from task
// facts, panel edits, scheduling, dispatch review and confirmation, and only for the rest a plain
// model reply.
#include "core/chat_actions/local_reply_path.h"

#include "core/chat_actions/chat_actions.h"
#include "core/chat_actions/chat_dispatch_review.h"
#include "core/chat_actions/chat_scheduling.h"
#include "core/chat_actions/chat_task_edits.h"
#include "core/chat_actions/conversation_intent_resolver.h"
#include "core/engine/conversation_task_board.h"
#include "core/config/l10n.h"
#include "core/engine/conversation_history_window.h"
#include "core/engine/conversation_summaries.h"
#include "core/execution/agent_discovery.h"
#include "core/planning/work_context_query.h"

#include <QPointer>

namespace vesk {

LocalReplyPath::LocalReplyPath(ConversationEngine& engine, QObject* parent)
    : QObject(parent)
    , engine_(engine)
{
}

LocalReplyPath& LocalReplyPath::attach(ConversationEngine& engine)
{
    return ChatActions::attach(engine).localReplies();
}

LocalReplyPath* LocalReplyPath::of(const ConversationEngine& engine)
{
    ChatActions* actions = ChatActions::of(engine);
    return actions ? &actions->localReplies() : nullptr;
}

ConversationEngine::LocalTurnPath LocalReplyPath::turnPath()
{
    return [](ConversationEngine& engine, TurnRequest request) { return attach(engine).runLocalTurn(std::move(request)); };
}

QCoro::Task<void> LocalReplyPath::runLocalTurn(TurnRequest request)
{
    using Intent = WorkContextQueryIntent;
    QPointer<LocalReplyPath> weak(this);
    ConversationSessionStore& sessions = engine_.sessionStore();
    const QUuid sessionID = request.sessionID;
    const QString& text = request.userText;

    ConversationIntentResolver::Context context;
    context.quotedSnippet = request.quotedSnippet;
    if (const qsizetype index = sessions.indexOf(sessionID); index >= 0) {
        const QList<ConversationMessage>& messages = sessions.sessions().at(index).messages;
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (it->role == ConversationMessage::Role::vesk) {
                context.lastAssistantText = it->text;
                break;
            }
        }
    }
    if (engine_.taskBoard().panelStates().contains(sessionID)) {
        const ConversationPanelState panel = panelOf(sessionID);
        context.lastRecommendedRefs = panel.ordinalRefs.value_or(QList<WorkItemReference>());
        context.lastIntent = panel.lastQuery;
    }
    context.reviewPending = !reviewDraftsOf(sessionID).isEmpty();
    const ConversationIntentResolver::Resolution resolution = ConversationIntentResolver::resolve(text, context);
    const Intent intent = resolution.intent;

    if (intent == Intent::cancelDispatch) {
        cancelReview(sessionID);
        if (resolution.cancelsReviewSilently)
            sessions.save();
        else
            sessions.noteReceipt(L10n::string(QStringLiteral("已取消核对，任务仍保留在这段对话。")), sessionID);
        co_return;
    }

    WorkContextSnapshot snapshot = engine_.taskBoard().scopedSnapshot(sessionID);
    if (intent == Intent::queryDelegatable) {
        // "Already arranged" narrows the question to what is planned.
        if (text.contains(QStringLiteral("已安排")) || text.contains(QStringLiteral("日历中")) || text.contains(QStringLiteral("日程中"))) {
            snapshot.pendingSuggestions.clear();
            snapshot.sessionDrafts.clear();
        }
    } else if (intent == Intent::modifySelection) {
        if (applySelectionEdit(text, sessionID, snapshot))
            co_return;
    } else if (intent == Intent::scheduleSelection) {
        schedule(sessionID, text, resolveMention(text, sessionID, snapshot));
        co_return;
    } else if (intent == Intent::confirmDispatch && hasReview(sessionID)) {
        QCoro::Task<void> confirming = confirmReview(sessionID);
        co_await std::move(confirming);
        co_return;
    }
    if (intent == Intent::prepareDispatch || intent == Intent::confirmDispatch) {
        std::optional<QString> agentName;
        if (const std::optional<AgentTarget> target = mentionedAgentTarget(text))
            agentName = AgentToolRegistry::adapter(*target).descriptor().displayName;
        prepareDispatch(sessionID, resolveMention(text, sessionID, snapshot), agentName);
        co_return;
    }

    if (const std::optional<QString> answer = answerCompletionQuestion(text, sessionID)) {
        sessions.noteReceipt(*answer, sessionID);
        co_return;
    }
    if (WorkContextQuery::isQuery(intent) || intent == Intent::queryExecutions)
        noteLastQuery(sessionID, intent);

    QList<ConversationMessage> messages;
    if (const std::optional<ConversationSession> current = sessions.session(sessionID))
        messages = current->messages;
    const QList<ConversationMessage> history =
        ConversationHistoryWindow::recentWindow(messages, engine_.turnQueue().processingTurn(sessionID).value_or(0));
    QCoro::Task<Reply> generating =
        generateReply(history, text, request.quotedSnippet, intent, snapshot, sessionID, resolution);
    const Reply reply = co_await std::move(generating);
    // Everything read before the model call is read again: the session may be gone or changed.
    if (!weak || weak->engine_.sessionStore().indexOf(sessionID) < 0)
        co_return;

    engine_.taskBoard().addDrafts(reply.drafts, sessionID);
    if (reply.refs) {
        QList<WorkItemReference> recommended;
        for (const WorkItemReference& ref : *reply.refs) {
            if (ref.source != WorkItemReference::Source::execution)
                recommended.append(ref);
        }
        recommend(sessionID, recommended);
    }
    if (!reply.action) {
        noteGeneratedReply(reply, sessionID);
        co_return;
    }

    const ProposedAction& action = *reply.action;
    const QList<WorkContextItem> all = engine_.taskBoard().scopedSnapshot(sessionID).allItems();
    QList<WorkItemReference> kept;
    for (const WorkItemReference& ref : action.refs) {
        const bool known = std::any_of(all.cbegin(), all.cend(), [&](const WorkContextItem& item) { return item.ref == ref; });
        if (!ref.id.isEmpty() && known)
            kept.append(ref);
    }
    if (action.type == QStringLiteral("schedule")) {
        schedule(sessionID, text, kept);
    } else if (action.type == QStringLiteral("prepareDispatch")) {
        prepareDispatch(sessionID, kept, action.agentName);
    } else if (action.type == QStringLiteral("select")) {
        selectOnly(sessionID, kept);
    } else if (action.type == QStringLiteral("edit")) {
        ChatActions::attach(engine_).edits().applyActionEdit(action, sessionID);
    } else if (action.type == QStringLiteral("createInstance")) {
        ChatActions::attach(engine_).edits().applyActionCreateInstance(action, text, sessionID);
    }
}

ConversationPanelState LocalReplyPath::panelOf(const QUuid& sessionID) const
{
    return engine_.taskBoard().panelStates().value(sessionID);
}

QList<ConversationDraftTask> LocalReplyPath::reviewDraftsOf(const QUuid& sessionID) const
{
    return engine_.taskBoard().reviewDraftsBySession().value(sessionID);
}

bool LocalReplyPath::hasReview(const QUuid& sessionID) const
{
    return engine_.taskBoard().reviewDraftsBySession().contains(sessionID);
}

void LocalReplyPath::noteLastQuery(const QUuid& sessionID, WorkContextQueryIntent intent)
{
    ConversationTaskBoard& board = engine_.taskBoard();
    if (ConversationPanelState* panel = board.editPanel(sessionID); panel && panel->lastQuery != intent) {
        panel->lastQuery = intent;
        board.notePanelChanged(sessionID);
    }
}

void LocalReplyPath::recommend(const QUuid& sessionID, const QList<WorkItemReference>& recommended)
{
    engine_.taskBoard().recommend(sessionID, recommended);
}

void LocalReplyPath::selectOnly(const QUuid& sessionID, const QList<WorkItemReference>& refs)
{
    ConversationTaskBoard& board = engine_.taskBoard();
    if (ConversationPanelState* panel = board.editPanel(sessionID)) {
        QSet<QString> keys;
        for (const WorkItemReference& ref : refs)
            keys.insert(ConversationPanelState::key(ref));
        panel->selectedKeys = keys;
        board.notePanelChanged(sessionID);
    }
    board.dropReview(sessionID);
    engine_.sessionStore().save();
}

void LocalReplyPath::cancelReview(const QUuid& sessionID)
{
    engine_.taskBoard().cancelReview(sessionID);
}

void LocalReplyPath::prepareDispatch(const QUuid& sessionID, const QList<WorkItemReference>& refs,
                                     const std::optional<QString>& agentName)
{
    ChatActions::attach(engine_).dispatchReview().prepareDispatch(sessionID, refs, agentName);
}

QCoro::Task<void> LocalReplyPath::confirmReview(QUuid sessionID)
{
    ChatActions::attach(engine_).dispatchReview().confirmDispatch(sessionID, reviewDraftsOf(sessionID), {},
                                                                  ConversationToolOrigin::conversation, std::nullopt);
    // A deferred hand-off ends the turn only once it has its result.
    if (std::shared_ptr<TurnLatch> tail = engine_.turnQueue().dispatchTail(sessionID)) {
        QCoro::Task<void> waiting = awaitLatch(std::move(tail));
        co_await std::move(waiting);
    }
}

void LocalReplyPath::schedule(const QUuid& sessionID, const QString& userText, const QList<WorkItemReference>& refs)
{
    ChatActions::attach(engine_).scheduling().schedule(sessionID, userText, refs, ConversationToolOrigin::conversation);
}

bool LocalReplyPath::applySelectionEdit(const QString& userText, const QUuid& sessionID, const WorkContextSnapshot& snapshot)
{
    return ChatActions::attach(engine_).edits().applySelectionEdit(userText, sessionID, snapshot);
}

QString LocalReplyPath::summaryText(const QUuid& sessionID) const
{
    const QHash<QUuid, SessionSummaryState>& summaries = engine_.summaries().summaries();
    const auto summary = summaries.constFind(sessionID);
    return summary != summaries.constEnd() ? summary->text : QString();
}

} // namespace vesk
