#include "ui/kit/double_click_guard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// Whether `object` is a pointer handler (TapHandler, DragHandler, ...) that takes a press of
// `button`. The handlers' classes are not public: they are known by their meta-objects. A hover or
// wheel handler watches the pointer without taking its presses.
bool handlerTakes(const QObject* object, Qt::MouseButton button)
{
    if (!object->inherits("QQuickPointerHandler") || object->inherits("QQuickHoverHandler")
        || object->inherits("QQuickWheelHandler"))
        return false;
    const QVariant accepted = object->property("acceptedButtons");
    return object->property("enabled").toBool() && (!accepted.isValid() || (accepted.toInt() & button));
}

// Whether a press of `button` that reaches `item` stops there: the item takes that button, or one of
// its pointer handlers does.
bool takes(const QQuickItem* item, Qt::MouseButton button)
{
    if (item->acceptedMouseButtons() & button)
        return true;
    const QObjectList& children = item->children();
    return std::any_of(children.begin(), children.end(),
                       [&](const QObject* child) { return handlerTakes(child, button); });
}

// The item a press of `button` at the scene point `at` goes to first, as the window picks it: the
// topmost visible, enabled one under it that takes that button, inside every clip around it.
const QQuickItem* itemTaking(const QQuickItem* item, QPointF at, Qt::MouseButton button)
{
    if (!item->isVisible() || !item->isEnabled())
        return nullptr;
    const QPointF local = item->mapFromScene(at);
    if (item->clip() && !item->contains(local))
        return nullptr;
    // A web view's own items come from a library built apart: the walk stops at the view.
    if (!item->inherits("QQuickWebEngineView")) {
        QList<QQuickItem*> children = item->childItems();
        std::stable_sort(children.begin(), children.end(),
                         [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
        for (auto child = children.crbegin(); child != children.crend(); ++child) {
            if (const QQuickItem* taker = itemTaking(*child, at, button))
                return taker;
        }
    }
    return item->contains(local) && takes(item, button) ? item : nullptr;
}

// The item that holds a grab: the item itself, or the item a pointer handler belongs to.
QQuickItem* grabbingItem(QObject* grabber)
{
    if (!grabber)
        return nullptr;
    if (auto* item = qobject_cast<QQuickItem*>(grabber))
        return item;
    return grabber->inherits("QQuickPointerHandler") ? qobject_cast<QQuickItem*>(grabber->parent()) : nullptr;
}

} // namespace

DoubleClickGuard::DoubleClickGuard(QObject* parent)
    : QObject(parent)
{
    Q_ASSERT(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(this);
}

DoubleClickGuard::~DoubleClickGuard()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool DoubleClickGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick
        && type != QEvent::MouseMove)
        return false;
    if (auto* window = qobject_cast<QQuickWindow*>(watched))
        return windowEvent(window, static_cast<QMouseEvent*>(event));
    return false;
}

bool DoubleClickGuard::windowEvent(QQuickWindow* window, QMouseEvent* event)
{
    if (event == passing_)
        return false;
    // The window waits no longer (it has laid out, or is no longer shown): those that waited go first.
    if (waitingWindow_ == window && !waiting_.empty() && !waitsForLayout(window))
        deliverWaiting();
    if (waitsForLayout(window) || (waitingWindow_ == window && !waiting_.empty())) {
        // Kept in their order behind any that wait already, and delivered once the window has laid out.
        if (waitingWindow_ != window)
            waiting_.clear();
        waitingWindow_ = window;
        waiting_.emplace_back(event->clone());
        window->update();
        event->accept();
        return true;
    }
    return holdsBack(window, event);
}

