// The executor's element-by-element actions on whatever application is in front: clicks, text
// input and key presses.
#include "core/automation/action_executor.h"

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

namespace {

using text::u;

std::optional<QString> inputParam(const ActionExecutor::Params& params, const QString& key)
{
    const auto it = params.constFind(key);
    if (it == params.cend())
        return std::nullopt;
    return text::trimmed(*it);
}

std::optional<QString> inputParamEither(const ActionExecutor::Params& params, const QString& first, const QString& second)
{
    if (auto value = inputParam(params, first))
        return value;
    return inputParam(params, second);
}

// A coordinate for a click: a finite number, parsed whole, other than 0 (which a model writes for
// a point it does not know). One below 0 lies off the screen, and is refused as such.
std::optional<double> coordinate(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->toDouble(&ok);
    if (!ok || !std::isfinite(value) || value == 0)
        return std::nullopt;
    return value;
}

// A click refused because it would land on Vesk itself, which its own functions serve instead.
ActionResult ownInterfaceRefusal()
{
    return ActionResult::failed(L10n::string(u("不能点击 Vesk 自身的 UI 元素，请使用 internalAction 调用内部功能")));
}

// Typing found no element that takes text, or its keys would land on one that takes none: the text
// tells the model how to go on (focus the field first).
ActionResult noInputTarget()
{
    return ActionResult::failed(L10n::string(u("未找到输入目标元素，请先用 click 或 pressKey 聚焦目标输入框")));
}

// Browsers whose address bar Control+L focuses, by identifier fragment.
const char* const browserIdentifiers[] = {"com.apple.Safari", "com.google.Chrome", "org.mozilla.firefox", "com.microsoft.edgemac"};

constexpr quint32 keysymReturn = 0xff0d;
constexpr quint32 keysymBackSpace = 0xff08;
constexpr quint32 keysymEscape = 0xff1b;

// How many times a key's texts are read and judged before the key goes out, where each read finds
// them changed since the last.
constexpr int judgingRounds = 3;

// How long a menu clicked open again is waited for: 20 checks 100 ms apart.
constexpr int menuOpenChecks = 20;
constexpr std::chrono::milliseconds menuOpenCheck{100};

} // namespace

QString ActionExecutor::notInFront(const QString& application)
{
    return L10n::format(u("%@ 没有到前台，这一步没有执行，免得操作到别的应用里"), application);
}

QString ActionExecutor::changedSinceRead(const QString& application)
{
    return L10n::format(u("%@ 里这一步要操作的元素或文字在读过之后变了，这一步没有执行，免得把你没看过的内容发出去或改掉"), application);
}

bool ActionExecutor::onOwnWindow(WindowSystem& windows, qint64 ownPid, QPointF point)
{
    for (const WindowInfo& own : windows.windowsOf(ownPid)) {
        if (own.onScreen && QRectF(own.frame).contains(point))
            return true;
    }
    return false;
}

QString ActionExecutor::goneSinceAllowed(const QString& application, const QString& control)
{
    if (control.trimmed().isEmpty())
        return L10n::format(u("%@ 里要点击的元素在确认之后已经不在屏幕上了（比如它所在的菜单关上了），这一步没有执行：先重新打开菜单，再点击它；窗口里的文字没变，同样的点击就不会再问一次"),
                            application);
    return L10n::format(u("%@ 里的「%@」在确认之后已经不在屏幕上了（比如它所在的菜单关上了），这一步没有执行：先重新打开菜单，再点击它；窗口里的文字没变，同样的点击就不会再问一次"),
                        application, control);
}

QString ActionExecutor::stoppedAnswering(const QString& application)
{
    return L10n::format(u("%@ 停止响应了：它不再回应无障碍接口的调用（可能正开着一个对话框），它的窗口读不到也操作不了"), application);
}

QString ActionExecutor::ranOutOfTime(const QString& application, Unread what)
{
    if (what == Unread::search)
        return L10n::format(u("%@ 还在响应，但它的窗口没能在限定时间内查找完（它正忙，或窗口很大），这一步没有执行，可以再试一次"), application);
    return L10n::format(u("%@ 还在响应，但它的窗口没能在限定时间内读完，只读到一部分（它正忙，或窗口很大），这一步没有执行，可以再试一次"),
                        application);
}

