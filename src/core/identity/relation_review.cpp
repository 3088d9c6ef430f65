#include "core/identity/relation_review.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/identity/text_equality.h"

namespace vesk {

namespace strict = json::strict;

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
    relation.id = strict::requiredString(object, "id");
    relation.candidateID = strict::requiredString(object, "candidateID");
    relation.targetID = strict::requiredString(object, "targetID");
    relation.targetTitle = strict::requiredString(object, "targetTitle");
    relation.reason = strict::requiredString(object, "reason");
    relation.createdAt = strict::requiredDate(object, "createdAt", encoding);
    relation.updatedAt = strict::optionalDate(object, "updatedAt", encoding).value_or(relation.createdAt);
    if (const auto raw = strict::optionalString(object, "resolution")) {
        const auto resolution = suspectedRelationResolutionFromRaw(*raw);
        if (!resolution)
            throw DecodeError("unknown value for key \"resolution\"");
        relation.resolution = *resolution;
    }
    relation.resolvedAt = strict::optionalDate(object, "resolvedAt", encoding);
    relation.batchID = strict::optionalString(object, "batchID");
    relation.carriedLiveID = strict::optionalString(object, "carriedLiveID");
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
