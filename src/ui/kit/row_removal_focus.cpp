#include "ui/kit/row_removal_focus.h"

#include "ui/kit/drawn_focus_chain.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vesk {

namespace {

bool takesTab(const QQuickItem* item)
{
    return item->activeFocusOnTab() && DrawnFocusChain::holds(item);
}

// What a control does, read from its name: a row's control is named "kind:key" after its row's
// key (every row's "reject:<relation>" rejects), so the kind is the name up to its colon; a
// name without one is the kind itself.
QString kindOf(const QString& name)
{
    const qsizetype colon = name.indexOf(u':');
    return colon > 0 ? name.left(colon + 1) : name;
}

// The item at `path` under `row`: the index of each item among its parent's children, from the
// row down. Rows of one delegate lay out their controls alike, so the same path in another row
// leads to the control that does the same there.
QQuickItem* atPath(QQuickItem* row, const QList<qsizetype>& path)
{
    QQuickItem* at = row;
    for (const qsizetype index : path) {
        const QList<QQuickItem*> children = at->childItems();
        if (index < 0 || index >= children.size())
            return nullptr;
        at = children.at(index);
    }
    return at;
}

// Every item under `root`, itself included, that Tab stops at and `same` accepts, in the order
// of the tree.
void controlsIn(QQuickItem* root, const std::function<bool(const QQuickItem*)>& same, QList<QQuickItem*>& found)
{
    if (!root->isVisible() || !root->isEnabled())
        return;
    if (takesTab(root) && same(root))
        found.append(root);
    // A web view's own items come from a library built apart: the walk stops at the view.
    if (root->inherits("QQuickWebEngineView"))
        return;
    for (QQuickItem* child : root->childItems())
        controlsIn(child, same, found);
}

// The item of the pop-up `item` lies in, or null.
QQuickItem* popupOf(QQuickItem* item)
{
    for (QQuickItem* up = item; up; up = up->parentItem()) {
        if (up->inherits("QQuickPopupItem"))
            return up;
    }
    return nullptr;
}

// Whether the pop-up whose item is `popupItem` is open and not closing: a menu whose entry opened a
// confirmation may still be fading out as the confirmation takes the keys.
bool isOpen(const QQuickItem* popupItem)
{
    const QObject* popup = popupItem->parent();
    return popupItem->isVisible() && (!popup || !popup->property("opened").isValid() || popup->property("opened").toBool());
}

// The list view whose content `item` is, or null.
QQuickItem* viewOfContent(QQuickItem* item)
{
    QQuickItem* up = item ? item->parentItem() : nullptr;
    if (up && up->inherits("QQuickItemView") && up->property("contentItem").value<QQuickItem*>() == item)
        return up;
    return nullptr;
}

// The rows a list view shows now. A view that pools its delegates keeps a row it let go of among
// its content's children, culled but visible: that row is no longer one of the list's.
QSet<const QQuickItem*> rowsShownBy(QQuickItem* view)
{
    QSet<const QQuickItem*> rows;
    const int count = view->property("count").toInt();
    for (int index = 0; index < count; ++index) {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        if (row)
            rows.insert(row);
    }
    return rows;
}

// Whether `item`, a child of a list view's content, is a row the view has let go of into its pool.
bool pooled(QQuickItem* view, const QQuickItem* item)
{
    if (!view->property("reuseItems").toBool())
        return false;
    const auto* header = view->property("headerItem").value<QQuickItem*>();
    const auto* footer = view->property("footerItem").value<QQuickItem*>();
    const auto* highlight = view->property("highlightItem").value<QQuickItem*>();
    return item != header && item != footer && item != highlight && !rowsShownBy(view).contains(item);
}

bool before(const QPointF& a, const QPointF& b)
{
    return a.y() < b.y() - 0.5 || (std::abs(a.y() - b.y()) <= 0.5 && a.x() < b.x() - 0.5);
}

} // namespace

