// The executor's clicks: finding the control (by role, text or point), pressing it where it shows,
// and the menus a click opens and closes on the way.
#include "core/automation/action_executor.h"

#include "core/automation/action_executor_detail.h"
#include "core/automation/automation_error_text.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/delivery/blocking_clock.h"
#include "platform/input.h"
#include "platform/window_system.h"
#include "platform/workspace.h"
#include <QCoreApplication>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace vesk {

using namespace action_executor_detail;

ActionExecutor::ClickTarget ActionExecutor::locateClick(const Params& params)
{
    const QString role = inputParam(params, QStringLiteral("role")).value_or(QString());
    const auto hint = inputParamEither(params, QStringLiteral("searchHint"), QStringLiteral("title"));
    const auto bundleId = inputParamEither(params, QStringLiteral("bundleId"), QStringLiteral("appBundleId"));
    ClickTarget target;
    const AXActionBridge::UnansweredCalls unanswered = AXActionBridge::unansweredCalls();
    if (bundleId && !deps_.ownBundleIdentifier.isEmpty() && *bundleId == deps_.ownBundleIdentifier) {
        target.refusal = ownInterfaceRefusal();
        return target;
    }

    // The element pressed, or the one a click at the point lands on, as the question names it.
    const auto describe = [&](AccessibleElementPtr element) {
        target.element = std::move(element);
        if (!target.element)
            return;
        target.title = bridge_.stringValue(QStringLiteral("AXTitle"), target.element);
        target.role = bridge_.stringValue(QStringLiteral("AXRole"), target.element).value_or(QString());
        target.isField = isFieldRole(target.role) || bridge_.holdsEditableText(target.element);
        target.opensMenu = target.role == QLatin1String("AXMenu");
    };
    // An application that gave a search or a read no answer within its time-out is named so: an
    // earlier search that went unanswered might have found another element first, and an element
    // unread cannot be asked about.
    const auto unansweredSince = [&] {
        if (AXActionBridge::unansweredCalls() == unanswered)
            return false;
        target = ClickTarget{};
        target.refusal = ActionResult::failed(unansweredText(unanswered, scopedName(bundleId), Unread::search));
        return true;
    };
    // The first element the searches find, in their order, is the one pressed.
    const auto found = [&](AccessibleElementPtr element, const QString& pressed) {
        describe(std::move(element));
        if (unansweredSince())
            return target;
        target.pressed = pressed;
        target.name = target.title.value_or(hint.value_or(QString()));
        return target;
    };
    const auto x = coordinate(inputParam(params, QStringLiteral("x")));
    const auto y = coordinate(inputParam(params, QStringLiteral("y")));
    // A point given with neither a role nor a hint says where to click: a search for any button
    // would press whichever comes first in the window instead.
    const bool byPoint = x && y && role.isEmpty() && (!hint || hint->isEmpty());
    const QString searchRole = role.isEmpty() ? QStringLiteral("AXButton") : role;
    if (!byPoint) {
        if (!role.isEmpty()) {
            if (auto element = bridge_.findElement(role, hint, bundleId))
                return found(std::move(element), L10n::string(u("已点击目标元素")));
        }
        if (hint && !hint->isEmpty()) {
            if (auto element = bridge_.findElementByText(*hint, bundleId))
                return found(std::move(element), L10n::format(u("已点击：%@"), *hint));
            const QStringList roles{QStringLiteral("AXButton"), QStringLiteral("AXCell"), QStringLiteral("AXGroup"),
                                    QStringLiteral("AXLink"), QStringLiteral("AXMenuItem")};
            if (auto element = bridge_.findElementMultiRole(roles, hint, bundleId))
                return found(std::move(element), L10n::format(u("已点击：%@"), *hint));
        }
        if (auto element = bridge_.findElement(searchRole, hint, bundleId))
            return found(std::move(element), L10n::string(u("已点击目标元素")));
    }

    if (x && y) {
        // A click sent beyond the screen lands at its edge, on whatever lies there; the screen
        // begins at 0 whatever else is known of it.
        if (const std::optional<QRect> screen = bridge_.desktop().windows.screenArea();
            *x < 0 || *y < 0 || (screen && !screen->contains(QPoint(static_cast<int>(std::floor(*x)), static_cast<int>(std::floor(*y)))))) {
            target.refusal = ActionResult::failed(pointOutOfView(QPointF(*x, *y)));
            return target;
        }
        // The model reads the screen with Vesk's own windows painted out: a point on one of them
        // means what lies under it, which is read and asked about once the panel stood aside.
        if (const std::optional<WindowInfo> own = ownWindowOver(QPointF(*x, *y))) {
            if (const std::optional<OwnCover> still = standAsideOf(QPointF(*x, *y), QRectF(QPointF(*x, *y), QSizeF()), *own)) {
                target.refusal = ActionResult::failed(pointUnderOwnWindow(QPointF(*x, *y), *still));
                return target;
            }
        }
        target.point = QPointF(*x, *y);
        target.pressed = L10n::format(u("已通过坐标点击 (%lld, %lld)"), static_cast<qlonglong>(*x), static_cast<qlonglong>(*y));
        // What stands there is what the click presses: the question names it, not a hint that
        // found nothing.
        describe(bridge_.elementAtPoint(*target.point));
        if (unansweredSince())
            return target;
        target.name = target.title.value_or(QString());
        return target;
    }
    // A search the application gave no answer to within its time-out found nothing because of
    // that; and an application that answers nothing lists no element: that is no window without
    // one.
    if (unansweredSince())
        return target;
    if (const std::optional<ApplicationInfo> silent = bridge_.silentApplication(bundleId)) {
        target.refusal = ActionResult::failed(stoppedAnswering(silent->name.isEmpty() ? silent->bundleIdentifier : silent->name));
        return target;
    }
    // The text opens with "未找到可点击元素", which the decision prompt tells the model not to retry
    // as is. An empty hint shows as nothing; a missing one as "无".
    target.refusal = ActionResult::failed(
        L10n::format(u("未找到可点击元素：hint=%@, role=%@"), hint ? *hint : L10n::string(u("无")), searchRole));
    return target;
}

