#include "ui/kit/notice_room_hold.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QStyleHints>

#include <cmath>

namespace vesk {

namespace {

const QString trailName = QStringLiteral("veskPointerTrail");

// Where the pointer was last seen in one window: kept by the window's first hold, for all of them,
// so that a hold made after the pointer came to rest (a page opened by a click) still knows where.
class PointerTrail : public QObject {
public:
    explicit PointerTrail(QQuickWindow& window) : QObject(&window)
    {
        setObjectName(trailName);
        window.installEventFilter(this);
    }

    static PointerTrail& of(QQuickWindow& window)
    {
        if (auto* trail = window.findChild<QObject*>(trailName, Qt::FindDirectChildrenOnly))
            return *static_cast<PointerTrail*>(trail);
        return *new PointerTrail(window);
    }

    bool inside = false;
    QPointF at;
    // The user pressed a button or a key with the pointer where it rests now: what comes next may
    // be the answer to it (a probe's result, a reply to a sent message), which the user waits to see.
    bool acted = false;
    QPointF actedAt;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            at = static_cast<QMouseEvent*>(event)->scenePosition();
            inside = true;
            acted = true;
            actedAt = at;
            break;
        case QEvent::KeyPress:
            acted = true;
            actedAt = at;
            break;
        case QEvent::MouseMove: {
            at = static_cast<QMouseEvent*>(event)->scenePosition();
            inside = true;
            const qreal distance = QGuiApplication::styleHints()->startDragDistance();
            if (acted && std::hypot(at.x() - actedAt.x(), at.y() - actedAt.y()) > distance)
                acted = false;
            break;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            at = static_cast<QMouseEvent*>(event)->scenePosition();
            inside = true;
            break;
        case QEvent::Enter:
            at = static_cast<QEnterEvent*>(event)->scenePosition();
            inside = true;
            break;
        case QEvent::Leave:
            inside = false;
            acted = false;
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

void NoticeRoomHold::setArea(QQuickItem* area)
{
    if (area == area_)
        return;
    if (area_) {
        disconnect(windowWatch_);
        disconnect(visibleWatch_);
    }
    area_ = area;
    if (area) {
        windowWatch_ = connect(area, &QQuickItem::windowChanged, this, [this](QQuickWindow* window) {
            if (window)
                PointerTrail::of(*window);
            release();
            if (complete_)
                settleIn(window);
        });
        visibleWatch_ = connect(area, &QQuickItem::visibleChanged, this, [this] {
            if (area_ && !area_->isVisible())
                release();
        });
        if (area->window())
            PointerTrail::of(*area->window());
    }
    release();
    emit areaChanged();
}

void NoticeRoomHold::setWanted(qreal wanted)
{
    if (qFuzzyCompare(wanted + 1, wanted_ + 1))
        return;
    wanted_ = wanted;
    emit wantedChanged();
    // A notice that comes or grows right after the user's own press or key, the pointer still where
    // it was, is the answer the user waits for (a failure among them): it shows at once. One that
    // goes still leaves its room.
    const bool answersTheUser = wanted_ > room_ + 0.5 && area_ && area_->window() && PointerTrail::of(*area_->window()).acted;
    if (holding_) {
        // Back to what it holds: nothing is left to give or take.
        if (std::abs(wanted_ - room_) < 0.5 || answersTheUser)
            release();
        return;
    }
    if (settled_ && std::abs(wanted_ - room_) >= 0.5 && pointerRestsOverArea() && !answersTheUser) {
        holding_ = true;
        restedAt_ = PointerTrail::of(*area_->window()).at;
        watch(area_->window());
        emit holdingChanged();
        return;
    }
    setRoom(wanted_);
}

void NoticeRoomHold::componentComplete()
{
    settleIn(area_ ? area_->window() : nullptr);
}

void NoticeRoomHold::settleIn(QQuickWindow* window)
{
    disconnect(firstFrame_);
    settled_ = !window;
    complete_ = true;
    setRoom(wanted_);
    if (!window)
        return;
    // A view just made measures its notices as the window first lays it out: what they ask for
    // then is their first room, whatever the pointer rests on.
    firstFrame_ = connect(window, &QQuickWindow::afterAnimating, this, [this] {
        disconnect(firstFrame_);
        settled_ = true;
        setRoom(wanted_);
    });
}

bool NoticeRoomHold::pointerRestsOverArea() const
{
    QQuickWindow* window = area_ ? area_->window() : nullptr;
    if (!window || !window->isVisible() || !area_->isVisible())
        return false;
    const PointerTrail& trail = PointerTrail::of(*window);
    if (!trail.inside)
        return false;
    const QRectF shown = area_->mapRectToScene(QRectF(0, 0, area_->width(), area_->height()))
                             .intersected(QRectF(QPointF(0, 0), window->size()));
    return shown.contains(trail.at);
}

void NoticeRoomHold::watch(QQuickWindow* window)
{
    if (window_ == window)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    if (window_)
        window_->installEventFilter(this);
}

bool NoticeRoomHold::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_ || !holding_)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPointF at = static_cast<QMouseEvent*>(event)->scenePosition();
        const qreal distance = QGuiApplication::styleHints()->startDragDistance();
        if (std::hypot(at.x() - restedAt_.x(), at.y() - restedAt_.y()) > distance)
            release();
        break;
    }
    case QEvent::Leave:
    case QEvent::Wheel:
        release();
        break;
    default:
        break;
    }
    return false;
}

void NoticeRoomHold::setRoom(qreal room)
{
    if (qFuzzyCompare(room + 1, room_ + 1))
        return;
    room_ = room;
    emit roomChanged();
}

void NoticeRoomHold::release()
{
    watch(nullptr);
    if (holding_) {
        holding_ = false;
        emit holdingChanged();
    }
    setRoom(wanted_);
}

} // namespace vesk