RowRemovalFocus::RowRemovalFocus(QObject* parent)
    : QObject(parent)
{
    Q_ASSERT(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(this);
}

RowRemovalFocus::~RowRemovalFocus()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool RowRemovalFocus::eventFilter(QObject* watched, QEvent* event)
{
    // A window is watched from the first time it shows or is drawn.
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Expose || type == QEvent::FocusIn) {
        if (auto* window = qobject_cast<QQuickWindow*>(watched))
            watch(window);
    }
    return false;
}

void RowRemovalFocus::watch(QQuickWindow* window)
{
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &RowRemovalFocus::activeFocusChanged, Qt::UniqueConnection);
}

bool RowRemovalFocus::fellBackTo(const QQuickWindow* window, const QQuickItem* item) const
{
    const auto holds = [item](const QList<Link>& chain) {
        return std::any_of(chain.cbegin(), chain.cend(), [item](const Link& link) { return link.item.data() == item; });
    };
    // To the window, to a scope the focused item was in, or to one the place beneath the pop-up
    // was in (the sheet a closed confirmation was over); not to that place's own item, where Qt
    // gave the focus back itself.
    if (!item || item == window->contentItem() || holds(place_.chain)
        || (holds(below(place_).chain) && below(place_).chain.first().item.data() != item))
        return true;
    // Or to an item that is no control, inside what the focused item was in: a list view gives its
    // focus to the row that becomes its current one when the current one goes.
    if (!item->activeFocusOnTab()) {
        for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
            if (std::any_of(place_.chain.cbegin() + std::min<qsizetype>(1, place_.chain.size()), place_.chain.cend(),
                            [up](const Link& link) { return link.item.data() == up; }))
                return true;
        }
    }
    return false;
}

void RowRemovalFocus::activeFocusChanged()
{
    auto* window = qobject_cast<QQuickWindow*>(sender());
    if (!window)
        return;
    QQuickItem* item = window->activeFocusItem();
    // The focus fell back to the window or to a scope the focused item was in: it may have gone
    // with its row. Nothing of the old item is read now (it may be half destroyed): the check waits
    // for the window's next layout, when the list has placed its rows again.
    const bool fellBack = window == window_ && !place_.chain.isEmpty()
                          && fellBackTo(window, item);
    if (fellBack) {
        if (!armed_) {
            armed_ = true;
            connect(window, &QQuickWindow::afterAnimating, this, &RowRemovalFocus::windowLaidOut, Qt::UniqueConnection);
            window->update();
        }
        return;
    }
    armed_ = false;
    record(window, item);
}

void RowRemovalFocus::record(QQuickWindow* window, QQuickItem* item)
{
    if (window != window_)
        beneath_.clear();
    window_ = window;
    Place place;
    if (item && item != window->contentItem()) {
        for (QQuickItem* link = item; link; link = link->parentItem())
        {
            QQuickItem* parent = link->parentItem();
            place.chain.append(Link{link, link->x(), link->y(), item->mapToItem(link, QPointF()),
                                    parent ? parent->childItems().indexOf(link) : -1});
        }
        place.name = item->objectName();
        place.className = item->metaObject()->className();
        const QVariant reason = item->property("focusReason");
        place.reason = reason.isValid() ? reason.toInt() : int(Qt::OtherFocusReason);
        place.popup = popupOf(item);
        place.popupKey = place.popup.data();
    }
    // Into a pop-up from outside it (or from a sheet or a menu it opened over): where the focus was
    // stays known until the focus is outside every pop-up again.
    if (place.popupKey && place.popupKey != place_.popupKey && !place_.chain.isEmpty()) {
        beneath_.removeIf([&](const Beneath& entry) { return entry.popupKey == place.popupKey; });
        beneath_.append(Beneath{place.popupKey, place_});
    } else if (!place.popupKey) {
        beneath_.clear();
    }
    place_ = place;

    // A list view that pools its rows lets go of the focused one without taking the focus from it:
    // its count changing is the sign to look again once the window has laid it out.
    for (const QMetaObject::Connection& connection : std::as_const(rowWatches_))
        disconnect(connection);
    rowWatches_.clear();
    for (const Link& link : std::as_const(place_.chain)) {
        QQuickItem* view = viewOfContent(link.item);
        if (view && view->property("reuseItems").toBool())
            rowWatches_.append(connect(view, SIGNAL(countChanged()), this, SLOT(rowsChanged())));
    }
}