std::optional<WindowInfo> ActionExecutor::ownWindowOver(QPointF point)
{
    // A click by the pointer lands on whatever window lies on top there, Vesk's own included (its
    // menus and dialogs too, which no window manager lists); one of Vesk's below another window
    // takes nothing.
    const qint64 own = deps_.ownPid != 0 ? deps_.ownPid : QCoreApplication::applicationPid();
    std::optional<WindowInfo> top = bridge_.windowAt(point);
    if (!top || top->pid != own)
        return std::nullopt;
    return top;
}

std::optional<ActionExecutor::OwnCover> ActionExecutor::standAsideOf(QPointF point, const QRectF& area, const WindowInfo& over)
{
    // The panel lives on the main thread: whether it is the window lying there is asked there,
    // and then it is moved, in the same turn.
    struct Asked {
        quint64 panel = 0;
        bool placed = false;
    };
    auto asked = std::make_shared<Asked>();
    const QRect clear = (area.isEmpty() ? QRect() : area.toAlignedRect()).united(QRect(point.toPoint(), QSize(1, 1)));
    const bool answered = onMain([panel = deps_.panel, asked, clear, point, overId = over.windowId] {
        if (panel && panel->window)
            asked->panel = panel->window();
        if (asked->panel != 0 && asked->panel == overId && panel->standAside)
            asked->placed = panel->standAside(clear, point.toPoint());
        return ActionResult::succeeded({});
    }).success;
    if (!answered || asked->panel == 0 || asked->panel != over.windowId)
        return OwnCover{over, false};
    if (!asked->placed)
        return OwnCover{over, true};
    std::optional<WindowInfo> now = ownWindowOver(point);
    for (int check = 0; check < asideChecks && now && now->windowId == over.windowId; ++check) {
        pause(asideCheck);
        now = ownWindowOver(point);
    }
    if (!now)
        return std::nullopt;
    // Moved off the point, it may uncover another window of Vesk's lying there too.
    return OwnCover{*now, now->windowId == over.windowId};
}

