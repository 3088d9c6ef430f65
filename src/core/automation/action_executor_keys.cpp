// The executor's key presses: key names and modifiers, what a key may send or erase, and the key
// sent into the step's window.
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

std::optional<quint32> ActionExecutor::keysym(const QString& keyName)
{
    static const QMap<QString, quint32> keys{
        {QStringLiteral("return"), keysymReturn}, {QStringLiteral("enter"), keysymReturn},
        {QStringLiteral("tab"), 0xff09},          {QStringLiteral("space"), 0x20},
        {QStringLiteral("delete"), 0xff08},       {QStringLiteral("backspace"), 0xff08},
        {QStringLiteral("escape"), 0xff1b},       {QStringLiteral("esc"), 0xff1b},
        {QStringLiteral("up"), 0xff52},           {QStringLiteral("down"), 0xff54},
        {QStringLiteral("left"), 0xff51},         {QStringLiteral("right"), 0xff53},
        {QStringLiteral("a"), 0x61},              {QStringLiteral("c"), 0x63},
        {QStringLiteral("v"), 0x76},              {QStringLiteral("x"), 0x78},
        {QStringLiteral("z"), 0x7a},              {QStringLiteral("n"), 0x6e},
        {QStringLiteral("f"), 0x66},
    };
    if (const auto it = keys.constFind(keyName); it != keys.cend())
        return *it;
    return std::nullopt;
}

unsigned ActionExecutor::modifierFlags(const QString& modifiers)
{
    const QString text = modifiers.toLower();
    unsigned flags = 0;
    // The desktop's shortcuts take Control where the model may say Command.
    if (text.contains(QLatin1String("command")) || text.contains(QLatin1String("cmd")) || text.contains(QLatin1String("control"))
        || text.contains(QLatin1String("ctrl")))
        flags |= static_cast<unsigned>(ModifierKey::control);
    if (text.contains(QLatin1String("shift")))
        flags |= static_cast<unsigned>(ModifierKey::shift);
    if (text.contains(QLatin1String("option")) || text.contains(QLatin1String("alt")))
        flags |= static_cast<unsigned>(ModifierKey::option);
    return flags;
}

ActionExecutor::KeyEffect ActionExecutor::keyEffect(const Params& params)
{
    const QString key = inputParam(params, QStringLiteral("key")).value_or(QStringLiteral("return")).toLower();
    const unsigned modifiers = modifierFlags(inputParam(params, QStringLiteral("modifiers")).value_or(QString()));
    const bool control = modifiers & static_cast<unsigned>(ModifierKey::control);
    // A key off the list is never pressed, so it changes nothing.
    const std::optional<quint32> code = keysym(key);
    if (!code)
        return KeyEffect::none;
    if (*code == keysymReturn)
        return KeyEffect::submits;
    if (control && *code == 0x76)
        return KeyEffect::pastes;
    if (*code == keysymBackSpace || (control && (*code == 0x78 || *code == 0x7a)))
        return KeyEffect::edits;
    // A letter or a space, alone or with Shift, types it over whatever is selected.
    const unsigned shortcut = static_cast<unsigned>(ModifierKey::control) | static_cast<unsigned>(ModifierKey::option)
                              | static_cast<unsigned>(ModifierKey::command);
    if (!(modifiers & shortcut) && (*code == 0x20 || (*code >= 0x61 && *code <= 0x7a)))
        return KeyEffect::edits;
    return KeyEffect::none;
}

bool ActionExecutor::mayActivate(const Params& params)
{
    const QString key = inputParam(params, QStringLiteral("key")).value_or(QStringLiteral("return")).toLower();
    const std::optional<quint32> code = keysym(key);
    return code && (*code == keysymReturn || *code == 0x20);
}

bool ActionExecutor::holdsLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

ActionResult ActionExecutor::executePressKey(const Params& params, const StepWindow& window, Gate* gate)
{
    const QString key = inputParam(params, QStringLiteral("key")).value_or(QStringLiteral("return")).toLower();
    const QString modifiers = inputParam(params, QStringLiteral("modifiers")).value_or(QString()).toLower();
    const std::optional<quint32> code = keysym(key);
    if (!code)
        return ActionResult::failed(L10n::format(u("不支持的按键：%@"), key));
    if (auto away = awayFromFront(window))
        return *away;
    // A key reaching an application that reads its accessibility connection no more may hang it
    // for good: its toolkit forwards each key over that connection and waits for the answer.
    if (window && !bridge_.processAnswers(window->pid))
        return ActionResult::failed(stoppedAnswering(applicationOf(window, gate ? gate->scope : std::nullopt)));
    // The window is read whole and judged, then the texts the judgement went by are read once more
    // alone, and the key goes out right after that read, in one step with the check of the focus:
    // what a field took while the window was read is never sent unjudged, and a change its
    // application announces after that last read, heard inside that step, holds the key back too.
    // A text changed meanwhile is read and judged again, a few times at most (a field that keeps
    // changing, a live log, is no text anybody judged).
    const unsigned flags = modifierFlags(modifiers);
    if (!gate) {
        if (auto away = pressInFront(window, *code, flags, std::nullopt))
            return *away;
    }
    std::unique_ptr<Accessibility::TextWatch> watch;
    for (int round = 1; gate; ++round) {
        if (auto stop = judged(gate, readKeyReach(gate->scope, true), window))
            return *stop;
        // Listened to from the first judgement on (a new watch is made before the last one ends,
        // so the listening goes on), so that the applications have been told of the listener
        // well before the last read; each round watches the fields it judged.
        watch = bridge_.watchTexts(judgedElements(*gate));
        const quint64 heard = watch ? watch->changes() : 0;
        if (stillAsJudged(*gate)) {
            const StepWindow to = keyWindow(window);
            const auto unchanged = [&] { return !watch || watch->changes() == heard; };
            const KeyDelivery delivery = to ? bridge_.simulateKeyPressIn(*to, *code, flags, unchanged) : KeyDelivery::elsewhere;
            if (delivery == KeyDelivery::elsewhere)
                return notInFrontOf(*window, applicationOf(window, gate->scope), bridge_.desktop().windows.focusedWindow());
            if (delivery != KeyDelivery::withheld)
                break;
        }
        if (round == judgingRounds)
            return ActionResult::failed(changedSinceRead(applicationOf(window, gate->scope)));
    }
    return ActionResult::succeeded(L10n::format(u("已按下按键：%@"), modifiers.isEmpty() ? key : modifiers + QLatin1Char('+') + key));
}

} // namespace vesk
