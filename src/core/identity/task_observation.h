#pragma once

#include "core/base/date_coding.h"
#include "core/vision/task_identity_fields.h"
#include "core/identity/task_reconciliation_decision.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>
#include <utility>

namespace vesk {

// One observed task handed to the reconciler; producers use the suggestion's identifier as `id`.
struct TaskObservation {
    QString id;
    QString title;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    std::optional<QString> sourceTaskName;
    std::optional<QString> projectID;
    std::optional<QString> recipientName;
    std::optional<QString> account;      // explicit values; producers leave these three absent
    std::optional<QString> environment;
    std::optional<QString> instanceDate;
    std::optional<QString> actionType;
    std::optional<qint64> priority;
    std::optional<double> confidence;
    std::optional<QDateTime> createdAt;
    std::optional<QStringList> acceptanceCriteria; // absent and empty differ
    bool userEdited = false;
    bool explicitNewInstance = false;

    bool operator==(const TaskObservation&) const = default;

    // Built afresh on every read (explicit account, environment and instance date win over the
    // text); actionType, priority, confidence, createdAt and criteria take no part.
    TaskIdentityFields identityFields() const;

    // Only "id" and "title" are required; the flags read absent or null as false.
    static TaskObservation fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

// Where a batch came from. Its `key` names the source throughout reconciliation.
struct TaskObservationSource {
    enum class Kind { live, final, manual, regenerate, history, crossSession };

    Kind kind = Kind::live;
    std::optional<QString> sessionID;
    std::optional<qint64> windowIndex;
    std::optional<std::pair<qint64, qint64>> frameRange; // first and last frame, both included
    std::optional<QDateTime> capturedAt;                 // no part of the key

    bool operator==(const TaskObservationSource&) const = default;

    // The kind's raw value, the session when not empty, "w" + window, "f" + first + "-" + last,
    // joined by ":" (live:S1:w3, final:S1:f0-41, regenerate:S1, live:w3, manual).
    QString key() const;
    // The session of a live source key, or nothing; a second piece that begins with "w" or "f" is
    // taken for a window or frame part.
    static std::optional<QString> liveSessionID(const std::optional<QString>& key);

    // "kind" must be one of the six raw values; a frameRange whose first exceeds its last fails.
    static TaskObservationSource fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

QString toRaw(TaskObservationSource::Kind kind);
// Exact: "cross-session", never the case name.
std::optional<TaskObservationSource::Kind> taskObservationSourceKindFromRaw(const QString& raw);

// One unit of reconciliation; no stored form.
struct TaskObservationBatch {
    TaskObservationSource source;
    QList<TaskObservation> observations;
    QStringList carriedObservationIDs;

    bool operator==(const TaskObservationBatch&) const = default;
    QString sourceKey() const { return source.key(); }
};

// The trace of one decision inside a receipt.
struct TaskObservationSourceLink {
    QString observationID;
    QString sourceRef;
    std::optional<QString> targetID;
    std::optional<QString> groupID;
    TaskReconciliationAction action = TaskReconciliationAction::add;

    bool operator==(const TaskObservationSourceLink&) const = default;

    static TaskObservationSourceLink fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace vesk
