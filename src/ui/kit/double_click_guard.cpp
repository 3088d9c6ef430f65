#include "ui/kit/double_click_guard.h"

#include "ui/kit/list_rows.h"
#include "ui/kit/press_taking.h"

#include "core/base/clock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace vesk {

namespace {

// How the guard names an item among the items beside it.
struct Level {
    QString part;
    bool row = false;
    QQuickItem* keyless = nullptr; // the row itself, where it has no key
};

// The levels of `parent`'s child items, in their order: a row (an item its list made, in a context
// of its own) by its key, any other item by its place among those that are no rows, so that rows
// coming and going around it leave its name as it was.
std::vector<Level> levelsOf(const QQuickItem& parent, const QList<QQuickItem*>& children)
{
    std::vector<Level> levels;
    levels.reserve(children.size());
    const bool rows = holdsRows(parent);
    int others = 0;
    for (QQuickItem* child : children) {
        if (rows && isRowOf(parent, *child)) {
            if (const std::optional<QString> key = rowKey(*child))
                levels.push_back({QStringLiteral("/r:") + *key, true, nullptr});
            else
                levels.push_back({QStringLiteral("/r"), true, child});
        } else {
            levels.push_back({QLatin1Char('/') + QString::number(others++), false, nullptr});
        }
    }
    return levels;
}

// The item that holds a grab: the item itself, or the item a pointer handler belongs to.
QQuickItem* grabbingItem(QObject* grabber)
{
    if (!grabber)
        return nullptr;
    if (auto* item = qobject_cast<QQuickItem*>(grabber))
        return item;
    return grabber->inherits("QQuickPointerHandler") ? qobject_cast<QQuickItem*>(grabber->parent()) : nullptr;
}

// Whether a press aimed at `item` would go to it (a control, a field, a pane that stops it): a
// control drawn disabled lies where the user sees it, for the click before may be what enables it
// (a field typed into, then its Save), and a press aimed at it there is no press on what came since.
bool liesUnderPresses(const QQuickItem& item, Qt::MouseButton button)
{
    return item.isEnabled() ? pressTaking(item, button) != PressTaking::passes
                            : item.inherits("QQuickAbstractButton") || item.inherits("QQuickMouseArea");
}

// Whether a control drawn at `opacity` (its own and that of every item around it) is there to be
// seen: not a page fading in from nothing.
bool seen(qreal opacity)
{
    return opacity >= 0.5;
}

// Reads whether a signal has a receiver (a handler written in QML included), which QObject keeps
// to itself and to what derives from it.
struct SignalReceivers : QObject {
    static bool any(const QObject& object, const QMetaMethod& signal)
    {
        return (object.*(&SignalReceivers::isSignalConnected))(signal);
    }
};

// Whether `object` has a double-click or double-tap signal that something listens to.
bool listensForDoubleClicks(const QObject& object)
{
    const QMetaObject* meta = object.metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal
            && (method.name() == "doubleClicked" || method.name() == "doubleTapped") && SignalReceivers::any(object, method))
            return true;
    }
    return false;
}

// Whether a second quick click on `item` means something of its own: the item or one of its
// pointer handlers listens for double-clicks (a title that a double-click renames), or it is a
// field one types into (a double-click selects a word).
bool takesDoubleClicks(const QQuickItem& item)
{
    if ((item.inherits("QQuickTextInput") || item.inherits("QQuickTextEdit")) && !item.property("readOnly").toBool())
        return true;
    if (listensForDoubleClicks(item))
        return true;
    const QObjectList& children = item.children();
    return std::any_of(children.begin(), children.end(), [](const QObject* child) {
        return child->inherits("QQuickPointerHandler") && listensForDoubleClicks(*child);
    });
}

} // namespace

DoubleClickGuard::DoubleClickGuard(QObject* parent)
    : DoubleClickGuard(systemClock(), parent)
{
}

DoubleClickGuard::DoubleClickGuard(Clock& clock, QObject* parent)
    : QObject(parent)
    , clock_(clock)
{
    Q_ASSERT(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(this);
}

DoubleClickGuard::~DoubleClickGuard()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool DoubleClickGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Enter || type == QEvent::Leave) {
        if (auto* window = qobject_cast<QQuickWindow*>(watched))
            type == QEvent::Enter ? pointerIn(window) : pointerOut(window);
        return false;
    }
    if (type == QEvent::Wheel) {
        if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
            timed(static_cast<QInputEvent*>(event));
            pointerIn(window);
        }
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick
        && type != QEvent::MouseMove)
        return false;
    if (auto* window = qobject_cast<QQuickWindow*>(watched))
        return windowEvent(window, static_cast<QMouseEvent*>(event));
    return false;
}

