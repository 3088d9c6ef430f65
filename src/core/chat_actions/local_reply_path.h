#pragma once

#include "core/chat_actions/conversation_intent_resolver.h"
#include "core/chat_actions/local_reply_text.h"
#include "core/conversation/conversation_draft_task.h"
#include "core/conversation/conversation_session.h"
#include "core/conversation/conversation_panel_state.h"
#include "core/engine/conversation_engine.h"
#include "core/planning/task_query_service.h"
#include "core/planning/work_context_snapshot.h"
#include "core/tools/conversation_create_instance.h"
#include "core/tools/conversation_edit_request.h"
#include "core/tools/conversation_edit_result.h"
#include "core/tools/operation_receipt.h"
#include "core/tools/work_item_reference.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace vesk {

// A session's turn when the agent loop does not run: the user's words classified locally, answered
// from the task facts where they can be (completion questions, queries), turned into panel edits,
// scheduling or a dispatch review where they ask for one, and otherwise answered by one plain model
// call whose JSON the strict reader checks. It also keeps the user's calendar for the days and clock
// times read from chat text.
//
// One per engine, a child of it (found with of()), so it outlives every turn the engine's queue
// runs. Main thread only. It owns no observed state: what a turn changes (messages, drafts, panels,
// receipts) is the engine's and its collaborators', with their signals.
class LocalReplyPath final : public QObject {
    Q_OBJECT
public:
    using TurnRequest = ConversationEngine::TurnRequest;
    using Reply = LocalReplyText::Reply;
    using ProposedAction = LocalReplyText::ProposedAction;

    explicit LocalReplyPath(ConversationEngine& engine, QObject* parent = nullptr);

    // The engine's local reply path, created as the engine's child the first time it is asked for.
    static LocalReplyPath& attach(ConversationEngine& engine);
    // The one attach() made for `engine`; nothing before.
    static LocalReplyPath* of(const ConversationEngine& engine);
    // The engine's local turn path: each turn runs on attach(engine).
    static ConversationEngine::LocalTurnPath turnPath();

    // The user's calendar for days and clock times read from chat text; the device's unless set.
    const QTimeZone& timeZone() const { return timeZone_; }
    void setTimeZone(QTimeZone zone) { timeZone_ = std::move(zone); }
    // hour:minute, second 0, on `day` in the calendar: a time a daylight-saving gap skips gives
    // the next time that exists, a time shown twice the first. Nothing for an invalid day or time.
    std::optional<QDateTime> timeOfDayOn(const QDate& day, int hour, int minute) const;

    // The answer to a completion question from the session's receipts and runs only (refreshing
    // the receipts from the runs first); nothing when the text is no such question. Posts nothing.
    std::optional<QString> answerCompletionQuestion(const QString& text, const QUuid& sessionID);
    // The chat's summary counts over the session's scoped snapshot (only its own drafts count).
    TaskQueryCounts queryCounts(const QUuid& sessionID) const;
    TaskQueryCounts queryCounts(const QUuid& sessionID, const WorkContextSnapshot& snapshot) const;
    // The panel items the user's words point at (titles, ordinals, a leading count, all, the
    // selection, the last handled); empty when nothing can be identified. Changes nothing.
    QList<WorkItemReference> resolveMention(const QString& text, const QUuid& sessionID, const WorkContextSnapshot& snapshot) const;

    // The local path's one plain model call: at most 30 facts, the engine's counts and lists for
    // queries, dates from the user's words for drafts. Never fails: without a provider, on a
    // failed call or an unusable answer it gives the local reply. Suspends once (the model call).
    QCoro::Task<Reply> generateReply(QList<ConversationMessage> history, QString userText, std::optional<QString> quotedSnippet,
                                     WorkContextQueryIntent intent, WorkContextSnapshot snapshot, QUuid sessionID,
                                     std::optional<ConversationIntentResolver::Resolution> referent);
    // Posts a reply without an action as the assistant's message (its refs as recommendations).
    void noteGeneratedReply(const Reply& reply, const QUuid& sessionID);

    // The whole turn; the session may be gone when the model answers, and then nothing is posted.
    QCoro::Task<void> runLocalTurn(TurnRequest request);

private:
    // The session's drafts and panel (the engine's task board).
    ConversationPanelState panelOf(const QUuid& sessionID) const;
    QList<ConversationDraftTask> reviewDraftsOf(const QUuid& sessionID) const;
    bool hasReview(const QUuid& sessionID) const;
    // The panel remembers the query it last answered; an equal one changes nothing.
    void noteLastQuery(const QUuid& sessionID, WorkContextQueryIntent intent);
    // The reply's recommendations replace the panel's; any dispatch review is dropped.
    void recommend(const QUuid& sessionID, const QList<WorkItemReference>& recommended);
    // The panel's selection becomes exactly `refs` (nothing without a panel); any review is
    // dropped; saved.
    void selectOnly(const QUuid& sessionID, const QList<WorkItemReference>& refs);

    // The dispatch, scheduling and edit actions of the chat.
    void cancelReview(const QUuid& sessionID);
    void prepareDispatch(const QUuid& sessionID, const QList<WorkItemReference>& refs, const std::optional<QString>& agentName);
    QCoro::Task<void> confirmReview(QUuid sessionID);
    void schedule(const QUuid& sessionID, const QString& userText, const QList<WorkItemReference>& refs);
    bool applySelectionEdit(const QString& userText, const QUuid& sessionID, const WorkContextSnapshot& snapshot);

    // The rolling summary of the session's earlier turns; blank without one.
    QString summaryText(const QUuid& sessionID) const;

    ConversationEngine& engine_;
    QTimeZone timeZone_ = QTimeZone::systemTimeZone();
};

} // namespace vesk
