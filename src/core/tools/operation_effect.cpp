#include "core/tools/operation_effect.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

QJsonObject OperationObjectRef::toJson() const
{
    return QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("id"), id}};
}

OperationObjectRef OperationObjectRef::fromJson(const QJsonObject& object)
{
    return OperationObjectRef{requiredString(object, "kind"), requiredString(object, "id")};
}

QJsonObject OperationState::toJson() const
{
    if (!exists)
        return QJsonObject{{QStringLiteral("exists"), false}};
    QJsonObject map;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        map.insert(it.key(), it.value().toJsonValue());
    return QJsonObject{{QStringLiteral("fields"), map}};
}

OperationState OperationState::fromJson(const QJsonObject& object)
{
    const std::optional<bool> exists = optionalBool(object, "exists");
    if (exists == false)
        return absent();
    OperationState state;
    const std::optional<QJsonObject> map = optionalObject(object, "fields");
    if (map) {
        for (auto it = map->constBegin(); it != map->constEnd(); ++it)
            state.fields.insert(it.key(), ConversationJSON::fromJsonValue(it.value()));
    }
    return state;
}

QJsonObject OperationChange::toJson() const
{
    return QJsonObject{{QStringLiteral("object"), object.toJson()},
                       {QStringLiteral("before"), before.toJson()},
                       {QStringLiteral("after"), after.toJson()}};
}

OperationChange OperationChange::fromJson(const QJsonObject& object)
{
    return OperationChange{OperationObjectRef::fromJson(requiredObject(object, "object")),
                           OperationState::fromJson(requiredObject(object, "before")),
                           OperationState::fromJson(requiredObject(object, "after"))};
}

QJsonObject OperationEffect::toJson() const
{
    return QJsonObject{{QStringLiteral("kind"), kind},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("changes"), arrayOf(changes, [](const OperationChange& c) { return c.toJson(); })}};
}

OperationEffect OperationEffect::fromJson(const QJsonObject& object)
{
    OperationEffect effect;
    effect.kind = requiredString(object, "kind");
    effect.title = requiredString(object, "title");
    effect.changes = listOf<OperationChange>(requiredArray(object, "changes"), [](const QJsonValue& v) {
        return OperationChange::fromJson(asObject(v, "changes"));
    });
    return effect;
}

std::optional<OperationChange> OperationChange::diff(const OperationObjectRef& object, const OperationState& before,
                                                     const OperationState& after)
{
    if (!before.exists && !after.exists)
        return std::nullopt;
    if (!before.exists || !after.exists)
        return OperationChange{object, before, after};
    // Only the keys whose values differ, a missing key counting as null on either side, so the
    // two maps of a change always share their key set.
    OperationState beforePart;
    OperationState afterPart;
    const auto compare = [&](const QString& key) {
        const ConversationJSON old = before.fields.value(key);
        const ConversationJSON now = after.fields.value(key);
        if (old == now)
            return;
        beforePart.fields.insert(key, old);
        afterPart.fields.insert(key, now);
    };
    for (auto it = before.fields.constBegin(); it != before.fields.constEnd(); ++it)
        compare(it.key());
    for (auto it = after.fields.constBegin(); it != after.fields.constEnd(); ++it) {
        if (!before.fields.contains(it.key()))
            compare(it.key());
    }
    if (beforePart.fields.isEmpty())
        return std::nullopt;
    return OperationChange{object, beforePart, afterPart};
}

} // namespace vesk
