#include "ui/kit/pressable_accessible.h"

#include "ui/kit/drawn_focus_chain.h"

#include <QByteArrayView>
#include <QQuickItem>
#include <QQuickWindow>

namespace vesk {

namespace {

// Whether `item` lies wholly outside what a scrolling view around it shows now, or outside its
// window: scrolled out of sight.
bool scrolledOutOfSight(const QQuickItem& item)
{
    const QRectF own(0, 0, item.width(), item.height());
    for (const QQuickItem* up = item.parentItem(); up; up = up->parentItem()) {
        if (up->inherits("QQuickFlickable")
            && !item.mapRectToItem(up, own).intersects(QRectF(0, 0, up->width(), up->height())))
            return true;
    }
    const QQuickWindow* window = item.window();
    return window && !item.mapRectToScene(own).intersects(QRectF(0, 0, window->width(), window->height()));
}

// A QML document's type carries its file's name in its class name ("VeskPressable_QMLTYPE_7"),
// and so do the instances that add properties of their own ("VeskPressable_QML_12"); a type built
// on it (a file or an inline component) has it further up its chain.
bool isPressable(const QMetaObject* meta)
{
    for (; meta; meta = meta->superClass()) {
        if (QByteArrayView(meta->className()).startsWith("VeskPressable_QML"))
            return true;
    }
    return false;
}

// The control's own class: the first of the chain that is Qt Quick's. Those above it are QML's
// (a document's or an instance's, "MenuItem_QMLTYPE_17", and an inline component's, named as
// the component is: VeskMenu.Entry is "Entry").
QByteArrayView controlClassOf(const QMetaObject* meta)
{
    while (meta && !QByteArrayView(meta->className()).startsWith("QQuick"))
        meta = meta->superClass();
    return meta ? QByteArrayView(meta->className()) : QByteArrayView();
}

// A menu's entry: Qt's interface offers it only the focus, so a screen reader could move onto a
// ⋯ menu's 重命名 and not choose it.
bool isMenuItem(const QMetaObject* meta)
{
    return controlClassOf(meta) == "QQuickMenuItem";
}

// A plain Qt Quick Controls button (Button, ToolButton, RoundButton, or an AbstractButton given
// its content) or a menu's entry: its own interface offers a press that does nothing here (an
// attachment's remove, an archived conversation's 恢复 pressed by a screen reader stayed) or none
// at all, so it reads through this one too. The controls with a kind of their own (check boxes,
// radio buttons, switches, tabs, delegates) keep Qt's interface.
bool isPlainControlsButton(const QMetaObject* meta)
{
    const QByteArrayView name = controlClassOf(meta);
    return name == "QQuickButton" || name == "QQuickToolButton" || name == "QQuickRoundButton" || name == "QQuickAbstractButton"
           || name == "QQuickMenuItem";
}

QObject* accessibleAttachedOf(const QObject* item)
{
    for (QObject* child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    }
    return nullptr;
}

// The items under `item` that are in the tree, in the order of its child items: each child that is
// accessible (has Accessible properties and is not ignored), and for one that is not, the same of
// its own children. How Qt Quick's own items gather theirs, so a button inside a button (a period
// header's 立即分析, a day card's done toggle) and the texts of the content read as its children.
void collectAccessibleItems(const QQuickItem& item, QList<QQuickItem*>& found)
{
    for (QQuickItem* child : item.childItems()) {
        const QObject* attached = accessibleAttachedOf(child);
        if (attached && !attached->property("ignored").toBool())
            found.append(child);
        else
            collectAccessibleItems(*child, found);
    }
}

bool isSymbol(const QMetaObject* meta)
{
    for (; meta; meta = meta->superClass()) {
        if (QByteArrayView(meta->className()).startsWith("SystemSymbol_QML"))
            return true;
    }
    return false;
}

// The words a button without a name of its own shows, in the order of its content: the texts
// under it that are shown, leaving out its symbols (a glyph says nothing read aloud) and what a
// button inside it shows (that one is named by its own).
void collectWords(const QQuickItem& item, QStringList& words)
{
    for (QQuickItem* child : item.childItems()) {
        if (!child->isVisible() || isPressable(child->metaObject()) || isPlainControlsButton(child->metaObject()) || isSymbol(child->metaObject()))
            continue;
        if (child->inherits("QQuickText")) {
            const QString text = child->property("text").toString().simplified();
            if (!text.isEmpty())
                words.append(text);
        }
        collectWords(*child, words);
    }
}

// Asked for every class of an object's chain, most derived first, before Qt Quick's own factory
// (installed earlier, so asked later).
QAccessibleInterface* pressableFactory(const QString& /*className*/, QObject* object)
{
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || !(isPressable(item->metaObject()) || isPlainControlsButton(item->metaObject())))
        return nullptr;
    // A button set to Accessible.ignored stays out of the tree, as with Qt Quick's interface.
    const QObject* attached = accessibleAttachedOf(item);
    if (attached && attached->property("ignored").toBool())
        return nullptr;
    return new PressableAccessible(item);
}

} // namespace