QString ActionExecutor::unansweredText(const AXActionBridge::UnansweredCalls& before, const QString& application, Unread what)
{
    return AXActionBridge::unansweredCalls().silent != before.silent ? stoppedAnswering(application) : ranOutOfTime(application, what);
}

QString ActionExecutor::scopedName(const std::optional<QString>& bundleId)
{
    const std::optional<ApplicationInfo> app =
        bundleId && !bundleId->isEmpty() ? bridge_.runningApplication(*bundleId) : bridge_.frontmostApplication();
    if (app && !(app->name.isEmpty() && app->bundleIdentifier.isEmpty()))
        return app->name.isEmpty() ? app->bundleIdentifier : app->name;
    return bundleId && !bundleId->isEmpty() ? *bundleId : L10n::string(u("前台应用"));
}

QString ActionExecutor::menuItemNotShowing(const QString& application)
{
    return L10n::format(u("%@ 里要点击的菜单项已经不在屏幕上了（比如它所在的菜单关上了），这一步没有执行：先打开它所在的菜单，再点击它"),
                        application);
}

QString ActionExecutor::coveredControl(const QString& application, const QString& control,
                                      const AXActionBridge::PointerCover& cover)
{
    QString over;
    if (cover.window) {
        const WindowInfo& window = *cover.window;
        const QString owner = !window.applicationName.isEmpty() ? window.applicationName
                              : !window.bundleIdentifier.isEmpty() ? window.bundleIdentifier
                                                                   : QString();
        const QString title = text::trimmed(window.title);
        if (!owner.isEmpty() && !title.isEmpty())
            over = L10n::format(u("%@ 的窗口「%@」"), owner, title);
        else if (!owner.isEmpty())
            over = L10n::format(u("%@ 的窗口"), owner);
        else if (!title.isEmpty())
            over = L10n::format(u("窗口「%@」"), title);
        else
            over = L10n::string(u("另一个窗口"));
    } else if (const QString element = text::trimmed(cover.element); !element.isEmpty()) {
        over = L10n::format(u("%@ 里的「%@」"), application, element);
    } else {
        over = L10n::format(u("%@ 里的另一个元素"), application);
    }
    if (control.isEmpty())
        return L10n::format(u("%@ 里要点击的元素被 %@挡住了，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击"),
                            application, over);
    return L10n::format(u("%@ 里的「%@」被 %@挡住了，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击"), application,
                        control, over);
}

QString ActionExecutor::controlOutOfView(const QString& application, const QString& control)
{
    if (control.isEmpty())
        return L10n::format(u("%@ 里要点击的元素在屏幕外（它的窗口有一部分移出了屏幕），这一步没有点击：先把窗口移回屏幕里，再点击"),
                            application);
    return L10n::format(u("%@ 里的「%@」在屏幕外（它的窗口有一部分移出了屏幕），这一步没有点击：先把窗口移回屏幕里，再点击"),
                        application, control);
}

QString ActionExecutor::pointOutOfView(QPointF point)
{
    return L10n::format(u("屏幕坐标 (%lld, %lld) 在屏幕外，点击会落在屏幕边上别的东西上，这一步没有点击"), static_cast<qlonglong>(point.x()),
                        static_cast<qlonglong>(point.y()));
}

QString ActionExecutor::readOnlyField(const QString& application, const QString& field)
{
    if (field.isEmpty())
        return L10n::format(u("%@ 里要输入的框是只读的，不能往里输入文字，这一步没有输入"), application);
    return L10n::format(u("%@ 里的「%@」是只读的，不能往里输入文字，这一步没有输入"), application, field);
}

QString ActionExecutor::notTyped(const QString& application, const QString& field)
{
    if (field.isEmpty())
        return L10n::format(u("%@ 里的框在输入之后并没有这段文字（它没有接受输入），这一步没有完成"), application);
    return L10n::format(u("%@ 里的「%@」在输入之后并没有这段文字（它没有接受输入），这一步没有完成"), application, field);
}

QString ActionExecutor::controlNotShowing(const QString& application)
{
    return L10n::format(u("%@ 里要点击的元素不在屏幕上（比如在隐藏的标签页或收起的面板里），这一步没有执行：先让它显示出来，再点击它"),
                        application);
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
    return ActionResult::failed(notInFront(window->applicationName.isEmpty() ? window->bundleIdentifier : window->applicationName));
}

