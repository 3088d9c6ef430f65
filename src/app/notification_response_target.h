#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

class ReleaseNotesStore;

// Pages a notification response can open.
enum class NotificationPage { executions, today, report, tasks };

// What a response to a notification needs of the application state: its navigation, the two
// hand-over slots, the run store with its controls, and the release notes. The application state
// implements it; tests use a recording double.
class NotificationResponseTarget {
public:
    virtual ~NotificationResponseTarget() = default;

    // Activates the application and fronts the main window (restored when minimised).
    virtual void bringMainWindowForward() = 0;
    virtual void openPage(NotificationPage page) = 0;
    // The tasks page on its pending sub-module.
    virtual void openPendingTasks() = 0;
    virtual void setPendingFocusRunID(const QString& runID) = 0;
    virtual void setPendingHighlightTaskId(const QString& taskID) = 0;

    virtual bool hasRun(const QString& runID) = 0;
    // The run that a retry of `runID` already created, if any.
    virtual std::optional<QString> retrySuccessor(const QString& runID) = 0;
    // Retries the run; the new run's identifier, or nothing when no new run was made.
    virtual QCoro::Task<std::optional<QString>> retry(QString runID) = 0;
    // Undoes the run; outside its undo window nothing changes.
    virtual void undo(const QString& runID, const QDateTime& now) = 0;

    virtual ReleaseNotesStore* releaseNotes() = 0;
};

} // namespace vesk
