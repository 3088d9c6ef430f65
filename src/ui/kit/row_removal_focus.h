#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

class QQuickItem;
class QQuickWindow;

namespace vesk {

// Keeps the keyboard's focus in a list when the row holding it goes: a memory, a step or an
// attachment removed by a button of its own row. Left to Qt, the focus falls back to the window
// and the next Tab starts again at the window's first control. Here, once the window has laid the
// list out again, the focus goes to the same control in the row that took the removed one's place,
// else in the row before it (the last row went): the control of the same name, else of the same
// kind (a row's control is named "kind:key" after its row), else, for one without a name, the one
// at the same place in its row. Where no row has such a control, the focus stays with the list
// (the list where Tab stops at it, else a control round it that stands for its rows, else the
// control Tab goes to after it), never on a control that does something else.
// It acts only where a row of a list went: the focused item's nearest parent still shown is a
// list view's content or holds a Repeater (a row a list view pools counts as gone), and nothing
// else took the focus in the meantime. A control that merely hides or is disabled in a row that
// stays, a page or a sheet that goes, moves nothing. The focus comes back for the same reason it
// had (a row reached by Tab shows its focus ring, one clicked does not).
// When a pop-up the focus was in closes (a menu, a sheet, a confirmation; by its buttons, Return,
// Escape or the pointer), the focus goes back to the control that had it before the pop-up took
// it, through any pop-up closed on the way (a menu whose entry opened a confirmation), or, where
// that control went or takes the keys no more, on in its list as above.
// One per process, made by the application, as the press guard is; it watches every Qt Quick
// window of the application. Main thread.
class RowRemovalFocus : public QObject {
    Q_OBJECT

public:
    explicit RowRemovalFocus(QObject* parent = nullptr);
    ~RowRemovalFocus() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Link {
        QPointer<QQuickItem> item;
        qreal x = 0;
        qreal y = 0;
        // Where the focused item lay in this item, and this item's index among its parent's
        // children.
        QPointF at;
        qsizetype index = -1;
    };

    // Where the focus was: the focused item, then each of its parents up to the window's root,
    // each with its place in its parent as it was when the focus came; the focused item's name
    // and the reason it had the focus for.
    struct Place {
        QList<Link> chain;
        QString name;
        QByteArray className;
        int reason = 0;
        QPointer<QQuickItem> popup; // the pop-up's item it lies in, or null
        // That item's address, which tells the pop-up apart from others after it is gone (a
        // row's menu goes with its row).
        const void* popupKey = nullptr;
    };

    void watch(QQuickWindow* window);
    void activeFocusChanged();
    void record(QQuickWindow* window, QQuickItem* item);
    // Whether the focus on `item` is one that fell back from where it was.
    bool fellBackTo(const QQuickWindow* window, const QQuickItem* item) const;
    void windowLaidOut();
    Q_SLOT void rowsChanged();
    // Whether `place`'s focused item went from a list (and the focus was given on). For the place
    // beneath a pop-up that closed (`opener`), also where its item is still there: it takes the
    // focus back, or, where it no longer can, the same control of another row does.
    static bool refocus(QQuickWindow* window, const Place& place, bool opener);

    // Where the focus was before a pop-up took it, for each pop-up the focus went into since it was
    // last outside every one.
    struct Beneath {
        const void* popupKey = nullptr;
        Place place;
    };
    // The place the focus goes back to when `place`'s pop-up closes: the one beneath it, or, where
    // that lay in a pop-up closed meanwhile, the one beneath that; empty outside a pop-up.
    Place below(const Place& place) const;

    Place place_;
    QList<Beneath> beneath_;
    QPointer<QQuickWindow> window_;
    bool armed_ = false;
    // The count of each list view that pools its rows round the focused item.
    QList<QMetaObject::Connection> rowWatches_;
};

} // namespace vesk