ActionResult ActionExecutor::executeAXClick(const Params& params)
{
    return executeAXClick(params, locateClick(params));
}

ActionResult ActionExecutor::executeAXClick(const Params& params, const ClickTarget& target, const StepWindow& window, Gate* gate)
{
    if (target.refusal)
        return *target.refusal;
    if (auto away = awayFromFront(window))
        return *away;
    // One of Vesk's own windows may have come over the point since it was located (the panel that
    // asked the user, grown with its question): the panel stands aside before the point is read
    // again and clicked; any other of them is named, and nothing is clicked.
    if (target.point) {
        if (const std::optional<WindowInfo> own = ownWindowOver(*target.point)) {
            if (const std::optional<OwnCover> still = standAsideOf(*target.point, QRectF(*target.point, QSizeF()), *own))
                return ActionResult::failed(pointUnderOwnWindow(*target.point, *still));
        }
    }
    const auto bundleId = inputParamEither(params, QStringLiteral("bundleId"), QStringLiteral("appBundleId"));
    // The menus opened again for the item: closed again where the click on it does not go out.
    QList<ClickTarget> reopened;
    if (gate) {
        Reach now = readClickReach(target, bundleId, true);
        // A control with no part on the screen is pressed by no means: the pointer would land at
        // the screen's edge, and its action would press what nobody can see. Nobody is asked.
        if (!now.unanswered && now.controlOffScreen && !target.point)
            return ActionResult::failed(controlOutOfView(applicationOf(window, bundleId), text::trimmed(target.name)));
        const std::optional<ActionResult> stop = judged(gate, std::move(now), window);
        // A menu closes as the user answers with the mouse on the panel, and the run closes the
        // menus it opened before it asks: the item allowed is still there, out of sight, and is
        // clicked once its menu is open again, opened the way the run opened it, and read again
        // right before as any act. Out of sight shows in the read itself where the item is clicked
        // with the pointer (no centre where it shows), whatever else reads the same.
        const bool hidden = !stop && !target.point && target.element && gate->reach.pointed && !gate->reach.pointed->centre
                            && !gate->menus.isEmpty();
        QList<ClickTarget> path;
        if (hidden)
            path = menusHolding(target, gate->menus);
        if (stop || !path.isEmpty()) {
            if (stop && (gate->held || gate->reach.unanswered || target.point || !target.element || bridge_.isShowing(target.element)))
                return *stop;
            const QString application = applicationOf(window, bundleId);
            // What the step opened again for the item closes again where the item is not clicked:
            // a menu left open lies over the document, and takes the user's next click.
            if (stop)
                path = menusHolding(target, gate->menus);
            if (auto closed = reopenedMenus(params, target, path, window, application)) {
                closeMenus(path, target, window);
                return *closed;
            }
            if (auto again = judged(gate, readClickReach(target, bundleId, true), window)) {
                closeMenus(path, target, window);
                return *again;
            }
            reopened = path;
        }
    }
    if (target.point) {
        // A click into a field or on a menu is asked about by nobody, since it only puts the caret
        // there or opens the menu: it goes out only while that element still lies at the point.
        if (target.sendsNothing()) {
            const AXActionBridge::UnansweredCalls unanswered = AXActionBridge::unansweredCalls();
            const AccessibleElementPtr there = bridge_.elementAtPoint(*target.point);
            if (AXActionBridge::unansweredCalls() != unanswered)
                return ActionResult::failed(unansweredText(unanswered, applicationOf(window, bundleId), Unread::read));
            if (!AXActionBridge::sameElement(there, target.element))
                return ActionResult::failed(changedSinceRead(applicationOf(window, bundleId)));
        }
        bridge_.clickAtCoordinate(target.point->x(), target.point->y());
        return ActionResult::succeeded(target.pressed);
    }
    // A menu or a menu item is clicked where it shows, as read right after the read before the
    // act, the way its user clicks it, and so is any control of a toolkit that would run its
    // press inside the bus call (a GTK button whose handler runs a dialog). One that no longer
    // shows is not pressed by its action either: the toolkit would run the item of a closed menu
    // all the same.
    // The read right before the act found a control pressed by its action on the screen (one off
    // it was refused above): it is not looked at again.
    std::optional<AXActionBridge::PointedRead> looked;
    if (gate)
        looked = gate->reach.pointed ? gate->reach.pointed : AXActionBridge::PointedRead{};
    if (auto clicked = clickedWhereShowing(target.element, target.role, applicationOf(window, bundleId), target.pressed,
                                           text::trimmed(target.name), looked)) {
        if (!clicked->success)
            closeMenus(reopened, target, window);
        return *clicked;
    }
    // A refused press ends the click; one the application gave no answer to names it so.
    const AXActionBridge::UnansweredCalls unanswered = AXActionBridge::unansweredCalls();
    try {
        bridge_.pressElement(target.element);
    } catch (...) {
        if (AXActionBridge::unansweredCalls() != unanswered)
            return ActionResult::failed(stoppedAnswering(applicationOf(window, bundleId)));
        return ActionResult::failed(automationErrorText(std::current_exception()));
    }
    // The toolkit answers the press before it runs what the press does, which may keep it from
    // answering anything after (a modal dialog opened inside the call): the step says so, since
    // every step after it would find nothing in its windows.
    if (!bridge_.answers(target.element))
        return ActionResult::failed(stoppedAnswering(applicationOf(window, bundleId)));
    return ActionResult::succeeded(target.pressed);
}

