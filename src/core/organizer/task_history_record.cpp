#include "core/organizer/task_history_record.h"

#include "core/base/enum_names.h"
#include "core/base/json.h"
#include "core/identity/record_json.h"

namespace vesk {

namespace {

const char* const historyLocationNames[] = {"inbox", "scheduled", "unscheduled", "archive"};

QByteArray requiredBytes(const QJsonObject& object, const QString& key)
{
    const QString text = recordjson::requiredString(object, key);
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw DecodeError("\"" + key.toStdString() + "\" is not Base64 text");
    return *decoded;
}

std::optional<QByteArray> optionalBytes(const QJsonObject& object, const QString& key)
{
    if (!recordjson::optionalString(object, key))
        return std::nullopt;
    return requiredBytes(object, key);
}

TaskHistoryRecord::Location requiredLocation(const QJsonObject& object)
{
    const QString raw = recordjson::requiredString(object, QStringLiteral("location"));
    const auto location = taskHistoryLocationFromRaw(raw);
    if (!location)
        throw DecodeError("unknown location \"" + raw.toStdString() + "\"");
    return *location;
}

} // namespace

QString toRaw(TaskHistoryRecord::Location location)
{
    return enums::rawName(historyLocationNames, location);
}

std::optional<TaskHistoryRecord::Location> taskHistoryLocationFromRaw(const QString& raw)
{
    return enums::fromRawName<TaskHistoryRecord::Location>(historyLocationNames, raw);
}

TaskHistoryRecord::ScheduleSnapshot TaskHistoryRecord::ScheduleSnapshot::fromJson(const QJsonObject& object,
                                                                                  DateEncoding encoding)
{
    ScheduleSnapshot snapshot;
    snapshot.scheduledDate = recordjson::requiredDate(object, QStringLiteral("scheduledDate"), encoding);
    snapshot.isCalendarSource = json::boolean(object, QStringLiteral("isCalendarSource")).required();
    snapshot.timeIsUserSpecified = json::boolean(object, QStringLiteral("timeIsUserSpecified")).required();
    snapshot.status = recordjson::requiredString(object, QStringLiteral("status"));
    snapshot.source = recordjson::optionalString(object, QStringLiteral("source"));
    snapshot.itemJSON = optionalBytes(object, QStringLiteral("itemJSON"));
    return snapshot;
}

QJsonObject TaskHistoryRecord::ScheduleSnapshot::toJson(DateEncoding encoding) const
{
    QJsonObject object;
    object.insert(QStringLiteral("scheduledDate"), dates::toJson(scheduledDate, encoding));
    object.insert(QStringLiteral("isCalendarSource"), isCalendarSource);
    object.insert(QStringLiteral("timeIsUserSpecified"), timeIsUserSpecified);
    object.insert(QStringLiteral("status"), status);
    json::insertIfPresent(object, QStringLiteral("source"), source);
    if (itemJSON)
        object.insert(QStringLiteral("itemJSON"), QString::fromLatin1(itemJSON->toBase64()));
    return object;
}

TaskHistoryRecord::TaskHistoryRecord(PendingActionsSnapshotItem item, Location location,
                                     std::optional<ScheduleSnapshot> schedule, QStringList executionRunIDs)
    : item(std::move(item))
    , location(location)
    , schedule(std::move(schedule))
    , executionRunIDs(std::move(executionRunIDs))
{
}

TaskHistoryRecord::TaskHistoryRecord(PendingActionsSnapshotItem pendingItem,
                                     const std::optional<TaskHistoryPlacement>& placement, QStringList runIDs)
    : item(std::move(pendingItem))
    , executionRunIDs(std::move(runIDs))
{
    if (!placement || placement->location == Location::inbox)
        return;
    location = placement->location;
    ScheduleSnapshot snapshot;
    snapshot.scheduledDate = placement->scheduledDate.value_or(
        item.createdAt.value_or(item.lastActivityAt.value_or(QDateTime::fromSecsSinceEpoch(0, Qt::UTC))));
    snapshot.isCalendarSource = placement->isCalendarSource;
    snapshot.timeIsUserSpecified = placement->timeIsUserSpecified;
    snapshot.status = placement->status;
    if (!placement->source.isEmpty())
        snapshot.source = placement->source;
    snapshot.itemJSON = placement->itemJSON;
    schedule = std::move(snapshot);
}

TaskHistoryRecord TaskHistoryRecord::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    TaskHistoryRecord record;
    record.item = PendingActionsSnapshotItem::fromJson(recordjson::requiredObject(object, QStringLiteral("item")), encoding);
    record.location = requiredLocation(object);
    if (const auto schedule = recordjson::optionalObject(object, QStringLiteral("schedule")))
        record.schedule = ScheduleSnapshot::fromJson(*schedule, encoding);
    record.executionRunIDs = recordjson::requiredStringList(object, QStringLiteral("executionRunIDs"));
    return record;
}

QJsonObject TaskHistoryRecord::toJson(DateEncoding encoding) const
{
    QJsonObject object;
    object.insert(QStringLiteral("item"), item.toJson(encoding));
    object.insert(QStringLiteral("location"), toRaw(location));
    if (schedule)
        object.insert(QStringLiteral("schedule"), schedule->toJson(encoding));
    object.insert(QStringLiteral("executionRunIDs"), recordjson::toArray(executionRunIDs));
    return object;
}

std::optional<PlacedRecordSnapshot> TaskHistoryRecord::placementSnapshot() const
{
    if (!schedule || !schedule->itemJSON)
        return std::nullopt;
    return PlacedRecordSnapshot{id(),
                                location,
                                schedule->scheduledDate,
                                schedule->source.value_or(QString()),
                                schedule->timeIsUserSpecified,
                                schedule->status,
                                *schedule->itemJSON};
}

PlacedRecordSnapshot PlacedRecordSnapshot::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    PlacedRecordSnapshot snapshot;
    snapshot.id = recordjson::requiredString(object, QStringLiteral("id"));
    snapshot.location = requiredLocation(object);
    snapshot.scheduledDate = recordjson::requiredDate(object, QStringLiteral("scheduledDate"), encoding);
    snapshot.source = recordjson::requiredString(object, QStringLiteral("source"));
    snapshot.timeIsUserSpecified = json::boolean(object, QStringLiteral("timeIsUserSpecified")).required();
    snapshot.status = recordjson::requiredString(object, QStringLiteral("status"));
    snapshot.itemJSON = requiredBytes(object, QStringLiteral("itemJSON"));
    return snapshot;
}

QJsonObject PlacedRecordSnapshot::toJson(DateEncoding encoding) const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("location"), toRaw(location));
    object.insert(QStringLiteral("scheduledDate"), dates::toJson(scheduledDate, encoding));
    object.insert(QStringLiteral("source"), source);
    object.insert(QStringLiteral("timeIsUserSpecified"), timeIsUserSpecified);
    object.insert(QStringLiteral("status"), status);
    object.insert(QStringLiteral("itemJSON"), QString::fromLatin1(itemJSON.toBase64()));
    return object;
}

} // namespace vesk