PressableAccessible::PressableAccessible(QQuickItem* item)
    : QAccessibleObject(item)
{
    // Tells the desktop as the button turns enabled or disabled, so a screen reader that shows it
    // follows without asking again.
    enabledWatch_ = QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
        QAccessible::State changed;
        changed.disabled = true;
        changed.focusable = true;
        QAccessibleStateChangeEvent event(item, changed);
        QAccessible::updateAccessibility(&event);
    });
    // And as what it heads folds or unfolds, which a screen reader says as it happens.
    if (item->metaObject()->indexOfSignal("accessibleExpandedChanged()") >= 0)
        QObject::connect(item, SIGNAL(accessibleExpandedChanged()), &foldWatch_, SLOT(tell()));
}

PressableAccessible::~PressableAccessible()
{
    QObject::disconnect(enabledWatch_);
}

void PressableFoldWatch::tell()
{
    auto* item = qobject_cast<QQuickItem*>(sender());
    if (!item)
        return;
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(item, changed);
    QAccessible::updateAccessibility(&event);
}

void PressableAccessible::install()
{
    QAccessible::installFactory(&pressableFactory);
}

QQuickItem* PressableAccessible::item() const
{
    return static_cast<QQuickItem*>(object());
}

QObject* PressableAccessible::attached() const
{
    if (!attached_ && item())
        attached_ = accessibleAttachedOf(item());
    return attached_;
}

bool PressableAccessible::attachedFlag(const char* name) const
{
    const QObject* properties = attached();
    return properties && properties->property(name).toBool();
}

QWindow* PressableAccessible::window() const
{
    return item() ? item()->window() : nullptr;
}

QAccessibleInterface* PressableAccessible::parent() const
{
    QQuickItem* self = item();
    if (!self)
        return nullptr;
    // The nearest item above that is in the tree, or the window at the top.
    QQuickWindow* window = self->window();
    for (QQuickItem* above = self->parentItem(); above; above = above->parentItem()) {
        if (window && above == window->contentItem())
            break;
        if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(above))
            return found;
    }
    return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
}

QList<QQuickItem*> PressableAccessible::childItems() const
{
    QList<QQuickItem*> found;
    if (QQuickItem* self = item())
        collectAccessibleItems(*self, found);
    return found;
}

QAccessibleInterface* PressableAccessible::child(int index) const
{
    const QList<QQuickItem*> children = childItems();
    return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index)) : nullptr;
}

int PressableAccessible::childCount() const
{
    return int(childItems().size());
}

int PressableAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    return int(childItems().indexOf(qobject_cast<QQuickItem*>(child->object())));
}

QString PressableAccessible::text(QAccessible::Text type) const
{
    const QObject* properties = attached();
    if (!properties)
        return {};
    switch (type) {
    case QAccessible::Name: {
        // A button is read out by what it shows when its caller gave it no name (a row of an icon
        // and a label, drawn as content rather than as the button's text).
        const QString name = properties->property("name").toString();
        if (!name.isEmpty() || !item())
            return name;
        QStringList words;
        collectWords(*item(), words);
        return words.join(QLatin1Char(' '));
    }
    case QAccessible::Description:
        return properties->property("description").toString();
    default:
        return {};
    }
}

