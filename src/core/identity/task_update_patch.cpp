#include "core/identity/task_update_patch.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/identity/text_equality.h"

namespace vesk {

namespace strict = json::strict;

bool TaskUpdatePatch::Body::operator==(const Body& other) const
{
    return textequality::same(detail, other.detail) && textequality::same(deliverable, other.deliverable)
        && textequality::same(acceptanceCriteria, other.acceptanceCriteria) && lastActivityAt == other.lastActivityAt;
}

TaskUpdatePatch::Body TaskUpdatePatch::Body::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    Body body;
    body.detail = strict::optionalString(object, "detail");
    body.deliverable = strict::optionalString(object, "deliverable");
    body.acceptanceCriteria = strict::optionalStringList(object, "acceptanceCriteria");
    body.lastActivityAt = strict::optionalDate(object, "lastActivityAt", encoding);
    return body;
}

QJsonObject TaskUpdatePatch::Body::toJson(DateEncoding encoding) const
{
    QJsonObject object;
    json::insertIfPresent(object, QStringLiteral("detail"), detail);
    json::insertIfPresent(object, QStringLiteral("deliverable"), deliverable);
    strict::insertIfPresent(object, "acceptanceCriteria", acceptanceCriteria);
    json::insertIfPresent(object, QStringLiteral("lastActivityAt"), lastActivityAt, encoding);
    return object;
}

bool TaskUpdatePatch::matchesBefore(const std::optional<QString>& detail, const std::optional<QString>& deliverable,
                                    const std::optional<QStringList>& acceptanceCriteria,
                                    const std::optional<QDateTime>& lastActivityAt) const
{
    return textequality::same(before.detail, detail) && textequality::same(before.deliverable, deliverable)
        && textequality::same(before.acceptanceCriteria, acceptanceCriteria) && before.lastActivityAt == lastActivityAt;
}

bool TaskUpdatePatch::matchesAfter(const std::optional<QString>& detail, const std::optional<QString>& deliverable,
                                   const std::optional<QStringList>& acceptanceCriteria) const
{
    return textequality::same(after.detail, detail) && textequality::same(after.deliverable, deliverable)
        && textequality::same(after.acceptanceCriteria, acceptanceCriteria);
}

TaskUpdatePatch TaskUpdatePatch::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    TaskUpdatePatch patch;
    patch.observationID = strict::requiredString(object, "observationID");
    patch.targetID = strict::requiredString(object, "targetID");
    patch.before = Body::fromJson(strict::requiredObject(object, "before"), encoding);
    patch.after = Body::fromJson(strict::requiredObject(object, "after"), encoding);
    patch.addedAcceptanceCriteria =
        strict::optionalStringList(object, "addedAcceptanceCriteria").value_or(QStringList());
    patch.appliedAt = strict::requiredDate(object, "appliedAt", encoding);
    return patch;
}

QJsonObject TaskUpdatePatch::toJson(DateEncoding encoding) const
{
    return QJsonObject{{QStringLiteral("observationID"), observationID},
                       {QStringLiteral("targetID"), targetID},
                       {QStringLiteral("before"), before.toJson(encoding)},
                       {QStringLiteral("after"), after.toJson(encoding)},
                       {QStringLiteral("addedAcceptanceCriteria"), strict::stringArray(addedAcceptanceCriteria)},
                       {QStringLiteral("appliedAt"), dates::toJson(appliedAt, encoding)}};
}

QString toRaw(TaskUpdateRevalidation::Outcome outcome)
{
    switch (outcome) {
    case TaskUpdateRevalidation::Outcome::applied:
        return QStringLiteral("applied");
    case TaskUpdateRevalidation::Outcome::none:
        return QStringLiteral("none");
    case TaskUpdateRevalidation::Outcome::unsure:
        return QStringLiteral("unsure");
    }
    return {};
}

std::optional<TaskUpdateRevalidation::Outcome> taskUpdateRevalidationOutcomeFromRaw(const QString& raw)
{
    using O = TaskUpdateRevalidation::Outcome;
    for (const auto outcome : {O::applied, O::none, O::unsure}) {
        if (toRaw(outcome) == raw)
            return outcome;
    }
    return std::nullopt;
}

} // namespace vesk
