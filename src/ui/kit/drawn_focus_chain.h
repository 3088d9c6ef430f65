#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;

namespace vesk {

// Keeps the keyboard, and an assistive program, to the controls the user can see. Qt Quick's focus
// chain holds every item that is visible, enabled and a Tab stop, drawn or not; a list that pools its
// delegates (reuseItems) keeps a removed row in its pool culled, drawn nowhere but still visible and
// enabled, so Tab went on from a forgotten person's "Forget" to the "Confirm" of the same card and
// Space confirmed it. Here the chain holds only an item that `holds` accepts, for every control of
// every Qt Quick window of the application:
// - Tab and Shift+Tab pass over what it does not hold, whoever moves the focus on (the window, or a
//   field's own Tab handler that asks for the next item in the chain);
// - a focus that a Tab key brings to such an item another way (a handler that walks the chain on
//   its own) goes on along the chain;
// - a focus on a control of a row its list no longer places (given by code or by an assistive
//   program, or held as the row went into the pool) leaves it for the nearest item above it that
//   the chain holds: at once as the row goes into the pool, else at the window's next frame, where
//   the row-removal follower takes it on to the row that took its place; a key sent to that
//   control meanwhile reaches nothing.
// One per process, made by the application before its first window, as the press guard is; a test
// makes its own. It watches every Qt Quick window of the application. Main thread.
class DrawnFocusChain : public QObject {
    Q_OBJECT

public:
    explicit DrawnFocusChain(QObject* parent = nullptr);
    ~DrawnFocusChain() override;

    // Whether the focus chain holds `item`: in a window, shown and enabled (itself and every item
    // above it); every row of a list view on the way one that the view places now (not one of its
    // pool, nor one on its way out); inside every scrolling view it lies in, within that view's
    // content, and the outermost such view (or the item itself, outside any) within its window.
    // An item scrolled out of sight stays held: Tab reaches it and the view brings it into sight.
    static bool holds(const QQuickItem* item);

    // Whether `row`, a delegate of a list view (a child of its content item made by its delegate),
    // is one the view does not place now: waiting in the pool, or removed and on its way out. False
    // for every other item.
    static bool isUnplacedRow(const QQuickItem* row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // A row holding the focus went into its list's pool (removed, or scrolled far out): the list
    // may hand it to another row at once, which must not inherit the focus.
    void rowPooled();

private:
    void watch(QQuickWindow* window);
    // Follows the pooling of every list row the focused item lies in.
    void watchRows(QQuickItem* focused);
    void activeFocusChanged();
    void windowLaidOut();
    // Tab or Shift+Tab delivered with the items it must pass over taken out of the chain for the
    // time of the delivery.
    void deliverTab(QQuickWindow* window, QKeyEvent* event, bool forward);
    // Takes the focus off `item`, which the chain does not hold, to the nearest item above it that
    // it holds, and on along the chain from there when `onward` (Tab forward or back).
    void release(QQuickWindow* window, QQuickItem* item, std::optional<bool> onward);

    // The event being delivered by this object, which the filter lets through.
    const QEvent* passing_ = nullptr;
    // The direction of the Tab being delivered, if one is.
    std::optional<bool> tabbing_;
    bool releasing_ = false;
    QList<QMetaObject::Connection> rowWatches_;
};

} // namespace vesk
