#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <memory>
#include <vector>

class QMouseEvent;
class QQuickItem;
class QQuickWindow;

namespace vesk {

// Sends the quick second press of a double-click only where the first click went. A press in the
// same Qt Quick window within the desktop's double-click interval and distance of a click, with the
// same button, reaches the items only when the item it would go to first is the one that took that
// click (the control, the field, the item whose tap handler took it); otherwise it reaches no item,
// nor does anything of it (its double-click event, its moves, its release). So a control that stays
// where it is keeps both clicks (an add button adds twice, a heading folds and unfolds, a field
// selects a word, a conversation's title opens its rename), and one that the first click closed,
// took away, moved off or made afresh gives the second press to nothing: not to the next row that
// moved up, the button under a sheet that closed, or the card that a grown block pushed under the
// pointer. A third quick click is measured from the second, as the desktop does. After the interval
// every press goes where it falls. Times are the events' own timestamps, so a test drives it with
// the events it sends.
//
// After a click the window's rows are not where they will be until it lays out again (a list made
// afresh lies at its top until then). So the window's next mouse events wait until it has laid out
// since that click, and then reach what lies under them; a busy handler that kept the window from
// drawing no longer sends the next click to a row in passing.
//
// Watches the windows' mouse events from the application while it lives: one for the application,
// made before its first window; a test makes its own. A press costs a comparison unless it comes
// within the interval of a click, when the window's items under it are looked through once. Main
// thread.
class DoubleClickGuard : public QObject {
    Q_OBJECT

public:
    explicit DoubleClickGuard(QObject* parent = nullptr);
    ~DoubleClickGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Press {
        QPointer<QQuickWindow> window;
        ulong timestamp = 0;
        QPointF global;
        int button = 0;
    };
    // The last click in `press.window`; that window is null when there is none.
    struct Click {
        Press press;
        // The item that took its press: the control, the field, the item whose handler took it.
        QPointer<QQuickItem> taker;
        // The window has laid out since.
        bool laidOut = true;
    };

    bool windowEvent(QQuickWindow* window, QMouseEvent* event);
    // Whether `event`, in its turn, reaches no item.
    bool holdsBack(QQuickWindow* window, QMouseEvent* event);
    void clicked(QQuickWindow* window, const QMouseEvent* release);
    bool goesToTaker(QQuickWindow* window, const QMouseEvent* press) const;
    void windowLaidOut();
    void deliverWaiting();
    bool waitsForLayout(const QQuickWindow* window) const;
    static bool isSecondClickOf(const Press& first, const QQuickWindow* window, const QMouseEvent* event);

    // The last press that reached its window's items.
    Press lastPress_;
    Click click_;
    // The window whose press is being held back, until its buttons are all up.
    QPointer<QQuickWindow> holding_;
    // The mouse events of `waitingWindow_` that came before it laid out after a click, oldest first.
    std::vector<std::unique_ptr<QMouseEvent>> waiting_;
    QPointer<QQuickWindow> waitingWindow_;
    // The waiting event being delivered now, which the filter lets through.
    const QEvent* passing_ = nullptr;
};

} // namespace vesk
