#pragma once

#include <QString>

#include <optional>

namespace vesk {

// Identifiers of the local notifications: what the notification manager and the task reminders
// post with, and what a response brings back.
namespace NotificationActionID {
inline const QString openRun = QStringLiteral("vesk.exec.openRun");
inline const QString retry = QStringLiteral("vesk.exec.retry");
inline const QString undo = QStringLiteral("vesk.exec.undo");
// A plain click on the notification body.
inline const QString defaultTap = QStringLiteral("com.apple.UNNotificationDefaultActionIdentifier");
} // namespace NotificationActionID

namespace NotificationCategoryID {
inline const QString execResult = QStringLiteral("vesk.execResult");
inline const QString execCompleted = QStringLiteral("vesk.execCompleted");
} // namespace NotificationCategoryID

namespace NotificationRouteKey {
inline const QString route = QStringLiteral("route");
inline const QString runID = QStringLiteral("runId");
inline const QString taskID = QStringLiteral("taskId");
} // namespace NotificationRouteKey

namespace NotificationRouteValue {
inline const QString executions = QStringLiteral("executions");
inline const QString today = QStringLiteral("today");
inline const QString report = QStringLiteral("report");
inline const QString pending = QStringLiteral("pending");
inline const QString whatsNew = QStringLiteral("whatsNew");
} // namespace NotificationRouteValue

enum class NotificationIntentAction {
    openRun,
    retry,
    undo,
    focusTask,
    focusPending,
    openReport,
    openReleaseNotes,
    pageOnly,
    unknown,
};
QString toRaw(NotificationIntentAction action);
// Exact, case-sensitive; nothing for any other text.
std::optional<NotificationIntentAction> notificationIntentActionFromRaw(const QString& raw);

enum class NotificationIntentRoute { executions, today, report, pending, whatsNew };
QString toRaw(NotificationIntentRoute route);
std::optional<NotificationIntentRoute> notificationIntentRouteFromRaw(const QString& raw);

// What a response to a notification asks for. `entryID` is a run or plan item identifier.
struct NotificationIntent {
    NotificationIntentAction action = NotificationIntentAction::unknown;
    NotificationIntentRoute route = NotificationIntentRoute::today;
    std::optional<QString> entryID;

    bool operator==(const NotificationIntent&) const = default;
};

// Turns a response (plain click or button) back into an intent. Pure; any thread.
class NotificationRouteResolver {
public:
    NotificationRouteResolver() = delete;

    // The payload's "route" value; absent or any unknown text (case matters) is `today`.
    static NotificationIntentRoute route(const std::optional<QString>& value);
    // The three buttons always lead to the executions route; a plain click acts by route; any
    // other action identifier is `unknown` on the payload's route.
    static NotificationIntent resolve(const QString& actionIdentifier, const std::optional<QString>& route,
                                      const std::optional<QString>& entryID);
};

} // namespace vesk
