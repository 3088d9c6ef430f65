#include "core/tools/work_item_reference.h"

#include "core/base/json_strict.h"
#include "core/base/text_units.h"

namespace vesk {

QString WorkItemReference::toRaw(Source source)
{
    switch (source) {
    case Source::timeline:
        return QStringLiteral("timeline");
    case Source::suggestion:
        return QStringLiteral("suggestion");
    case Source::sessionDraft:
        return QStringLiteral("sessionDraft");
    case Source::execution:
        return QStringLiteral("execution");
    }
    return {};
}

std::optional<WorkItemReference::Source> WorkItemReference::sourceFromRaw(const QString& raw)
{
    for (Source source : {Source::timeline, Source::suggestion, Source::sessionDraft, Source::execution}) {
        if (toRaw(source) == raw)
            return source;
    }
    return std::nullopt;
}

bool WorkItemReference::operator==(const WorkItemReference& other) const
{
    return source == other.source && text::canonicallyEqual(id, other.id);
}

QJsonObject WorkItemReference::toJson() const
{
    return QJsonObject{{QStringLiteral("source"), toRaw(source)}, {QStringLiteral("id"), id}};
}

WorkItemReference WorkItemReference::fromJson(const QJsonObject& object)
{
    const std::optional<Source> source = sourceFromRaw(json::strict::requiredString(object, "source"));
    if (!source)
        throw DecodeError("unknown work item source");
    return WorkItemReference{*source, json::strict::requiredString(object, "id")};
}

WorkItemReference WorkItemReference::fromJsonValue(const QJsonValue& value)
{
    return fromJson(json::strict::asObject(value, "work item reference"));
}

QJsonArray WorkItemReference::toJsonArray(const QList<WorkItemReference>& references)
{
    return json::strict::arrayOf(references, [](const WorkItemReference& r) { return r.toJson(); });
}

QList<WorkItemReference> WorkItemReference::listFromJson(const QJsonValue& value)
{
    if (!value.isArray())
        throw DecodeError("expected a list of work item references");
    return json::strict::listOf<WorkItemReference>(value.toArray(), fromJsonValue);
}

std::optional<QList<WorkItemReference>> WorkItemReference::optionalList(const QJsonObject& object, const char* key)
{
    const std::optional<QJsonArray> array = json::strict::optionalArray(object, key);
    if (!array)
        return std::nullopt;
    return json::strict::listOf<WorkItemReference>(*array, fromJsonValue);
}

size_t qHash(const WorkItemReference& reference, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(reference.source), text::canonicalHash(reference.id));
}

} // namespace vesk
