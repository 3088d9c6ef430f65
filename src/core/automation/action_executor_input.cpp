// The executor's text input: finding the field the keys go to, setting its value or typing, and
// telling typed text the field holds from keys it never took.
#include "core/automation/action_executor.h"

#include "core/automation/action_executor_detail.h"
#include "core/automation/agent_loop_action_text.h"
#include "core/automation/automation_error_text.h"
#include "core/automation/typed_text_check.h"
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

ActionExecutor::InputTarget ActionExecutor::locateInput(const Params& params)
{
    const QString role = inputParam(params, QStringLiteral("role")).value_or(QString());
    const auto hint = inputParamEither(params, QStringLiteral("searchHint"), QStringLiteral("title"));
    const auto bundleId = inputParamEither(params, QStringLiteral("bundleId"), QStringLiteral("appBundleId"));
    InputTarget target;
    const AXActionBridge::UnansweredCalls unanswered = AXActionBridge::unansweredCalls();
    QStringList roles;
    if (!role.isEmpty())
        roles.append(role);
    roles << QStringLiteral("AXTextArea") << QStringLiteral("AXTextField");
    // Without a hint every field of the role matches the searches, and the first of the window (a
    // browser's address bar) is seldom the one meant: the field the user or a step before focused
    // is, where it takes text, whatever role the step names (the model may call a password field
    // or a composer a text area; the role only narrows a search by name). Only a text meant for a
    // password field goes into no other focused field, which would show it.
    AccessibleElementPtr focused;
    std::optional<bool> focusTakesText;
    const auto readFocus = [&] {
        if (!focusTakesText) {
            focused = bridge_.findFocusedElement(bundleId);
            focusTakesText = focused && bridge_.holdsEditableText(focused);
        }
        return *focusTakesText;
    };
    const auto meantForFocus = [&] {
        return role != QLatin1String("AXSecureTextField")
               || bridge_.stringValue(QStringLiteral("AXRole"), focused).value_or(QString()) == QLatin1String("AXSecureTextField");
    };
    if ((!hint || hint->isEmpty()) && readFocus() && meantForFocus()) {
        target.field = focused;
        target.isFocusedElement = true;
    }
    // Only a field the window in front shows: typing into a hidden tab or another window would
    // replace text the user cannot see. Only an element that takes text: the role given may find
    // a button, and the focus may be on one (after Tab, or a click on it), where the keys of the
    // text would press it (a space does) and send a draft no question showed.
    for (qsizetype at = 0; !target.field && at < roles.size(); ++at) {
        AccessibleElementPtr found = bridge_.findElementInFocusedWindow(roles[at], hint, bundleId);
        if (found && bridge_.holdsEditableText(found))
            target.field = std::move(found);
    }
    if (!target.field) {
        if (readFocus()) {
            target.field = focused;
            target.isFocusedElement = true;
        } else {
            target.focusTakesNoText = focused != nullptr;
        }
    }
    if (target.field) {
        target.fieldName = bridge_.stringValue(QStringLiteral("AXTitle"), target.field).value_or(QString());
        target.fieldRole = bridge_.stringValue(QStringLiteral("AXRole"), target.field).value_or(QString());
        target.existingRead = bridge_.valueText(target.field);
        target.existingText = wholeText(target.existingRead);
        // A read-only field is the field meant all the same (focused, or named): typing elsewhere
        // would put the text where nobody meant it.
        target.readOnly = bridge_.isReadOnly(target.field);
        target.fieldProcess = bridge_.processOf(target.field);
    }
    target.unanswered = AXActionBridge::unansweredCalls() != unanswered;
    target.silent = AXActionBridge::unansweredCalls().silent != unanswered.silent;
    return target;
}

