#include "core/delivery/ax_action_bridge.h"

#include "core/delivery/ax_action_bridge_internal.h"

// The bridge's searches of an application's accessibility tree: by role and hint, by several roles,
// by the text shown, by description, and the focused element and window.

namespace vesk {

std::optional<QString> bridgePresent(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> bridgeNonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A password field is a text field that hides what it holds: a search for text fields finds it
// too (a typing that names its field and no role is meant for it, not for whatever has the
// focus), while it keeps its own role, by which it is read by its length alone and what goes
// into it is named by its field and length only.
bool AXActionBridge::roleMatches(const QString& actual, const QString& role)
{
    if (actual.isEmpty())
        return false;
    return actual == role || (role == QLatin1String("AXTextField") && actual == QLatin1String("AXSecureTextField"));
}

namespace {

// An element that is not showing (in a hidden tab, a closed pane) is never what a search finds:
// what is done to it would be done out of the user's sight.
bool bridgeElementMatches(AccessibleElement& element, const QString& role, const std::optional<QString>& hint)
{
    if (!AXActionBridge::roleMatches(element.role(), role))
        return false;
    const QString needle = hint.value_or(QString()).trimmed().toLower();
    if (needle.isEmpty())
        return element.isShowing();
    for (const std::optional<QString>& value : {bridgeNonEmpty(element.title()), bridgeNonEmpty(element.description()), element.value()}) {
        if (value && value->toLower().contains(needle))
            return element.isShowing();
    }
    return false;
}

AccessibleElementPtr bridgeSearchElement(const AccessibleElementPtr& element, const QString& role,
                                   const std::optional<QString>& hint, int depth, int maxDepth)
{
    if (!element || depth > maxDepth)
        return nullptr;
    if (bridgeElementMatches(*element, role, hint))
        return element;
    for (const AccessibleElementPtr& child : element->children()) {
        if (auto found = bridgeSearchElement(child, role, hint, depth + 1, maxDepth))
            return found;
    }
    return nullptr;
}

bool bridgeShowsText(AccessibleElement& element, const QString& lowered)
{
    for (const std::optional<QString>& value : {bridgeNonEmpty(element.title()), element.value(), bridgeNonEmpty(element.description())}) {
        if (value && value->toLower().contains(lowered))
            return true;
    }
    return false;
}

bool bridgeIsTextHolderRole(const QString& role)
{
    static const QStringList roles = {QStringLiteral("AXCell"),       QStringLiteral("AXRow"),
                                      QStringLiteral("AXGroup"),      QStringLiteral("AXButton"),
                                      QStringLiteral("AXStaticText"), QStringLiteral("AXLink")};
    return roles.contains(role);
}

// Two passes: a static text among the direct children names its parent (when the parent is one
// of the holder roles) before any deeper element is tried.
AccessibleElementPtr bridgeSearchByText(const AccessibleElementPtr& element, const QString& lowered, int depth, int maxDepth)
{
    if (!element || depth > maxDepth)
        return nullptr;
    const QString role = element->role();
    const bool holder = bridgeIsTextHolderRole(role);
    if (holder && bridgeShowsText(*element, lowered) && element->isShowing())
        return element;
    const QList<AccessibleElementPtr> children = element->children();
    if (children.isEmpty())
        return nullptr;
    for (const AccessibleElementPtr& child : children) {
        if (!child || child->role() != QLatin1String("AXStaticText"))
            continue;
        const std::optional<QString> text = child->value() ? child->value() : bridgeNonEmpty(child->title());
        if (const AccessibleElementPtr named = holder ? element : child; text && text->toLower().contains(lowered) && named->isShowing())
            return named;
    }
    for (const AccessibleElementPtr& child : children) {
        if (auto found = bridgeSearchByText(child, lowered, depth + 1, maxDepth))
            return found;
    }
    return nullptr;
}

AccessibleElementPtr bridgeSearchByDescription(const AccessibleElementPtr& element, const QString& role,
                                         const QString& fragment, int depth, int maxDepth)
{
    if (!element || depth > maxDepth)
        return nullptr;
    if (AXActionBridge::roleMatches(element->role(), role) && element->description().contains(fragment, Qt::CaseInsensitive))
        return element;
    for (const AccessibleElementPtr& child : element->children()) {
        if (auto found = bridgeSearchByDescription(child, role, fragment, depth + 1, maxDepth))
            return found;
    }
    return nullptr;
}

bool bridgeHolds(const AccessibleElementPtr& root, const AccessibleElementPtr& element, int depth, int maxDepth)
{
    if (!root || depth > maxDepth)
        return false;
    for (const AccessibleElementPtr& child : root->children()) {
        if (AXActionBridge::sameElement(child, element) || bridgeHolds(child, element, depth + 1, maxDepth))
            return true;
    }
    return false;
}

constexpr std::chrono::milliseconds bridgeDeepSearchTimeout{6000};

} // namespace

AccessibleElementPtr AXActionBridge::findElement(const QString& role, const std::optional<QString>& searchHint,
                                                 const std::optional<QString>& bundleId)
{
    return findElementMultiRole({role}, searchHint, bundleId);
}

AccessibleElementPtr AXActionBridge::findElementMultiRole(const QStringList& roles,
                                                          const std::optional<QString>& searchHint,
                                                          const std::optional<QString>& bundleId)
{
    AXActionBridge copy(*this);
    const QString operation = roles.size() == 1 ? QStringLiteral("查找可访问性元素") : QStringLiteral("多 role 查找元素");
    try {
        return guarded<AccessibleElementPtr>(operation, axTimeout, [copy, roles, searchHint, bundleId]() mutable {
            const AccessibleElementPtr app = copy.appElement(bundleId);
            for (const QString& role : roles) {
                if (auto found = bridgeSearchElement(app, role, searchHint, 0, searchDepth))
                    return found;
            }
            return AccessibleElementPtr();
        }, answeringOf(bundleId));
    } catch (const std::exception&) {
        return nullptr;
    }
}

AccessibleElementPtr AXActionBridge::findElementInFocusedWindow(const QString& role, const std::optional<QString>& searchHint,
                                                               const std::optional<QString>& bundleId)
{
    AXActionBridge copy(*this);
    try {
        return guarded<AccessibleElementPtr>(QStringLiteral("查找可访问性元素"), axTimeout, [copy, role, searchHint, bundleId]() mutable {
            const auto app = copy.scoped(bundleId);
            const AccessibleElementPtr window = app ? copy.desktop_.accessibility.focusedWindow(app->pid) : AccessibleElementPtr();
            return bridgeSearchElement(window, role, searchHint, 0, searchDepth);
        }, answeringOf(bundleId));
    } catch (const std::exception&) {
        return nullptr;
    }
}

AccessibleElementPtr AXActionBridge::findElementByText(const QString& text, const std::optional<QString>& bundleId)
{
    AXActionBridge copy(*this);
    const QString lowered = text.toLower();
    try {
        return guarded<AccessibleElementPtr>(QStringLiteral("按文字搜索元素"), axTimeout, [copy, lowered, bundleId]() mutable {
            return bridgeSearchByText(copy.appElement(bundleId), lowered, 0, searchDepth);
        }, answeringOf(bundleId));
    } catch (const std::exception&) {
        return nullptr;
    }
}

AccessibleElementPtr AXActionBridge::findFocusedElement(const std::optional<QString>& bundleId)
{
    AXActionBridge copy(*this);
    try {
        return guarded<AccessibleElementPtr>(QStringLiteral("获取焦点元素"), axTimeout, [copy, bundleId]() mutable {
            const auto app = copy.scoped(bundleId);
            return app ? copy.desktop_.accessibility.focusedElement(app->pid) : AccessibleElementPtr();
        }, answeringOf(bundleId));
    } catch (const std::exception&) {
        return nullptr;
    }
}

qint64 AXActionBridge::processOf(const AccessibleElementPtr& element)
{
    if (!element)
        return 0;
    try {
        return guarded<qint64>(QStringLiteral("读取元素状态"), axTimeout, [element] { return element->processId(); },
                               answeringOf(element));
    } catch (const std::exception&) {
        return 0;
    }
}

AccessibleElementPtr AXActionBridge::focusedWindow(const QString& bundleId)
{
    const auto app = scoped(bundleId);
    if (!app)
        return nullptr;
    Accessibility* accessibility = &desktop_.accessibility;
    const qint64 pid = app->pid;
    try {
        return guarded<AccessibleElementPtr>(QStringLiteral("读取焦点窗口"), axTimeout,
                                             [accessibility, pid] { return accessibility->focusedWindow(pid); },
                                             answeringInStep(answeringOf(std::optional<QString>(bundleId))));
    } catch (const std::exception&) {
        return nullptr;
    }
}

AccessibleElementPtr AXActionBridge::findElementIn(const AccessibleElementPtr& root, const QString& role,
                                                   const QString& descriptionContains, int maxDepth)
{
    if (!root)
        return nullptr;
    try {
        return guarded<AccessibleElementPtr>(QStringLiteral("深度查找元素"), bridgeDeepSearchTimeout,
                                             [root, role, descriptionContains, maxDepth] {
                                                 return bridgeSearchByDescription(root, role, descriptionContains, 0, maxDepth);
                                             }, answeringInStep(answeringOf(root)));
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool AXActionBridge::holds(const AccessibleElementPtr& root, const AccessibleElementPtr& element)
{
    if (!root || !element)
        return false;
    try {
        return guarded<bool>(QStringLiteral("查找可访问性元素"), axTimeout,
                             [root, element] { return bridgeHolds(root, element, 0, searchDepth); }, answeringOf(root));
    } catch (const std::exception&) {
        return false;
    }
}

AccessibleElementPtr AXActionBridge::findElementByDescription(const QString& role, const QString& descriptionContains,
                                                              const std::optional<QString>& bundleId, int maxDepth)
{
    if (!bundleId || bundleId->isEmpty())
        return nullptr;
    return findElementIn(focusedWindow(*bundleId), role, descriptionContains, maxDepth);
}

} // namespace vesk
