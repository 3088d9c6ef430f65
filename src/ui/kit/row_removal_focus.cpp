#include "ui/kit/row_removal_focus.h"

#include "ui/kit/drawn_focus_chain.h"
#include "ui/kit/list_rows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vesk {

namespace {

// More items than any window holds: a walk along the focus chain that comes to no end stops there.
constexpr int kWalkLimit = 100000;

// The frames the rule waits at most for the rows a window makes in the background.
constexpr int kMakingFrames = 60;

// The frames a control standing in for another looks for it to take the keys back.
constexpr int kWantedFrames = 120;

// Whether the engine of `window`'s items is making objects in the background.
bool making(const QQuickWindow* window)
{
    const QQmlEngine* engine = qmlEngine(window->contentItem());
    if (!engine)
        engine = qmlEngine(window);
    const QQmlIncubationController* controller = engine ? engine->incubationController() : nullptr;
    return controller && controller->incubatingObjectCount() > 0;
}

// What a control does, read from its name: a row's control is named "kind:key" after its row's
// key (every row's "reject:<relation>" rejects), so the kind is the name up to its colon; a
// name without one is the kind itself.
QString kindOf(const QString& name)
{
    const qsizetype colon = name.indexOf(u':');
    return colon > 0 ? name.left(colon + 1) : name;
}

bool isTextInput(const QQuickItem* item)
{
    return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// A control the keys may be given to: a Tab stop that takes keys where it is.
bool isControl(const QQuickItem* item)
{
    return item->activeFocusOnTab() && RowRemovalFocus::takesKeys(item);
}

// The item of the pop-up `item` lies in, or null.
QQuickItem* popupItemOf(const QQuickItem* item)
{
    for (const QQuickItem* up = item; up; up = up->parentItem()) {
        if (up->inherits("QQuickPopupItem"))
            return const_cast<QQuickItem*>(up);
    }
    return nullptr;
}

// Whether the pop-up whose item is `popupItem` is open or opening (not closing: a menu whose entry
// opened a sheet may still be fading out as the sheet takes the keys).
bool isOpen(const QQuickItem* popupItem)
{
    const QObject* popup = popupItem->parent();
    return popupItem->isVisible() && popupItem->parentItem() && (!popup || popup->property("visible").toBool());
}

// The open pop-ups of `window`, bottom first.
QList<QQuickItem*> openPopups(const QQuickWindow* window)
{
    QList<QQuickItem*> open;
    const QQuickItem* root = window->contentItem();
    while (root && root->parentItem())
        root = root->parentItem();
    if (!root)
        return open;
    for (const QQuickItem* layer : root->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* item : layer->childItems()) {
            if (item->inherits("QQuickPopupItem") && isOpen(item))
                open.append(item);
        }
    }
    std::stable_sort(open.begin(), open.end(), [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    return open;
}

bool isModal(const QQuickItem* popupItem)
{
    const QObject* popup = popupItem->parent();
    return popup && popup->property("modal").toBool();
}

// Whether `item` shows whole in every scrolling view it is in, up to `frame` (one larger than a view
// from its start): given the keys, it scrolls nothing of what the pop-up opened on.
bool inSight(const QQuickItem* item, const QQuickItem* frame)
{
    constexpr qreal slack = 0.5;
    for (const QQuickItem* up = item->parentItem(); up && up != frame; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        const QPointF place = item->mapToItem(up, QPointF());
        if (place.y() < -slack || place.y() + std::min(item->height(), up->height()) > up->height() + slack
            || place.x() < -slack || place.x() + std::min(item->width(), up->width()) > up->width() + slack)
            return false;
    }
    return true;
}

// Where the keys go in a pop-up that has them and holds none of its controls: its first text field
// in sight, so that what is typed or pasted at once goes there, else its first control in sight
// (one further down a scrolling view, even in part, would scroll what the pop-up opened on).
QQuickItem* entryOf(QQuickItem* popupItem)
{
    QQuickItem* first = nullptr;
    QQuickItem* start = nullptr;
    QQuickItem* item = popupItem;
    for (int step = 0; step < kWalkLimit; ++step) {
        item = item->nextItemInFocusChain(true);
        if (!item || item == popupItem || item == start || !popupItem->isAncestorOf(item))
            break;
        if (!start)
            start = item;
        if (!RowRemovalFocus::takesKeys(item) || !inSight(item, popupItem))
            continue;
        if (isTextInput(item) && !item->property("readOnly").toBool())
            return item;
        if (!first && item->activeFocusOnTab())
            first = item;
    }
    return first;
}

// Whether `item` is a control of `window` the keys may be given to now, outside every pop-up or in
// an open one.
bool usableIn(const QQuickWindow* window, const QQuickItem* item)
{
    if (!item || item->window() != window || !isControl(item))
        return false;
    const QQuickItem* popupItem = popupItemOf(item);
    return !popupItem || isOpen(popupItem);
}

// The control named `name` that the keys may be given to, in the list row `near` lies in; null
// outside every row or where it has none.
QQuickItem* namedInRow(const QQuickWindow* window, QQuickItem* near, const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    QQuickItem* row = near;
    while (row && !(row->parentItem() && holdsRows(*row->parentItem()) && isRowOf(*row->parentItem(), *row)))
        row = row->parentItem();
    if (!row)
        return nullptr;
    QList<QQuickItem*> pending{row};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (!item->isVisible())
            continue;
        if (item->objectName() == name && usableIn(window, item))
            return item;
        pending += item->childItems();
    }
    return nullptr;
}

// The list view whose content `item` is, or null.
QQuickItem* listViewOf(const QQuickItem* item)
{
    QQuickItem* up = item ? item->parentItem() : nullptr;
    if (up && up->inherits("QQuickItemView") && up->property("contentItem").value<QQuickItem*>() == item)
        return up;
    return nullptr;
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

bool before(const QPointF& a, const QPointF& b)
{
    return a.y() < b.y() - 0.5 || (std::abs(a.y() - b.y()) <= 0.5 && a.x() < b.x() - 0.5);
}

// The rows `container` holds as its list places them now, in the list's order.
QList<QQuickItem*> rowsOf(QQuickItem* container)
{
    QList<std::pair<int, QQuickItem*>> rows;
    for (QQuickItem* child : container->childItems()) {
        if (child->isVisible() && isRowOf(*container, *child) && !DrawnFocusChain::isUnplacedRow(child))
            rows.append({rowIndex(*container, *child), child});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QQuickItem*> ordered;
    for (const auto& row : std::as_const(rows))
        ordered.append(row.second);
    return ordered;
}

// Whether the walk for a control leaves out `item`, a row of the list its parent holds: one of
// another row of a list the keys were in (`own` maps each such list to the row they were in, or to
// null where that row went), and one of a list of data the keys were not in.
bool leftOut(const QQuickItem* item, const QHash<const QQuickItem*, const QQuickItem*>& own)
{
    const QQuickItem* parent = item->parentItem();
    if (!parent || !holdsRows(*parent) || !isRowOf(*parent, *item))
        return false;
    // A list view's header, footer and highlight are the view's own, no rows.
    if (const QQuickItem* view = listViewOf(parent)) {
        for (const char* apart : {"headerItem", "footerItem", "highlightItem"}) {
            if (view->property(apart).value<QQuickItem*>() == item)
                return false;
        }
    }
    if (const auto found = own.constFind(parent); found != own.cend())
        return found.value() != item;
    return listViewOf(parent) || rowKey(*item).has_value();
}

// The controls under `root`, itself included, in the order of the tree, without what `skip` is
// (the part already looked through), the pop-ups' layer and, below `root`, what `leftOut` leaves
// out (none, without `own`).
void controlsIn(QQuickItem* root, const QQuickItem* skip, const QHash<const QQuickItem*, const QQuickItem*>* own,
                QList<QQuickItem*>& found)
{
    if (root == skip || !root->isVisible() || !root->isEnabled() || root->inherits("QQuickOverlay"))
        return;
    if (isControl(root))
        found.append(root);
    // A web view's own items come from a library built apart: the walk stops at the view.
    if (root->inherits("QQuickWebEngineView"))
        return;
    for (QQuickItem* child : root->childItems()) {
        if (!own || !leftOut(child, *own))
            controlsIn(child, skip, own, found);
    }
}

// Of `found` (each with where it lies), the one at `old` or after it in reading order, else the
// last before it.
QQuickItem* nearest(const QList<std::pair<QPointF, QQuickItem*>>& found, const QPointF& old)
{
    for (const auto& [at, control] : found) {
        if (!before(at, old))
            return control;
    }
    return found.isEmpty() ? nullptr : found.constLast().second;
}

} // namespace

// Whether the control the keys were on is still that control of that row: a row's part handed to
// another row (a card its list keeps for the next row it makes) is renamed after it, or lies in
// another row now.
bool RowRemovalFocus::stillWhereItWas(const Place& place)
{
    const QList<Link>& chain = place.chain;
    if (chain.isEmpty() || !chain.first().item || chain.first().item->objectName() != chain.first().name)
        return false;
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        const QQuickItem* item = chain.at(i).item;
        if (!item || item->parentItem() != chain.at(i + 1).item.data())
            return false;
        if (chain.at(i).isRow)
            return !chain.at(i).key || shownRowKey(*item) == chain.at(i).key;
    }
    return true;
}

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

bool RowRemovalFocus::takesKeys(const QQuickItem* item)
{
    if (!item || item->width() <= 0 || item->height() <= 0 || !DrawnFocusChain::holds(item))
        return false;
    if (item->activeFocusOnTab() || isTextInput(item))
        return true;
    for (const QObject* child : item->children()) {
        if (child->inherits("QQuickKeysAttached") && child->property("enabled").toBool())
            return true;
    }
    // An open menu's list moves the keys along its entries.
    if (item->inherits("QQuickItemView")) {
        const QQuickItem* popupItem = popupItemOf(item);
        if (popupItem && popupItem->parent() && popupItem->parent()->inherits("QQuickMenu"))
            return true;
    }
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (up->inherits("QQuickWebEngineView"))
            return true;
    }
    return false;
}

bool RowRemovalFocus::eventFilter(QObject* watched, QEvent* event)
{
    // A window is watched from the first time it shows or is drawn.
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Expose || type == QEvent::FocusIn) {
        if (auto* window = qobject_cast<QQuickWindow*>(watched))
            watch(window);
    } else if ((type == QEvent::KeyPress || type == QEvent::MouseButtonPress) && qobject_cast<QQuickWindow*>(watched)) {
        // The user acts where the keys are: a control standing in for another holds them for good.
        touched_ = true;
        place_.wanted.clear();
        place_.wantedName.clear();
    }
    return false;
}

