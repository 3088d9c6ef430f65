#include "core/segmentation/relationship_context.h"

namespace vesk {

QString toRaw(RelationshipAction action)
{
    switch (action) {
    case RelationshipAction::send:
        return QStringLiteral("send");
    case RelationshipAction::report:
        return QStringLiteral("report");
    case RelationshipAction::notify:
        return QStringLiteral("notify");
    case RelationshipAction::invite:
        return QStringLiteral("invite");
    case RelationshipAction::reply:
        return QStringLiteral("reply");
    case RelationshipAction::align:
        return QStringLiteral("align");
    }
    return QStringLiteral("send");
}

std::optional<RelationshipAction> relationshipActionFromRaw(const QString& raw)
{
    for (const auto action : {RelationshipAction::send, RelationshipAction::report, RelationshipAction::notify,
                              RelationshipAction::invite, RelationshipAction::reply, RelationshipAction::align}) {
        if (toRaw(action) == raw)
            return action;
    }
    return std::nullopt;
}

} // namespace vesk