namespace {

// Two reads of one element, or two reads of none.
bool sameOrNone(const AccessibleElementPtr& a, const AccessibleElementPtr& b)
{
    return (!a && !b) || AXActionBridge::sameElement(a, b);
}

// A text read in part counts as unread: a question quoting its beginning would show less than a
// key or a click sends.
std::optional<QString> wholeText(const std::optional<AccessibleElement::Text>& read)
{
    if (!read || !read->whole)
        return std::nullopt;
    return read->read;
}

QString applicationOf(const ActionExecutor::StepWindow& window, const std::optional<QString>& scope)
{
    if (window)
        return window->applicationName.isEmpty() ? window->bundleIdentifier : window->applicationName;
    return scope && !scope->isEmpty() ? *scope : L10n::string(u("前台应用"));
}

} // namespace

namespace {

bool isTextFieldRole(const QString& role)
{
    return role == QLatin1String("AXTextArea") || role == QLatin1String("AXTextField");
}

// A text area or field, or a password field (whose text is read by its length alone, see
// AXActionBridge::fieldText: an empty one holds nothing a key could send or erase).
bool isFieldRole(const QString& role)
{
    return isTextFieldRole(role) || role == QLatin1String("AXSecureTextField");
}

// What keys type into and Return sends where it has the focus: a text area or field, a password
// field, and an element that holds editable text of another role (a page's composer, whose text
// is read as a field's).
bool typesInto(const AXActionBridge::ElementRead& read)
{
    return isFieldRole(read.role) || read.editable;
}

// What Space or Return presses where it has the focus; anything else that has it (a group, a
// canvas, a web page) may take the key as its own, with text nobody can read.
bool isControlRole(const QString& role)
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
constexpr qsizetype windowFieldLimit = 32;

bool sameField(const ActionExecutor::FieldRead& a, const ActionExecutor::FieldRead& b)
{
    return sameOrNone(a.element, b.element) && a.name == b.name && a.role == b.role && a.read == b.read;
}

} // namespace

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

namespace {

ActionExecutor::FieldRead fieldOf(const AXActionBridge::ElementRead& read)
{
    return ActionExecutor::FieldRead{read.element, read.title, read.role, wholeText(read.text), read.text};
}

} // namespace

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

namespace {

// The fields a gate's judgement read, each once.
QList<ActionExecutor::FieldRead> judgedFields(const ActionExecutor::Gate& gate)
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

} // namespace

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

std::optional<ActionResult> ActionExecutor::pressInFront(const StepWindow& window, quint32 keysym, unsigned modifiers,
                                                         const std::optional<QString>& scope)
{
    if (!window) {
        bridge_.simulateKeyPress(keysym, modifiers);
        return std::nullopt;
    }
    if (bridge_.simulateKeyPressIn(*window, keysym, modifiers) != KeyDelivery::elsewhere)
        return std::nullopt;
    return ActionResult::failed(notInFront(applicationOf(window, scope)));
}

