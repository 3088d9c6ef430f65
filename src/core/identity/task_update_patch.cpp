#include "core/identity/task_update_patch.h"

#include "core/base/json.h"
#include "core/identity/record_json.h"
#include "core/identity/text_equality.h"

namespace vesk {

bool TaskUpdatePatch::Body::operator==(const Body& other) const
{
    return textequality::same(detail, other.detail) && textequality::same(deliverable, other.deliverable)
        && textequality::same(acceptanceCriteria, other.acceptanceCriteria) && lastActivityAt == other.lastActivityAt;
}

TaskUpdatePatch::Body TaskUpdatePatch::Body::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    Body body;
    body.detail = recordjson::optionalString(object, QStringLiteral("detail"));
    body.deliverable = recordjson::optionalString(object, QStringLiteral("deliverable"));
    body.acceptanceCriteria = recordjson::optionalStringList(object, QStringLiteral("acceptanceCriteria"));
    body.lastActivityAt = recordjson::optionalDate(object, QStringLiteral("lastActivityAt"), encoding);
    return body;
}

QJsonObject TaskUpdatePatch::Body::toJson(DateEncoding encoding) const
{
    QJsonObject object;
    json::insertIfPresent(object, QStringLiteral("detail"), detail);
    json::insertIfPresent(object, QStringLiteral("deliverable"), deliverable);
    recordjson::insertIfPresent(object, QStringLiteral("acceptanceCriteria"), acceptanceCriteria);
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
    patch.observationID = recordjson::requiredString(object, QStringLiteral("observationID"));
    patch.targetID = recordjson::requiredString(object, QStringLiteral("targetID"));
    patch.before = Body::fromJson(recordjson::requiredObject(object, QStringLiteral("before")), encoding);
    patch.after = Body::fromJson(recordjson::requiredObject(object, QStringLiteral("after")), encoding);
    patch.addedAcceptanceCriteria =
        recordjson::optionalStringList(object, QStringLiteral("addedAcceptanceCriteria")).value_or(QStringList());
    patch.appliedAt = recordjson::requiredDate(object, QStringLiteral("appliedAt"), encoding);
    return patch;
}

QJsonObject TaskUpdatePatch::toJson(DateEncoding encoding) const
{
    return QJsonObject{{QStringLiteral("observationID"), observationID},
                       {QStringLiteral("targetID"), targetID},
                       {QStringLiteral("before"), before.toJson(encoding)},
                       {QStringLiteral("after"), after.toJson(encoding)},
                       {QStringLiteral("addedAcceptanceCriteria"), recordjson::toArray(addedAcceptanceCriteria)},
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
