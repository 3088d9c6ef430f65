#pragma once

#include "core/conversation/conversation_draft_task.h"
#include "core/tools/conversation_dispatch_status.h"
#include "core/tools/conversation_tool_call.h"
#include "core/tools/work_item_reference.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vesk {

class ConversationEngine;
class ConversationTaskBoard;

// The dispatch review of a session and its confirmation: the drafts that would be handed over,
// each bound to its tool, and the only road from a review to the dispatch_confirmed_drafts tool.
// The review lives on the task board in memory only, so no hand-off survives a restart without
// the user seeing it again. Main thread only.
class ChatDispatchReview final {
public:
    ChatDispatchReview(ConversationEngine& engine, ConversationTaskBoard& board);

    // Builds the session's dispatch review of `refs` (absent: the panel's ticked items) for the
    // named tool (absent: each item's chosen tool; blank: the first installed one) and posts the
    // outcome as a notice.
    void prepareDispatch(const QUuid& sessionID, const std::optional<QList<WorkItemReference>>& refs,
                         const std::optional<QString>& agentName);
    // The same build for the model's prepare_dispatch tool: the review's data, or nothing when no
    // review was stored; then prepareDispatchFailureReason() builds again for the failure text.
    std::optional<ConversationPrepareDispatchResultData> prepareDispatchReview(const QUuid& sessionID,
                                                                               const std::optional<QList<WorkItemReference>>& refs,
                                                                               const std::optional<QString>& agentName);
    QString prepareDispatchFailureReason(const QUuid& sessionID, const std::optional<QList<WorkItemReference>>& refs,
                                         const std::optional<QString>& agentName);
    // The review card's change of one draft's tool; an unknown tool, review or draft: nothing.
    void setReviewAgent(const QUuid& draftID, const QString& name, const QUuid& sessionID);
    // Hands the reviewed drafts to the dispatch_confirmed_drafts tool after checking them against
    // fresh task facts; `finalized` must equal the stored review. A deferred hand-off becomes the
    // session's dispatch tail, which its next turn awaits.
    void confirmDispatch(const QUuid& sessionID, const QList<ConversationDraftTask>& finalized,
                         const ConversationDispatchConfirmation& confirmation, ConversationToolOrigin origin,
                         const std::optional<QString>& receiptHeadline);
    // Confirms the review the model prepared in this turn when the user's own words instructed the
    // dispatch; true when something was handed over (the hand-off's result recorded by then).
    QCoro::Task<bool> autoConfirmInstructedDispatch(QUuid sessionID, QString userText, QString ledgerTail);
    // Whether the words, read by the intent resolver, prepare or confirm a dispatch.
    static bool userInstructionConfirmsDispatch(const QString& text, bool reviewPending);
    struct DispatchApproval {
        ConversationDispatchConfirmation confirmation;
        QString headline;
    };
    // Every high-risk action of the agent drafts acknowledged, with a headline naming their kinds.
    static DispatchApproval implicitDispatchApproval(const QList<ConversationDraftTask>& drafts);
    // The labels of the high-risk action kinds of each agent draft whose hand-off package has any.
    static QHash<QUuid, QStringList> highRiskLabels(const QList<ConversationDraftTask>& drafts);

private:
    struct ReviewBuild;
    enum class ReviewHandOver { silent, stale, handedOver };
    ReviewHandOver handOverReview(const QUuid& sessionID, const QList<ConversationDraftTask>& finalized,
                                  const ConversationDispatchConfirmation& confirmation, ConversationToolOrigin origin,
                                  const std::optional<QString>& receiptHeadline);
    ReviewBuild buildDispatchReview(const QUuid& sessionID, const std::optional<QList<WorkItemReference>>& refs,
                                    const std::optional<QString>& agentName);

    ConversationEngine& engine_;
    ConversationTaskBoard& board_;
};

} // namespace vesk