std::optional<ActionResult> ActionExecutor::typeInFront(const StepWindow& window, const QString& text, const std::optional<QString>& scope)
{
    if (!window) {
        bridge_.typeText(text);
        return std::nullopt;
    }
    if (bridge_.typeTextIn(*window, text))
        return std::nullopt;
    return ActionResult::failed(notInFront(applicationOf(window, scope)));
}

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
        if (ownWindowAt(QPointF(*x, *y))) {
            target.refusal = ownInterfaceRefusal();
            return target;
        }
        // A click sent beyond the screen lands at its edge, on whatever lies there; the screen
        // begins at 0 whatever else is known of it.
        if (const std::optional<QRect> screen = bridge_.desktop().windows.screenArea();
            *x < 0 || *y < 0 || (screen && !screen->contains(QPoint(static_cast<int>(std::floor(*x)), static_cast<int>(std::floor(*y)))))) {
            target.refusal = ActionResult::failed(pointOutOfView(QPointF(*x, *y)));
            return target;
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

bool ActionExecutor::ownWindowAt(QPointF point)
{
    // A point is no element: where it lands is whatever window lies there, Vesk's own included
    // (its menus and dialogs too, which no window manager lists).
    return onOwnWindow(bridge_.desktop().windows, deps_.ownPid != 0 ? deps_.ownPid : QCoreApplication::applicationPid(), point);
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
    // asked the user among them): neither judged nor clicked.
    if (target.point && ownWindowAt(*target.point))
        return ownInterfaceRefusal();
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
        if (ownWindowAt(*centre))
            return ownInterfaceRefusal();
        // The pointer clicks whatever lies at the point: another application's pop-up or a window
        // kept above would take the click meant for the control below it.
        std::optional<AXActionBridge::PointerCover> cover;
        try {
            cover = looked ? looked->cover : bridge_.pointerCover(element, *centre);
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
    const auto typedIn = [&](QString done) {
        if (auto missing = typingNotTaken(target.field, target.fieldRole, text, applicationName(), text::trimmed(target.fieldName)))
            return *missing;
        return ActionResult::succeeded(std::move(done));
    };
    // A field whose application gave no answer to its value gets no keys either: they would wait
    // behind that call, or hang it.
    const AXActionBridge::UnansweredCalls unanswered = AXActionBridge::unansweredCalls();
    if (target.field && !target.isFocusedElement) {
        try {
            bridge_.setTextValue(text, target.field);
            return typedIn(L10n::string(u("已输入文本")));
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
            return typedIn(L10n::string(u("已通过模拟键入输入文本")));
        }
    }
    if (target.field) {
        try {
            bridge_.setTextValue(text, target.field);
            return typedIn(L10n::string(u("已输入文本到焦点元素")));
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
            return typedIn(L10n::string(u("已通过模拟键入输入文本")));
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

namespace {

// How long a field is waited for to hold what was typed into it: 20 checks 100 ms apart.
constexpr int typedChecks = 20;
constexpr std::chrono::milliseconds typedCheck{100};

QString withoutSpace(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            kept.append(c);
    }
    return kept;
}

} // namespace

std::optional<ActionResult> ActionExecutor::typingNotTaken(const AccessibleElementPtr& field, const QString& fieldRole, const QString& text,
                                                           const QString& application, const QString& name)
{
    if (!field)
        return std::nullopt;
    // A line break typed as Return may have sent what stood before it, and a composer makes
    // paragraphs of the lines: the text after the last one is what the field holds in any case,
    // wherever the application breaks or spaces it.
    const qsizetype lastBreak = std::max(text.lastIndexOf(QLatin1Char('\n')), text.lastIndexOf(QLatin1Char('\r')));
    const QString wanted = withoutSpace(text.mid(lastBreak + 1));
    if (wanted.isEmpty())
        return std::nullopt;
    const bool secret = fieldRole == QLatin1String("AXSecureTextField");
    // Keys reach the application as events it handles in its own time.
    for (int check = 0;; ++check) {
        const AXActionBridge::UnansweredCalls before = AXActionBridge::unansweredCalls();
        const std::optional<AccessibleElement::Text> now = bridge_.valueText(field);
        // What cannot be read (a password field holding any characters reads so too) cannot say
        // the keys went nowhere.
        if (AXActionBridge::unansweredCalls() != before || !now || (!secret && !now->whole))
            return std::nullopt;
        if (!secret && withoutSpace(now->read).contains(wanted))
            return std::nullopt;
        if (check >= typedChecks)
            break;
        pause(typedCheck);
    }
    return ActionResult::failed(notTyped(application, name));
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
            if (!window) {
                bridge_.simulateKeyPress(*code, flags);
                break;
            }
            const KeyDelivery delivery =
                bridge_.simulateKeyPressIn(*window, *code, flags, [&] { return !watch || watch->changes() == heard; });
            if (delivery == KeyDelivery::elsewhere)
                return ActionResult::failed(notInFront(applicationOf(window, gate->scope)));
            if (delivery != KeyDelivery::withheld)
                break;
        }
        if (round == judgingRounds)
            return ActionResult::failed(changedSinceRead(applicationOf(window, gate->scope)));
    }
    return ActionResult::succeeded(L10n::format(u("已按下按键：%@"), modifiers.isEmpty() ? key : modifiers + QLatin1Char('+') + key));
}

} // namespace vesk
