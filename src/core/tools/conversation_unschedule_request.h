#pragma once

#include "core/tools/work_item_reference.h"

#include <QJsonObject>
#include <QList>

namespace vesk {

// The arguments of unschedule_tasks: the items to take off the plan.
struct ConversationUnscheduleRequest {
    QList<WorkItemReference> refs;

    bool operator==(const ConversationUnscheduleRequest&) const = default;

    // {"refs": [...]}; DecodeError when "refs" is missing or not a list of references.
    QJsonObject toJson() const;
    static ConversationUnscheduleRequest fromJson(const QJsonObject& object);
};

} // namespace vesk
