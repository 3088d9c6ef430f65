#pragma once

#include <QAccessibleObject>
#include <QObject>
#include <QPointer>

class QQuickItem;

namespace vesk {

// Tells the desktop as a pressable's fold turns (its accessibleExpanded): a slot for the QML
// property's signal, which only a string connection reaches.
class PressableFoldWatch : public QObject {
    Q_OBJECT

public slots:
    void tell();
};

// What assistive programs read of a VeskPressable and of every button built on it, of a plain
// Qt Quick Controls button (Button, ToolButton, RoundButton, AbstractButton), whose press through
// Qt's own interface did nothing, and of a menu's entry, which Qt's offered no press. Qt Quick 6.4
// reports each item enabled and offers its press action whatever the item's `enabled`, so a
// screen reader offered a disabled button (行内重试 with its tool gone, 撤销 after its window)
// that did nothing when pressed. This interface reports the button as its item is: while the item
// is disabled (itself or through an item above it) it reads neither enabled nor sensitive nor
// focusable and offers no action, so a press through AT-SPI fails. Its kind and toggle state come
// from the button's accessibleRole, accessibleCheckable and accessibleChecked (Qt Quick Controls
// rewrites the Accessible ones from the button's own checkable and checked) and, for a fold, from
// accessibleExpandable and accessibleExpanded; the rest from the
// item's Accessible attached properties: name (without one, the words its content shows),
// description, selected. Its children are the accessible items of its content (texts, a button
// inside it), found each time they are asked for, as Qt Quick's items find theirs. Main thread.
class PressableAccessible final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit PressableAccessible(QQuickItem* item);
    ~PressableAccessible() override;

    // Makes every VeskPressable read through this interface from then on. Once per process,
    // before the first view is built (an item keeps the interface it was first given); safe twice.
    static void install();

    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text type) const override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    // Does nothing for an action not offered now (any action while the button is disabled).
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QQuickItem* item() const;
    QList<QQuickItem*> childItems() const;
    // The item's Accessible attached object (Qt's own type, reached by its properties); null when
    // the item has none.
    QObject* attached() const;
    bool attachedFlag(const char* name) const;

    mutable QPointer<QObject> attached_;
    QMetaObject::Connection enabledWatch_;
    PressableFoldWatch foldWatch_;
};

} // namespace vesk