QList<ActionExecutor::ClickTarget> ActionExecutor::menusHolding(const ClickTarget& item, const QList<ClickTarget>& menus)
{
    // Each by its latest click, the outer before those it holds.
    QList<ClickTarget> path;
    if (!item.element)
        return path;
    for (auto menu = menus.crbegin(); menu != menus.crend(); ++menu) {
        const auto same = [&](const ClickTarget& kept) { return AXActionBridge::sameElement(kept.element, menu->element); };
        if (!menu->element || menu->refusal || std::any_of(path.cbegin(), path.cend(), same)
            || !bridge_.holds(menu->element, item.element))
            continue;
        const auto held = [&](const ClickTarget& kept) { return bridge_.holds(menu->element, kept.element); };
        path.insert(std::find_if(path.cbegin(), path.cend(), held) - path.cbegin(), *menu);
    }
    return path;
}

void ActionExecutor::closeMenus(const QList<ClickTarget>& path, const ClickTarget& item, const StepWindow& window)
{
    // The inner first, each by Escape as its user closes it, and only while what it holds shows:
    // Escape with no menu open would reach the window below (and close a dialog there).
    for (qsizetype at = path.size() - 1; at >= 0; --at) {
        const AccessibleElementPtr& held = at + 1 < path.size() ? path[at + 1].element : item.element;
        // A show that cannot be told reads as showing: a key for an application that answers
        // nothing may hang it for good (its toolkit forwards each key over the blocked connection).
        if (!held || !bridge_.isShowing(held))
            continue;
        if (!bridge_.answers(held))
            return;
        // An Escape that would reach another window (one that took the focus) is not sent.
        if (pressInFront(window, keysymEscape, 0, std::nullopt))
            return;
        bool shown = bridge_.isShowing(held);
        for (int check = 0; check < menuOpenChecks && shown; ++check) {
            pause(menuOpenCheck);
            shown = bridge_.isShowing(held);
        }
        if (shown)
            return;
    }
}

void ActionExecutor::closeMenusHolding(const ClickTarget& item, const QList<ClickTarget>& menus, const StepWindow& window)
{
    if (item.point || !item.element || menus.isEmpty())
        return;
    closeMenus(menusHolding(item, menus), item, window);
}

