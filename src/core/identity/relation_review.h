#pragma once

#include "core/base/date_coding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// A newly observed task (the candidate) that may be the same work as a task the user already has
// (the target), when the evidence was too weak to merge them without asking. It stays open until the
// user merges the two or keeps them apart, so the question is asked once and its answer remembered.
// A plain value identified by `id`; listing, finding, resolving and reopening stored records is the
// reconciler's job, since only it knows the store they live in.
struct SuspectedRelation {
    enum class Resolution { open, merged, kept };

    QString id;
    QString candidateID;
    QString targetID;
    QString targetTitle;
    QString reason;
    QDateTime createdAt;
    QDateTime updatedAt;
    Resolution resolution = Resolution::open;
    std::optional<QDateTime> resolvedAt; // absent while open
    std::optional<QString> batchID;
    std::optional<QString> carriedLiveID;

    SuspectedRelation() = default;
    // A new open record for the pair (proposedID, targetID), updated when created.
    SuspectedRelation(const QString& proposedID, QString targetID, QString targetTitle, QString reason, QDateTime createdAt,
                      std::optional<QString> batchID, std::optional<QString> carriedLiveID);
    // Every field given; an absent id becomes the pair's stable id, an absent updatedAt createdAt.
    SuspectedRelation(const std::optional<QString>& id, QString candidateID, QString targetID, QString targetTitle,
                      QString reason, QDateTime createdAt, const std::optional<QDateTime>& updatedAt,
                      Resolution resolution, std::optional<QDateTime> resolvedAt, std::optional<QString> batchID,
                      std::optional<QString> carriedLiveID);

    bool operator==(const SuspectedRelation&) const = default;
    bool isOpen() const { return resolution == Resolution::open; }

    // The pair's id: a fixed prefix and the first 16 hex digits of SHA-256(candidateID U+0001
    // targetID), so the same pair found again in a later batch updates its one record instead of
    // asking the user twice. Order counts: candidate and target are not interchangeable.
    static QString stableID(const QString& candidateID, const QString& targetID);

    // Set to merged or kept at `at` (both dates move); unchanged for `open` or the current resolution.
    SuspectedRelation resolving(Resolution resolution, const QDateTime& at) const;
    // Back to open at `at`, resolvedAt cleared; unchanged when already open.
    SuspectedRelation reopened(const QDateTime& at) const;

    // Records written before "updatedAt" and "resolution" existed read as created-and-untouched and
    // open; an unknown resolution fails with DecodeError rather than silently reopening a question
    // the user answered. Dates in the holder's encoding.
    static SuspectedRelation fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

QString toRaw(SuspectedRelation::Resolution resolution);
std::optional<SuspectedRelation::Resolution> suspectedRelationResolutionFromRaw(const QString& raw);

} // namespace vesk
