#include "core/delivery/ax_action_bridge.h"

#include "core/delivery/ax_action_bridge_internal.h"
#include "core/delivery/blocking_clock.h"
#include "platform/clipboard.h"
#include "platform/input.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <mutex>

// The bridge's acts: setting a value, focusing, pressing (by the element's action or, where the
// toolkit would block on it, by the pointer), synthetic keys, typing, clicks and the clipboard.
// Whether an application still answers is ax_action_bridge_answering.cpp.

namespace vesk {

namespace {

constexpr quint32 bridgeKeysymReturn = 0xff0d;

constexpr quint32 bridgeKeysymV = 0x0076;

} // namespace

void AXActionBridge::setTextValue(const QString& text, const AccessibleElementPtr& element)
{
    guarded<bool>(QStringLiteral("设置文本"), axTimeout, [text, element] {
        if (!element || !element->setValue(text))
            throw AXActionError::setValueFailed();
        return true;
    });
}

void AXActionBridge::focusElement(const AccessibleElementPtr& element)
{
    guarded<bool>(QStringLiteral("聚焦元素"), axTimeout, [element] {
        if (!element || !element->focus())
            throw AXActionError::setValueFailed();
        return true;
    });
}

void AXActionBridge::pressElement(const AccessibleElementPtr& element)
{
    guarded<bool>(QStringLiteral("点击元素"), axTimeout, [element] {
        if (!element || !element->press())
            throw AXActionError::pressFailed();
        return true;
    });
}

bool AXActionBridge::pressedWithPointer(const QString& role)
{
    return role == QLatin1String("AXMenu") || role == QLatin1String("AXMenuItem");
}

bool AXActionBridge::pressedWithPointer(const QString& role, const AccessibleElementPtr& element)
{
    if (pressedWithPointer(role))
        return true;
    if (!element)
        return false;
    try {
        return guarded<bool>(QStringLiteral("读取元素状态"), axTimeout, [element] { return element->pressRunsInsideCall(); },
                             answeringOf(element));
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<QPointF> AXActionBridge::visibleCentre(const AccessibleElementPtr& element, bool* outOfView)
{
    if (outOfView)
        *outOfView = false;
    if (!element)
        return std::nullopt;
    const std::optional<QRect> screen = desktop_.windows.screenArea();
    try {
        const std::pair<std::optional<QPointF>, bool> spot = guarded<std::pair<std::optional<QPointF>, bool>>(
            QStringLiteral("读取元素几何"), axTimeout,
            [element, screen] {
                bool beyond = false;
                std::optional<QPointF> centre = bridgeVisibleCentre(*element, screen, &beyond);
                return std::pair(centre, beyond);
            },
            answeringOf(element));
        if (outOfView)
            *outOfView = spot.second;
        return spot.first;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

KeyWindow keyWindowOf(const WindowInfo& window)
{
    return KeyWindow{window.windowId, window.pid};
}

} // namespace

KeyDelivery AXActionBridge::simulateKeyPressIn(const WindowInfo& window, quint32 keysym, unsigned modifiers,
                                               const std::function<bool()>& stillSo)
{
    return desktop_.input.pressKeysymInto(keyWindowOf(window), keysym, modifiers, stillSo);
}

bool AXActionBridge::typeTextIn(const WindowInfo& window, const QString& text)
{
    return text.isEmpty() || desktop_.input.typeTextInto(keyWindowOf(window), text) != KeyDelivery::elsewhere;
}

namespace {

// The focused window where it is one of the application's: its process, or its identifier.
std::optional<WindowInfo> focusedWindowOfApplication(WindowSystem& windows, const std::optional<ApplicationInfo>& application,
                                                     const QString& bundleId)
{
    std::optional<WindowInfo> window = windows.focusedWindow();
    if (!window || !application
        || (window->pid != application->pid && (bundleId.isEmpty() || window->bundleIdentifier != bundleId)))
        return std::nullopt;
    return window;
}

} // namespace

bool AXActionBridge::pressPasteKeyInto(const QString& bundleId)
{
    return pressCommandKeyInto(bundleId, bridgeKeysymV);
}

bool AXActionBridge::pressCommandKeyInto(const QString& bundleId, quint32 keysym)
{
    const std::optional<WindowInfo> window = focusedWindowOfApplication(desktop_.windows, runningApplication(bundleId), bundleId);
    return window && simulateKeyPressIn(*window, keysym, static_cast<unsigned>(ModifierKey::control)) == KeyDelivery::sent;
}

bool AXActionBridge::pressEnterKeyInto(const QString& bundleId)
{
    const std::optional<WindowInfo> window = focusedWindowOfApplication(desktop_.windows, runningApplication(bundleId), bundleId);
    return window && simulateKeyPressIn(*window, bridgeKeysymReturn, 0) == KeyDelivery::sent;
}

void AXActionBridge::clickAtCoordinate(double x, double y)
{
    desktop_.input.click(QPointF(x, y), RawInputEvent::Button::left);
}

void AXActionBridge::copyToClipboard(const QString& text)
{
    Clipboard* clipboard = &desktop_.clipboard;
    QObject* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        clipboard->setText(text);
        return;
    }
    struct Box {
        std::mutex mutex;
        std::condition_variable condition;
        bool done = false;
    };
    auto box = std::make_shared<Box>();
    QMetaObject::invokeMethod(app, [clipboard, text, box] {
        clipboard->setText(text);
        {
            std::lock_guard lock(box->mutex);
            box->done = true;
        }
        box->condition.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock lock(box->mutex);
    desktop_.clock.waitFor(lock, box->condition, [&] { return box->done; }, axTimeout);
}

} // namespace vesk
