#include "ui/kit/drawn_focus_chain.h"

#include "ui/kit/list_rows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopedValueRollback>

#include <algorithm>

namespace vesk {

namespace {

// More items than any window holds: a walk along the chain that meets none it holds stops there.
constexpr int kChainLimit = 100000;

// The scrolling view whose content item `content` is, or null.
QQuickItem* viewOfContent(const QQuickItem* content)
{
    QQuickItem* up = content ? content->parentItem() : nullptr;
    if (up && up->inherits("QQuickFlickable") && up->property("contentItem").value<QQuickItem*>() == content)
        return up;
    return nullptr;
}

QQuickItem* itemAtIndex(QQuickItem* view, int index)
{
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Qt::DirectConnection, Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
    return item;
}

int indexAt(QQuickItem* view, QPointF at)
{
    int index = -1;
    QMetaObject::invokeMethod(view, "indexAt", Qt::DirectConnection, Q_RETURN_ARG(int, index), Q_ARG(qreal, at.x()),
                              Q_ARG(qreal, at.y()));
    return index;
}

// Whether `a` and `b` meet, edges included: an item of no size at a place inside counts.
bool meets(const QRectF& a, const QRectF& b)
{
    constexpr qreal slack = 0.5;
    return a.left() <= b.right() + slack && b.left() <= a.right() + slack && a.top() <= b.bottom() + slack
           && b.top() <= a.bottom() + slack;
}

// The area a scrolling view can show of its content, in its content item's coordinates.
QRectF contentArea(const QQuickItem* view)
{
    const qreal width = view->property("contentWidth").toReal();
    const qreal height = view->property("contentHeight").toReal();
    return QRectF(view->property("originX").toReal(), view->property("originY").toReal(),
                  width >= 0 ? width : view->width(), height >= 0 ? height : view->height());
}

// Whether `item` lies in a list's row that its view does not place now.
bool inUnplacedRow(const QQuickItem* item)
{
    for (const QQuickItem* link = item; link; link = link->parentItem()) {
        if (DrawnFocusChain::isUnplacedRow(link))
            return true;
    }
    return false;
}

bool isTabKey(const QKeyEvent* key, bool* forward)
{
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier))) {
        *forward = false;
        return true;
    }
    if (key->key() == Qt::Key_Tab) {
        *forward = true;
        return true;
    }
    return false;
}

} // namespace

DrawnFocusChain::DrawnFocusChain(QObject* parent)
    : QObject(parent)
{
    Q_ASSERT(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(this);
}

DrawnFocusChain::~DrawnFocusChain()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool DrawnFocusChain::isUnplacedRow(const QQuickItem* row)
{
    QQuickItem* view = row ? viewOfContent(row->parentItem()) : nullptr;
    if (!view || !view->inherits("QQuickItemView"))
        return false;
    // A delegate carries its view's attached object. So may a header, a footer or a highlight (one
    // that reads ListView.view has it made), which the view places apart from its rows.
    for (const char* apart : {"headerItem", "footerItem", "highlightItem"}) {
        if (view->property(apart).value<QQuickItem*>() == row)
            return false;
    }
    const QObjectList& children = row->children();
    if (std::none_of(children.cbegin(), children.cend(),
                     [](const QObject* child) { return child->inherits("QQuickItemViewAttached"); }))
        return false;
    // A pooled row keeps the index and the place it had: the view's own row of that index, or at
    // that place, is another item (or none).
    const int index = delegateIndex(*row);
    if (index >= 0 && itemAtIndex(view, index) == row)
        return false;
    const int at = indexAt(view, row->position() + QPointF(row->width() / 2, row->height() / 2));
    return at < 0 || itemAtIndex(view, at) != row;
}

bool DrawnFocusChain::holds(const QQuickItem* item)
{
    const QQuickWindow* window = item ? item->window() : nullptr;
    // Transparency is no test: a page or a sheet fading in holds the focus it was given.
    if (!window || !item->isVisible() || !item->isEnabled())
        return false;
    // What must lie within the next view out: the item, then each view it is in (an inner list
    // scrolls its own rows; the page around it shows the list, not each of its rows).
    const QQuickItem* subject = item;
    for (const QQuickItem* link = item; link && link != window->contentItem(); link = link->parentItem()) {
        if (isUnplacedRow(link))
            return false;
        QQuickItem* content = link->parentItem();
        QQuickItem* view = viewOfContent(content);
        if (!view)
            continue;
        if (!meets(subject->mapRectToItem(content, QRectF(0, 0, subject->width(), subject->height())), contentArea(view)))
            return false;
        subject = view;
    }
    return meets(subject->mapRectToScene(QRectF(0, 0, subject->width(), subject->height())),
                 QRectF(0, 0, window->width(), window->height()));
}

bool DrawnFocusChain::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Expose || type == QEvent::FocusIn) {
        if (auto* window = qobject_cast<QQuickWindow*>(watched))
            watch(window);
        return false;
    }
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || event == passing_)
        return false;
    auto* window = qobject_cast<QQuickWindow*>(watched);
    if (!window)
        return false;
    watch(window);
    // Judged as the key comes, nothing in between: a control of a row gone from its list takes no
    // key, and the focus leaves it.
    QQuickItem* focused = window->activeFocusItem();
    if (focused && inUnplacedRow(focused)) {
        release(window, focused, std::nullopt);
        return true;
    }
    bool forward = true;
    if (type == QEvent::KeyPress && isTabKey(static_cast<QKeyEvent*>(event), &forward)) {
        deliverTab(window, static_cast<QKeyEvent*>(event), forward);
        return true;
    }
    return false;
}