bool DoubleClickGuard::windowEvent(QQuickWindow* window, QMouseEvent* event)
{
    if (event == passing_)
        return false;
    // As it comes from the window system, not as it goes on after waiting.
    timed(event);
    pointerIn(window);
    // The window waits no longer (it has laid out, or is no longer shown): those that waited go first.
    if (waitingWindow_ == window && !waiting_.empty() && !waitsForLayout(window))
        deliverWaiting();
    if (waitsForLayout(window) || (waitingWindow_ == window && !waiting_.empty())) {
        // Kept in their order behind any that wait already, and delivered once the window has laid out.
        if (waitingWindow_ != window)
            waiting_.clear();
        waitingWindow_ = window;
        waiting_.push_back({event->type(), event->position(), event->scenePosition(), event->globalPosition(),
                            event->button(), event->buttons(), event->modifiers(), event->timestamp(),
                            event->pointingDevice()});
        window->update();
        event->accept();
        return true;
    }
    return holdsBack(window, event);
}

bool DoubleClickGuard::holdsBack(QQuickWindow* window, QMouseEvent* event)
{
    if (holding_ && holding_ == window) {
        if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton)
            holding_ = nullptr;
        event->accept();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (withinIntervalOf(click_.press, window, event) && !doesAgain(window, event)) {
            // A third click as quick as the second is measured from the second, as the desktop does.
            click_.press.timestamp = event->timestamp();
            click_.press.global = event->globalPosition();
            holding_ = window;
            event->accept();
            return true;
        }
        std::vector<Placed> placed;
        std::shared_ptr<const Screen> screen = look(window, event->button(), placed);
        // What moved since the window last drew (it has not drawn it yet) moved just now.
        follow(window, std::move(placed));
        if (cameUnder(window, event)) {
            holding_ = window;
            event->accept();
            return true;
        }
        lastPress_ = {window, event->timestamp(), event->globalPosition(), int(event->button()), std::move(screen)};
    } else if (event->type() == QEvent::MouseButtonRelease && lastPress_.window == window
               && int(event->button()) == lastPress_.button) {
        clicked(window, event);
    }
    return false;
}

void DoubleClickGuard::clicked(QQuickWindow* window, const QMouseEvent* release)
{
    // Before the release is delivered the press's grabs still stand: they name what took the click.
    // An item's own grab and the handlers of the items around it that watched the press too (a
    // card's tap handler around its buttons, a list under its rows): the click was the innermost's.
    const QEventPoint& point = release->points().constFirst();
    QQuickItem* grabbing = grabbingItem(release->exclusiveGrabber(point));
    std::vector<QQuickItem*> grabbers;
    if (grabbing)
        grabbers.push_back(grabbing);
    for (const QPointer<QObject>& grabber : release->passiveGrabbers(point)) {
        if (QQuickItem* item = grabbingItem(grabber))
            grabbers.push_back(item);
    }
    for (QQuickItem* item : grabbers) {
        if (std::all_of(grabbers.begin(), grabbers.end(),
                        [&](const QQuickItem* other) { return other == item || other->isAncestorOf(item); })) {
            grabbing = item;
            break;
        }
    }
    if (!grabbing && !grabbers.empty())
        grabbing = grabbers.front();
    click_ = {lastPress_, grabbing ? std::optional<Target>(targetOf(grabbing)) : std::nullopt,
              grabbing && takesDoubleClicks(*grabbing), !window->isExposed()};
    // The click's handler runs as the release is delivered; the window's next polish and frame come after it.
    connect(window, &QQuickWindow::afterAnimating, this, &DoubleClickGuard::windowLaidOut, Qt::UniqueConnection);
    window->update();
}

