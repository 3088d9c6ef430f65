#pragma once

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace vesk {

// The room a notice takes in its layout (a line, banner or toast that comes or goes by a timer, a
// reply, an action elsewhere, or a row taken out of a short list), held while the pointer rests
// over `area`, the part of the window that the change would move. Laid out at once, a notice that
// came or went under a still pointer slid the controls there away from it and brought others under
// it: the next click (on "测试连接", on the next file's ✖) reached what the user never aimed at.
// A notice that comes or grows right after the user pressed a button or a key in the window, the
// pointer not moved since, is not held: it answers what the user did (a probe's result, a failure),
// and a notice kept unseen until the pointer moves would hide it.
// `room` follows `wanted` except while the pointer rests over the area: then it stays as it was,
// and it takes `wanted` once the pointer has moved away from where it rested (farther than the
// desktop's drag distance), left the window, or turned the wheel. Values given while the object is
// being made and the window first lays it out, or while the area is hidden, are taken at once: no
// control was under the pointer yet.
// Main thread; holds the area weakly.
class NoticeRoomHold : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* area READ area WRITE setArea NOTIFY areaChanged)
    // The room the notice asks for now, in pixels (0 while it is gone).
    Q_PROPERTY(qreal wanted READ wanted WRITE setWanted NOTIFY wantedChanged)
    // The room to give it, in pixels.
    Q_PROPERTY(qreal room READ room NOTIFY roomChanged)
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)

public:
    using QObject::QObject;

    QQuickItem* area() const { return area_; }
    void setArea(QQuickItem* area);
    qreal wanted() const { return wanted_; }
    void setWanted(qreal wanted);
    qreal room() const { return room_; }
    bool holding() const { return holding_; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void areaChanged();
    void wantedChanged();
    void roomChanged();
    void holdingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the pointer, as last seen in the area's window, lies over the visible area.
    bool pointerRestsOverArea() const;
    void watch(QQuickWindow* window);
    // Takes what the notice asks for as it is until the window has laid the area out once.
    void settleIn(QQuickWindow* window);
    void setRoom(qreal room);
    void release();

    QPointer<QQuickItem> area_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection windowWatch_;
    QMetaObject::Connection visibleWatch_;
    qreal wanted_ = 0;
    qreal room_ = 0;
    QMetaObject::Connection firstFrame_;
    bool complete_ = false;
    bool settled_ = false;
    bool holding_ = false;
    // Where the pointer rested when the hold began, in the window.
    QPointF restedAt_;
};

} // namespace vesk
