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

// The deepest element below `root` at the point, `root` itself where nothing below it lies there;
// with `path`, every element on the way down to it, `root` first. The way stops at `stopAt` once
// it comes to it: whatever lies deeper there lies inside it.
AccessibleElementPtr bridgeDescendantAt(const AccessibleElementPtr& root, QPoint point, int maxDepth,
                                        QList<AccessibleElementPtr>* path = nullptr, const AccessibleElementPtr& stopAt = nullptr)
{
    AccessibleElementPtr at = root;
    if (path)
        path->append(root);
    for (int depth = 0; depth < maxDepth; ++depth) {
        if (stopAt && AXActionBridge::sameElement(at, stopAt))
            break;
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
        if (path)
            path->append(at);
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
    QList<AccessibleElementPtr> showing;
    for (const AccessibleElementPtr& candidate : app->children()) {
        if (!candidate || !candidate->isShowing())
            continue;
        showing.append(candidate);
        const AccessibleElement::Frame frame = candidate->frame();
        if (!frame.position || !frame.size || !QRect(*frame.position, *frame.size).contains(pixel))
            continue;
        const qint64 area = qint64(frame.size->width()) * frame.size->height();
        if (!at.window || area < windowArea) {
            at.window = candidate;
            windowArea = area;
        }
    }
    if (at.topmost->attached) {
        for (const AccessibleElementPtr& other : std::as_const(showing)) {
            if (!AXActionBridge::sameElement(other, at.window))
                at.companions.append(other);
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

std::optional<AXActionBridge::PointerCover> bridgeCoverAt(WindowSystem& windows, Accessibility& accessibility,
                                                         const AccessibleElementPtr& element, QPoint pixel)
{
    using PointerCover = AXActionBridge::PointerCover;
    const std::optional<WindowInfo> topmost = windows.windowAt(pixel);
    // No window there: the click lands on the desktop's root, in nobody's window.
    if (!topmost)
        return std::nullopt;
    const qint64 own = element->processId();
    if (own > 0 && topmost->pid != own)
        return PointerCover{topmost, {}};
    const AccessibleElementPtr app = accessibility.application(topmost->pid);
    if (!app)
        return std::nullopt;
    // The application's window over the pixel: the smallest showing one there (a dialog or a menu
    // lies over its main window). Of a single showing window the frame is asked only where the
    // element does not lie at the pixel in it, which is all the frame would tell.
    QList<AccessibleElementPtr> showing;
    for (const AccessibleElementPtr& candidate : app->children()) {
        if (candidate && candidate->isShowing())
            showing.append(candidate);
    }
    AccessibleElementPtr window;
    const bool framed = showing.size() != 1;
    if (framed) {
        qint64 windowArea = 0;
        for (const AccessibleElementPtr& candidate : std::as_const(showing)) {
            const AccessibleElement::Frame frame = candidate->frame();
            if (!frame.position || !frame.size || !QRect(*frame.position, *frame.size).contains(pixel))
                continue;
            const qint64 area = qint64(frame.size->width()) * frame.size->height();
            if (!window || area < windowArea) {
                window = candidate;
                windowArea = area;
            }
        }
    } else {
        window = showing.front();
    }
    if (!window)
        return std::nullopt;  // a window of its own application that publishes no tree there
    QList<AccessibleElementPtr> path;
    bridgeDescendantAt(window, pixel, AXActionBridge::searchDepth, &path, element);
    for (const AccessibleElementPtr& on : std::as_const(path)) {
        if (AXActionBridge::sameElement(on, element))
            return std::nullopt;
    }
    if (!framed && !bridgeFrameContains(*window, pixel))
        return std::nullopt;  // the pixel lies outside its only window, in one that publishes no tree
    // A menu shows in a pop-up of its application that the tree lists under its menu bar, not
    // among the windows the hit test starts from.
    if (topmost->attached && AXActionBridge::pressedWithPointer(element->role()))
        return std::nullopt;
    // Where the element's own process cannot be told, the window there is all that is known to
    // cover it; else one of its application's own elements does, the deepest lying there.
    if (own <= 0)
        return PointerCover{topmost, {}};
    const AccessibleElementPtr& over = path.back();
    return PointerCover{std::nullopt, over ? over->title() : QString()};
}

std::optional<QPointF> bridgeVisibleCentre(AccessibleElement& element, const std::optional<QRect>& screen, bool* outOfView)
{
    if (outOfView)
        *outOfView = false;
    if (!element.isShowing())
        return std::nullopt;
    const AccessibleElement::Frame frame = element.frame();
    if (!frame.position || !frame.size || frame.size->isEmpty())
        return std::nullopt;
    // A click sent beyond the screen lands at its edge, on whatever lies there: a control whose
    // window reaches past the edge is clicked on its part that shows, and not at all without one.
    const QRect shown = screen ? QRect(*frame.position, *frame.size).intersected(*screen) : QRect(*frame.position, *frame.size);
    if (shown.isEmpty()) {
        if (outOfView)
            *outOfView = true;
        return std::nullopt;
    }
    return QRectF(shown).center();
}

std::optional<AXActionBridge::PointerCover> AXActionBridge::pointerCover(const AccessibleElementPtr& element, QPointF centre)
{
    if (!element)
        return std::nullopt;
    AXActionBridge copy(*this);
    const QPoint pixel = bridgePixel(centre);
    return guarded<std::optional<PointerCover>>(
        QStringLiteral("读取坐标处的元素"), axTimeout, [copy, element, pixel]() mutable -> std::optional<PointerCover> {
            return bridgeCoverAt(copy.desktop_.windows, copy.desktop_.accessibility, element, pixel);
        }, answeringOf(element));
}

std::optional<WindowInfo> AXActionBridge::windowAt(QPointF point)
{
    return desktop_.windows.windowAt(bridgePixel(point));
}

} // namespace vesk