bool DoubleClickGuard::doesAgain(QQuickWindow* window, const QMouseEvent* press) const
{
    const Screen* screen = click_.press.screen.get();
    if (!screen)
        return false;
    // A control that is gone or hidden (a sheet that closed) lies under no press.
    QQuickItem* item = itemTakingPress(*window->contentItem(), press->scenePosition(), press->button());
    if (!item)
        return false;
    const Target now = targetOf(item);
    const QPointF moved = press->globalPosition() - click_.press.global;
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    const bool near = std::abs(moved.x()) <= distance && std::abs(moved.y()) <= distance;
    const bool again = click_.taker && *click_.taker == now;
    if (near && !again)
        return false;
    // The click showed another page or step: nothing there is what the user clicked. Only a
    // double-click with a meaning of its own (a title's rename) is whole wherever its first click
    // led: its second press is no press on what came since.
    if (!(near && again && click_.doubleClicks)) {
        for (const auto& [loader, shown] : screen->pages) {
            if (!loader || !loader->isVisible())
                continue;
            const QObject* page = loader->property("item").value<QObject*>();
            if (page && page != shown.data())
                return false;
        }
    }
    // Whatever the distance: only a control that lay there as the click began, not one that came
    // under the pointer since.
    const QPointF at = press->scenePosition();
    return std::any_of(screen->controls.cbegin(), screen->controls.cend(),
                       [&](const auto& shown) { return shown.second.contains(at) && shown.first == now; });
}

std::shared_ptr<const DoubleClickGuard::Screen> DoubleClickGuard::look(QQuickWindow* window, Qt::MouseButton button,
                                                                        std::vector<Placed>& placed)
{
    auto screen = std::make_shared<Screen>();
    placed.clear();
    const std::function<void(QQuickItem&, const QRectF&, const QString&, const QList<QPointer<QQuickItem>>&, bool, qreal)>
        walk = [&](QQuickItem& item, const QRectF& clip, const QString& path, const QList<QPointer<QQuickItem>>& keyless,
                   bool inRow, qreal opacity) {
            // What is hidden lies under no press, nor does anything in it.
            if (!item.isVisible())
                return;
            opacity *= item.opacity();
            const QRectF rect = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
            const QRectF shown = item.clip() ? clip.intersected(rect) : clip;
            if (item.clip() && shown.isEmpty())
                return;
            if (liesUnderPresses(item, button)) {
                if (const QRectF part = rect.intersected(shown); !part.isEmpty()) {
                    Target target{item.metaObject()->className(), item.objectName(), path, keyless};
                    screen->controls.emplace_back(std::move(target), part);
                    placed.push_back({&item, rect, seen(opacity)});
                }
            }
            if (!inRow && item.inherits("QQuickLoader")) {
                if (QObject* page = item.property("item").value<QObject*>())
                    screen->pages.emplace_back(&item, page);
            }
            // A web view's own items come from a library built apart: the walk stops at the view.
            if (item.inherits("QQuickWebEngineView"))
                return;
            const QList<QQuickItem*> children = item.childItems();
            const std::vector<Level> levels = levelsOf(item, children);
            for (qsizetype i = 0; i < children.size(); ++i) {
                const Level& level = levels[size_t(i)];
                if (level.keyless) {
                    QList<QPointer<QQuickItem>> inner = keyless;
                    inner.append(level.keyless);
                    walk(*children.at(i), shown, path + level.part, inner, true, opacity);
                } else {
                    walk(*children.at(i), shown, path + level.part, keyless, inRow || level.row, opacity);
                }
            }
        };
    if (window)
        walk(*window->contentItem(), QRectF(QPointF(0, 0), window->size()), QString(), {}, false, 1.0);
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.item < b.item; });
    return screen;
}

std::vector<DoubleClickGuard::Placed> DoubleClickGuard::place(QQuickWindow& window)
{
    // The walk of look, without the names: it runs for every frame the pointer's window draws.
    std::vector<Placed> placed;
    const std::function<void(QQuickItem&, const QRectF&, qreal)> walk = [&](QQuickItem& item, const QRectF& clip,
                                                                             qreal opacity) {
        if (!item.isVisible())
            return;
        opacity *= item.opacity();
        QRectF shown = clip;
        std::optional<QRectF> rect;
        if (item.clip()) {
            rect = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
            shown = clip.intersected(*rect);
            if (shown.isEmpty())
                return;
        }
        if (liesUnderPresses(item, Qt::LeftButton)) {
            if (!rect)
                rect = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
            if (rect->intersects(shown))
                placed.push_back({&item, *rect, seen(opacity)});
        }
        if (item.inherits("QQuickWebEngineView"))
            return;
        for (QQuickItem* child : item.childItems())
            walk(*child, shown, opacity);
    };
    walk(*window.contentItem(), QRectF(QPointF(0, 0), window.size()), 1.0);
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.item < b.item; });
    return placed;
}

