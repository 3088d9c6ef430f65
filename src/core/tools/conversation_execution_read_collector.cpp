#include "core/tools/conversation_execution_read_collector.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

QJsonObject ConversationExecutionReadCollector::toJson() const
{
    return QJsonObject{
        {QStringLiteral("items"), arrayOf(items, [](const ConversationExecutionResultItem& i) { return i.toJson(); })},
        {QStringLiteral("failures"), stringArray(failures)}};
}

ConversationExecutionReadCollector ConversationExecutionReadCollector::fromJson(const QJsonObject& object)
{
    ConversationExecutionReadCollector collector;
    collector.items = listOf<ConversationExecutionResultItem>(requiredArray(object, "items"), [](const QJsonValue& v) {
        return ConversationExecutionResultItem::fromJson(asObject(v, "items"));
    });
    collector.failures = requiredStringList(object, "failures");
    return collector;
}

} // namespace vesk
