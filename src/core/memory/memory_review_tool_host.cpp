#include "core/memory/memory_review_tool_host.h"

#include "core/base/text_units.h"
#include "core/tools/conversation_tool_name.h"

namespace vesk {

MemoryReviewToolHost::MemoryReviewToolHost(std::shared_ptr<ConversationToolHost> base,
                                           std::optional<MemorySource> forcedSource)
    : base_(std::move(base))
    , forcedSource_(forcedSource)
{
}

const QSet<QString>& MemoryReviewToolHost::allowedTools()
{
    static const QSet<QString> tools{QStringLiteral("memory"), QStringLiteral("query_relationships"),
                                     QStringLiteral("update_relationships")};
    return tools;
}

QList<ConversationToolDescriptor> MemoryReviewToolHost::listTools()
{
    QList<ConversationToolDescriptor> tools;
    for (ConversationToolDescriptor descriptor : base_->listTools()) {
        if (!allowedTools().contains(descriptor.name))
            continue;
        if (forcedSource_ && descriptor.name == ConversationToolName::memory)
            descriptor.parameters = removingSourceField(descriptor.parameters);
        tools.append(descriptor);
    }
    return tools;
}

ConversationToolExecution MemoryReviewToolHost::execute(const ConversationToolCall& call)
{
    if (!allowedTools().contains(call.name)) {
        blockedCalls_.append(call.name);
        return ConversationToolExecution::done(ConversationToolResult::failed(
            call.callID, text::u("后台复盘只能使用记忆和关系库工具，没有「") + call.name + text::u("」")));
    }
    if (forcedSource_ && call.name == ConversationToolName::memory) {
        ConversationToolCall forced = call;
        forced.arguments = forcing(*forcedSource_, call.arguments);
        return base_->execute(forced);
    }
    return base_->execute(call);
}

ConversationJSON MemoryReviewToolHost::removingSourceField(const ConversationJSON& schema)
{
    if (const std::optional<ConversationJSON::Array> array = schema.arrayValue()) {
        ConversationJSON::Array processed;
        for (const ConversationJSON& element : *array)
            processed.append(removingSourceField(element));
        return ConversationJSON(processed);
    }
    std::optional<ConversationJSON::Object> object = schema.objectValue();
    if (!object)
        return schema;
    if (std::optional<ConversationJSON::Object> properties = object->value(QStringLiteral("properties")).objectValue()) {
        properties->remove(QStringLiteral("source"));
        object->insert(QStringLiteral("properties"), ConversationJSON(*properties));
    }
    for (auto it = object->begin(); it != object->end(); ++it)
        it.value() = removingSourceField(it.value());
    return ConversationJSON(*object);
}

ConversationJSON MemoryReviewToolHost::forcing(MemorySource source, const ConversationJSON& arguments)
{
    std::optional<ConversationJSON::Object> object = arguments.objectValue();
    if (!object)
        return arguments;
    const ConversationJSON raw(toRaw(source));
    object->insert(QStringLiteral("source"), raw);
    if (std::optional<ConversationJSON::Array> operations = object->value(QStringLiteral("operations")).arrayValue()) {
        for (ConversationJSON& element : *operations) {
            if (std::optional<ConversationJSON::Object> operation = element.objectValue()) {
                operation->insert(QStringLiteral("source"), raw);
                element = ConversationJSON(*operation);
            }
        }
        object->insert(QStringLiteral("operations"), ConversationJSON(*operations));
    }
    return ConversationJSON(*object);
}

ConversationToolExecution MemoryReviewEmptyHost::execute(const ConversationToolCall& call)
{
    return ConversationToolExecution::done(
        ConversationToolResult::failed(call.callID, text::u("没有名为 ") + call.name + text::u(" 的工具")));
}

} // namespace vesk
