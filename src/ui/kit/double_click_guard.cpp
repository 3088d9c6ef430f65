#include "ui/kit/double_click_guard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

// Where `item` lies in its window: a view's content item moves as the view scrolls, a column's
// rows as the column moves.
QPointF scenePlace(const QQuickItem* item)
{
    return item->mapToScene(QPointF());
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
    return (item->acceptedMouseButtons() & button) && item->contains(local) ? item : nullptr;
}

} // namespace

DoubleClickAttached::DoubleClickAttached(QObject* parent)
    : QObject(parent)
{
}

void DoubleClickAttached::setActsOnce(bool actsOnce)
{
    if (actsOnce_ == actsOnce)
        return;
    actsOnce_ = actsOnce;
    emit actsOnceChanged();
}

DoubleClickAttached* DoubleClick::qmlAttachedProperties(QObject* object)
{
    return new DoubleClickAttached(object);
}

bool DoubleClick::actsOnce(const QObject* item)
{
    // Looked up, never made: an item that did not set it has none.
    const auto* attached = qobject_cast<const DoubleClickAttached*>(
        qmlAttachedPropertiesObject<DoubleClick>(const_cast<QObject*>(item), false));
    return attached && attached->actsOnce();
}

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
    if (type == QEvent::Wheel) {
        // The user moved the view: what lies under the pointer now is theirs to click.
        if (click_.window && watched == click_.window)
            click_.around.clear();
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick
        && type != QEvent::MouseMove)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (auto* window = qobject_cast<QQuickWindow*>(watched))
        return windowEvent(window, mouse);
    if (type == QEvent::MouseButtonRelease) {
        if (auto* item = qobject_cast<QQuickItem*>(watched))
            itemReleased(item, mouse);
    }
    return false;
}

bool DoubleClickGuard::windowEvent(QQuickWindow* window, QMouseEvent* event)
{
    if (event == passing_)
        return false;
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
    if (event->type() == QEvent::MouseMove && click_.window == window && !click_.around.empty()) {
        const QPointF moved = event->globalPosition() - click_.global;
        if (std::abs(moved.x()) > 1 || std::abs(moved.y()) > 1)
            click_.around.clear();
    }
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    if (isSecondClickOf(actedOn_, window, event)) {
        // A third click as quick as the second is measured from the second, as the desktop does.
        actedOn_.timestamp = event->timestamp();
        actedOn_.global = event->globalPosition();
        holding_ = window;
        event->accept();
        return true;
    }
    if (cameUnderStillPointer(window, event)) {
        holding_ = window;
        event->accept();
        return true;
    }
    actedOn_ = {};
    lastPress_ = {window, event->timestamp(), event->globalPosition(), int(event->button())};
    return false;
}

void DoubleClickGuard::itemReleased(QQuickItem* item, const QMouseEvent* event)
{
    // The release reaches the control that took the press; it clicks where it falls inside it.
    if (!lastPress_.window || item->window() != lastPress_.window || int(event->button()) != lastPress_.button
        || !DoubleClick::actsOnce(item) || !item->contains(item->mapFromScene(event->scenePosition())))
        return;
    actedOn_ = lastPress_;
    QQuickWindow* window = lastPress_.window;
    click_ = {window, event->globalPosition(), !window->isExposed(), {}};
    for (QQuickItem* parent = item->parentItem(); parent; parent = parent->parentItem())
        click_.around.push_back({parent, scenePlace(parent)});
    // The click's handler runs after this; the window's next polish and frame come after it.
    connect(window, &QQuickWindow::afterAnimating, this, &DoubleClickGuard::windowLaidOut, Qt::UniqueConnection);
    window->update();
}

void DoubleClickGuard::windowLaidOut()
{
    auto* window = qobject_cast<QQuickWindow*>(sender());
    if (!window || click_.window != window || click_.laidOut)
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
        passing_ = event.get();
        QCoreApplication::sendEvent(window, event.get());
        passing_ = nullptr;
    }
    if (!window)
        waiting_.clear();
}

bool DoubleClickGuard::waitsForLayout(const QQuickWindow* window) const
{
    return click_.window && click_.window == window && !click_.laidOut && window->isExposed();
}

bool DoubleClickGuard::cameUnderStillPointer(const QQuickWindow* window, const QMouseEvent* event) const
{
    if (!click_.window || click_.window != window || click_.around.empty())
        return false;
    const QPointF moved = event->globalPosition() - click_.global;
    if (std::abs(moved.x()) > 1 || std::abs(moved.y()) > 1)
        return false;
    const QQuickItem* taker = itemTaking(window->contentItem(), event->scenePosition(), event->button());
    const QQuickItem* control = taker;
    while (control && !DoubleClick::actsOnce(control))
        control = control->parentItem();
    if (!control)
        return false;
    // The control came there with an item that lay around the clicked one and has moved since: a row
    // of the same list, of the same column. One that stood there all along, or one shown in the
    // clicked one's place (Invalidate for Confirm), the user sees where they aim.
    for (const QQuickItem* item = control->parentItem(); item; item = item->parentItem()) {
        const auto found = std::find_if(click_.around.begin(), click_.around.end(),
                                        [&](const Around& around) { return around.item == item; });
        if (found == click_.around.end())
            continue;
        const QPointF now = scenePlace(item);
        if (std::abs(now.x() - found->place.x()) >= 0.5 || std::abs(now.y() - found->place.y()) >= 0.5)
            return true;
    }
    return false;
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
