#include "core/identity/task_relation.h"

namespace vesk {

QString toRaw(TaskRelation relation)
{
    switch (relation) {
    case TaskRelation::same:
        return QStringLiteral("same");
    case TaskRelation::related:
        return QStringLiteral("related");
    case TaskRelation::different:
        return QStringLiteral("different");
    case TaskRelation::unsure:
        return QStringLiteral("unsure");
    }
    return {};
}

std::optional<TaskRelation> taskRelationFromRaw(const QString& raw)
{
    for (const auto relation : {TaskRelation::same, TaskRelation::related, TaskRelation::different, TaskRelation::unsure}) {
        if (toRaw(relation) == raw)
            return relation;
    }
    return std::nullopt;
}

} // namespace vesk
