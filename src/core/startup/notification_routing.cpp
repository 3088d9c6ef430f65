#include "core/startup/notification_routing.h"

#include <array>
#include <utility>

namespace vesk {

namespace {

const std::array<std::pair<NotificationIntentAction, const char*>, 9> kActions{{
    {NotificationIntentAction::openRun, "openRun"},
    {NotificationIntentAction::retry, "retry"},
    {NotificationIntentAction::undo, "undo"},
    {NotificationIntentAction::focusTask, "focusTask"},
    {NotificationIntentAction::focusPending, "focusPending"},
    {NotificationIntentAction::openReport, "openReport"},
    {NotificationIntentAction::openReleaseNotes, "openReleaseNotes"},
    {NotificationIntentAction::pageOnly, "pageOnly"},
    {NotificationIntentAction::unknown, "unknown"},
}};

const std::array<std::pair<NotificationIntentRoute, const char*>, 5> kRoutes{{
    {NotificationIntentRoute::executions, "executions"},
    {NotificationIntentRoute::today, "today"},
    {NotificationIntentRoute::report, "report"},
    {NotificationIntentRoute::pending, "pending"},
    {NotificationIntentRoute::whatsNew, "whatsNew"},
}};

template <typename E, std::size_t N>
QString rawOf(const std::array<std::pair<E, const char*>, N>& table, E value)
{
    for (const auto& [e, raw] : table) {
        if (e == value)
            return QString::fromLatin1(raw);
    }
    return {};
}

template <typename E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, const char*>, N>& table, const QString& raw)
{
    for (const auto& [e, text] : table) {
        if (raw == QLatin1String(text))
            return e;
    }
    return std::nullopt;
}

} // namespace

QString toRaw(NotificationIntentAction action) { return rawOf(kActions, action); }

std::optional<NotificationIntentAction> notificationIntentActionFromRaw(const QString& raw)
{
    return valueOf(kActions, raw);
}

QString toRaw(NotificationIntentRoute route) { return rawOf(kRoutes, route); }

std::optional<NotificationIntentRoute> notificationIntentRouteFromRaw(const QString& raw)
{
    return valueOf(kRoutes, raw);
}

NotificationIntentRoute NotificationRouteResolver::route(const std::optional<QString>& value)
{
    if (!value)
        return NotificationIntentRoute::today;
    return notificationIntentRouteFromRaw(*value).value_or(NotificationIntentRoute::today);
}

NotificationIntent NotificationRouteResolver::resolve(const QString& actionIdentifier,
                                                      const std::optional<QString>& routeValue,
                                                      const std::optional<QString>& entryID)
{
    const NotificationIntentRoute computed = route(routeValue);
    using A = NotificationIntentAction;
    using R = NotificationIntentRoute;
    if (actionIdentifier == NotificationActionID::openRun)
        return {A::openRun, R::executions, entryID};
    if (actionIdentifier == NotificationActionID::retry)
        return {A::retry, R::executions, entryID};
    if (actionIdentifier == NotificationActionID::undo)
        return {A::undo, R::executions, entryID};
    if (actionIdentifier == NotificationActionID::defaultTap) {
        switch (computed) {
        case R::executions:
            return {A::openRun, R::executions, entryID};
        case R::today:
            return {A::focusTask, R::today, entryID};
        case R::report:
            return {A::openReport, R::report, std::nullopt};
        case R::pending:
            return {A::focusPending, R::pending, entryID};
        case R::whatsNew:
            return {A::openReleaseNotes, R::whatsNew, std::nullopt};
        }
    }
    return {A::unknown, computed, entryID};
}

} // namespace vesk
