#include "ui/kit/double_click_guard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>

#include <cmath>

namespace vesk {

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
    if (holding_ && holding_ == window) {
        if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton)
            holding_ = nullptr;
        event->accept();
        return true;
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
