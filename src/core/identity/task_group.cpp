#include "core/identity/task_group.h"

#include "core/base/json.h"
#include "core/identity/record_json.h"

#include <QSet>

namespace vesk {

QStringList orderedUnique(const QStringList& list)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& element : list) {
        if (!seen.contains(element)) {
            seen.insert(element);
            out.append(element);
        }
    }
    return out;
}

QString toRaw(TaskGroupRecord::Source source)
{
    return source == TaskGroupRecord::Source::model ? QStringLiteral("model") : QStringLiteral("user");
}

std::optional<TaskGroupRecord::Source> taskGroupSourceFromRaw(const QString& raw)
{
    if (raw == QLatin1String("model"))
        return TaskGroupRecord::Source::model;
    if (raw == QLatin1String("user"))
        return TaskGroupRecord::Source::user;
    return std::nullopt;
}

QString toRaw(TaskGroupMutation::Kind kind)
{
    return kind == TaskGroupMutation::Kind::rename ? QStringLiteral("rename") : QStringLiteral("dissolve");
}

std::optional<TaskGroupMutation::Kind> taskGroupMutationKindFromRaw(const QString& raw)
{
    if (raw == QLatin1String("rename"))
        return TaskGroupMutation::Kind::rename;
    if (raw == QLatin1String("dissolve"))
        return TaskGroupMutation::Kind::dissolve;
    return std::nullopt;
}

TaskGroupRecord::TaskGroupRecord(QString id, QString title, const QStringList& memberIDs, Source source,
                                 QDateTime createdAt, QDateTime updatedAt)
    : id(std::move(id))
    , title(std::move(title))
    , memberIDs(orderedUnique(memberIDs))
    , source(source)
    , createdAt(createdAt)
    , updatedAt(updatedAt)
{
}

TaskGroupRecord TaskGroupRecord::withTitle(const QString& newTitle, const QDateTime& at) const
{
    TaskGroupRecord copy = *this;
    copy.title = newTitle;
    copy.updatedAt = at;
    return copy;
}

TaskGroupRecord TaskGroupRecord::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    TaskGroupRecord group;
    group.id = recordjson::requiredString(object, QStringLiteral("id"));
    group.title = recordjson::requiredString(object, QStringLiteral("title"));
    group.memberIDs = recordjson::requiredStringList(object, QStringLiteral("memberIDs"));
    const auto source = taskGroupSourceFromRaw(recordjson::requiredString(object, QStringLiteral("source")));
    if (!source)
        throw DecodeError("unknown value for key \"source\"");
    group.source = *source;
    group.createdAt = recordjson::requiredDate(object, QStringLiteral("createdAt"), encoding);
    group.updatedAt = recordjson::requiredDate(object, QStringLiteral("updatedAt"), encoding);
    return group;
}

QJsonObject TaskGroupRecord::toJson(DateEncoding encoding) const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("memberIDs"), recordjson::toArray(memberIDs)},
                       {QStringLiteral("source"), toRaw(source)},
                       {QStringLiteral("createdAt"), dates::toJson(createdAt, encoding)},
                       {QStringLiteral("updatedAt"), dates::toJson(updatedAt, encoding)}};
}

TaskGroupMutation TaskGroupMutation::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    const auto decodeGroup = [encoding](const QJsonObject& o) { return TaskGroupRecord::fromJson(o, encoding); };
    TaskGroupMutation mutation;
    mutation.id = recordjson::requiredString(object, QStringLiteral("id"));
    const auto kind = taskGroupMutationKindFromRaw(recordjson::requiredString(object, QStringLiteral("kind")));
    if (!kind)
        throw DecodeError("unknown value for key \"kind\"");
    mutation.kind = *kind;
    mutation.before = recordjson::decodeAll<TaskGroupRecord>(recordjson::requiredArray(object, QStringLiteral("before")),
                                                             QStringLiteral("before"), decodeGroup);
    mutation.after = recordjson::decodeAll<TaskGroupRecord>(recordjson::requiredArray(object, QStringLiteral("after")),
                                                            QStringLiteral("after"), decodeGroup);
    mutation.at = recordjson::requiredDate(object, QStringLiteral("at"), encoding);
    mutation.undoneAt = recordjson::optionalDate(object, QStringLiteral("undoneAt"), encoding);
    return mutation;
}

QJsonObject TaskGroupMutation::toJson(DateEncoding encoding) const
{
    const auto encodeGroup = [encoding](const TaskGroupRecord& g) { return g.toJson(encoding); };
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("kind"), toRaw(kind)},
                       {QStringLiteral("before"), recordjson::encodeAll(before, encodeGroup)},
                       {QStringLiteral("after"), recordjson::encodeAll(after, encodeGroup)},
                       {QStringLiteral("at"), dates::toJson(at, encoding)}};
    json::insertIfPresent(object, QStringLiteral("undoneAt"), undoneAt, encoding);
    return object;
}

} // namespace vesk
