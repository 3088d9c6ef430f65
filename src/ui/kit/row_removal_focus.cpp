#include "ui/kit/row_removal_focus.h"

#include "ui/kit/drawn_focus_chain.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include <algorithm>

namespace vesk {

namespace {

bool takesTab(const QQuickItem* item)
{
    return item->activeFocusOnTab() && DrawnFocusChain::holds(item);
}

// The first item under `root`, itself included, in the order of the tree, that Tab stops at and
// (where `name` is not empty) that is named `name`.
QQuickItem* firstControl(QQuickItem* root, const QString& name)
{
    if (!root->isVisible() || !root->isEnabled())
        return nullptr;
    if (takesTab(root) && (name.isEmpty() || root->objectName() == name))
        return root;
    // A web view's own items come from a library built apart: the walk stops at the view.
    if (root->inherits("QQuickWebEngineView"))
        return nullptr;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = firstControl(child, name))
            return found;
    }
    return nullptr;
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
        || (holds(beneath_.chain) && beneath_.chain.first().item.data() != item))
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
        beneath_ = Place{};
    window_ = window;
    Place place;
    if (item && item != window->contentItem()) {
        for (QQuickItem* link = item; link; link = link->parentItem())
            place.chain.append(Link{link, link->x(), link->y()});
        place.name = item->objectName();
        const QVariant reason = item->property("focusReason");
        place.reason = reason.isValid() ? reason.toInt() : int(Qt::OtherFocusReason);
        place.popup = popupOf(item);
    }
    // Into a pop-up from outside it (or from a sheet it opened over): where the focus was stays
    // known until the focus is outside every pop-up again. From a pop-up already closed (a menu
    // whose entry opened a confirmation), the place before that one stays.
    if (place.popup && place.popup != place_.popup) {
        if (!place_.chain.isEmpty() && (!place_.popup || place_.popup->isVisible()))
            beneath_ = place_;
    } else if (!place.popup) {
        beneath_ = Place{};
    }
    place_ = place;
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
    const Place beneath = beneath_;
    if (refocus(window, place))
        return;
    // The pop-up the focus was in has closed: the row that opened it may have gone meanwhile.
    if (place.popup && !place.popup->isVisible() && !beneath.chain.isEmpty()) {
        beneath_ = Place{};
        refocus(window, beneath);
    }
}

bool RowRemovalFocus::refocus(QQuickWindow* window, const Place& place)
{
    // The outermost stretch of the old chain still in place and shown: its innermost item is the
    // container the focus's row went from.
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
        kept = i;
    }
    if (kept == 0 || kept >= n)
        return false; // The focused item is still there (only the focus moved up), or the whole scene went.
    QQuickItem* container = chain.at(kept).item;
    const Link removed = chain.at(kept - 1);

    // Only a list's row: a list view's content, or an item whose rows a Repeater makes.
    QQuickItem* list = nullptr;
    QQuickItem* up = container->parentItem();
    if (up && up->inherits("QQuickItemView") && up->property("contentItem").value<QQuickItem*>() == container)
        list = up;
    else if (std::any_of(container->childItems().cbegin(), container->childItems().cend(),
                         [](const QQuickItem* child) { return child->inherits("QQuickRepeater"); }))
        list = container;
    if (!list)
        return false;

    QList<QQuickItem*> rows;
    const auto* header = list == up ? up->property("headerItem").value<QQuickItem*>() : nullptr;
    const auto* footer = list == up ? up->property("footerItem").value<QQuickItem*>() : nullptr;
    for (QQuickItem* child : container->childItems()) {
        if (child != removed.item && child != header && child != footer && child->isVisible()
            && !DrawnFocusChain::isUnplacedRow(child))
            rows.append(child);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const QQuickItem* a, const QQuickItem* b) {
        return a->y() < b->y() || (a->y() == b->y() && a->x() < b->x());
    });
    // The rows from the removed one's place on (the next row has taken it, or is about to), then
    // the rows before it, nearest first.
    QList<QQuickItem*> order;
    for (QQuickItem* row : rows) {
        if (row->y() >= removed.y - 0.5)
            order.append(row);
    }
    for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
        if ((*row)->y() < removed.y - 0.5)
            order.append(*row);
    }
    const auto reason = Qt::FocusReason(place.reason);
    if (!place.name.isEmpty()) {
        for (QQuickItem* row : order) {
            if (QQuickItem* control = firstControl(row, place.name)) {
                control->forceActiveFocus(reason);
                return true;
            }
        }
    }
    for (QQuickItem* row : order) {
        if (QQuickItem* control = firstControl(row, QString())) {
            control->forceActiveFocus(reason);
            return true;
        }
    }
    // An empty list keeps the focus where Tab goes on from it: the list itself where Tab stops
    // at it, else the control after it (Tab from an item that is no stop starts the window over).
    QQuickItem* after = list->activeFocusOnTab() ? list : list->nextItemInFocusChain(true);
    (after ? after : list)->forceActiveFocus(reason);
    return true;
}

} // namespace vesk