void RowRemovalFocus::rowsChanged()
{
    QQuickWindow* window = window_;
    if (!window || armed_ || place_.chain.isEmpty())
        return;
    armed_ = true;
    connect(window, &QQuickWindow::afterAnimating, this, &RowRemovalFocus::windowLaidOut, Qt::UniqueConnection);
    window->update();
}

RowRemovalFocus::Place RowRemovalFocus::below(const Place& place) const
{
    // Through every pop-up that has closed since (a menu whose entry opened a confirmation, gone
    // with the row that made it, if so).
    Place at = place;
    for (int depth = 0; at.popupKey && depth < 16; ++depth) {
        const auto entry = std::find_if(beneath_.cbegin(), beneath_.cend(),
                                        [&](const Beneath& candidate) { return candidate.popupKey == at.popupKey; });
        if (entry == beneath_.cend())
            return Place{};
        at = entry->place;
        if (!at.popupKey || (at.popup && isOpen(at.popup)))
            break;
    }
    return at.popupKey == place.popupKey ? Place{} : at;
}

void RowRemovalFocus::windowLaidOut()
{
    auto* window = qobject_cast<QQuickWindow*>(sender());
    if (window)
        disconnect(window, &QQuickWindow::afterAnimating, this, &RowRemovalFocus::windowLaidOut);
    if (!armed_ || !window || window != window_)
        return;
    armed_ = false;
    QQuickItem* now = window->activeFocusItem();
    // Something else took the focus meanwhile (a field the row's editor opened, a sheet).
    if (!fellBackTo(window, now))
        return;
    const Place place = place_;
    const Place beneath = below(place);
    if (refocus(window, place, false))
        return;
    // The pop-up the focus was in has closed, by whatever means: the keys go back to the control
    // that had them before it opened, or, where that went meanwhile or can no longer take them (a
    // button shown only under the pointer), on in its list as for a removed row.
    if (place.popupKey && !(place.popup && isOpen(place.popup)) && !beneath.chain.isEmpty()) {
        beneath_.clear();
        refocus(window, beneath, true);
    }
}