void RowRemovalFocus::watch(QQuickWindow* window)
{
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &RowRemovalFocus::activeFocusChanged, Qt::UniqueConnection);
    connect(window, &QQuickWindow::afterAnimating, this, &RowRemovalFocus::windowLaidOut, Qt::UniqueConnection);
}

void RowRemovalFocus::activeFocusChanged()
{
    auto* window = qobject_cast<QQuickWindow*>(sender());
    if (!window)
        return;
    QQuickItem* item = window->activeFocusItem();
    // Where the keys are now is known at once while they are on a control (its row may go before the
    // next frame); where they fell back to is judged once the window has laid out.
    const bool closed = window == window_ && place_.popupKey && !(place_.popup && isOpen(place_.popup));
    const QQuickItem* popupItem = item ? popupItemOf(item) : nullptr;
    if (item && !closed && takesKeys(item) && (!popupItem || isOpen(popupItem)))
        record(window, item);
    else
        window->update();
}

void RowRemovalFocus::windowLaidOut()
{
    if (auto* window = qobject_cast<QQuickWindow*>(sender()))
        check(window);
}

void RowRemovalFocus::check(QQuickWindow* window)
{
    QQuickItem* now = window->activeFocusItem();
    // A window without the keyboard has no focus to judge.
    if (!now || !window->isActive())
        return;
    const QList<QQuickItem*> popups = openPopups(window);
    QQuickItem* nowPopup = popupItemOf(now);
    const bool inOpen = nowPopup && popups.contains(nowPopup);
    const bool good = takesKeys(now) && (!nowPopup || inOpen);
    const bool here = window == window_;

    // A modal pop-up open has the keys: none stay behind its dim.
    QQuickItem* modal = nullptr;
    for (QQuickItem* popupItem : popups) {
        if (isModal(popupItem))
            modal = popupItem;
    }
    if (modal && !inOpen) {
        // Looked for once it has opened: a pop-up made open is opened before its content is in place,
        // and what its caller gives the keys to as it opens keeps them.
        if (!modal->parent() || !modal->parent()->property("opened").toBool()) {
            window->update();
            return;
        }
        QQuickItem* entry = entryOf(modal);
        (entry ? entry : modal)->forceActiveFocus(reasonAfter(place_));
        return;
    }

    // The pop-up the keys were in has closed (or is closing): back to where they were before it,
    // unless another pop-up took them (a menu's entry opened a confirmation).
    const Place back = here && place_.popupKey && !(place_.popup && popups.contains(place_.popup)) ? below(place_) : Place{};
    if (here && place_.popupKey && !(place_.popup && popups.contains(place_.popup))
        && !(inOpen && nowPopup != back.popup.data())) {
        if (back.chain.isEmpty()) {
            if (good)
                record(window, now);
            else
                place_ = Place{};
            return;
        }
        // A control someone gave the keys to meanwhile keeps them; one Qt gave them back to itself
        // hands them on to the control it stands in for.
        if (good && now != back.item()) {
            record(window, now);
            return;
        }
        QQuickItem* target = resolve(window, back, true);
        if (target && target != now) {
            give(window, target, back);
        } else if (good) {
            // Qt handed the keys back itself, for a reason of its own: they show as they came there
            // (with the ring, where the keys brought them).
            const Qt::FocusReason reason = reasonAfter(back);
            const QVariant shown = now->property("focusReason");
            if (reason == Qt::TabFocusReason && shown.isValid() && shown.toInt() != Qt::TabFocusReason
                && shown.toInt() != Qt::BacktabFocusReason)
                now->setProperty("focusReason", int(reason));
            giving_ = back.wanted;
            givingName_ = back.wantedName;
            record(window, now);
            giving_.clear();
            givingName_.clear();
        } else {
            place_ = Place{};
        }
        return;
    }

    if (good) {
        if (!here || now != place_.item()) {
            record(window, now);
        } else if (!touched_ && (place_.wanted || !place_.wantedName.isEmpty()) && place_.wantedFrames < kWantedFrames) {
            // The control this one stands in for takes the keys again once it can, while nobody has
            // touched them since (looked for a few frames at most).
            ++place_.wantedFrames;
            QQuickItem* wanted = usableIn(window, place_.wanted) ? place_.wanted.data() : namedInRow(window, now, place_.wantedName);
            if (wanted && wanted != now) {
                place_.wanted.clear();
                place_.wantedName.clear();
                wanted->forceActiveFocus(reasonAfter(place_));
            }
        }
        stuck_ = false;
        return;
    }

    // The keys are on nothing that takes them: into a pop-up that took them from outside it, as for
    // a modal one; else on from where they were.
    const bool entering = inOpen && (!here || place_.popup != nowPopup);
    if (!entering && (!here || place_.chain.isEmpty()))
        return;
    if (stuck_ && stuckOn_ == now && stuckPopups_ == popups)
        return;
    // Where the window still makes rows in the background (a list made anew makes them bit by bit),
    // the row the keys were in may be among them: looked for once they are made, a few frames on at
    // most.
    if (making(window) && waited_ < kMakingFrames) {
        ++waited_;
        window->update();
        return;
    }
    waited_ = 0;
    QQuickItem* target = nullptr;
    if (entering) {
        if (!nowPopup->parent() || !nowPopup->parent()->property("opened").toBool()) {
            window->update();
            return;
        }
        target = entryOf(nowPopup);
    } else {
        target = resolve(window, place_, false);
    }
    if (target && target != now) {
        stuck_ = false;
        give(window, target, entering ? Place{} : place_);
        return;
    }
    stuck_ = true;
    stuckOn_ = now;
    stuckPopups_ = popups;
}

