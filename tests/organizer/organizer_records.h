#pragma once

// Small builders of inbox items and history records for the organizer's tests.

#include "core/base/text_units.h"
#include "core/organizer/task_history_record.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace vesk::organizertest {

inline const QDateTime baseTime = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);

inline QDateTime day(int offset)
{
    return baseTime.addDays(offset);
}

// A handled inbox item: status "done", created `createdDay` days after the base time.
inline PendingActionsSnapshotItem item(const char* id, const char* title, std::optional<int> createdDay = 0)
{
    PendingActionsSnapshotItem i;
    i.id = text::u(id);
    i.title = text::u(title);
    i.actionType = QStringLiteral("action");
    i.priority = 2;
    i.confidence = 0.8;
    i.status = QStringLiteral("done");
    i.userEdited = false;
    if (createdDay)
        i.createdAt = day(*createdDay);
    return i;
}

inline TaskHistoryRecord inboxRecord(PendingActionsSnapshotItem i, QStringList runs = {})
{
    return TaskHistoryRecord(std::move(i), TaskHistoryRecord::Location::inbox, std::nullopt, std::move(runs));
}

// A plan item at `location`, dated `scheduledDay`, with its own JSON so that it can be removed.
inline TaskHistoryRecord plannedRecord(PendingActionsSnapshotItem i, TaskHistoryRecord::Location location, int scheduledDay,
                                       bool calendar = false, QString source = QStringLiteral("aiInferred"))
{
    TaskHistoryRecord::ScheduleSnapshot schedule;
    schedule.scheduledDate = day(scheduledDay);
    schedule.isCalendarSource = calendar;
    schedule.status = QStringLiteral("planned");
    if (!source.isEmpty())
        schedule.source = source;
    schedule.itemJSON = QByteArray("{\"id\":\"") + i.id.toUtf8() + "\"}";
    return TaskHistoryRecord(std::move(i), location, schedule, {});
}

} // namespace vesk::organizertest
