#include "core/base/day_change_notifier.h"

#include "core/base/background.h"

#include <QMetaMethod>
#include <QPointer>

#include <algorithm>

namespace vesk {

DayChangeNotifier::DayChangeNotifier(Clock& clock, QTimeZone timeZone, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , timeZone_(std::move(timeZone))
    , today_(clock_.now().toTimeZone(timeZone_).date())
{
}

DayChangeNotifier::~DayChangeNotifier()
{
    stop_.request_stop();
}

bool DayChangeNotifier::check()
{
    const QDate day = clock_.now().toTimeZone(timeZone_).date();
    if (day == today_)
        return false;
    const QDate previous = std::exchange(today_, day);
    emit dayChanged(previous, day);
    return true;
}

void DayChangeNotifier::connectNotify(const QMetaMethod& signal)
{
    if (watching_ || signal != QMetaMethod::fromSignal(&DayChangeNotifier::dayChanged))
        return;
    watching_ = true;
    startDetached(watch(stop_.get_token()), QStringLiteral("DayChangeNotifier"));
}

QCoro::Task<void> DayChangeNotifier::watch(std::stop_token token)
{
    const QPointer<DayChangeNotifier> self(this);
    Clock& clock = clock_;
    while (!token.stop_requested()) {
        // Until just past the next local midnight, or a minute at most.
        const QDateTime now = clock.now();
        const QDateTime midnight = now.toTimeZone(timeZone_).date().addDays(1).startOfDay(timeZone_);
        const std::chrono::milliseconds untilMidnight(std::max<qint64>(now.msecsTo(midnight), 0) + 1);
        co_await clock.sleep(std::min(untilMidnight, longestWait), token);
        if (!self)
            co_return;
        check();
    }
}

} // namespace vesk