void DoubleClickGuard::timed(const QInputEvent* event)
{
    // An event made up without a time (an enter, a test's) tells nothing of the clock.
    if (event->timestamp() == 0)
        return;
    const bool first = !eventTime_;
    eventTime_ = qint64(event->timestamp());
    eventCame_ = monotonicMs();
    if (!first)
        return;
    // The moves drawn before the clock was known are placed on it now.
    for (Moved& moved : moved_) {
        if (!moved.at)
            moved.at = *eventTime_ - (eventCame_ - moved.drawnAt);
    }
}

std::optional<qint64> DoubleClickGuard::eventTimeNow() const
{
    if (!eventTime_)
        return std::nullopt;
    return *eventTime_ + (monotonicMs() - eventCame_);
}

qint64 DoubleClickGuard::monotonicMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow()).count();
}

void DoubleClickGuard::pointerIn(QQuickWindow* window)
{
    if (pointerWindow_ == window)
        return;
    pointerWindow_ = window;
    connect(window, &QQuickWindow::afterAnimating, this, &DoubleClickGuard::windowDrawn, Qt::UniqueConnection);
    drawn_.clear();
    follow(window, place(*window));
}

void DoubleClickGuard::pointerOut(QQuickWindow* window)
{
    // What moves while the pointer is away moves under no pointer; what it finds on its return is
    // where things lie.
    if (pointerWindow_ != window)
        return;
    pointerWindow_ = nullptr;
    drawn_.clear();
}

void DoubleClickGuard::windowDrawn()
{
    auto* window = qobject_cast<QQuickWindow*>(sender());
    if (!window || window != pointerWindow_)
        return;
    // The controls the window shows are looked for afresh after a click (it may have shown
    // another page), at every press and now and then while the window draws (a reply that
    // filled a list); in between, a frame measures again only the controls found last.
    if (monotonicMs() - lookedAt_ >= kLookAgainMs || (click_.press.window == window && !click_.laidOut))
        follow(window, place(*window));
    else
        measure(window);
}

void DoubleClickGuard::forgetOldMoves()
{
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const std::optional<qint64> now = eventTimeNow();
    // The moves that no press can be within the interval of any longer go (a press that waited for
    // the window's layout may come up to an interval late).
    for (auto moved = moved_.begin(); moved != moved_.end();) {
        const bool old = moved->at && now && *now - *moved->at >= 2 * interval;
        moved = !moved->control || old ? moved_.erase(moved) : std::next(moved);
    }
}

void DoubleClickGuard::moved(QQuickItem* control, const QRectF& from, const QRectF& to)
{
    if (std::abs(from.x() - to.x()) <= 0.5 && std::abs(from.y() - to.y()) <= 0.5
        && std::abs(from.width() - to.width()) <= 0.5 && std::abs(from.height() - to.height()) <= 0.5)
        return;
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const std::optional<qint64> now = eventTimeNow();
    const qint64 drawnAt = monotonicMs();
    // A control that moves again before it rested for an interval (an animation, a scroll, a
    // notice that came and went) is timed from its last move, and lay under a point all along
    // only where it lay at each place it left.
    auto known = moved_.find(control);
    if (known == moved_.end() || !known->control || (known->at && now && *now - *known->at >= interval)) {
        moved_.insert(control, Moved{control, from, now, drawnAt});
    } else {
        known->from = known->from.intersected(from);
        known->at = now;
        known->drawnAt = drawnAt;
    }
}

void DoubleClickGuard::follow(QQuickWindow* window, std::vector<Placed> placed)
{
    if (window != pointerWindow_)
        return;
    forgetOldMoves();
    // Both lists are sorted by item: each control in both that lies elsewhere now moved.
    auto before = drawn_.cbegin();
    for (const Placed& control : placed) {
        while (before != drawn_.cend() && before->item < control.item)
            ++before;
        if (before == drawn_.cend())
            break;
        // What was not to be seen where it lay (a page still fading in as it laid out) was aimed at
        // by nobody; an item gone and another made where it was is no move of either.
        if (before->item != control.item || !before->control || !before->seen || !before->drawn)
            continue;
        moved(control.item, before->rect, control.rect);
    }
    drawn_.clear();
    drawn_.reserve(placed.size());
    for (const Placed& control : placed)
        drawn_.push_back({control.item, control.item, control.rect, control.seen, true});
    lookedAt_ = monotonicMs();
}

