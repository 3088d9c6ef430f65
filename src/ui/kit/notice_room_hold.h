#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <chrono>

class QQuickWindow;

namespace vesk {

class Clock;
class NoticeRoomWindow;

// The room a notice takes in its layout (a line, banner or toast that comes or goes by a timer, a
// reply, an action elsewhere, or a row taken out of a short list), held for a moment while the
// pointer rests over `area`, the part of the window that the change would move. Laid out the very
// moment it came or went under a still pointer, a notice slid the controls there away from it and
// brought others under it, just as the user clicked.
// `room` follows `wanted`, except that a change under a pointer resting over the area waits until
// the pointer has moved away from where it rested (farther than the desktop's drag distance), left
// the window or turned the wheel, a key was pressed, or `longestHold` has passed on the hold clock
// (NoticeRoomClock), whichever comes first: a notice is never kept from the user for longer than
// that, whatever the pointer and the keys do. A bound that passes while a mouse button is down
// waits for the button to come up, so that a press and its release meet the same control. Every
// hold of a window ends at once, in one step: the page shifts once, and a control that came under
// the pointer then is one shift, as the press guard sees it.
// Shown at once, never held:
// - what comes or grows while `failure` is set (a failure is never kept out of sight);
// - what comes or grows right after the user acted in the window, the pointer not moved since:
//   a press, a key, a drop, or the window given back to the user (a file dialog closed);
// - what the window lays out when the view is made, and what a place measures right after the
//   window's holds ended, before the window has drawn since (the notice it showed then);
// - anything while the area is hidden, or null.
// Main thread; holds the area weakly.
class NoticeRoomHold : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* area READ area WRITE setArea NOTIFY areaChanged)
    // The room the notice asks for now, in pixels (0 while it is gone).
    Q_PROPERTY(qreal wanted READ wanted WRITE setWanted NOTIFY wantedChanged)
    // Whether the notice says that something failed.
    Q_PROPERTY(bool failure READ failure WRITE setFailure NOTIFY failureChanged)
    // The room to give it, in pixels.
    Q_PROPERTY(qreal room READ room NOTIFY roomChanged)
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)

public:
    // The longest a change waits for its room under a resting pointer.
    static constexpr std::chrono::milliseconds longestHold{800};

    using QObject::QObject;
    ~NoticeRoomHold() override;

    QQuickItem* area() const { return area_; }
    void setArea(QQuickItem* area);
    qreal wanted() const { return wanted_; }
    void setWanted(qreal wanted);
    bool failure() const { return failure_; }
    void setFailure(bool failure);
    qreal room() const { return room_; }
    bool holding() const { return holding_; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void areaChanged();
    void wantedChanged();
    void failureChanged();
    void roomChanged();
    void holdingChanged();

private:
    friend class NoticeRoomWindow;

    // Takes `wanted` now, or holds it while the pointer rests over the area.
    void follow();
    // Whether the pointer, as last seen in the area's window, lies over the visible area.
    bool pointerRestsOverArea() const;
    // Takes what the notice asks for as it is until the window has laid the area out once.
    void settleIn(QQuickWindow* window);
    void setRoom(qreal room);
    // Ends this hold alone (its notice is back to the room it holds, or its area went).
    void release();
    // Ends this hold as one of its window's, which all end together.
    void letGo();

    QPointer<QQuickItem> area_;
    QPointer<QQuickWindow> heldIn_;
    QMetaObject::Connection windowWatch_;
    QMetaObject::Connection visibleWatch_;
    qreal wanted_ = 0;
    qreal room_ = 0;
    QMetaObject::Connection firstFrame_;
    bool failure_ = false;
    bool complete_ = false;
    bool settled_ = false;
    bool holding_ = false;
};

// The clock the notice holds measure their bound on, while this object lives: the application's
// own, a test's manual one. Without one, the system's. The newest one made is used; main thread.
class NoticeRoomClock {
public:
    explicit NoticeRoomClock(Clock& clock);
    ~NoticeRoomClock();
    NoticeRoomClock(const NoticeRoomClock&) = delete;
    NoticeRoomClock& operator=(const NoticeRoomClock&) = delete;

    static Clock& current();

private:
    Clock& clock_;
    NoticeRoomClock* previous_;
};

} // namespace vesk
