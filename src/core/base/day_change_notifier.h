#pragma once

#include "core/base/clock.h"

#include <QDate>
#include <QObject>
#include <QTimeZone>

#include <stop_token>

namespace vesk {

// The one source of "a new day began" for everything that names today: the local calendar day of
// `clock` in `timeZone`, watched on the clock itself so that a test moves it past midnight as it
// moves any other time. It watches only while something listens to dayChanged (a process without
// a page keeps no timer), and looks again at least once a minute: the wall clock may jump (a
// changed system time, a machine waking from sleep) while the monotonic waits do not follow it.
// Main thread; the clock must outlive it.
class DayChangeNotifier final : public QObject {
    Q_OBJECT
public:
    // The longest wait between two looks at the date.
    static constexpr std::chrono::milliseconds longestWait{std::chrono::minutes(1)};

    DayChangeNotifier(Clock& clock, QTimeZone timeZone, QObject* parent = nullptr);
    ~DayChangeNotifier() override;

    // The day last seen (the day of construction until the first change).
    QDate today() const { return today_; }
    const QTimeZone& timeZone() const { return timeZone_; }
    // Looks at the date now and announces a change; true when the day had changed.
    bool check();

signals:
    // Once per change of the local day, forwards or back (the user set the clock back).
    void dayChanged(const QDate& previous, const QDate& today);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    QCoro::Task<void> watch(std::stop_token token);

    Clock& clock_;
    const QTimeZone timeZone_;
    QDate today_;
    bool watching_ = false;
    std::stop_source stop_;
};

} // namespace vesk
