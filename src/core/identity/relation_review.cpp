#include "core/identity/relation_review.h"

#include "core/base/json.h"
#include "core/identity/record_json.h"
#include "core/identity/text_equality.h"

namespace vesk {

QString toRaw(SuspectedRelation::Resolution resolution)
{
    switch (resolution) {
    case SuspectedRelation::Resolution::open:
        return QStringLiteral("open");
    case SuspectedRelation::Resolution::merged:
        return QStringLiteral("merged");
    case SuspectedRelation::Resolution::kept:
        return QStringLiteral("kept");
    }
    return {};
}

std::optional<SuspectedRelation::Resolution> suspectedRelationResolutionFromRaw(const QString& raw)
{
    using R = SuspectedRelation::Resolution;
    for (const auto resolution : {R::open, R::merged, R::kept}) {
        if (toRaw(resolution) == raw)
            return resolution;
    }
    return std::nullopt;
}

SuspectedRelation::SuspectedRelation(const QString& proposedID, QString targetID, QString targetTitle, QString reason,
                                     QDateTime createdAt, std::optional<QString> batchID, std::optional<QString> carriedLiveID)
    : id(stableID(proposedID, targetID))
    , candidateID(proposedID)
    , targetID(std::move(targetID))
    , targetTitle(std::move(targetTitle))
    , reason(std::move(reason))
    , createdAt(createdAt)
    , updatedAt(createdAt)
    , batchID(std::move(batchID))
    , carriedLiveID(std::move(carriedLiveID))
{
}

SuspectedRelation::SuspectedRelation(const std::optional<QString>& id, QString candidateID, QString targetID,
                                     QString targetTitle, QString reason, QDateTime createdAt,
                                     const std::optional<QDateTime>& updatedAt, Resolution resolution,
                                     std::optional<QDateTime> resolvedAt, std::optional<QString> batchID,
                                     std::optional<QString> carriedLiveID)
    : id(id.value_or(stableID(candidateID, targetID)))
    , candidateID(std::move(candidateID))
    , targetID(std::move(targetID))
    , targetTitle(std::move(targetTitle))
    , reason(std::move(reason))
    , createdAt(createdAt)
    , updatedAt(updatedAt.value_or(createdAt))
    , resolution(resolution)
    , resolvedAt(std::move(resolvedAt))
    , batchID(std::move(batchID))
    , carriedLiveID(std::move(carriedLiveID))
{
}

QString SuspectedRelation::stableID(const QString& candidateID, const QString& targetID)
{
    return QStringLiteral("suspect:") + sha256Hex(candidateID + QChar(0x0001) + targetID).left(16);
}

SuspectedRelation SuspectedRelation::resolving(Resolution newResolution, const QDateTime& at) const
{
    SuspectedRelation copy = *this;
    if (newResolution == Resolution::open || resolution == newResolution)
        return copy;
    copy.resolution = newResolution;
    copy.resolvedAt = at;
    copy.updatedAt = at;
    return copy;
}

SuspectedRelation SuspectedRelation::reopened(const QDateTime& at) const
{
    SuspectedRelation copy = *this;
    if (isOpen())
        return copy;
    copy.resolution = Resolution::open;
    copy.resolvedAt.reset();
    copy.updatedAt = at;
    return copy;
}

SuspectedRelation SuspectedRelation::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    SuspectedRelation relation;
    relation.id = recordjson::requiredString(object, QStringLiteral("id"));
    relation.candidateID = recordjson::requiredString(object, QStringLiteral("candidateID"));
    relation.targetID = recordjson::requiredString(object, QStringLiteral("targetID"));
    relation.targetTitle = recordjson::requiredString(object, QStringLiteral("targetTitle"));
    relation.reason = recordjson::requiredString(object, QStringLiteral("reason"));
    relation.createdAt = recordjson::requiredDate(object, QStringLiteral("createdAt"), encoding);
    relation.updatedAt = recordjson::optionalDate(object, QStringLiteral("updatedAt"), encoding).value_or(relation.createdAt);
    if (const auto raw = recordjson::optionalString(object, QStringLiteral("resolution"))) {
        const auto resolution = suspectedRelationResolutionFromRaw(*raw);
        if (!resolution)
            throw DecodeError("unknown value for key \"resolution\"");
        relation.resolution = *resolution;
    }
    relation.resolvedAt = recordjson::optionalDate(object, QStringLiteral("resolvedAt"), encoding);
    relation.batchID = recordjson::optionalString(object, QStringLiteral("batchID"));
    relation.carriedLiveID = recordjson::optionalString(object, QStringLiteral("carriedLiveID"));
    return relation;
}

QJsonObject SuspectedRelation::toJson(DateEncoding encoding) const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("candidateID"), candidateID},
                       {QStringLiteral("targetID"), targetID},
                       {QStringLiteral("targetTitle"), targetTitle},
                       {QStringLiteral("reason"), reason},
                       {QStringLiteral("createdAt"), dates::toJson(createdAt, encoding)},
                       {QStringLiteral("updatedAt"), dates::toJson(updatedAt, encoding)},
                       {QStringLiteral("resolution"), toRaw(resolution)}};
    json::insertIfPresent(object, QStringLiteral("resolvedAt"), resolvedAt, encoding);
    json::insertIfPresent(object, QStringLiteral("batchID"), batchID);
    json::insertIfPresent(object, QStringLiteral("carriedLiveID"), carriedLiveID);
    return object;
}

} // namespace vesk