std::optional<ActionResult> ActionExecutor::reopenedMenus(const Params& params, const ClickTarget& item, const QList<ClickTarget>& path,
                                                          const StepWindow& window, const QString& application)
{
    const ActionResult gone = ActionResult::failed(goneSinceAllowed(application, text::trimmed(item.name)));
    if (path.isEmpty())
        return gone;
    for (qsizetype at = 0; at < path.size(); ++at) {
        // A menu shows its items while it is open; a click on its title then would close it.
        const AccessibleElementPtr& opened = at + 1 < path.size() ? path[at + 1].element : item.element;
        if (bridge_.isShowing(opened))
            continue;
        const ActionResult clicked = executeAXClick(params, path[at], window);
        if (!clicked.success)
            return clicked;
        // The toolkit maps the menu's window a moment after the click.
        bool shown = bridge_.isShowing(opened);
        for (int check = 0; check < menuOpenChecks && !shown; ++check) {
            pause(menuOpenCheck);
            shown = bridge_.isShowing(opened);
        }
        if (!shown)
            return gone;
    }
    return std::nullopt;
}

std::optional<ActionResult> ActionExecutor::clickedWhereShowing(const AccessibleElementPtr& element, const QString& role,
                                                                const QString& application, const QString& pressed,
                                                                const QString& name,
                                                                const std::optional<AXActionBridge::PointedRead>& looked)
{
    const AXActionBridge::UnansweredCalls unanswered = AXActionBridge::unansweredCalls();
    if (!bridge_.pressedWithPointer(role, element)) {
        // Pressed by its action, a control with no part on the screen would act where nobody can
        // see it.
        bool outOfView = looked && looked->outOfView;
        if (!looked)
            bridge_.visibleCentre(element, &outOfView);
        if (AXActionBridge::unansweredCalls() != unanswered)
            return ActionResult::failed(unansweredText(unanswered, application, Unread::read));
        if (outOfView)
            return ActionResult::failed(controlOutOfView(application, name));
        return std::nullopt;
    }
    bool outOfView = looked && looked->outOfView;
    const std::optional<QPointF> centre = looked ? looked->centre : bridge_.visibleCentre(element, &outOfView);
    // Where it lies cannot be read from an application that gives no answer.
    if (AXActionBridge::unansweredCalls() != unanswered)
        return ActionResult::failed(unansweredText(unanswered, application, Unread::read));
    // Its window reaches past the screen's edge with the control: a click sent there would land at
    // the edge on another control, and its action may run inside the bus call.
    if (outOfView)
        return ActionResult::failed(controlOutOfView(application, name));
    if (centre) {
        // The run's panel in its corner would take the click meant for the control below it: it
        // stands aside first, and what covers the control is read again once it has. Any other
        // window of Vesk's there is named.
        bool aside = false;
        if (const std::optional<WindowInfo> own = ownWindowOver(*centre)) {
            const QRectF area = bridge_.frame(element).value_or(QRectF(*centre, QSizeF()));
            if (const std::optional<OwnCover> still = standAsideOf(*centre, area, *own))
                return ActionResult::failed(coveredByOwnWindow(application, name, *still));
            aside = true;
        }
        // The pointer clicks whatever lies at the point: another application's pop-up or a window
        // kept above would take the click meant for the control below it.
        std::optional<AXActionBridge::PointerCover> cover;
        try {
            cover = looked && !aside ? looked->cover : bridge_.pointerCover(element, *centre);
        } catch (...) {
            return ActionResult::failed(automationErrorText(std::current_exception()));
        }
        if (cover)
            return ActionResult::failed(coveredControl(application, name, *cover));
        bridge_.clickAtCoordinate(centre->x(), centre->y());
        return ActionResult::succeeded(pressed);
    }
    if (!bridge_.isShowing(element))
        return ActionResult::failed(AXActionBridge::pressedWithPointer(role) ? menuItemNotShowing(application) : controlNotShowing(application));
    return std::nullopt;
}

} // namespace vesk
