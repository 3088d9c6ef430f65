#include "core/tools/conversation_unschedule_request.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

QJsonObject ConversationUnscheduleRequest::toJson() const
{
    return QJsonObject{{QStringLiteral("refs"), arrayOf(refs, [](const WorkItemReference& r) { return r.toJson(); })}};
}

ConversationUnscheduleRequest ConversationUnscheduleRequest::fromJson(const QJsonObject& object)
{
    return {listOf<WorkItemReference>(requiredArray(object, "refs"), WorkItemReference::fromJsonValue)};
}

} // namespace vesk
