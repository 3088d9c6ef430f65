#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

class QMouseEvent;
class QQuickItem;
class QQuickWindow;

namespace vesk {

// What a control says of its own click, for QML as `DoubleClick.actsOnce: true` on any button (the
// kit's, or a Qt Quick Controls one): its click takes it from under the pointer. It removes its
// row (a step's ×, a memory's 删除, an attachment's ✖), so that the next row moves up beneath the
// pointer, or another control takes its place (Confirm becomes Invalidate). The second click of a
// double-click on such a control then goes to nothing at all, instead of to what came under the
// pointer. A control that stays where it is (an add button, a heading that folds its block) keeps
// every click and says nothing. Only made for the controls that set it.
class DoubleClickAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool actsOnce READ actsOnce WRITE setActsOnce NOTIFY actsOnceChanged)

public:
    explicit DoubleClickAttached(QObject* parent = nullptr);

    bool actsOnce() const { return actsOnce_; }
    void setActsOnce(bool actsOnce);

signals:
    void actsOnceChanged();

private:
    bool actsOnce_ = false;
};

class DoubleClick : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DoubleClick only has attached properties")
    QML_ATTACHED(DoubleClickAttached)

public:
    static DoubleClickAttached* qmlAttachedProperties(QObject* object);
    // Whether `item` set `DoubleClick.actsOnce`; false for an item that never mentioned it.
    static bool actsOnce(const QObject* item);
};

// Holds back the second click of a double-click on a control that acts once (above): a press in the
// same Qt Quick window within the desktop's double-click interval and distance of the press that
// clicked it, with the same button, reaches no item; nor does anything of that press (its
// double-click event, its moves, its release). A third quick click is held back as the second was.
// Times are the events' own timestamps, so a test drives it with the events it sends.
//
// After a click on such a control the window's rows are not where they will be until it lays out
// again (a list made afresh lies at its top until then). So the window's next mouse events wait
// until it has laid out since that click, and then reach what lies under them; a busy handler that
// kept the window from drawing no longer sends the next click to a row in passing. And where the
// click moved what lay around the control by itself (a list scrolled to its end that loses its last
// row and clamps, a column that grows upward from a fixed foot and loses a row, a bar above a list
// that needs one line less), a press at the same place over another control that acts once and moved
// with it reaches nothing until the pointer moves: that control came under the pointer, the user
// never aimed at it.
//
// Watches every object's events from the application (window events to hold a press back, item
// events to see which control a click was for) while it lives: one for the application, made before
// its first window; a test makes its own. Main thread.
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
    // An item around a clicked control and where it lay in its window at the click.
    struct Around {
        QPointer<QQuickItem> item;
        QPointF place;
    };
    // The last click on a control that acts once, in `window`; its window is null when there is none.
    struct Click {
        QPointer<QQuickWindow> window;
        QPointF global;
        // The window has laid out since.
        bool laidOut = true;
        // The items around the control, its parent first; emptied once the pointer moves away.
        std::vector<Around> around;
    };

    bool windowEvent(QQuickWindow* window, QMouseEvent* event);
    // Whether `event`, in its turn, reaches no item.
    bool holdsBack(QQuickWindow* window, QMouseEvent* event);
    void itemReleased(QQuickItem* item, const QMouseEvent* event);
    void windowLaidOut();
    void deliverWaiting();
    bool waitsForLayout(const QQuickWindow* window) const;
    bool cameUnderStillPointer(const QQuickWindow* window, const QMouseEvent* event) const;
    static bool isSecondClickOf(const Press& first, const QQuickWindow* window, const QMouseEvent* event);

    // The last press that reached its window's items.
    Press lastPress_;
    // The press of the last click on a control that acts once; its window is null when there is none.
    Press actedOn_;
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
