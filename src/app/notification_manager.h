#pragma once

#include "app/notification_response_target.h"
#include "core/base/clock.h"
#include "core/base/preferences.h"
#include "core/execution/agent_execution_run.h"
#include "core/startup/notification_routing.h"
#include "core/startup/release_notes_parser.h"
#include "core/timeline/timeline_item.h"
#include "platform/notifications.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <stop_token>

namespace vesk {

// The application's one owner of local notifications: the three switches, the first-report,
// release-notes, new-pending-suggestions and execution-result notifications, the task reminders
// (one-shot, rebuilt from the plan on every change and activation), and what a click on a
// notification or one of its buttons does. Its texts (and the buttons, registered at construction)
// are in the running language. Created once by the application state; main thread.
// Failures are logged as one line each and change no state.
class NotificationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isTaskRemindersEnabled READ isTaskRemindersEnabled WRITE setTaskRemindersEnabled NOTIFY switchesChanged)
    Q_PROPERTY(bool isPendingSuggestionsNotificationEnabled READ isPendingSuggestionsNotificationEnabled WRITE
                   setPendingSuggestionsNotificationEnabled NOTIFY switchesChanged)
    Q_PROPERTY(bool isExecutionResultNotificationEnabled READ isExecutionResultNotificationEnabled WRITE
                   setExecutionResultNotificationEnabled NOTIFY switchesChanged)
public:
    static inline const QString remindersEnabledKey = QStringLiteral("vesk.taskRemindersEnabled");
    static inline const QString firstReportNotifiedKey = QStringLiteral("vesk.firstReportNotified");
    static inline const QString pendingSuggestionsEnabledKey = QStringLiteral("vesk.pendingSuggestionsNotificationsEnabled");
    static inline const QString executionResultEnabledKey = QStringLiteral("vesk.executionResultsNotificationsEnabled");
    static inline const QString taskReminderPrefix = QStringLiteral("vesk.taskreminder.");
    static inline const QString execResultPrefix = QStringLiteral("vesk.execresult.");

    struct Dependencies {
        LocalNotifications* center = nullptr;
        Preferences* preferences = nullptr;  // where the switches live
        Clock* clock = nullptr;
        // Display name of a run's agent tool, and the headline of its dispatch check. Defaults:
        // the built-in tool registry and the package's stored verification.
        std::function<QString(const AgentExecutionRun&)> targetName;
        std::function<QString(const AgentExecutionRun&)> headline;
    };

    explicit NotificationManager(Dependencies dependencies, QObject* parent = nullptr);
    ~NotificationManager() override;

    bool isTaskRemindersEnabled() const { return remindersEnabled_; }
    bool isPendingSuggestionsNotificationEnabled() const { return pendingEnabled_; }
    bool isExecutionResultNotificationEnabled() const { return executionEnabled_; }
    // Every assignment is written, changed or not.
    void setTaskRemindersEnabled(bool enabled);
    void setExecutionResultNotificationEnabled(bool enabled);
    // Off removes the delivered pending-suggestions notification; on asks for permission when the
    // user was never asked.
    void setPendingSuggestionsNotificationEnabled(bool enabled);
    // After authorisation, turns on the task-reminder, pending-suggestions and execution-result
    // switches that were never stored. A stored false stays.
    void adoptNotificationDefaultsIfNeeded(bool authorized);

    // At most once per installation (the mark is set even when the post is skipped).
    void notifyFirstReportReadyIfNeeded(const std::optional<QString>& suggestionTitle);
    // Whether that once has already been.
    bool firstReportNotified() const;
    void notifyReleaseNotes(const ReleaseNote& note);
    // Replaces the previous pending-suggestions notification.
    void notifyNewPendingSuggestions(const QStringList& titles);
    // Once per run and state in this process; failures are announced whatever the switch says.
    void notifyExecutionResultIfNeeded(const AgentExecutionRun& run, AgentExecutionEvidenceSource source);
    // Removes the run's execution-result notifications so its states may be announced again.
    void cancelExecResultNotification(const QString& runID);

    // Task reminders. The provider returns the plan items of every stored day; the first start's
    // sample items, while still as written and without a reminder the user chose, get none.
    void setTimelineItemsProvider(std::function<QList<TimelineItem>()> provider);
    // Requests a rebuild; any number of requests in one pass of the event loop cost one.
    void rescheduleTaskReminders();
    // The fire time of an item: its start, or the smallest positive reminder offset before it.
    static QDateTime reminderFireDate(const TimelineItem& item);
    // When a reminder of that fire date goes off: the start of its minute, in local time.
    static QDateTime reminderMinute(const QDateTime& fireDate);
    // Identifiers of the reminders waiting to fire.
    QStringList pendingReminderIdentifiers() const;

    // Responses. `owner` tells whether the target is still alive (the application state).
    void setResponseTarget(NotificationResponseTarget* target, QObject* owner);
    // What a click on notification (empty `actionIdentifier`) or button leads to; carried out on
    // the next pass of the event loop.
    void handleResponse(const QString& actionIdentifier, const QVariantMap& userInfo);
    void routeAction(const NotificationIntent& intent);

signals:
    void switchesChanged();

private:
    struct PendingReminder {
        std::stop_source stop;
    };

    bool isAuthorized() const;
    void requestAuthorizationIfUndetermined();
    void performRescheduleTaskReminders();
    void removePendingReminders();
    void scheduleReminder(const LocalNotification& notification, const QDateTime& fireDate);
    QCoro::Task<void> fireReminder(LocalNotification notification, std::chrono::milliseconds delay, std::stop_token token);
    void navigate(NotificationIntentRoute route, NotificationResponseTarget& target);
    void retryFromNotification(NotificationResponseTarget& target, const std::optional<QString>& runID);
    void undoFromNotification(NotificationResponseTarget& target, const std::optional<QString>& runID);
    NotificationResponseTarget* target() const;

    Dependencies d_;
    bool remindersEnabled_ = false;
    bool pendingEnabled_ = false;
    bool executionEnabled_ = false;
    bool reschedulePending_ = false;
    QSet<QString> notifiedExecKeys_;
    std::function<QList<TimelineItem>()> timelineItemsProvider_;
    QHash<QString, PendingReminder> pendingReminders_;
    NotificationResponseTarget* target_ = nullptr;
    QPointer<QObject> targetOwner_;
};

} // namespace vesk
