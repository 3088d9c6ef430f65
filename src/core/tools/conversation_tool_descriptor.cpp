#include "core/tools/conversation_tool_descriptor.h"

namespace vesk {

QString ConversationToolDescriptor::toRaw(Completion completion)
{
    return completion == Completion::immediate ? QStringLiteral("immediate") : QStringLiteral("deferred");
}

std::optional<ConversationToolDescriptor::Completion> ConversationToolDescriptor::completionFromRaw(const QString& raw)
{
    if (raw == QLatin1String("immediate"))
        return Completion::immediate;
    if (raw == QLatin1String("deferred"))
        return Completion::deferred;
    return std::nullopt;
}

} // namespace vesk
