#pragma once

// What the executor's element-by-element actions (action_executor_*.cpp) share: parameter
// reading, refusals, limits and the small judgements of a read. Private to those files.

#include "core/automation/action_executor.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"

#include <cmath>

namespace vesk::action_executor_detail {

using text::u;

inline std::optional<QString> inputParam(const ActionExecutor::Params& params, const QString& key)
{
    const auto it = params.constFind(key);
    if (it == params.cend())
        return std::nullopt;
    return text::trimmed(*it);
}

inline std::optional<QString> inputParamEither(const ActionExecutor::Params& params, const QString& first, const QString& second)
{
    if (auto value = inputParam(params, first))
        return value;
    return inputParam(params, second);
}

// A coordinate for a click: a finite number, parsed whole, other than 0 (which a model writes for
// a point it does not know). One below 0 lies off the screen, and is refused as such.
inline std::optional<double> coordinate(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->toDouble(&ok);
    if (!ok || !std::isfinite(value) || value == 0)
        return std::nullopt;
    return value;
}

// Typing found no element that takes text, or its keys would land on one that takes none: the text
// tells the model how to go on (focus the field first).
inline ActionResult noInputTarget()
{
    return ActionResult::failed(L10n::string(u("未找到输入目标元素，请先用 click 或 pressKey 聚焦目标输入框")));
}

// Browsers whose address bar Control+L focuses, by identifier fragment.
inline const char* const browserIdentifiers[] = {"com.apple.Safari", "com.google.Chrome", "org.mozilla.firefox", "com.microsoft.edgemac"};

inline constexpr quint32 keysymReturn = 0xff0d;
inline constexpr quint32 keysymBackSpace = 0xff08;
inline constexpr quint32 keysymEscape = 0xff1b;

// How many times a key's texts are read and judged before the key goes out, where each read finds
// them changed since the last.
inline constexpr int judgingRounds = 3;

// How long the run's panel is waited for to stand aside as the window system places it: 40 checks
// 50 ms apart.
inline constexpr int asideChecks = 40;
inline constexpr std::chrono::milliseconds asideCheck{50};

// How long a menu clicked open again is waited for: 20 checks 100 ms apart.
inline constexpr int menuOpenChecks = 20;
inline constexpr std::chrono::milliseconds menuOpenCheck{100};

// Two reads of one element, or two reads of none.
inline bool sameOrNone(const AccessibleElementPtr& a, const AccessibleElementPtr& b)
{
    return (!a && !b) || AXActionBridge::sameElement(a, b);
}

// A text read in part counts as unread: a question quoting its beginning would show less than a
// key or a click sends.
inline std::optional<QString> wholeText(const std::optional<AccessibleElement::Text>& read)
{
    if (!read || !read->whole)
        return std::nullopt;
    return read->read;
}

inline QString applicationOf(const ActionExecutor::StepWindow& window, const std::optional<QString>& scope)
{
    if (window)
        return window->applicationName.isEmpty() ? window->bundleIdentifier : window->applicationName;
    return scope && !scope->isEmpty() ? *scope : L10n::string(u("前台应用"));
}

inline bool isTextFieldRole(const QString& role)
{
    return role == QLatin1String("AXTextArea") || role == QLatin1String("AXTextField");
}

// A text area or field, or a password field (whose text is read by its length alone, see
// AXActionBridge::fieldText: an empty one holds nothing a key could send or erase).
inline bool isFieldRole(const QString& role)
{
    return isTextFieldRole(role) || role == QLatin1String("AXSecureTextField");
}

// What keys type into and Return sends where it has the focus: a text area or field, a password
// field, and an element that holds editable text of another role (a page's composer, whose text
// is read as a field's).
inline bool typesInto(const AXActionBridge::ElementRead& read)
{
    return isFieldRole(read.role) || read.editable;
}

// What Space or Return presses where it has the focus; anything else that has it (a group, a
// canvas, a web page) may take the key as its own, with text nobody can read.
inline bool isControlRole(const QString& role)
{
    static const QStringList roles{QStringLiteral("AXButton"),     QStringLiteral("AXPopUpButton"), QStringLiteral("AXCheckBox"),
                                   QStringLiteral("AXRadioButton"), QStringLiteral("AXComboBox"),    QStringLiteral("AXMenuItem"),
                                   QStringLiteral("AXMenu"),       QStringLiteral("AXMenuBar"),     QStringLiteral("AXLink"),
                                   QStringLiteral("AXCell"),       QStringLiteral("AXRow"),         QStringLiteral("AXList"),
                                   QStringLiteral("AXTable"),      QStringLiteral("AXOutline"),     QStringLiteral("AXSlider"),
                                   QStringLiteral("AXIncrementor"), QStringLiteral("AXScrollBar"),  QStringLiteral("AXTabGroup")};
    return roles.contains(role);
}

// At most this many fields of a window are read: a window with more has some the read cannot
// vouch for.
inline constexpr qsizetype windowFieldLimit = 32;

inline bool sameField(const ActionExecutor::FieldRead& a, const ActionExecutor::FieldRead& b)
{
    return sameOrNone(a.element, b.element) && a.name == b.name && a.role == b.role && a.read == b.read;
}

inline ActionExecutor::FieldRead fieldOf(const AXActionBridge::ElementRead& read)
{
    return ActionExecutor::FieldRead{read.element, read.title, read.role, wholeText(read.text), read.text};
}

// The fields a gate's judgement read, each once.
inline QList<ActionExecutor::FieldRead> judgedFields(const ActionExecutor::Gate& gate)
{
    QList<ActionExecutor::FieldRead> fields;
    const auto add = [&](const ActionExecutor::FieldRead& field) {
        const auto same = [&](const ActionExecutor::FieldRead& kept) { return AXActionBridge::sameElement(kept.element, field.element); };
        if (field.element && std::none_of(fields.cbegin(), fields.cend(), same))
            fields.append(field);
    };
    add(gate.reach.field);
    for (const ActionExecutor::FieldRead& field : gate.reach.windowFields)
        add(field);
    return fields;
}

// How long a field is waited for to hold what was typed into it, read every 100 ms: about two
// seconds, and within a step at least half a second whatever is left of its bound.
inline constexpr std::chrono::milliseconds typedWait{2000};
inline constexpr std::chrono::milliseconds typedLeastWait{500};
inline constexpr std::chrono::milliseconds typedCheck{100};

} // namespace vesk::action_executor_detail
