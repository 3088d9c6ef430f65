#include "ui/kit/notice_room_hold.h"

#include "core/base/background.h"
#include "core/base/clock.h"

#include <QDropEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QStyleHints>

#include <cmath>
#include <optional>
#include <stop_token>
#include <utility>

namespace vesk {

namespace {

const QString windowName = QStringLiteral("veskNoticeRoomWindow");
NoticeRoomClock* newestClock = nullptr;

qreal distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

// What the holds of one window share: where the pointer was last seen there and whether the user
// just acted, kept for all of them (a hold made after the pointer came to rest, on a page opened
// by a click, still knows where it rests), and the holds themselves with their one bound, which
// end together.
class NoticeRoomWindow : public QObject {
public:
    explicit NoticeRoomWindow(QQuickWindow& window)
        : QObject(&window)
        , window_(&window)
    {
        setObjectName(windowName);
        window.installEventFilter(this);
    }
    ~NoticeRoomWindow() override { stopBound(); }

    static NoticeRoomWindow* find(QQuickWindow& window)
    {
        return static_cast<NoticeRoomWindow*>(window.findChild<QObject*>(windowName, Qt::FindDirectChildrenOnly));
    }
    static NoticeRoomWindow& of(QQuickWindow& window)
    {
        if (NoticeRoomWindow* found = find(window))
            return *found;
        return *new NoticeRoomWindow(window);
    }

    bool inside = false;
    QPointF at;
    // The user acted with the pointer where it rests now: what comes next may be the answer to it
    // (a probe's result, a reply to a sent message, the files picked), which the user waits to see.
    bool acted = false;
    QPointF actedAt;
    // The window's holds ended and it has not drawn since: what its places measure now is the
    // notice they just showed.
    bool justEnded = false;

    void join(NoticeRoomHold& hold)
    {
        if (holds_.contains(&hold))
            return;
        if (holds_.isEmpty()) {
            restedAt_ = at;
            startBound();
        }
        holds_.append(&hold);
    }
    void leave(NoticeRoomHold& hold)
    {
        holds_.removeAll(&hold);
        holds_.removeAll(nullptr);
        if (holds_.isEmpty())
            stopBound();
    }
    // Every hold of the window takes its room now, in the same turn: the window lays them out in
    // one pass.
    void endAll()
    {
        stopBound();
        const QList<QPointer<NoticeRoomHold>> ending = std::exchange(holds_, {});
        if (ending.isEmpty())
            return;
        justEnded = true;
        disconnect(drawn_);
        // Emitted where the window renders (a thread of its own on some desktops).
        drawn_ = connect(
            window_, &QQuickWindow::afterRendering, this,
            [this] {
                disconnect(drawn_);
                justEnded = false;
            },
            Qt::QueuedConnection);
        for (const QPointer<NoticeRoomHold>& hold : ending) {
            if (hold)
                hold->letGo();
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const qreal drag = QGuiApplication::styleHints()->startDragDistance();
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            at = mouse->scenePosition();
            inside = true;
            acted = true;
            actedAt = at;
            buttons_ = mouse->buttons();
            break;
        }
        case QEvent::KeyPress:
            acted = true;
            actedAt = at;
            // The user works by keys: nothing is kept from them for a pointer that lies still.
            endAll();
            break;
        case QEvent::Drop:
            at = static_cast<QDropEvent*>(event)->position();
            inside = true;
            acted = true;
            actedAt = at;
            break;
        case QEvent::FocusIn:
        case QEvent::WindowActivate:
            // The window came back to the user (a file dialog they closed, a switch of windows).
            acted = true;
            actedAt = at;
            break;
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            at = mouse->scenePosition();
            inside = true;
            buttons_ = mouse->buttons();
            if (acted && distance(at, actedAt) > drag)
                acted = false;
            if (!holds_.isEmpty() && distance(at, restedAt_) > drag)
                endAll();
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            at = mouse->scenePosition();
            inside = true;
            buttons_ = mouse->buttons();
            // Once the release has reached what took the press.
            if (boundPassed_ && buttons_ == Qt::NoButton) {
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (boundPassed_)
                            endAll();
                    },
                    Qt::QueuedConnection);
            }
            break;
        }
        case QEvent::MouseButtonDblClick:
            at = static_cast<QMouseEvent*>(event)->scenePosition();
            inside = true;
            break;
        case QEvent::Enter:
            at = static_cast<QEnterEvent*>(event)->scenePosition();
            inside = true;
            // Back from a window of its own (a dialog): the pointer has not moved since it came in.
            if (acted)
                actedAt = at;
            break;
        case QEvent::Leave:
            inside = false;
            acted = false;
            buttons_ = Qt::NoButton;
            endAll();
            break;
        case QEvent::Wheel:
            endAll();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void startBound()
    {
        stopBound();
        bound_.emplace();
        startDetached(waitForBound(this, bound_->get_token()), QStringLiteral("[Notice]"));
    }
    void stopBound()
    {
        if (bound_) {
            bound_->request_stop();
            bound_.reset();
        }
        boundPassed_ = false;
    }
    static QCoro::Task<void> waitForBound(QPointer<NoticeRoomWindow> self, std::stop_token token)
    {
        co_await NoticeRoomClock::current().sleep(NoticeRoomHold::longestHold, token);
        if (self && !token.stop_requested())
            self->boundReached();
    }
    void boundReached()
    {
        bound_.reset();
        // A press under way keeps what it pressed where it is until its release.
        if (buttons_ != Qt::NoButton) {
            boundPassed_ = true;
            return;
        }
        endAll();
    }