QRect PressableAccessible::rect() const
{
    const QQuickItem* self = item();
    const QQuickWindow* window = self ? self->window() : nullptr;
    if (!window || !self->isVisible() || qFuzzyIsNull(self->opacity()))
        return {};
    QSizeF size(self->width(), self->height());
    if (size.isEmpty())
        size = QSizeF(self->implicitWidth(), self->implicitHeight());
    const QRectF scene = self->mapRectToScene(QRectF(QPointF(0, 0), size));
    return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

QAccessible::Role PressableAccessible::role() const
{
    const QQuickItem* self = item();
    if (!self)
        return QAccessible::Button;
    // The button's own kind unless its caller named one: a check box while it is checkable.
    bool known = false;
    const int value = self->property("accessibleRole").toInt(&known);
    if (known && value != QAccessible::NoRole)
        return QAccessible::Role(value);
    if (isMenuItem(self->metaObject()))
        return QAccessible::MenuItem;
    return self->property("checkable").toBool() ? QAccessible::CheckBox : QAccessible::Button;
}

QAccessible::State PressableAccessible::state() const
{
    QAccessible::State state;
    const QQuickItem* self = item();
    if (!self)
        return state;
    // The button's own: Qt Quick Controls rewrites the attached role, checkable, checked and
    // pressed. A caller that keeps the toggle state says so with accessibleCheckable.
    if (self->property("accessibleCheckable").toBool()) {
        state.checkable = true;
        state.checked = self->property("accessibleChecked").toBool();
    } else {
        state.checkable = self->property("checkable").toBool();
        state.checked = self->property("checked").toBool();
    }
    if (self->property("accessibleExpandable").toBool()) {
        state.expandable = true;
        state.expanded = self->property("accessibleExpanded").toBool();
        state.collapsed = !state.expanded;
    }
    state.pressed = self->property("pressed").toBool();
    state.checkStateMixed = attachedFlag("checkStateMixed");
    state.selectable = attachedFlag("selectable");
    state.selected = attachedFlag("selected");
    state.defaultButton = attachedFlag("defaultButton");
    state.focusable = attachedFlag("focusable") || self->activeFocusOnTab();
    state.focused = attachedFlag("focused") || self->hasActiveFocus();
    const QQuickWindow* window = self->window();
    if (!window || !window->isVisible() || !self->isVisible() || qFuzzyIsNull(self->opacity()))
        state.invisible = true;
    // isEnabled() is false too while an item above is disabled.
    if (!self->isEnabled()) {
        state.disabled = true;
        state.focusable = false;
    } else if (!DrawnFocusChain::holds(self)) {
        // Drawn nowhere (a row waiting in a list's pool, one on its way out, a place outside its
        // window or its view): nothing to see, focus or press.
        state.invisible = true;
        state.focusable = false;
    } else if (!state.invisible && scrolledOutOfSight(*self)) {
        // Still reached by Tab, which brings it in, but not showing now: a sidebar row scrolled
        // below the list's end, under the account panel, read as shown.
        state.offscreen = true;
    }
    return state;
}

void* PressableAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QStringList PressableAccessible::actionNames() const
{
    const QQuickItem* self = item();
    if (!self || !DrawnFocusChain::holds(self))
        return {};
    QStringList names;
    const QAccessible::Role kind = role();
    if (kind == QAccessible::CheckBox || kind == QAccessible::RadioButton)
        names.append(toggleAction());
    names.append(pressAction());
    if (state().focusable)
        names.append(setFocusAction());
    return names;
}

void PressableAccessible::doAction(const QString& actionName)
{
    if (!actionNames().contains(actionName))
        return;
    if (actionName == setFocusAction()) {
        item()->forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    // VeskPressable answers Accessible.onPressAction, turning a checkable button over before its
    // click: a toggle is the same press, so the button needs no second handler.
    if (isPressable(item()->metaObject())) {
        if (QObject* properties = attached())
            QMetaObject::invokeMethod(properties, "pressAction");
        return;
    }
    // A plain Controls button does what its click does, in the same order; a menu's entry is
    // chosen by its click (the menu closes and the entry's triggered runs).
    if (item()->property("checkable").toBool()) {
        QMetaObject::invokeMethod(item(), "toggle");
        QMetaObject::invokeMethod(item(), "toggled");
    }
    QMetaObject::invokeMethod(item(), "clicked");
}

QStringList PressableAccessible::keyBindingsForAction(const QString& /*actionName*/) const
{
    return {};
}

} // namespace vesk
