#include "core/identity/task_group.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

#include <QSet>

namespace vesk {

namespace strict = json::strict;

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
    group.id = strict::requiredString(object, "id");
    group.title = strict::requiredString(object, "title");
    group.memberIDs = strict::requiredStringList(object, "memberIDs");
    const auto source = taskGroupSourceFromRaw(strict::requiredString(object, "source"));
    if (!source)
        throw DecodeError("unknown value for key \"source\"");
    group.source = *source;
    group.createdAt = strict::requiredDate(object, "createdAt", encoding);
    group.updatedAt = strict::requiredDate(object, "updatedAt", encoding);
    return group;
}

QJsonObject TaskGroupRecord::toJson(DateEncoding encoding) const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("memberIDs"), strict::stringArray(memberIDs)},
                       {QStringLiteral("source"), toRaw(source)},
                       {QStringLiteral("createdAt"), dates::toJson(createdAt, encoding)},
                       {QStringLiteral("updatedAt"), dates::toJson(updatedAt, encoding)}};
}

TaskGroupMutation TaskGroupMutation::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    const auto groupsIn = [&](const char* key) {
        return strict::listOf<TaskGroupRecord>(strict::requiredArray(object, key), [&](const QJsonValue& v) {
            return TaskGroupRecord::fromJson(strict::asObject(v, key), encoding);
        });
    };
    TaskGroupMutation mutation;
    mutation.id = strict::requiredString(object, "id");
    const auto kind = taskGroupMutationKindFromRaw(strict::requiredString(object, "kind"));
    if (!kind)
        throw DecodeError("unknown value for key \"kind\"");
    mutation.kind = *kind;
    mutation.before = groupsIn("before");
    mutation.after = groupsIn("after");
    mutation.at = strict::requiredDate(object, "at", encoding);
    mutation.undoneAt = strict::optionalDate(object, "undoneAt", encoding);
    return mutation;
}

QJsonObject TaskGroupMutation::toJson(DateEncoding encoding) const
{
    const auto encodeGroup = [encoding](const TaskGroupRecord& g) { return g.toJson(encoding); };
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("kind"), toRaw(kind)},
                       {QStringLiteral("before"), strict::arrayOf(before, encodeGroup)},
                       {QStringLiteral("after"), strict::arrayOf(after, encodeGroup)},
                       {QStringLiteral("at"), dates::toJson(at, encoding)}};
    json::insertIfPresent(object, QStringLiteral("undoneAt"), undoneAt, encoding);
    return object;
}

} // namespace vesk
