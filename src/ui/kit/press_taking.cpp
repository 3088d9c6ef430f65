#include "ui/kit/press_taking.h"

#include <QHash>
#include <QMetaObject>
#include <QQuickItem>
#include <QVariant>

#include <algorithm>
#include <cstring>

namespace vesk {

namespace {

// What an item's class says of how it takes a press: the same for every item of the class, so it
// is read once per class (a walk of a page asks it of thousands of items, often every frame).
struct Kind {
    bool handler = false; // a pointer handler that takes presses (a hover or wheel handler watches)
    bool webView = false;
    bool text = false;
    bool field = false; // a text input or edit
    bool button = false; // a button or a mouse area
    bool control = false;
    bool pane = false; // a scrolling view
};

Kind kindOf(const QObject& object)
{
    // A component written in QML has a class of its own for each of its types, made with the
    // engine and gone with it: its kind is that of the compiled class it is made on, which lives
    // as long as the program.
    const QMetaObject* meta = object.metaObject();
    while (meta->superClass() && std::strstr(meta->className(), "_QML"))
        meta = meta->superClass();
    static QHash<const QMetaObject*, Kind> kinds; // main thread only
    if (const auto found = kinds.constFind(meta); found != kinds.cend())
        return *found;
    const auto is = [meta](const char* name) {
        for (const QMetaObject* up = meta; up; up = up->superClass()) {
            if (std::strcmp(up->className(), name) == 0)
                return true;
        }
        return false;
    };
    Kind kind;
    kind.handler = is("QQuickPointerHandler") && !is("QQuickHoverHandler") && !is("QQuickWheelHandler");
    kind.webView = is("QQuickWebEngineView");
    kind.text = is("QQuickText");
    kind.field = is("QQuickTextInput") || is("QQuickTextEdit");
    kind.button = is("QQuickAbstractButton") || is("QQuickMouseArea");
    kind.control = is("QQuickControl");
    kind.pane = is("QQuickFlickable") || is("QQuickPathView");
    return *kinds.insert(meta, kind);
}

// Whether `object` is a pointer handler (TapHandler, DragHandler, ...) that takes a press of
// `button`. The handlers' classes are not public: they are known by their meta-objects.
bool handlerTakes(const QObject* object, Qt::MouseButton button)
{
    if (object->isQuickItemType() || !kindOf(*object).handler)
        return false;
    const QVariant accepted = object->property("acceptedButtons");
    return object->property("enabled").toBool() && (!accepted.isValid() || (accepted.toInt() & button));
}

} // namespace

PressTaking pressTaking(const QQuickItem& item, Qt::MouseButton button, const QPointF* at)
{
    if (!item.isEnabled())
        return PressTaking::passes;
    const Kind kind = kindOf(item);
    // A web view's own items, which take its presses, come from a library built apart.
    if (kind.webView)
        return PressTaking::acts;
    const QObjectList& children = item.children();
    if (std::any_of(children.begin(), children.end(), [&](const QObject* child) { return handlerTakes(child, button); }))
        return PressTaking::acts;
    if (!(item.acceptedMouseButtons() & button))
        return PressTaking::passes;
    // A text accepts the left button for its links alone: anywhere else the press goes on.
    if (kind.text) {
        QString link;
        if (at && item.property("textFormat").toInt() != Qt::PlainText)
            QMetaObject::invokeMethod(const_cast<QQuickItem*>(&item), "linkAt", Q_RETURN_ARG(QString, link),
                                      Q_ARG(qreal, at->x()), Q_ARG(qreal, at->y()));
        return link.isEmpty() ? PressTaking::passes : PressTaking::acts;
    }
    if (kind.field)
        return item.property("readOnly").toBool() ? PressTaking::stops : PressTaking::acts;
    if (kind.button)
        return PressTaking::acts;
    // A control that a click gives the focus (a field, a picker, a slider) acts on a press; a pane
    // or a scrolling view only keeps it from what lies below. (Only a control has a focus policy.)
    if (kind.control) {
        const QVariant policy = item.property("focusPolicy");
        return policy.isValid() && (policy.value<Qt::FocusPolicy>() & Qt::ClickFocus) ? PressTaking::acts
                                                                                      : PressTaking::stops;
    }
    if (kind.pane)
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
    if (!kindOf(root).webView) {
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