bool DoubleClickGuard::holdsBack(QQuickWindow* window, QMouseEvent* event)
{
    if (holding_ && holding_ == window) {
        if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton)
            holding_ = nullptr;
        event->accept();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (isSecondClickOf(click_.press, window, event) && !goesToTaker(window, event)) {
            // A third click as quick as the second is measured from the second, as the desktop does.
            click_.press.timestamp = event->timestamp();
            click_.press.global = event->globalPosition();
            holding_ = window;
            event->accept();
            return true;
        }
        lastPress_ = {window, event->timestamp(), event->globalPosition(), int(event->button())};
    } else if (event->type() == QEvent::MouseButtonRelease && lastPress_.window == window
               && int(event->button()) == lastPress_.button) {
        clicked(window, event);
    }
    return false;
}

void DoubleClickGuard::clicked(QQuickWindow* window, const QMouseEvent* release)
{
    // Before the release is delivered the press's grabs still stand: they name what took the click.
    // An item's own grab and the handlers of the items around it that watched the press too (a
    // card's tap handler around its buttons, a list under its rows): the click was the innermost's.
    const QEventPoint& point = release->points().constFirst();
    QQuickItem* grabbing = grabbingItem(release->exclusiveGrabber(point));
    std::vector<QQuickItem*> grabbers;
    if (grabbing)
        grabbers.push_back(grabbing);
    for (const QPointer<QObject>& grabber : release->passiveGrabbers(point)) {
        if (QQuickItem* item = grabbingItem(grabber))
            grabbers.push_back(item);
    }
    for (QQuickItem* item : grabbers) {
        if (std::all_of(grabbers.begin(), grabbers.end(),
                        [&](const QQuickItem* other) { return other == item || other->isAncestorOf(item); })) {
            grabbing = item;
            break;
        }
    }
    if (!grabbing && !grabbers.empty())
        grabbing = grabbers.front();
    click_ = {lastPress_, grabbing, !window->isExposed()};
    // The click's handler runs as the release is delivered; the window's next polish and frame come after it.
    connect(window, &QQuickWindow::afterAnimating, this, &DoubleClickGuard::windowLaidOut, Qt::UniqueConnection);
    window->update();
}

bool DoubleClickGuard::goesToTaker(QQuickWindow* window, const QMouseEvent* press) const
{
    // A taker that is gone or hidden (a sheet that closed) lies under no press.
    const QQuickItem* item = itemTaking(window->contentItem(), press->scenePosition(), press->button());
    return item && click_.taker == item;
}

void DoubleClickGuard::windowLaidOut()
{
    auto* window = qobject_cast<QQuickWindow*>(sender());
    if (!window || click_.press.window != window || click_.laidOut)
        return;
    click_.laidOut = true;
    // After the frame, not inside it: what the events do may change the scene.
    if (waitingWindow_ == window && !waiting_.empty())
        QMetaObject::invokeMethod(this, &DoubleClickGuard::deliverWaiting, Qt::QueuedConnection);
}

void DoubleClickGuard::deliverWaiting()
{
    const QPointer<QQuickWindow> window = waitingWindow_;
    while (window && !waiting_.empty() && !waitsForLayout(window)) {
        const std::unique_ptr<QMouseEvent> event = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        if (holdsBack(window, event.get()))
            continue;
        const QEvent* outer = passing_;
        passing_ = event.get();
        QCoreApplication::sendEvent(window, event.get());
        passing_ = outer;
    }
    if (!window)
        waiting_.clear();
}

bool DoubleClickGuard::waitsForLayout(const QQuickWindow* window) const
{
    return click_.press.window && click_.press.window == window && !click_.laidOut && window->isExposed();
}

bool DoubleClickGuard::isSecondClickOf(const Press& first, const QQuickWindow* window, const QMouseEvent* event)
{
    if (!first.window || first.window != window || int(event->button()) != first.button)
        return false;
    const QStyleHints* hints = QGuiApplication::styleHints();
    const ulong at = event->timestamp();
    if (at < first.timestamp || at - first.timestamp >= ulong(hints->mouseDoubleClickInterval()))
        return false;
    const QPointF moved = event->globalPosition() - first.global;
    const int distance = hints->mouseDoubleClickDistance();
    return std::abs(moved.x()) <= distance && std::abs(moved.y()) <= distance;
}

} // namespace vesk
