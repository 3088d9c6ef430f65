// What an act on another application reaches, read and judged right before it: the step's window,
// the fields a key or a click may send or erase, and the keys sent only while that window holds the
// focus.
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

bool ActionExecutor::onOwnWindow(WindowSystem& windows, qint64 ownPid, QPointF point)
{
    for (const WindowInfo& own : windows.windowsOf(ownPid)) {
        if (own.onScreen && QRectF(own.frame).contains(point))
            return true;
    }
    return false;
}

ActionExecutor ActionExecutor::withListing(QList<ApplicationInfo> running) const
{
    return ActionExecutor(bridge_.withListing(std::move(running)), deps_);
}

ActionExecutor::StepWindow ActionExecutor::focusedWindowOf(const ApplicationInfo& application)
{
    StepWindow window = bridge_.desktop().windows.focusedWindow();
    if (!window
        || (window->pid != application.pid
            && (application.bundleIdentifier.isEmpty() || window->bundleIdentifier != application.bundleIdentifier)))
        return std::nullopt;
    if (window->applicationName.isEmpty())
        window->applicationName = application.name.isEmpty() ? application.bundleIdentifier : application.name;
    return window;
}

std::optional<ActionResult> ActionExecutor::awayFromFront(const StepWindow& window)
{
    if (!window)
        return std::nullopt;
    // Another window may take the focus at any moment (while the user was asked, during a pause):
    // what goes out now would reach it. An id alone does not name a window for long: once its
    // window is destroyed, the server may give the same id to a window of another application
    // started after it (its client takes the freed slot), so the window is the same only while its
    // process and its application are too.
    const std::optional<WindowInfo> focused = bridge_.desktop().windows.focusedWindow();
    if (focused && focused->windowId == window->windowId && focused->pid == window->pid
        && focused->bundleIdentifier == window->bundleIdentifier)
        return std::nullopt;
    return notInFrontOf(*window, window->applicationName.isEmpty() ? window->bundleIdentifier : window->applicationName, focused);
}

ActionResult ActionExecutor::notInFrontOf(const WindowInfo& window, const QString& application, const std::optional<WindowInfo>& focused)
{
    // Another window of the same application (a dialog of its own, or another process of it) is
    // no other application: saying it did not come to the front would not be true.
    const bool sameWindow = focused && focused->windowId == window.windowId && focused->pid == window.pid;
    const bool sameApplication =
        focused && (focused->pid == window.pid || (!window.bundleIdentifier.isEmpty() && focused->bundleIdentifier == window.bundleIdentifier));
    if (sameApplication && !sameWindow)
        return ActionResult::failed(otherWindowInFront(application));
    return ActionResult::failed(notInFront(application));
}

ActionExecutor::FieldRead ActionExecutor::readField(const AccessibleElementPtr& element)
{
    FieldRead field;
    field.element = element;
    if (!element)
        return field;
    field.name = bridge_.stringValue(QStringLiteral("AXTitle"), element).value_or(QString());
    field.role = bridge_.stringValue(QStringLiteral("AXRole"), element).value_or(QString());
    field.read = bridge_.valueText(element);
    field.text = wholeText(field.read);
    return field;
}

ActionExecutor::Reach ActionExecutor::readReach(const std::optional<QString>& scope, const AccessibleElementPtr& control,
                                                bool fieldsAlways, bool beforeAct, const std::optional<QPointF>& point,
                                                bool pointed)
{
    Reach reach;
    reach.scope = scope;
    AXActionBridge::ReachQuery query;
    query.bundleId = scope;
    query.focusText = isFieldRole;
    // A control's press may send any field of its window.
    query.windowFields = [fieldsAlways](const QString& focusRole) { return fieldsAlways || isControlRole(focusRole); };
    query.control = control;
    // A key with the focus on a control presses that control.
    if (!fieldsAlways)
        query.focusPresses = isControlRole;
    query.fieldLimit = windowFieldLimit;
    query.point = point;
    query.pointed = pointed;
    const AXActionBridge::UnansweredCalls unanswered = AXActionBridge::unansweredCalls();
    const std::optional<AXActionBridge::ReachRead> read = beforeAct ? bridge_.readReachBeforeAct(query) : bridge_.readReach(query);
    if (!read) {
        reach.unanswered = AXActionBridge::unansweredCalls() != unanswered;
        reach.silent = AXActionBridge::unansweredCalls().silent != unanswered.silent;
        return reach;
    }
    reach.window = read->window;
    reach.pointed = read->pointed;
    if (read->focusElsewhere)
        reach.focus = Reach::Focus::elsewhere;
    if (read->control) {
        reach.controlRole = read->control->role;
        reach.controlTitle = read->control->title.isEmpty() ? std::nullopt : std::optional<QString>(read->control->title);
        reach.controlOffScreen = read->control->offScreen;
    }
    if (read->focused) {
        reach.focused = read->focused->element;
        reach.focusRole = read->focused->role;
        reach.focusName = read->focused->title;
        reach.focus = typesInto(*read->focused) ? Reach::Focus::textField
                      : isControlRole(reach.focusRole) ? Reach::Focus::control
                                                       : Reach::Focus::other;
        if (reach.focus == Reach::Focus::textField)
            reach.field = fieldOf(*read->focused);
    }
    reach.windowRead = read->fieldsAsked && read->whole;
    reach.focusInside = read->focusInside;
    for (const AXActionBridge::ElementRead& field : read->fields)
        reach.windowFields.append(fieldOf(field));
    if (reach.field.element)
        return reach;
    // Focus on a button or a list leaves the window's message field as what keys that type reach.
    for (const FieldRead& field : std::as_const(reach.windowFields)) {
        if (field.role == QLatin1String("AXTextArea")) {
            reach.field = field;
            return reach;
        }
    }
    if (!reach.windowFields.isEmpty())
        reach.field = reach.windowFields.first();
    return reach;
}

