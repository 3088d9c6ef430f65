#pragma once

#include "core/conversation/conversation_draft_task.h"
#include "core/conversation/conversation_schedule.h"
#include "core/tools/conversation_tool_call.h"
#include "core/tools/work_item_reference.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// The arguments of dispatch_confirmed_drafts: the tasks the user confirmed on the review and what
// they ticked there. Built by the engine; the model may not call this tool.
struct ConversationDispatchArguments {
    QList<ConversationDraftTask> drafts;
    ConversationDispatchConfirmation confirmation;

    bool operator==(const ConversationDispatchArguments&) const = default;
    // Both keys required; drafts with their dates as seconds since 2001 and ids in upper case.
    QJsonObject toJson() const;
    static ConversationDispatchArguments fromJson(const QJsonObject& object);
};

// The arguments of prepare_dispatch: the tasks to hand over (as references or drafts) and the
// agent tool to hand them to.
struct ConversationPrepareDispatchRequest {
    std::optional<QList<WorkItemReference>> refs;
    std::optional<QList<ConversationDraftTask>> drafts;
    QString targetAgent;

    bool operator==(const ConversationPrepareDispatchRequest&) const = default;
    // "targetAgent" required; the lists left out when absent, read from missing or null as absent.
    QJsonObject toJson() const;
    static ConversationPrepareDispatchRequest fromJson(const QJsonObject& object);
};

// Calls the engine builds for its own task actions, with the request as arguments (JSON null when
// it cannot be encoded).
namespace ConversationToolCalls {

ConversationToolCall schedule(const ConversationScheduleRequest& request, const QUuid& sessionID,
                              ConversationToolOrigin origin, const QString& callID);
ConversationToolCall dispatch(const QList<ConversationDraftTask>& drafts, const ConversationDispatchConfirmation& confirmation,
                              const QUuid& sessionID, ConversationToolOrigin origin, const QString& callID);

} // namespace ConversationToolCalls

} // namespace vesk