std::optional<ActionResult> ActionExecutor::fieldAway(const InputTarget& target, const StepWindow& window)
{
    if (!window || !target.field || target.fieldProcess <= 0 || window->pid <= 0 || target.fieldProcess == window->pid)
        return std::nullopt;
    QString application = L10n::string(u("另一个窗口"));
    for (const ApplicationInfo& app : bridge_.desktop().workspace.runningApplications()) {
        if (app.pid == target.fieldProcess && !(app.name.isEmpty() && app.bundleIdentifier.isEmpty())) {
            // Another process of the step's own application: its window is not the one in front.
            if (!app.bundleIdentifier.isEmpty() && app.bundleIdentifier == window->bundleIdentifier)
                return ActionResult::failed(otherWindowInFront(applicationOf(window, std::nullopt)));
            application = app.name.isEmpty() ? app.bundleIdentifier : app.name;
            break;
        }
    }
    return ActionResult::failed(notInFront(application));
}

ActionResult ActionExecutor::executeAXInput(const Params& params)
{
    if (inputParamEither(params, QStringLiteral("text"), QStringLiteral("content")).value_or(QString()).isEmpty())
        return ActionResult::failed(L10n::string(u("输入内容为空")));
    return executeAXInput(params, locateInput(params));
}

ActionResult ActionExecutor::executeAXInput(const Params& params, const InputTarget& target, const StepWindow& window, Gate* gate)
{
    const QString text = inputParamEither(params, QStringLiteral("text"), QStringLiteral("content")).value_or(QString());
    const auto bundleId = inputParamEither(params, QStringLiteral("bundleId"), QStringLiteral("appBundleId"));
    if (text.isEmpty())
        return ActionResult::failed(L10n::string(u("输入内容为空")));

    // Typed key by key, a line break is Return: held back unless the caller allows it.
    const auto heldAtLineBreak = [&]() -> std::optional<ActionResult> {
        if (target.lineBreaksAsReturn || !holdsLineBreak(text))
            return std::nullopt;
        ActionResult held = ActionResult::failed(L10n::string(u("这段文字有换行，逐键输入时换行会按成回车，未输入")));
        held.heldAtLineBreak = true;
        return held;
    };
    const auto applicationName = [&] { return window ? applicationOf(window, bundleId) : scopedName(bundleId); };
    // A field that takes no typing would leave the text nowhere while the step said it was typed.
    if (target.field && target.readOnly)
        return ActionResult::failed(readOnlyField(applicationName(), text::trimmed(target.fieldName)));
    if (auto away = awayFromFront(window))
        return *away;
    if (auto away = fieldAway(target, window))
        return *away;
    // A search or read the application gave no answer to may have missed the field meant, or read
    // it wrong.
    if (target.unanswered) {
        const QString application = applicationName();
        return ActionResult::failed(target.silent ? stoppedAnswering(application) : ranOutOfTime(application, Unread::search));
    }
    // Setting the value replaces whatever the field holds now.
    std::optional<QString> holding = target.existingText;
    if (target.field && gate) {
        Reach now = readInputReach(target);
        now.scope = bundleId;
        if (auto stop = judged(gate, std::move(now), window))
            return *stop;
        holding = gate->reach.field.text;
    }
    // Keys go in at the caret: a field holding anything has it selected first, so that what is
    // typed is its whole text, as a value set makes it and as the question said ("replacing the
    // text already there"); a composer's empty paragraph would otherwise stay as a line above it.
    // Each key goes out only while the step's window holds the focus; the field's text is read
    // once more right before the first, since a field that took text after the judging read would
    // lose it to the selection.
    const unsigned control = static_cast<unsigned>(ModifierKey::control);
    const auto typeAsWholeText = [&]() -> std::optional<ActionResult> {
        if (gate && !stillAsJudged(*gate))
            return ActionResult::failed(changedSinceRead(applicationOf(window, bundleId)));
        if (holding && !holding->isEmpty()) {
            if (auto away = pressInFront(window, 0x61, control, bundleId))  // Control+A
                return away;
        }
        return typeInFront(window, text, bundleId);
    };
    // Keys land where the focus is, read right before they go out: none go where it takes no text.
    // A focus the application gave no answer about is no field missing: the application is named.
    const auto keysRefused = [&](const AccessibleElementPtr& field, bool unreadTakesText) -> std::optional<ActionResult> {
        const AXActionBridge::UnansweredCalls before = AXActionBridge::unansweredCalls();
        const std::optional<bool> takes = bridge_.keysTakenAsText(bundleId, field);
        if (AXActionBridge::unansweredCalls() != before)
            return ActionResult::failed(unansweredText(before, window ? applicationOf(window, bundleId) : scopedName(bundleId), Unread::read));
        if (!takes.value_or(unreadTakesText))
            return noInputTarget();
        return std::nullopt;
    };
    // Typed or set, the step is done only once the field holds the text.
    const auto typedIn = [&](QString done, bool byKeys) { return typedInto(target, text, holding, std::move(done), byKeys, applicationName()); };
    // A field whose application gave no answer to its value gets no keys either: they would wait
    // behind that call, or hang it.
    const AXActionBridge::UnansweredCalls unanswered = AXActionBridge::unansweredCalls();
    if (target.field && !target.isFocusedElement) {
        try {
            bridge_.setTextValue(text, target.field);
            return typedIn(L10n::string(u("已输入文本")), false);
        } catch (...) {
            if (AXActionBridge::unansweredCalls() != unanswered)
                return ActionResult::failed(stoppedAnswering(applicationOf(window, bundleId)));
            if (auto held = heldAtLineBreak())
                return *held;
            bool focused = true;
            try {
                bridge_.focusElement(target.field);
            } catch (...) {
                // Typing goes on: keys may reach the field without accessibility focus.
                focused = false;
            }
            pause(std::chrono::milliseconds(200));
            if (auto away = awayFromFront(window))
                return *away;
            // Keys sent to an application that reads its accessibility connection no more may
            // hang it for good (its toolkit forwards each key over that connection).
            if (AXActionBridge::unansweredCalls() != unanswered || !bridge_.answers(target.field))
                return ActionResult::failed(stoppedAnswering(applicationOf(window, bundleId)));
            // Keys land where the focus is: one left on a button (focusing the field failed)
            // would take them as presses.
            if (auto refused = keysRefused(target.field, false))
                return *refused;
            // A selection made where the focus may be elsewhere would have the keys replace
            // another field's text.
            if (auto stop = focused ? typeAsWholeText() : typeInFront(window, text, bundleId))
                return *stop;
            return typedIn(L10n::string(u("已通过模拟键入输入文本")), true);
        }
    }
    if (target.field) {
        try {
            bridge_.setTextValue(text, target.field);
            return typedIn(L10n::string(u("已输入文本到焦点元素")), false);
        } catch (...) {
            if (AXActionBridge::unansweredCalls() != unanswered)
                return ActionResult::failed(stoppedAnswering(applicationOf(window, bundleId)));
            if (auto held = heldAtLineBreak())
                return *held;
            if (auto away = awayFromFront(window))
                return *away;
            if (!bridge_.answers(target.field))
                return ActionResult::failed(stoppedAnswering(applicationOf(window, bundleId)));
            // The focus may have moved on since it was read (to a button, which the keys would
            // press).
            if (auto refused = keysRefused(target.field, false))
                return *refused;
            if (auto stop = typeAsWholeText())
                return *stop;
            return typedIn(L10n::string(u("已通过模拟键入输入文本")), true);
        }
    }
    // The focus is on an element that takes no text: nothing is typed anywhere, the address bar
    // included, since the model meant the focused element.
    if (target.focusTakesNoText)
        return noInputTarget();

    QString app = bundleId.value_or(QString());
    if (!bundleId) {
        if (const auto front = bridge_.frontmostApplication())
            app = front->bundleIdentifier;
    }
    for (const char* browser : browserIdentifiers) {
        if (app.isEmpty() || !app.contains(QLatin1String(browser)))
            continue;
        if (auto held = heldAtLineBreak())
            return *held;
        if (auto away = pressInFront(window, 0x6c, control, bundleId))  // Control+L: the address bar
            return *away;
        pause(std::chrono::milliseconds(400));
        if (auto away = awayFromFront(window))
            return *away;
        // A browser that took no Control+L (one without an address bar) leaves the focus where it
        // was: the keys go only where it reads as taking text, or cannot be read at all (a browser
        // that publishes no tree, where Control+L is all there is to go by).
        if (auto refused = keysRefused(nullptr, true))
            return *refused;
        if (auto away = pressInFront(window, 0x61, control, bundleId))  // Control+A
            return *away;
        pause(std::chrono::milliseconds(100));
        if (auto away = awayFromFront(window))
            return *away;
        if (auto away = typeInFront(window, text, bundleId))
            return *away;
        return ActionResult::succeeded(L10n::string(u("已通过 Ctrl+L 聚焦搜索栏并输入")));
    }
    if (const std::optional<ApplicationInfo> silent = bridge_.silentApplication(bundleId))
        return ActionResult::failed(stoppedAnswering(silent->name.isEmpty() ? silent->bundleIdentifier : silent->name));
    return noInputTarget();
}