ActionExecutor::Reach ActionExecutor::readKeyReach(const std::optional<QString>& scope, bool beforeAct)
{
    return readReach(scope, nullptr, false, beforeAct);
}

ActionExecutor::Reach ActionExecutor::readClickReach(const ClickTarget& target, const std::optional<QString>& scope, bool beforeAct)
{
    // A click at a point presses whatever lies there now, in whichever window: a window raised or
    // moved over the point announces nothing to the application read before, so the point and
    // the window there are looked at afresh.
    if (target.point)
        return readReach(scope, nullptr, true, beforeAct, target.point);
    // A control the pointer clicks is looked at where it lies in the read the click goes out on.
    const bool pointed = beforeAct && target.element && bridge_.pressedWithPointer(target.role, target.element);
    return readReach(scope, target.element, true, beforeAct, std::nullopt, pointed);
}

ActionExecutor::Reach ActionExecutor::readInputReach(const InputTarget& target)
{
    Reach reach;
    const AXActionBridge::UnansweredCalls unanswered = AXActionBridge::unansweredCalls();
    reach.field = readField(target.field);
    reach.unanswered = AXActionBridge::unansweredCalls() != unanswered;
    reach.silent = AXActionBridge::unansweredCalls().silent != unanswered.silent;
    return reach;
}

ActionExecutor::Reach ActionExecutor::inputReach(const InputTarget& target)
{
    Reach reach;
    reach.field = FieldRead{target.field, target.fieldName, target.fieldRole, target.existingText, target.existingRead};
    reach.unanswered = target.unanswered;
    reach.silent = target.silent;
    return reach;
}

bool ActionExecutor::sameReach(const Reach& a, const Reach& b)
{
    if (a.focus != b.focus || !sameOrNone(a.focused, b.focused) || a.focusName != b.focusName || a.focusRole != b.focusRole
        || !sameField(a.field, b.field) || a.windowRead != b.windowRead || a.windowFields.size() != b.windowFields.size()
        || a.focusInside != b.focusInside || a.controlRole != b.controlRole || a.controlTitle != b.controlTitle
        || a.window.has_value() != b.window.has_value()
        || (a.window && (a.window->windowId != b.window->windowId || a.window->pid != b.window->pid)))
        return false;
    for (qsizetype i = 0; i < a.windowFields.size(); ++i) {
        if (!sameField(a.windowFields[i], b.windowFields[i]))
            return false;
    }
    return true;
}

bool ActionExecutor::sameTexts(const Reach& a, const Reach& b)
{
    if (!sameField(a.field, b.field) || a.windowRead != b.windowRead || a.windowFields.size() != b.windowFields.size()
        || a.controlRole != b.controlRole || a.controlTitle != b.controlTitle)
        return false;
    for (qsizetype i = 0; i < a.windowFields.size(); ++i) {
        if (!sameField(a.windowFields[i], b.windowFields[i]))
            return false;
    }
    return true;
}

std::optional<ActionResult> ActionExecutor::judged(Gate* gate, Reach now, const StepWindow& window)
{
    if (!gate || !gate->judge)
        return std::nullopt;
    // Read again right before the act, in the same call: in the moments since the step read what
    // it reaches (a question among them, or only the window coming forward), the user or the
    // application may have put other text in a field, restored a draft, or moved the focus; what
    // goes out would then be what nobody judged.
    gate->reach = std::move(now);
    // An application busy past the read's time-out holds what it held: it is named as not
    // answering, never as changed.
    if (gate->reach.unanswered)
        return ActionResult::failed(gate->reach.silent ? stoppedAnswering(applicationOf(window, gate->reach.scope))
                                                      : ranOutOfTime(applicationOf(window, gate->reach.scope), Unread::read));
    switch (gate->judge(gate->reach)) {
    case Verdict::go:
        return std::nullopt;
    case Verdict::ask:
        gate->held = true;
        return ActionResult::failed(QString());
    case Verdict::changed:
        break;
    }
    return ActionResult::failed(changedSinceRead(applicationOf(window, gate->reach.scope)));
}

bool ActionExecutor::stillAsJudged(const Gate& gate)
{
    QList<AXActionBridge::TextAsJudged> texts;
    for (const FieldRead& field : judgedFields(gate))
        texts.append({field.element, field.role, field.read});
    return bridge_.textsAsJudged(texts);
}

QList<AccessibleElementPtr> ActionExecutor::judgedElements(const Gate& gate)
{
    QList<AccessibleElementPtr> elements;
    for (const FieldRead& field : judgedFields(gate))
        elements.append(field.element);
    return elements;
}

ActionExecutor::StepWindow ActionExecutor::keyWindow(const StepWindow& window)
{
    return window ? window : bridge_.desktop().windows.focusedWindow();
}

std::optional<ActionResult> ActionExecutor::pressInFront(const StepWindow& window, quint32 keysym, unsigned modifiers,
                                                         const std::optional<QString>& scope)
{
    const StepWindow to = keyWindow(window);
    if (to && bridge_.simulateKeyPressIn(*to, keysym, modifiers) != KeyDelivery::elsewhere)
        return std::nullopt;
    return notInFrontOf(*window, applicationOf(window, scope), bridge_.desktop().windows.focusedWindow());
}

std::optional<ActionResult> ActionExecutor::typeInFront(const StepWindow& window, const QString& text, const std::optional<QString>& scope)
{
    const StepWindow to = keyWindow(window);
    if (to && bridge_.typeTextIn(*to, text))
        return std::nullopt;
    return notInFrontOf(*window, applicationOf(window, scope), bridge_.desktop().windows.focusedWindow());
}

} // namespace vesk