void DoubleClickGuard::measure(QQuickWindow* window)
{
    forgetOldMoves();
    for (Known& known : drawn_) {
        QQuickItem* control = known.control.data();
        if (!control || control->window() != window) {
            known.drawn = false;
            continue;
        }
        // Hidden, it lies nowhere: shown again (a row its list took from its pool for another),
        // it is where it comes, not moved there.
        if (!control->isVisible()) {
            known.drawn = false;
            continue;
        }
        qreal opacity = 1;
        for (const QQuickItem* item = control; item && opacity >= 0.5; item = item->parentItem())
            opacity *= item->opacity();
        const QRectF rect = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        if (known.drawn && known.seen)
            moved(control, known.rect, rect);
        known.rect = rect;
        known.seen = seen(opacity);
        known.drawn = true;
    }
}

bool DoubleClickGuard::cameUnder(QQuickWindow* window, const QMouseEvent* press)
{
    if (moved_.isEmpty())
        return false;
    const qint64 pressed = qint64(press->timestamp());
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const QPointF at = press->scenePosition();
    std::vector<const QQuickItem*> came;
    for (const Moved& moved : std::as_const(moved_)) {
        if (!moved.control || moved.control->window() != window || !moved.at)
            continue;
        // A press made before the frame that drew the move aimed at what that frame replaced.
        if (pressed < *moved.at || pressed - *moved.at >= interval)
            continue;
        const QQuickItem& control = *moved.control;
        if (!moved.from.contains(at) && control.mapRectToScene(QRectF(0, 0, control.width(), control.height())).contains(at))
            came.push_back(moved.control.data());
    }
    if (came.empty())
        return false;
    const QQuickItem* taker = itemTakingPress(*window->contentItem(), at, press->button());
    return taker && std::find(came.cbegin(), came.cend(), taker) != came.cend();
}

DoubleClickGuard::Target DoubleClickGuard::targetOf(QQuickItem* item)
{
    Target target{item->metaObject()->className(), item->objectName(), QString(), {}};
    QStringList parts;
    for (QQuickItem* child = item; child->parentItem(); child = child->parentItem()) {
        const QQuickItem* parent = child->parentItem();
        const QList<QQuickItem*> children = parent->childItems();
        const std::vector<Level> levels = levelsOf(*parent, children);
        const Level& level = levels[size_t(children.indexOf(child))];
        parts.prepend(level.part);
        if (level.keyless)
            target.keyless.prepend(level.keyless);
    }
    target.path = parts.join(QString());
    return target;
}

bool DoubleClickGuard::Target::operator==(const Target& other) const
{
    if (kind != other.kind || name != other.name || path != other.path
        || keyless.size() != other.keyless.size())
        return false;
    for (qsizetype i = 0; i < keyless.size(); ++i) {
        if (!keyless.at(i) || keyless.at(i) != other.keyless.at(i))
            return false;
    }
    return true;
}

void DoubleClickGuard::windowLaidOut()
{
    auto* window = qobject_cast<QQuickWindow*>(sender());
    if (!window || click_.press.window != window || click_.laidOut)
        return;
    click_.laidOut = true;
    // After the frame, not inside it: what the events do may change the scene.
    if (waitingWindow_ == window && !waiting_.empty())
        QMetaObject::invokeMethod(this, &DoubleClickGuard::deliverWaiting, Qt::QueuedConnection);
}

void DoubleClickGuard::deliverWaiting()
{
    const QPointer<QQuickWindow> window = waitingWindow_;
    while (window && !waiting_.empty() && !waitsForLayout(window)) {
        const Waiting waited = waiting_.front();
        waiting_.erase(waiting_.begin());
        // Made afresh from what it said as it came: a copy of the event would share its point with
        // the pointer's, which the events after it move on.
        const auto event = std::make_unique<QMouseEvent>(waited.type, waited.position, waited.scene, waited.global,
                                                         waited.button, waited.buttons, waited.modifiers,
                                                         waited.device);
        event->setTimestamp(waited.timestamp);
        if (holdsBack(window, event.get()))
            continue;
        const QEvent* outer = passing_;
        passing_ = event.get();
        QCoreApplication::sendEvent(window, event.get());
        passing_ = outer;
    }
    if (!window)
        waiting_.clear();
}

bool DoubleClickGuard::waitsForLayout(const QQuickWindow* window) const
{
    return click_.press.window && click_.press.window == window && !click_.laidOut && window->isExposed();
}

bool DoubleClickGuard::withinIntervalOf(const Press& first, const QQuickWindow* window, const QMouseEvent* event)
{
    if (!first.window || first.window != window || int(event->button()) != first.button)
        return false;
    const ulong at = event->timestamp();
    return at >= first.timestamp
           && at - first.timestamp < ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

} // namespace vesk