void DrawnFocusChain::watch(QQuickWindow* window)
{
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &DrawnFocusChain::activeFocusChanged, Qt::UniqueConnection);
    connect(window, &QQuickWindow::afterAnimating, this, &DrawnFocusChain::windowLaidOut, Qt::UniqueConnection);
}

void DrawnFocusChain::deliverTab(QQuickWindow* window, QKeyEvent* event, bool forward)
{
    // Qt moves the focus to the next Tab stop of its chain, and a field that takes Tab itself asks
    // the chain for it: the stops this chain does not hold are no stops while the key is delivered.
    QQuickItem* from = window->activeFocusItem() ? window->activeFocusItem() : window->contentItem();
    QList<QPointer<QQuickItem>> passed;
    QQuickItem* next = from;
    for (int step = 0; step < kChainLimit; ++step) {
        next = next->nextItemInFocusChain(forward);
        if (!next || next == from || holds(next))
            break;
        if (next->activeFocusOnTab()) {
            next->setActiveFocusOnTab(false);
            passed.append(next);
        }
    }
    {
        QScopedValueRollback<const QEvent*> passing(passing_, event);
        QScopedValueRollback<std::optional<bool>> tabbing(tabbing_, std::optional<bool>(forward));
        QCoreApplication::sendEvent(window, event);
    }
    for (const QPointer<QQuickItem>& item : passed) {
        if (item)
            item->setActiveFocusOnTab(true);
    }
}

void DrawnFocusChain::activeFocusChanged()
{
    auto* window = qobject_cast<QQuickWindow*>(sender());
    if (!window || releasing_)
        return;
    QQuickItem* item = window->activeFocusItem();
    // Tab goes on at once past an item the chain does not hold. A focus given otherwise is judged
    // at the next frame, once the window has laid out (a list's new row is placed only then), and
    // leaves only a row gone from its list: a control given the focus outside its view's content
    // or its window may be on its way in (a sheet still being laid out).
    if (tabbing_ && item && item != window->contentItem() && !holds(item))
        release(window, item, tabbing_);
    watchRows(window->activeFocusItem());
}

void DrawnFocusChain::watchRows(QQuickItem* focused)
{
    for (const QMetaObject::Connection& watch : std::as_const(rowWatches_))
        disconnect(watch);
    rowWatches_.clear();
    for (QQuickItem* link = focused; link; link = link->parentItem()) {
        QQuickItem* view = viewOfContent(link->parentItem());
        if (!view || !view->inherits("QQuickItemView"))
            continue;
        for (QObject* child : link->children()) {
            if (child->inherits("QQuickItemViewAttached"))
                rowWatches_.append(connect(child, SIGNAL(pooled()), this, SLOT(rowPooled())));
        }
    }
}

void DrawnFocusChain::rowPooled()
{
    auto* row = qobject_cast<QQuickItem*>(sender() ? sender()->parent() : nullptr);
    QQuickWindow* window = row ? row->window() : nullptr;
    QQuickItem* focused = window ? window->activeFocusItem() : nullptr;
    if (!focused || releasing_ || (focused != row && !row->isAncestorOf(focused)))
        return;
    release(window, focused, std::nullopt);
    watchRows(window->activeFocusItem());
}

void DrawnFocusChain::windowLaidOut()
{
    auto* window = qobject_cast<QQuickWindow*>(sender());
    if (!window || releasing_)
        return;
    QQuickItem* item = window->activeFocusItem();
    if (item && inUnplacedRow(item))
        release(window, item, std::nullopt);
}

void DrawnFocusChain::release(QQuickWindow* window, QQuickItem* item, std::optional<bool> onward)
{
    QScopedValueRollback releasing(releasing_, true);
    const QPointer<QQuickItem> from = item;
    QQuickItem* kept = item->parentItem();
    while (kept && kept != window->contentItem() && !holds(kept))
        kept = kept->parentItem();
    // Every focus on the way up goes, so that no scope above gives the item its focus back.
    for (QQuickItem* link = item; link && link != kept; link = link->parentItem()) {
        if (link->hasFocus())
            link->setFocus(false);
    }
    if (!onward || !from)
        return;
    QQuickItem* next = from;
    for (int step = 0; step < kChainLimit; ++step) {
        next = next->nextItemInFocusChain(*onward);
        if (!next || next == from)
            return;
        if (holds(next)) {
            next->forceActiveFocus(*onward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

} // namespace vesk