Qt::FocusReason RowRemovalFocus::reasonAfter(const Place& place)
{
    switch (place.reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return Qt::TabFocusReason;
    case Qt::MouseFocusReason:
        return Qt::MouseFocusReason;
    default:
        return Qt::OtherFocusReason;
    }
}

void RowRemovalFocus::give(QQuickWindow* window, QQuickItem* target, const Place& from)
{
    // The control that lost the keys, where it is still there (hidden, disabled, out of its list's
    // places), may take them back; so may the one the lost place itself stood in for.
    QQuickItem* lost = from.item();
    const bool backToWanted = (from.wanted && from.wanted == target)
                              || (!from.wantedName.isEmpty() && target->objectName() == from.wantedName);
    if (backToWanted) {
        // The control stood in for has them again.
    } else if (from.wanted || !from.wantedName.isEmpty()) {
        giving_ = from.wanted;
        givingName_ = from.wantedName;
    } else if (lost != target && !usableIn(window, lost) && !from.name.isEmpty() && target->objectName() != from.name) {
        giving_ = lost;
        givingName_ = from.name;
    }
    touched_ = false;
    target->forceActiveFocus(reasonAfter(from.chain.isEmpty() ? place_ : from));
    if (window->activeFocusItem() == target)
        record(window, target);
    giving_.clear();
    givingName_.clear();
}

