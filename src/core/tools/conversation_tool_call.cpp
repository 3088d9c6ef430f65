#include "core/tools/conversation_tool_call.h"

#include "core/base/enum_names.h"
#include "core/tools/conversation_tool_name.h"

namespace vesk {

namespace {

constexpr const char* toolOriginRawNames[] = {"panel", "conversation", "model"};

template <class T>
ConversationJSON encodedArguments(const T& request)
{
    return ConversationJSON::tryEncoding(request).value_or(ConversationJSON());
}

} // namespace

QString toRaw(ConversationToolOrigin origin)
{
    return enums::rawName(toolOriginRawNames, origin);
}

std::optional<ConversationToolOrigin> conversationToolOriginFromRaw(const QString& raw)
{
    return enums::fromRawName<ConversationToolOrigin>(toolOriginRawNames, raw);
}

ConversationToolCall ConversationToolCall::edit(const ConversationEditRequest& request, const QUuid& sessionID,
                                                ConversationToolOrigin origin, const QString& callID)
{
    return {callID, ConversationToolName::editTasks, encodedArguments(request), sessionID, origin};
}

ConversationToolCall ConversationToolCall::createInstance(const ConversationCreateInstanceRequest& request,
                                                          const QUuid& sessionID, ConversationToolOrigin origin,
                                                          const QString& callID)
{
    return {callID, ConversationToolName::createTaskInstance, encodedArguments(request), sessionID, origin};
}

ConversationToolCall ConversationToolCall::unschedule(const ConversationUnscheduleRequest& request, const QUuid& sessionID,
                                                      ConversationToolOrigin origin, const QString& callID)
{
    return {callID, ConversationToolName::unscheduleTasks, encodedArguments(request), sessionID, origin};
}

} // namespace vesk
