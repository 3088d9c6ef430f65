#include "ui/kit/double_click_guard.h"

#include "ui/kit/list_rows.h"
#include "ui/kit/press_taking.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>

#include <algorithm>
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

} // namespace

DoubleClickGuard::DoubleClickGuard(QObject* parent)
    : QObject(parent)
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
        lastPress_ = {window, event->timestamp(), event->globalPosition(), int(event->button()),
                      look(window, event->button())};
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
    click_ = {lastPress_, grabbing ? std::optional<Target>(targetOf(grabbing)) : std::nullopt, !window->isExposed()};
    // The click's handler runs as the release is delivered; the window's next polish and frame come after it.
    connect(window, &QQuickWindow::afterAnimating, this, &DoubleClickGuard::windowLaidOut, Qt::UniqueConnection);
    window->update();
}

bool DoubleClickGuard::doesAgain(QQuickWindow* window, const QMouseEvent* press) const
{
    const Screen* screen = click_.press.screen.get();
    if (!screen)
        return false;
    // The click showed another page or step: nothing there is what the user clicked.
    for (const auto& [loader, shown] : screen->pages) {
        if (!loader || !loader->isVisible())
            continue;
        const QObject* now = loader->property("item").value<QObject*>();
        if (now && now != shown.data())
            return false;
    }
    // A control that is gone or hidden (a sheet that closed) lies under no press.
    QQuickItem* item = itemTakingPress(*window->contentItem(), press->scenePosition(), press->button());
    if (!item)
        return false;
    const Target now = targetOf(item);
    const QPointF moved = press->globalPosition() - click_.press.global;
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    if (std::abs(moved.x()) <= distance && std::abs(moved.y()) <= distance && !(click_.taker && *click_.taker == now))
        return false;
    // Whatever the distance: only a control that lay there as the click began, not one that came
    // under the pointer since.
    const QPointF at = press->scenePosition();
    return std::any_of(screen->controls.cbegin(), screen->controls.cend(),
                       [&](const auto& shown) { return shown.second.contains(at) && shown.first == now; });
}

std::shared_ptr<const DoubleClickGuard::Screen> DoubleClickGuard::look(QQuickWindow* window, Qt::MouseButton button)
{
    auto screen = std::make_shared<Screen>();
    const std::function<void(QQuickItem&, const QRectF&, const QString&, const QList<QPointer<QQuickItem>>&, bool)> walk =
        [&](QQuickItem& item, const QRectF& clip, const QString& path, const QList<QPointer<QQuickItem>>& keyless,
            bool inRow) {
            // What is hidden lies under no press, nor does anything in it. A control drawn disabled
            // lies where the user sees it: the click before may be what enables it (a field typed
            // into, then its Save), and a press aimed at it there is no press on what came since.
            if (!item.isVisible())
                return;
            const QRectF rect = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
            const QRectF shown = item.clip() ? clip.intersected(rect) : clip;
            if (item.clip() && shown.isEmpty())
                return;
            const bool lies = item.isEnabled() ? pressTaking(item, button) != PressTaking::passes
                                               : item.inherits("QQuickAbstractButton") || item.inherits("QQuickMouseArea");
            if (lies) {
                if (const QRectF part = rect.intersected(shown); !part.isEmpty()) {
                    Target target{item.metaObject()->className(), item.objectName(), path, keyless};
                    screen->controls.emplace_back(std::move(target), part);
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
                    walk(*children.at(i), shown, path + level.part, inner, true);
                } else {
                    walk(*children.at(i), shown, path + level.part, keyless, inRow || level.row);
                }
            }
        };
    if (window)
        walk(*window->contentItem(), QRectF(QPointF(0, 0), window->size()), QString(), {}, false);
    return screen;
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