ActionResult ActionExecutor::typedInto(const InputTarget& target, const QString& text, const std::optional<QString>& before, QString done,
                                       bool byKeys, const QString& application)
{
    if (!target.field)
        return ActionResult::succeeded(std::move(done));
    const bool secret = target.isPasswordField();
    const QString name = text::trimmed(target.fieldName);
    // Keys reach the application as events it handles in its own time: the field is read again
    // while it does not hold the text yet, for a while, and within a step not past its bound.
    BlockingClock& clock = bridge_.desktop().clock;
    const MonotonicTime start = clock.monotonicNow();
    MonotonicTime until = start + typedWait;
    if (const std::optional<MonotonicTime> due = bridge_.stepVerdictDue())
        until = std::clamp(*due, start + typedLeastWait, until);
    TypedTextCheck::Holds holds = TypedTextCheck::Holds::none;
    QString reads;
    for (;;) {
        const AXActionBridge::UnansweredCalls unanswered = AXActionBridge::unansweredCalls();
        const std::optional<AccessibleElement::Text> now = bridge_.valueText(target.field);
        // An application that answers no read may not have handled the keys yet: what went out
        // is not seen, which is no text typed.
        if (AXActionBridge::unansweredCalls() != unanswered)
            return ActionResult::failed(typedNotSeen(application, byKeys));
        // What cannot be read (a password field holding any characters reads so too) cannot say
        // the keys went nowhere.
        if (!now)
            return ActionResult::succeeded(std::move(done));
        if (secret) {
            holds = TypedTextCheck::Holds::none;
        } else if (!now->whole) {
            // Read in part (a field holding a whole document): what it holds cannot be told.
            return ActionResult::succeeded(std::move(done));
        } else {
            holds = TypedTextCheck::of(text, before, now->read);
            reads = now->read;
        }
        if (holds == TypedTextCheck::Holds::asTyped)
            return ActionResult::succeeded(std::move(done));
        if (holds == TypedTextCheck::Holds::taken)
            return ActionResult::succeeded(typedReading(done, AgentLoopActionText::onOneLine(reads)));
        if (clock.monotonicNow() >= until)
            break;
        pause(typedCheck);
    }
    const QString shown = secret ? QString() : AgentLoopActionText::onOneLine(reads);
    if (holds == TypedTextCheck::Holds::part)
        return ActionResult::failed(typedInPart(application, name, shown));
    return ActionResult::failed(notTyped(application, name, shown));
}

} // namespace vesk
