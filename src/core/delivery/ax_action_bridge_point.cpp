#include "core/delivery/ax_action_bridge.h"

#include "core/delivery/ax_action_bridge_internal.h"

#include <cmath>

// The window and the element a click at a screen point lands on, whoever owns them.

namespace vesk {

namespace {

bool bridgeFrameContains(AccessibleElement& element, QPoint point)
{
    const AccessibleElement::Frame frame = element.frame();
    return frame.position && frame.size && QRect(*frame.position, *frame.size).contains(point);
}

// The deepest element below `root` at the point, `root` itself where nothing below it lies there.
AccessibleElementPtr bridgeDescendantAt(const AccessibleElementPtr& root, QPoint point, int maxDepth)
{
    AccessibleElementPtr at = root;
    for (int depth = 0; depth < maxDepth; ++depth) {
        AccessibleElementPtr next;
        if (std::optional<AccessibleElementPtr> hit = at->descendantAt(point)) {
            next = std::move(*hit);
            if (AXActionBridge::sameElement(next, at))
                break;
        } else {
            for (const AccessibleElementPtr& child : at->children()) {
                if (child && child->isShowing() && bridgeFrameContains(*child, point)) {
                    next = child;
                    break;
                }
            }
        }
        if (!next)
            break;
        at = std::move(next);
    }
    return at;
}

} // namespace

QPoint bridgePixel(QPointF point)
{
    return QPoint(static_cast<int>(std::floor(point.x())), static_cast<int>(std::floor(point.y())));
}

BridgeWindowAt bridgeWindowAt(WindowSystem& windows, Accessibility& accessibility, QPoint pixel)
{
    BridgeWindowAt at;
    at.topmost = windows.windowAt(pixel);
    const AccessibleElementPtr app = at.topmost ? accessibility.application(at.topmost->pid) : AccessibleElementPtr();
    if (!app)
        return at;
    qint64 windowArea = 0;
    for (const AccessibleElementPtr& candidate : app->children()) {
        if (!candidate || !candidate->isShowing())
            continue;
        const AccessibleElement::Frame frame = candidate->frame();
        if (!frame.position || !frame.size || !QRect(*frame.position, *frame.size).contains(pixel))
            continue;
        const qint64 area = qint64(frame.size->width()) * frame.size->height();
        if (!at.window || area < windowArea) {
            at.window = candidate;
            windowArea = area;
        }
    }
    return at;
}

AccessibleElementPtr bridgeElementIn(const AccessibleElementPtr& window, QPoint pixel)
{
    if (!window)
        return nullptr;
    AccessibleElementPtr found = bridgeDescendantAt(window, pixel, AXActionBridge::searchDepth);
    return AXActionBridge::sameElement(found, window) ? AccessibleElementPtr() : found;
}

AccessibleElementPtr AXActionBridge::elementAtPoint(QPointF point)
{
    AXActionBridge copy(*this);
    const QPoint pixel = bridgePixel(point);
    try {
        return guarded<AccessibleElementPtr>(QStringLiteral("读取坐标处的元素"), axTimeout, [copy, pixel]() mutable {
            return bridgeElementIn(bridgeWindowAt(copy.desktop_.windows, copy.desktop_.accessibility, pixel).window, pixel);
        });
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::optional<WindowInfo> AXActionBridge::windowAt(QPointF point)
{
    return desktop_.windows.windowAt(bridgePixel(point));
}

} // namespace vesk
