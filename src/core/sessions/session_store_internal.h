#pragma once

// Shared by the source files of the session store; not part of its interface.

#include "core/base/background.h"
#include "core/base/date_coding.h"

#include <QObject>
#include <QString>

namespace vesk::sessionstore {

inline const QString storeLogTag = QStringLiteral("SessionStore");
inline const QString storeWarnTag = QStringLiteral("SessionStore][WARN");
inline const QString decisionLogTag = QStringLiteral("Decision");

inline const QString sessionsFileName = QStringLiteral("sessions.json");
inline const QString sessionFilePrefix = QStringLiteral("session_");
inline const QString legacyTasksFilePrefix = QStringLiteral("tasks_");
inline const QString decisionsFilePrefix = QStringLiteral("decisions_");
inline const QString feedbackFilePrefix = QStringLiteral("feedback_");

constexpr DateEncoding storeDates = DateEncoding::iso8601;

// Sets `field` and notifies through `signal` only when the value differs.
template <class Store, class T, class Signal>
void assign(Store* store, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    emit(store->*signal)();
}

} // namespace vesk::sessionstore
