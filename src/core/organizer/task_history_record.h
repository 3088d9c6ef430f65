#pragma once

#include "core/base/date_coding.h"
#include "core/inbox/pending_actions_snapshot_item.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace vesk {

// Where a plan item stands, as a host store reports it to the history organizer. Never stored.
struct TaskHistoryPlacement;
struct PlacedRecordSnapshot;

// One task of the user's history as the organizer sees it, wherever it lives now: its inbox item,
// where it sits, a snapshot of its plan placement and its execution runs. Identity is `id()`.
// Stored inside organizer batches, so its JSON form is a file format.
struct TaskHistoryRecord {
    enum class Location { inbox, scheduled, unscheduled, archive };

    // The plan placement of a planned task.
    struct ScheduleSnapshot {
        QDateTime scheduledDate;
        bool isCalendarSource = false;
        bool timeIsUserSpecified = false;
        QString status;                  // the plan item's own status value
        std::optional<QString> source;   // never empty: an empty source is absent
        std::optional<QByteArray> itemJSON; // the plan item's own encoding, opaque here

        bool operator==(const ScheduleSnapshot&) const = default;

        // Every key but "source" and "itemJSON" required (DecodeError); bytes as Base64 text.
        static ScheduleSnapshot fromJson(const QJsonObject& object, DateEncoding encoding);
        QJsonObject toJson(DateEncoding encoding) const;
    };

    PendingActionsSnapshotItem item;
    Location location = Location::inbox;
    std::optional<ScheduleSnapshot> schedule;
    QStringList executionRunIDs;

    TaskHistoryRecord() = default;
    TaskHistoryRecord(PendingActionsSnapshotItem item, Location location, std::optional<ScheduleSnapshot> schedule,
                      QStringList executionRunIDs);
    // A record of an inbox item and where the plan holds it: no placement, or one in the inbox,
    // gives an inbox record without schedule; otherwise the placement's location with a schedule
    // dated at the placement's date, else the item's creation, else its last activity, else the
    // Unix epoch. An empty source becomes absent.
    TaskHistoryRecord(PendingActionsSnapshotItem item, const std::optional<TaskHistoryPlacement>& placement,
                      QStringList executionRunIDs);

    bool operator==(const TaskHistoryRecord&) const = default;

    const QString& id() const { return item.id; }
    const QString& title() const { return item.title; }
    const QString& status() const { return item.status; }
    bool userEdited() const { return item.isUserEdited(); }
    bool isInboxOnly() const { return location == Location::inbox && !schedule; }
    // Built afresh on every call (the date and account extraction is not free): callers that
    // compare one record many times keep the result.
    TaskIdentityFields identityFields() const { return item.identityFields(); }
    IncrementalSuggestionMerge::Content content() const { return item.content(); }
    // What an undo needs to put the plan item back: nothing without a schedule or without the
    // item's own JSON.
    std::optional<PlacedRecordSnapshot> placementSnapshot() const;

    // "item", "location" and "executionRunIDs" required; an unknown location fails (DecodeError).
    static TaskHistoryRecord fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

QString toRaw(TaskHistoryRecord::Location location);
// Exactly "inbox", "scheduled", "unscheduled" or "archive".
std::optional<TaskHistoryRecord::Location> taskHistoryLocationFromRaw(const QString& raw);

struct TaskHistoryPlacement {
    TaskHistoryRecord::Location location = TaskHistoryRecord::Location::inbox;
    std::optional<QDateTime> scheduledDate;
    bool isCalendarSource = false;
    bool timeIsUserSpecified = false;
    QString status;
    QString source; // may be empty
    std::optional<QByteArray> itemJSON;

    bool operator==(const TaskHistoryPlacement&) const = default;
};

// Where a plan item stood before an organizer batch took it off the plan, with the item itself,
// so that an undo can put it back. Identity is `id`; stored inside organizer batches.
struct PlacedRecordSnapshot {
    QString id;
    TaskHistoryRecord::Location location = TaskHistoryRecord::Location::scheduled;
    QDateTime scheduledDate;
    QString source; // empty when the schedule had none
    bool timeIsUserSpecified = false;
    QString status;
    QByteArray itemJSON;

    bool operator==(const PlacedRecordSnapshot&) const = default;

    // Every key required (DecodeError); bytes as Base64 text.
    static PlacedRecordSnapshot fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

// A group of tasks the user confirmed as one task recorded several times. Memory only.
struct ConfirmedHistoryCluster {
    QString id;
    QStringList memberIDs; // in the candidate's member order

    bool operator==(const ConfirmedHistoryCluster&) const = default;
};

} // namespace vesk
