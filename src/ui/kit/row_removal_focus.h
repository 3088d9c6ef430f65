#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <optional>

class QQuickWindow;

namespace vesk {

// Keeps the keys on a control the user sees, of the row, card or sheet the user acted on, after
// every change of what a window draws. Left to Qt, the focus stays on a control that hid itself
// (Space and Return then did nothing), falls back to the window or to a scope that is no control
// when its control or its row goes (Tab then started over at the window's first control), and a
// sheet opened while the keys were still on their way back from a menu left them behind its dim.
// Once the window has laid out each frame, this one rule puts the keys, where the control holding
// them no longer takes them (gone, hidden, disabled, of no size, in a row its list no longer places):
// - while a modal pop-up is open, in it: on the first text field in sight, else its first control
//   in sight (a control its caller gives the keys to on opening keeps them);
// - when the pop-up they were in closes (a menu, a sheet, a confirmation; by its buttons, Return,
//   Escape or the pointer), back on the control that opened it, through any pop-up closed on the
//   way (a menu whose entry opened the sheet), or, where that control went or takes no keys, on as
//   below from its place;
// - on the same control of its row made again (the row of the same key), else, where its row went
//   from its list, on the same control of the row that took its place, else of the row before
//   (the control of the same name, else of the same kind: a row's control is named "kind:key"
//   after its row; else, unnamed, the one at the same place in its row), else on the list where
//   Tab stops at it (or a control round it that stands for its rows);
// - else on the nearest control of the same row or card, and, out past a list whose row went, on
//   the first control of what holds that list (the page's, or the sheet's).
// Never on a control of another row of a list the keys were in, nor of a row of another list of
// data (a list view's, or a Repeater's whose rows have keys). The keys go on for the reason they
// were where they were: where they came from the keys, the control given them shows its ring and is
// brought into view (as Tab gives them); where they came with a click, as a click gives them, and
// nothing scrolls under the pointer. A focus that someone placed on
// another control is left where it is; a control that took the keys back from the one standing in
// for it takes them again once it can, as long as no key was pressed meanwhile (a button that
// disables itself while its work starts).
// One per process, made by the application, as the press guard is; it watches every Qt Quick
// window of the application. Main thread.
class RowRemovalFocus : public QObject {
    Q_OBJECT

public:
    explicit RowRemovalFocus(QObject* parent = nullptr);
    ~RowRemovalFocus() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Whether `item` can hold the keys where it is now: drawn (DrawnFocusChain::holds) with some
    // size, and a control (a Tab stop), a text input or edit, an item that takes keys itself (it has
    // key handlers), an open menu's list, or a part of a web view.
    static bool takesKeys(const QQuickItem* item);

private:
    struct Link {
        QPointer<QQuickItem> item;
        // Its name then: a part of a row named after the row's item shows another one once renamed.
        QString name;
        // Where the focused item lay in this item, and this item's index among its parent's
        // children.
        QPointF at;
        qsizetype index = -1;
        // Whether it is a row of the list its parent holds, and then its place among the rows (-1
        // where unknown) and its key.
        bool isRow = false;
        int row = -1;
        std::optional<QString> key;
    };

    // Where the keys were: the focused item, then each of its parents up to the window's root, as
    // they were when the keys came.
    struct Place {
        QList<Link> chain;
        QString name;
        QByteArray className;
        // The reason the control had the keys for.
        int reason = Qt::OtherFocusReason;
        QPointer<QQuickItem> popup; // the pop-up's item it lies in, or null
        // That item's address, which tells the pop-up apart from others after it is gone (a row's
        // menu goes with its row).
        const void* popupKey = nullptr;
        // The control this place stands in for, which takes the keys back once it can: that item, or,
        // made again, the control of its name in the same row; and the frames it was looked for.
        QPointer<QQuickItem> wanted;
        QString wantedName;
        int wantedFrames = 0;

        QQuickItem* item() const { return chain.isEmpty() ? nullptr : chain.first().item.data(); }
    };

    static bool stillWhereItWas(const Place& place);

    // Where the keys were before a pop-up took them.
    struct Beneath {
        const void* popupKey = nullptr;
        Place place;
    };

    void watch(QQuickWindow* window);
    void activeFocusChanged();
    void windowLaidOut();
    void check(QQuickWindow* window);
    void record(QQuickWindow* window, QQuickItem* item);
    // The place the keys go back to when `place`'s pop-up closes: the one beneath it, or, where that
    // lay in a pop-up closed meanwhile, the one beneath that; empty outside a pop-up.
    Place below(const Place& place) const;
    // The control the keys go to from `place`, whose control can no longer take them; null if none.
    // An `opener` (the control beneath a pop-up that closed) gives them to no other row's control
    // while its own row is there.
    QQuickItem* resolve(QQuickWindow* window, const Place& place, bool opener) const;
    // The reason the keys go on for from `place`: as Tab gives them (with the ring, and into view)
    // where they came there from the keys, as a click gives them (nothing scrolls under the pointer)
    // where they came with a press of the pointer, else into view without the ring.
    static Qt::FocusReason reasonAfter(const Place& place);
    // Gives `target` the keys in place of `from`'s control.
    void give(QQuickWindow* window, QQuickItem* target, const Place& from);

    Place place_;
    QList<Beneath> beneath_;
    QPointer<QQuickWindow> window_;
    // The control the next place recorded stands in for.
    QPointer<QQuickItem> giving_;
    QString givingName_;
    QMetaObject::Connection wantedWatch_;
    // A key pressed, or a press of the pointer, since the keys last went to a control standing in
    // for another.
    bool touched_ = false;
    // What the last check saw when it found nowhere for the keys to go: nothing is looked for again
    // until the focus or the pop-ups shown change.
    QPointer<QQuickItem> stuckOn_;
    QList<QQuickItem*> stuckPopups_;
    bool stuck_ = false;
    // The frames waited for the window to make the rows it makes in the background.
    int waited_ = 0;
};

} // namespace vesk