    QPointer<QQuickWindow> window_;
    QList<QPointer<NoticeRoomHold>> holds_;
    // Where the pointer rested when the first of the holds began, in the window.
    QPointF restedAt_;
    std::optional<std::stop_source> bound_;
    bool boundPassed_ = false;
    Qt::MouseButtons buttons_ = Qt::NoButton;
    QMetaObject::Connection drawn_;
};

NoticeRoomHold::~NoticeRoomHold()
{
    if (heldIn_) {
        if (NoticeRoomWindow* shared = NoticeRoomWindow::find(*heldIn_))
            shared->leave(*this);
    }
}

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
                NoticeRoomWindow::of(*window);
            release();
            if (complete_)
                settleIn(window);
        });
        visibleWatch_ = connect(area, &QQuickItem::visibleChanged, this, [this] {
            if (area_ && !area_->isVisible())
                release();
        });
        if (area->window())
            NoticeRoomWindow::of(*area->window());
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
    follow();
}

void NoticeRoomHold::setFailure(bool failure)
{
    if (failure == failure_)
        return;
    failure_ = failure;
    emit failureChanged();
    follow();
}

void NoticeRoomHold::follow()
{
    if (std::abs(wanted_ - room_) < 0.5) {
        // Back to what it holds: nothing is left to give or take.
        release();
        return;
    }
    QQuickWindow* window = area_ ? area_->window() : nullptr;
    if (!settled_ || !window || !pointerRestsOverArea()) {
        if (!holding_)
            setRoom(wanted_);
        return;
    }
    NoticeRoomWindow& shared = NoticeRoomWindow::of(*window);
    // A failure, and the answer to what the user just did, show at once; so does what a place
    // measures of the notice its hold just showed. The window's other holds end with it: one shift.
    const bool grows = wanted_ > room_ + 0.5;
    if ((grows && (failure_ || shared.acted)) || shared.justEnded) {
        shared.endAll();
        release();
        return;
    }
    if (holding_)
        return;
    holding_ = true;
    heldIn_ = window;
    shared.join(*this);
    emit holdingChanged();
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
    const NoticeRoomWindow& shared = NoticeRoomWindow::of(*window);
    if (!shared.inside)
        return false;
    const QRectF shown = area_->mapRectToScene(QRectF(0, 0, area_->width(), area_->height()))
                             .intersected(QRectF(QPointF(0, 0), window->size()));
    return shown.contains(shared.at);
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
    if (heldIn_) {
        if (NoticeRoomWindow* shared = NoticeRoomWindow::find(*heldIn_))
            shared->leave(*this);
    }
    letGo();
}

void NoticeRoomHold::letGo()
{
    heldIn_ = nullptr;
    if (holding_) {
        holding_ = false;
        emit holdingChanged();
    }
    setRoom(wanted_);
}

NoticeRoomClock::NoticeRoomClock(Clock& clock)
    : clock_(clock)
    , previous_(newestClock)
{
    newestClock = this;
}

NoticeRoomClock::~NoticeRoomClock()
{
    if (newestClock == this)
        newestClock = previous_;
}

Clock& NoticeRoomClock::current()
{
    return newestClock ? newestClock->clock_ : systemClock();
}

} // namespace vesk
