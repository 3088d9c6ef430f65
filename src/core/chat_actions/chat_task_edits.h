#pragma once

#include "core/chat_actions/local_reply_text.h"
#include "core/engine/conversation_engine.h"
#include "core/planning/work_context_snapshot.h"
#include "core/tools/conversation_create_instance.h"
#include "core/tools/conversation_edit_request.h"
#include "core/tools/conversation_edit_result.h"
#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace vesk {

class ChatScheduling;
class ConversationTaskBoard;

// Edits from chat, carried out without the model: a change of tool or time for the items a
// message names, the checks before edit_tasks runs and the report of its results, and a new,
// independent task through create_task_instance. Main thread only.
class ChatTaskEdits final {
public:
    ChatTaskEdits(ConversationEngine& engine, ConversationTaskBoard& board, ChatScheduling& scheduling);

    // A change of tool or time for the items the message names; false when it names neither.
    bool applySelectionEdit(const QString& userText, const QUuid& sessionID, const WorkContextSnapshot& snapshot);
    // Checks the changes and runs edit_tasks; posts nothing (the caller reports the results).
    QList<ConversationEditResult> performEdit(const QList<WorkItemReference>& refs, const QList<ConversationEditField>& fields,
                                              const QString& userText, const QUuid& sessionID);
    // Reports edit results in the session: one line each (titles from its facts), an edit receipt
    // each.
    void writeResults(const QList<ConversationEditResult>& results, const QUuid& sessionID);
    // Edits the named items that are still in the session's facts and reports the results.
    void applyActionEdit(const LocalReplyText::ProposedAction& action, const QUuid& sessionID);
    // A new, independent task like the proposed one, dated from the user's words when they name a day.
    void applyActionCreateInstance(const LocalReplyText::ProposedAction& action, const QString& userText,
                                   const QUuid& sessionID);
    // A new, independent task through the host's "create_task_instance"; every failure is an
    // outcome (no title, unknown tool, no host or tool, no result yet), never thrown. Journals a
    // finished call.
    ConversationCreateInstanceResult performCreateInstance(const QString& title, const QString& detail,
                                                           const std::optional<QDateTime>& scheduledAt,
                                                           const std::optional<QString>& agentName, const QUuid& sessionID);

private:
    // The local reply path's calendar, clock times and mentions.
    const QTimeZone& timeZone() const;
    std::optional<QDateTime> timeOfDayOn(const QDate& day, int hour, int minute) const;
    QList<WorkItemReference> resolveMention(const QString& text, const QUuid& sessionID, const WorkContextSnapshot& snapshot) const;

    ConversationEngine& engine_;
    ConversationTaskBoard& board_;
    ChatScheduling& scheduling_;
};

} // namespace vesk
