#pragma once

#include "core/capture/recording_session.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

// A year of use written to a data folder as the application stores it, for the programs that time
// the stores and the start of the application. The generation stops the program with a message on
// standard error when a file cannot be written.
namespace vesk::bench {

inline constexpr int yearOfDataDays = 365;
inline constexpr int yearOfDataFramesPerSession = 700;

// One recording a day for a year, newest first, each with about 700 analysed frames (five seconds
// apart from its start at 9:00 local time), ten tasks, eight suggestions and six decisions: the
// session index, the analyses, a decision log per day, the inbox with the year's undecided
// suggestions and the organizer archive with 512 receipts. Returns the sessions written.
QList<RecordingSession> writeYearOfSessions(const QString& folder, const QDateTime& now);

// The plan after long use: 5,000 items on the days of the window (250 of them unscheduled), 2,000
// archived items and 500 in the recycle bin. Returns the number of archived items kept.
inline constexpr int planOfLongUseItems = 5000;
inline constexpr int planOfLongUseUnscheduled = 250;
inline constexpr int planOfLongUseArchived = 2000;
inline constexpr int planOfLongUseBin = 500;
int writePlanOfLongUse(const QString& folder, const QDateTime& now, const QTimeZone& timeZone);

} // namespace vesk::bench