void RowRemovalFocus::record(QQuickWindow* window, QQuickItem* item)
{
    if (window != window_)
        beneath_.clear();
    window_ = window;
    stuck_ = false;
    Place place;
    if (item && item != window->contentItem()) {
        for (QQuickItem* link = item; link; link = link->parentItem()) {
            QQuickItem* parent = link->parentItem();
            Link entry{link, link->objectName(), item->mapToItem(link, QPointF()), parent ? parent->childItems().indexOf(link) : -1,
                       false, -1, std::nullopt};
            if (parent && holdsRows(*parent) && isRowOf(*parent, *link)) {
                entry.isRow = true;
                entry.row = rowIndex(*parent, *link);
                entry.key = shownRowKey(*link);
            }
            place.chain.append(entry);
        }
        place.name = item->objectName();
        place.className = item->metaObject()->className();
        const QVariant reason = item->property("focusReason");
        place.reason = reason.isValid() ? reason.toInt() : int(Qt::OtherFocusReason);
        place.popup = popupItemOf(item);
        place.popupKey = place.popup.data();
        place.wanted = giving_;
        place.wantedName = givingName_;
    }
    // The control stood in for may take the keys again without anything drawn anew: the window is
    // drawn again when it does, for the rule to see it.
    disconnect(wantedWatch_);
    if (QQuickItem* wanted = place.wanted)
        wantedWatch_ = connect(wanted, &QQuickItem::enabledChanged, window, [window] { window->update(); });
    // Into a pop-up from outside it (or from a sheet or a menu it opened over): where the keys were
    // stays known until they are outside every pop-up again.
    if (place.popupKey && place.popupKey != place_.popupKey && !place_.chain.isEmpty()) {
        beneath_.removeIf([&](const Beneath& entry) { return entry.popupKey == place.popupKey; });
        beneath_.append(Beneath{place.popupKey, place_});
    } else if (!place.popupKey) {
        beneath_.clear();
    }
    place_ = place;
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

QQuickItem* RowRemovalFocus::resolve(QQuickWindow* window, const Place& place, bool opener) const
{
    const auto usable = [window](const QQuickItem* item) { return usableIn(window, item); };
    // The control it stands in for, else the control itself, where it takes the keys.
    if (usable(place.wanted))
        return place.wanted;
    if (place.item() && place.wantedFrames < kWantedFrames) {
        if (QQuickItem* wanted = namedInRow(window, place.item(), place.wantedName))
            return wanted;
    }
    if (usable(place.item()) && stillWhereItWas(place))
        return place.item();

    // The outermost stretch of the chain still in place and shown: its innermost item is what the
    // control, or the row it lay in, went from. A row its list does not place now went as well, and
    // so did one that shows something else now (a row its list handed other data, a row's part
    // named after another item): the row it lies in with it.
    const QList<Link>& chain = place.chain;
    const qsizetype n = chain.size();
    qsizetype kept = n;
    for (qsizetype i = n - 1; i >= 0; --i) {
        const Link& link = chain.at(i);
        QQuickItem* item = link.item;
        QQuickItem* parent = i + 1 < n ? chain.at(i + 1).item.data() : nullptr;
        if (!item || item->parentItem() != parent || !item->isVisible() || item->window() != window
            || DrawnFocusChain::isUnplacedRow(item))
            break;
        if (item->objectName() != link.name || (link.key && shownRowKey(*item) != link.key)) {
            qsizetype row = i;
            while (row < n && !chain.at(row).isRow)
                ++row;
            kept = row < n ? row + 1 : i + 1;
            break;
        }
        kept = i;
    }
    // No further out than the pop-up the place lay in.
    qsizetype top = n - 1;
    if (place.popupKey) {
        top = -1;
        for (qsizetype i = 0; i < n && place.popup; ++i) {
            if (chain.at(i).item.data() == place.popup.data())
                top = i;
        }
    }
    if (kept >= n || kept > top)
        return nullptr;

    // The rows the keys were in, of each list on the way: the row itself where it is still in place,
    // else the row of the same key where its list made it again, else none.
    QHash<const QQuickItem*, const QQuickItem*> own;
    for (qsizetype j = std::max<qsizetype>(kept, 1); j < n; ++j) {
        QQuickItem* container = chain.at(j).item;
        const Link& row = chain.at(j - 1);
        if (!row.isRow || !holdsRows(*container))
            continue;
        const QQuickItem* same = j - 1 >= kept ? row.item.data() : nullptr;
        const auto sameKey = [&] {
            for (QQuickItem* candidate : rowsOf(container)) {
                if (shownRowKey(*candidate) == row.key)
                    same = candidate;
            }
        };
        if (!same && row.key) {
            sameKey();
            // A list view made by count may have moved the row out of the rows it makes (a task done
            // goes down the day): made again where the keys follow into view, never under the pointer.
            QQuickItem* view = listViewOf(container);
            if (!same && view && reasonAfter(place) != Qt::MouseFocusReason) {
                if (const int index = indexOfShownKey(*view, *row.key); index >= 0) {
                    QMetaObject::invokeMethod(view, "positionViewAtIndex", Qt::DirectConnection, Q_ARG(int, index),
                                              Q_ARG(int, 4 /* ListView.Contain */));
                    sameKey();
                }
            }
        }
        own.insert(container, same);
    }

    const QString name = place.name;
    const QString kind = kindOf(name);
    // A name of the form "kind:key" is that row's own: its control wherever its row went.
    const bool rowsOwnName = kind != name;
    const auto sameName = [&](const QQuickItem* control) { return !name.isEmpty() && control->objectName() == name; };
    const auto sameKind = [&](const QQuickItem* control) { return !name.isEmpty() && kindOf(control->objectName()) == kind; };
    // Of `controls`, with where each lies in `container`, those `same` accepts; the one at `old` or
    // after it in reading order, else the last before it.
    const auto nearestOf = [](const QList<QQuickItem*>& controls, QQuickItem* container, const QPointF& old,
                              const std::function<bool(const QQuickItem*)>& same) -> QQuickItem* {
        QList<std::pair<QPointF, QQuickItem*>> found;
        for (QQuickItem* control : controls) {
            if (same(control))
                found.append({control->mapToItem(container, QPointF()), control});
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return before(a.first, b.first); });
        return nearest(found, old);
    };

    // Out past a list whose row went, the first control of what holds it, not the nearest.
    bool first = false;
    QQuickItem* searched = nullptr;
    for (qsizetype k = std::max<qsizetype>(kept, 1); k <= top; ++k) {
        QQuickItem* container = chain.at(k).item;
        const Link& lost = chain.at(k - 1);
        const QPointF old = chain.at(k).at;
        // What of this item the keys may go to: none of the rows of a list they were not in.
        QList<QQuickItem*> controls;
        controlsIn(container, searched, &own, controls);
        searched = container;
        // The same control where it is here: the one of the same name (the same row's made again),
        // else of the same kind.
        if (QQuickItem* same = nearestOf(controls, container, old, sameName))
            return same;
        if (QQuickItem* same = nearestOf(controls, container, old, sameKind))
            return same;
        // What the keys were in went from here (a loader made other content, a step or a screen
        // gave way to the next): this holds something new, whose first control they go to.
        if (k == kept && !lost.isRow && (!lost.item || lost.item->parentItem() != container))
            first = true;

        if (holdsRows(*container) && lost.isRow) {
            const QQuickItem* ownRow = own.value(container);
            QList<QQuickItem*> rows = rowsOf(container);
            rows.removeOne(const_cast<QQuickItem*>(ownRow));
            // The same control of the row that took the place of the one the keys were in, else of
            // the row before: its own (named after the row) wherever that row went; the control of
            // the same kind (or, unnamed, at the same place in its row), unless the keys go back to
            // a control that opened a pop-up and its row is still there (never to another row's).
            // (A row's place is its place in its list's order where every row's is known, else
            // where it lies.)
            QList<int> order;
            for (QQuickItem* row : std::as_const(rows))
                order.append(lost.row >= 0 ? rowIndex(*container, *row) : -1);
            const bool byOrder = lost.row >= 0 && std::none_of(order.cbegin(), order.cend(), [](int index) { return index < 0; });
            const auto choose = [&](const std::function<bool(QQuickItem* row, QQuickItem* control)>& isSame) -> QQuickItem* {
                QList<std::pair<QPointF, QQuickItem*>> found;
                for (qsizetype r = 0; r < rows.size(); ++r) {
                    QList<QQuickItem*> inRow;
                    controlsIn(rows.at(r), nullptr, nullptr, inRow);
                    for (QQuickItem* control : std::as_const(inRow)) {
                        if (isSame(rows.at(r), control))
                            found.append({byOrder ? QPointF(0, order.at(r)) : control->mapToItem(container, QPointF()), control});
                    }
                }
                std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return before(a.first, b.first); });
                return nearest(found, byOrder ? QPointF(0, lost.row) : old);
            };
            QQuickItem* target = nullptr;
            if (rowsOwnName)
                target = choose([&](QQuickItem*, QQuickItem* control) { return sameName(control); });
            if (!target && !(opener && ownRow)) {
                if (!name.isEmpty()) {
                    target = choose([&](QQuickItem*, QQuickItem* control) { return sameKind(control); });
                } else if (k >= 2) {
                    QList<qsizetype> path;
                    for (qsizetype i = k - 2; i >= 0; --i)
                        path.append(chain.at(i).index);
                    target = choose([&](QQuickItem* row, QQuickItem* control) {
                        return atPath(row, path) == control && control->metaObject()->className() == place.className;
                    });
                }
            }
            if (target)
                return target;
            if (!ownRow) {
                // The row went and no row holds a control that does the same: the list, where Tab
                // stops at it or at a control round it that stands for its rows (a list whose keys
                // move along its rows).
                QQuickItem* list = listViewOf(container) ? listViewOf(container) : container;
                for (QQuickItem* up = list; up && up != window->contentItem() && up != place.popup.data(); up = up->parentItem()) {
                    if (isControl(up))
                        return up;
                }
                first = true;
            }
        }
        if (controls.isEmpty())
            continue;
        if (first)
            return controls.constFirst();
        return nearestOf(controls, container, old, [](const QQuickItem*) { return true; });
    }
    return nullptr;
}

} // namespace vesk
