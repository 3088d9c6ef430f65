#include "core/timeline/calendar_sync_policy.h"

#include <algorithm>
#include <limits>

namespace vesk {

QSet<QString> CalendarSyncPolicy::idsToRemove(const QList<CalendarSyncRecord>& local,
                                              const QList<CalendarSyncRecord>& remote, const Window& window,
                                              bool isComplete)
{
    QSet<QString> stale;
    if (!isComplete)
        return stale;
    QSet<QString> remoteIDs;
    for (const CalendarSyncRecord& record : remote)
        remoteIDs.insert(record.id);
    for (const CalendarSyncRecord& record : local) {
        if (record.scheduledDate >= window.first && record.scheduledDate < window.second && !remoteIDs.contains(record.id))
            stale.insert(record.id);
    }
    return stale;
}

int CalendarSyncPolicy::durationMinutes(const QDateTime& start, const std::optional<QDateTime>& end, bool isAllDay,
                                        int defaultDurationMinutes)
{
    if (end && *end > start) {
        const qint64 minutes = start.msecsTo(*end) / 60000;
        return int(std::clamp<qint64>(minutes, 1, std::numeric_limits<int>::max()));
    }
    return std::max(1, isAllDay ? 1440 : defaultDurationMinutes);
}

std::optional<CalendarSyncPolicy::Window> CalendarSyncPolicy::visibleInterval(const QDateTime& start,
                                                                             const std::optional<int>& durationMinutes,
                                                                             const QDateTime& on, int visibleStartHour,
                                                                             int visibleEndHour, const QTimeZone& timeZone)
{
    const QDateTime dayStart = on.toTimeZone(timeZone).date().startOfDay(timeZone);
    if (!dayStart.isValid())
        return std::nullopt;
    // Hours are added as elapsed hours from the day's start, as a calendar adds hour components.
    const QDateTime visibleStart = dayStart.addSecs(qint64(visibleStartHour) * 3600);
    const QDateTime visibleEnd = dayStart.addSecs(qint64(visibleEndHour) * 3600);
    const qint64 length = durationMinutes ? qint64(std::max(1, *durationMinutes)) * 60 : 1800;
    const QDateTime clippedStart = std::max(start, visibleStart);
    const QDateTime clippedEnd = std::min(start.addSecs(length), visibleEnd);
    if (clippedEnd > clippedStart)
        return Window{clippedStart, clippedEnd};
    return std::nullopt;
}

} // namespace vesk