bool RowRemovalFocus::refocus(QQuickWindow* window, const Place& place, bool opener)
{
    // The outermost stretch of the old chain still in place and shown: its innermost item is the
    // container the focus's row went from. A row a list view has pooled went as well.
    const QList<Link>& chain = place.chain;
    const qsizetype n = chain.size();
    qsizetype kept = n;
    for (qsizetype i = n - 1; i >= 0; --i) {
        QQuickItem* item = chain.at(i).item;
        QQuickItem* parent = i + 1 < n ? chain.at(i + 1).item.data() : nullptr;
        // A row a list view keeps in its pool is gone as a removed one is.
        if (!item || item->parentItem() != parent || !item->isVisible() || item->window() != window
            || DrawnFocusChain::isUnplacedRow(item))
            break;
        if (QQuickItem* view = viewOfContent(parent); view && pooled(view, item))
            break;
        kept = i;
    }
    if (kept >= n)
        return false; // The whole scene went.
    const auto reason = Qt::FocusReason(place.reason);
    if (kept == 0) {
        // The focused item is still there: only the focus moved up, which is none of this
        // follower's business, unless a pop-up it opened has closed.
        if (!opener)
            return false;
        QQuickItem* item = chain.first().item;
        if (item->isEnabled() && item->activeFocusOnTab()) {
            item->forceActiveFocus(reason);
            return true;
        }
        // Shown but no longer taking the keys: on in its list, its own row still one of the rows.
        for (kept = 1; kept < n; ++kept) {
            QQuickItem* container = chain.at(kept).item;
            if (viewOfContent(container)
                || std::any_of(container->childItems().cbegin(), container->childItems().cend(),
                               [](const QQuickItem* child) { return child->inherits("QQuickRepeater"); }))
                break;
        }
        if (kept >= n)
            return false;
    }
    QQuickItem* container = chain.at(kept).item;
    const Link& removed = chain.at(kept - 1);
    const bool stays = removed.item && removed.item->parentItem() == container && removed.item->isVisible();

    // Only a list's row: a list view's content, or an item whose rows a Repeater makes.
    QQuickItem* list = viewOfContent(container);
    if (!list && std::any_of(container->childItems().cbegin(), container->childItems().cend(),
                             [](const QQuickItem* child) { return child->inherits("QQuickRepeater"); }))
        list = container;
    if (!list)
        return false;

    QList<QQuickItem*> rows;
    if (list != container) {
        const QSet<const QQuickItem*> shown = rowsShownBy(list);
        for (QQuickItem* child : container->childItems()) {
            if (shown.contains(child) && child->isVisible() && (stays || child != removed.item) && !DrawnFocusChain::isUnplacedRow(child))
                rows.append(child);
        }
    } else {
        for (QQuickItem* child : container->childItems()) {
            if (child->isVisible() && (stays || child != removed.item) && !DrawnFocusChain::isUnplacedRow(child))
                rows.append(child);
        }
    }

    // The same control: the one of the same name (the same row remade), else of the same kind,
    // else, for a control without a name, the one at the same place in its row. Of those, the one
    // that came to the old one's place or after it, else the nearest before it.
    const QString name = place.name;
    const QString kind = kindOf(name);
    const QPointF old = removed.at + QPointF(removed.x, removed.y);
    const auto choose = [&](const std::function<bool(const QQuickItem*)>& same) -> QQuickItem* {
        QList<std::pair<QPointF, QQuickItem*>> found;
        for (QQuickItem* row : rows) {
            QList<QQuickItem*> controls;
            controlsIn(row, same, controls);
            for (QQuickItem* control : controls)
                found.append({control->mapToItem(container, QPointF()), control});
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return before(a.first, b.first); });
        for (const auto& [at, control] : found) {
            if (!before(at, old))
                return control;
        }
        return found.isEmpty() ? nullptr : found.constLast().second;
    };
    QQuickItem* target = nullptr;
    if (!name.isEmpty()) {
        target = choose([&](const QQuickItem* item) { return item->objectName() == name; });
        if (!target && kind != name)
            target = choose([&](const QQuickItem* item) { return kindOf(item->objectName()) == kind; });
    } else if (kept >= 2) {
        QList<qsizetype> path;
        for (qsizetype i = kept - 2; i >= 0; --i)
            path.append(chain.at(i).index);
        QList<QQuickItem*> atPlace;
        for (QQuickItem* row : rows) {
            QQuickItem* control = atPath(row, path);
            if (control && takesTab(control) && control->metaObject()->className() == place.className)
                atPlace.append(control);
        }
        target = choose([&](const QQuickItem* item) { return atPlace.contains(item); });
    }
    if (target) {
        target->forceActiveFocus(reason);
        return true;
    }
    // No row holds a control that does the same: the keys stay with the list, where Tab stops at
    // it or at a control round it that stands for its rows (a list whose keys move along its
    // rows), else on the control Tab goes to after it (Tab from an item that is no stop starts the
    // window over). Never on a row's control that does something else.
    QQuickItem* stop = nullptr;
    for (QQuickItem* up = list; up && up != window->contentItem() && !up->inherits("QQuickPopupItem"); up = up->parentItem()) {
        if (takesTab(up)) {
            stop = up;
            break;
        }
    }
    if (!stop) {
        // (The list's own rows come next in the chain: the first control past them.)
        QQuickItem* next = list->nextItemInFocusChain(true);
        for (int i = 0; next && next != list && list->isAncestorOf(next) && i < 10000; ++i)
            next = next->nextItemInFocusChain(true);
        if (next && !list->isAncestorOf(next))
            stop = next;
    }
    (stop ? stop : list)->forceActiveFocus(reason);
    return true;
}

} // namespace vesk
