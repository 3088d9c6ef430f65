#include "ui/kit/tip_placement.h"

#include "ui/kit/popup_item.h"
#include "ui/kit/press_taking.h"

#include <QQuickWindow>

#include <algorithm>
#include <functional>
#include <limits>

namespace vesk {

namespace {

// The space between a tip and its control.
constexpr qreal tipGap = 4;

// Whether the user may press `item` itself (not what lies in it): it acts on a press, as the press
// guard judges it.
bool takesPresses(const QQuickItem& item)
{
    return pressTaking(item, Qt::LeftButton) == PressTaking::acts;
}

} // namespace

void TipPlacement::setPopup(QObject* popup)
{
    if (popup == popup_)
        return;
    if (popup_)
        disconnect(popup_, nullptr, this, nullptr);
    popup_ = popup;
    if (popup) {
        connect(popup, SIGNAL(aboutToShow()), this, SLOT(place()));
        connect(popup, SIGNAL(openedChanged()), this, SLOT(follow()));
    }
    emit popupChanged();
}

QHash<QQuickItem*, QRectF> TipPlacement::controls(QQuickItem& owner) const
{
    QHash<QQuickItem*, QRectF> found;
    QQuickWindow* window = owner.window();
    if (!window)
        return found;
    // Behind a sheet's or a menu's dim nothing takes a press: a tip shown in a pop-up weighs only
    // what the pop-ups show.
    QQuickItem* root = window->contentItem();
    QSet<const QQuickItem*> holders;
    for (QQuickItem* item = owner.parentItem(); item; item = item->parentItem()) {
        holders.insert(item);
        if (item->inherits("QQuickOverlay") && root == window->contentItem())
            root = item;
    }
    const QQuickItem* ownPopup = popup_ ? popupItemOf(*popup_) : nullptr;
    const std::function<void(QQuickItem*, const QRectF&)> walk = [&](QQuickItem* item, const QRectF& clip) {
        // One still fading in counts: it is on its way to where the tip would lie.
        if (!item->isVisible() || item == &owner || item == ownPopup)
            return;
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF shown = item->clip() ? clip.intersected(rect) : clip;
        if (shown.isEmpty())
            return;
        const QRectF visible = rect.intersected(shown);
        if (!holders.contains(item) && !visible.isEmpty() && takesPresses(*item))
            found.insert(item, visible);
        for (QQuickItem* child : item->childItems())
            walk(child, shown);
    };
    walk(root, QRectF(QPointF(0, 0), window->size()));
    return found;
}

void TipPlacement::place()
{
    auto* owner = popup_ ? popup_->property("parent").value<QQuickItem*>() : nullptr;
    QQuickWindow* window = owner ? owner->window() : nullptr;
    if (!window)
        return;
    const qreal width = popup_->property("width").toReal();
    const qreal height = popup_->property("height").toReal();
    const qreal margin = std::max<qreal>(0, popup_->property("margins").toReal());
    const QRectF ownRect = owner->mapRectToScene(QRectF(0, 0, owner->width(), owner->height()));
    // Above, below, after and before the control, each moved inside the window.
    const QPointF sides[] = {
        {(owner->width() - width) / 2, -height - tipGap},
        {(owner->width() - width) / 2, owner->height() + tipGap},
        {owner->width() + tipGap, (owner->height() - height) / 2},
        {-width - tipGap, (owner->height() - height) / 2},
    };
    const QHash<QQuickItem*, QRectF> shown = controls(*owner);
    QRectF best;
    qreal leastCovered = std::numeric_limits<qreal>::max();
    for (const QPointF& side : sides) {
        QPointF at = owner->mapToScene(side);
        at.setX(std::clamp(at.x(), margin, std::max(margin, window->width() - margin - width)));
        at.setY(std::clamp(at.y(), margin, std::max(margin, window->height() - margin - height)));
        const QRectF rect(at, QSizeF(width, height));
        // Its own control counts as well: a tip pushed over it by the window's edge hides it.
        const QRectF overOwn = rect.intersected(ownRect);
        qreal covered = overOwn.width() * overOwn.height();
        for (const QRectF& control : shown) {
            const QRectF over = rect.intersected(control);
            // Any overlap at all outweighs none, however thin.
            if (!over.isEmpty())
                covered += std::max<qreal>(1, over.width() * over.height());
        }
        if (covered < leastCovered) {
            leastCovered = covered;
            best = rect;
        }
        if (covered <= 0)
            break;
    }
    shownAtShow_ = QSet<QQuickItem*>(shown.keyBegin(), shown.keyEnd());
    const QPointF at = owner->mapFromScene(best.topLeft());
    x_ = at.x();
    y_ = at.y();
    emit placed();
}

void TipPlacement::follow()
{
    disconnect(frameWatch_);
    auto* owner = popup_ ? popup_->property("parent").value<QQuickItem*>() : nullptr;
    if (!owner || !owner->window() || !popup_->property("opened").toBool())
        return;
    frameWatch_ = connect(owner->window(), &QQuickWindow::afterAnimating, this, &TipPlacement::checkFrame);
}

void TipPlacement::checkFrame()
{
    auto* owner = popup_ ? popup_->property("parent").value<QQuickItem*>() : nullptr;
    QQuickItem* card = popup_ ? popupItemOf(*popup_) : nullptr;
    if (!owner || !card || !popup_->property("opened").toBool())
        return;
    // Controls that were there already and moved (a sheet sliding in, a list laid out) are left
    // to the owner's watch: the tip goes with its control.
    const auto appearedUnder = [&](const QSet<QQuickItem*>& before) {
        const QRectF rect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        const QHash<QQuickItem*, QRectF> now = controls(*owner);
        QSet<QQuickItem*> found;
        for (auto it = now.begin(); it != now.end(); ++it) {
            if (!before.contains(it.key()) && it.value().intersects(rect))
                found.insert(it.key());
        }
        return found;
    };
    const QSet<QQuickItem*> before = shownAtShow_;
    if (appearedUnder(before).isEmpty())
        return;
    // Placed anew beside its control where the new one leaves a free side, else it goes.
    place();
    if (!appearedUnder(before).isEmpty()) {
        disconnect(frameWatch_);
        QMetaObject::invokeMethod(popup_, "close", Qt::QueuedConnection);
    }
}

} // namespace vesk
