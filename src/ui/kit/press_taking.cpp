#include "ui/kit/press_taking.h"

#include <QQuickItem>
#include <QVariant>

#include <algorithm>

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

} // namespace

PressTaking pressTaking(const QQuickItem& item, Qt::MouseButton button, const QPointF* at)
{
    if (!item.isEnabled())
        return PressTaking::passes;
    // A web view's own items, which take its presses, come from a library built apart.
    if (item.inherits("QQuickWebEngineView"))
        return PressTaking::acts;
    const QObjectList& children = item.children();
    if (std::any_of(children.begin(), children.end(), [&](const QObject* child) { return handlerTakes(child, button); }))
        return PressTaking::acts;
    if (!(item.acceptedMouseButtons() & button))
        return PressTaking::passes;
    // A text accepts the left button for its links alone: anywhere else the press goes on.
    if (item.inherits("QQuickText")) {
        QString link;
        if (at && item.property("textFormat").toInt() != Qt::PlainText)
            QMetaObject::invokeMethod(const_cast<QQuickItem*>(&item), "linkAt", Q_RETURN_ARG(QString, link),
                                      Q_ARG(qreal, at->x()), Q_ARG(qreal, at->y()));
        return link.isEmpty() ? PressTaking::passes : PressTaking::acts;
    }
    if (item.inherits("QQuickTextInput") || item.inherits("QQuickTextEdit"))
        return item.property("readOnly").toBool() ? PressTaking::stops : PressTaking::acts;
    if (item.inherits("QQuickAbstractButton") || item.inherits("QQuickMouseArea"))
        return PressTaking::acts;
    // A control that a click gives the focus (a field, a picker, a slider) acts on a press; a pane
    // or a scrolling view only keeps it from what lies below.
    const QVariant policy = item.property("focusPolicy");
    if (policy.isValid() && (policy.value<Qt::FocusPolicy>() & Qt::ClickFocus))
        return PressTaking::acts;
    if (item.inherits("QQuickControl") || item.inherits("QQuickFlickable") || item.inherits("QQuickPathView"))
        return PressTaking::stops;
    // Any other item lets a press it does not handle go on, though it accepts the buttons (Qt has an
    // item with a hover handler accept them all).
    return PressTaking::passes;
}

QQuickItem* itemTakingPress(QQuickItem& root, QPointF at, Qt::MouseButton button)
{
    if (!root.isVisible() || !root.isEnabled())
        return nullptr;
    const QPointF local = root.mapFromScene(at);
    if (root.clip() && !root.contains(local))
        return nullptr;
    // A web view's own items come from a library built apart: the walk stops at the view.
    if (!root.inherits("QQuickWebEngineView")) {
        QList<QQuickItem*> children = root.childItems();
        std::stable_sort(children.begin(), children.end(),
                         [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
        for (auto child = children.crbegin(); child != children.crend(); ++child) {
            if (QQuickItem* taker = itemTakingPress(**child, at, button))
                return taker;
        }
    }
    return root.contains(local) && pressTaking(root, button, &local) != PressTaking::passes ? &root : nullptr;
}

} // namespace vesk
