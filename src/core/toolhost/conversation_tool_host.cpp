#include "core/toolhost/conversation_tool_host.h"

namespace vesk {

std::optional<QList<WorkContextItem>> ConversationToolHost::workContextItems(const QList<WorkItemReference>&)
{
    return std::nullopt;
}

QCoro::Task<ConversationToolResult> ConversationToolHost::run(ConversationToolCall call)
{
    co_return co_await ConversationToolExecution::completed(execute(call));
}

ConversationToolAvailability ConversationToolHost::availability(const QString& name)
{
    for (const ConversationToolDescriptor& descriptor : listTools()) {
        if (descriptor.name == name)
            return descriptor.availability;
    }
    return ConversationToolAvailability::unavailable(QStringLiteral("没有名为 ") + name + QStringLiteral(" 的工具"));
}

} // namespace vesk
