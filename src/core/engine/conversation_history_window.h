#pragma once

#include "core/agentdb/conversation_compaction.h"
#include "core/conversation/conversation_model_message.h"
#include "core/conversation/conversation_session.h"
#include "core/planning/work_context_snapshot.h"
#include "core/tools/work_item_reference.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// How a session's messages are cut into the history a model sees and turned into model messages:
// the agent prompt, the local reply path and the rolling summary read the same window. Pure
// functions of their arguments; any thread.
class ConversationHistoryWindow {
public:
    // Earlier turns kept in front of the current one.
    static constexpr int recentTurnWindow = 12;

    // The current turn and the twelve turns before it.
    static QList<ConversationMessage> recentWindow(const QList<ConversationMessage>& messages, qint64 currentTurn);
    // Where the history after a compaction begins; none when its first kept message is gone.
    static std::optional<qsizetype> historyStart(const ConversationCompactionRecord& record,
                                                 const QList<ConversationMessage>& messages);
    static QList<ConversationMessage> upToTurn(const QList<ConversationMessage>& messages, qint64 turn);
    static std::optional<ConversationModelMessage> quotedSnippetMessage(const std::optional<QString>& snippet);
    // At most `limit` numbered titles with their keys, and the count beyond.
    static QString refList(const QList<WorkItemReference>& refs, const WorkContextSnapshot& snapshot, int limit);
    // The reply's message id and the tasks it showed, so that the model can refer back to them.
    static std::optional<QString> historyAnnotation(const ConversationMessage& message, const WorkContextSnapshot& snapshot);
    static ConversationModelMessage historyModelMessage(const ConversationMessage& message, const WorkContextSnapshot& snapshot);
    static QString historyContent(const ConversationMessage& message, const WorkContextSnapshot& snapshot);
};

} // namespace vesk
