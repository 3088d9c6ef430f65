#pragma once

#include "core/base/date_coding.h"
#include "core/identity/task_group.h"
#include "core/vision/task_identity_fields.h"
#include "core/identity/task_observation.h"
#include "core/identity/task_update_patch.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>

namespace vesk {

// Which store a catalog item was taken from; every case but openPending counts as handled.
enum class TaskCatalogProvenance { openPending, handledInbox, handledTimeline, handledDecision };

QString toRaw(TaskCatalogProvenance provenance);
std::optional<TaskCatalogProvenance> taskCatalogProvenanceFromRaw(const QString& raw);
inline bool isHandled(TaskCatalogProvenance provenance)
{
    return provenance != TaskCatalogProvenance::openPending;
}

// One known task of the reconciler's catalog. Its body (detail, deliverable, criteria, last
// activity) is the only part a content update changes, and never on a user-edited item.
struct TaskCatalogItem {
    QString id;
    QString title;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    std::optional<QString> sourceTaskName;
    std::optional<QString> projectID;
    std::optional<QString> recipientName;
    std::optional<QString> account;
    std::optional<QString> environment;
    std::optional<QString> instanceDate;
    std::optional<QString> groupID;
    std::optional<QString> sourceKey;
    QString status = QStringLiteral("pending");
    TaskCatalogProvenance provenance = TaskCatalogProvenance::openPending;
    std::optional<QStringList> acceptanceCriteria; // absent and empty differ
    bool userEdited = false;
    bool explicitNewInstance = false;
    std::optional<QDateTime> lastActivityAt;

    bool operator==(const TaskCatalogItem&) const = default;

    // The item of an observation; its actionType, priority, confidence and createdAt are dropped.
    static TaskCatalogItem fromObservation(const TaskObservation& observation, const QString& status,
                                           const std::optional<QString>& groupID, const std::optional<QString>& sourceKey,
                                           TaskCatalogProvenance provenance, const std::optional<QDateTime>& lastActivityAt);

    // Handled unless taken from the open suggestions with status exactly "pending".
    bool isHandled() const;
    TaskIdentityFields identityFields() const;

    TaskUpdatePatch::Body body() const;
    // The four body fields replaced wholesale (an absent value clears the field).
    TaskCatalogItem withBody(const TaskUpdatePatch::Body& body) const;
    // Nothing for a user-edited item or one whose body differs from the patch's `before`.
    std::optional<TaskCatalogItem> applying(const TaskUpdatePatch& patch) const;
    // Nothing for a user-edited item or one whose detail, deliverable and criteria differ from the
    // patch's `after`; the time is not compared. Gives back the `before` body, time included.
    std::optional<TaskCatalogItem> undoing(const TaskUpdatePatch& patch) const;

    // "status" absent gives "pending", "provenance" absent gives openPending.
    static TaskCatalogItem fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

// The reconciler's catalog for one run; never stored.
struct TaskCatalogSnapshot {
    QList<TaskCatalogItem> items;
    QList<TaskGroupRecord> groups;

    bool operator==(const TaskCatalogSnapshot&) const = default;

    static const TaskCatalogSnapshot& empty();
    // The first group with this id.
    std::optional<TaskGroupRecord> group(const QString& id) const;
    // The first group (in list order) whose members list the task; the items' own groupID is not read.
    std::optional<TaskGroupRecord> groupContaining(const QString& taskID) const;
};

} // namespace vesk
