#include "ui/kit/tip_placement.h"

#include "ui/kit/popup_item.h"
#include "ui/kit/press_taking.h"

#include <QColor>
#include <QQuickWindow>

#include <QPair>
#include <QSet>

#include <algorithm>
#include <cmath>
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

namespace {

// Where a text shows its words, in scene coordinates: a text item is often as wide as its column,
// its words only a part of it.
QRectF wordsOf(const QQuickItem& item)
{
    const qreal width = std::min(item.width(), item.property("contentWidth").toReal());
    const qreal height = std::min(item.height(), item.property("contentHeight").toReal());
    qreal x = 0;
    const int alignment = item.property("effectiveHorizontalAlignment").toInt();
    if (alignment & Qt::AlignRight)
        x = item.width() - width;
    else if (alignment & Qt::AlignHCenter)
        x = (item.width() - width) / 2;
    return item.mapRectToScene(QRectF(x, 0, width, height));
}

bool showsText(const QQuickItem& item)
{
    return (item.inherits("QQuickText") || item.inherits("QQuickTextEdit")) && !item.property("text").toString().isEmpty();
}

// Whether `item` draws a box of its own (a fill or an outline) no larger than a quarter of the
// window: with a text or a control in it, it is a card or a chip the user reads as one thing (a
// staged file, a sent message, a task), and a tip over any part of it hides it. A larger box is
// a region of the page (a pane, a column) that tips lie within.
bool drawsACard(const QQuickItem& item, const QSizeF& window)
{
    if (!item.inherits("QQuickRectangle") || item.width() * item.height() > window.width() * window.height() / 4)
        return false;
    if (item.property("color").value<QColor>().alphaF() > 0.01)
        return true;
    const QObject* border = item.property("border").value<QObject*>();
    return border && border->property("width").toReal() > 0 && border->property("color").value<QColor>().alphaF() > 0.01;
}

} // namespace

QHash<QQuickItem*, QRectF> TipPlacement::controls(QQuickItem& owner, QList<QRectF>* texts) const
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
    const QSizeF windowSize = window->size();
    // The cards being walked through, innermost last, each with the part of the scene it shows in,
    // and those found to hold a text or a control.
    QList<QPair<QQuickItem*, QRectF>> openCards;
    QHash<QQuickItem*, QRectF> cards;
    const std::function<void(QQuickItem*, const QRectF&)> walk = [&](QQuickItem* item, const QRectF& clip) {
        // One still fading in counts: it is on its way to where the tip would lie.
        if (!item->isVisible() || item == &owner || item == ownPopup)
            return;
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF shown = item->clip() ? clip.intersected(rect) : clip;
        if (shown.isEmpty())
            return;
        const QRectF visible = rect.intersected(shown);
        const bool held = holders.contains(item);
        const bool control = !held && !visible.isEmpty() && takesPresses(*item);
        const bool text = !held && !visible.isEmpty() && showsText(*item);
        if (control)
            found.insert(item, visible);
        // What a control says is covered with the control; a text standing alone (a heading, a
        // paragraph) is read, and a tip over it hides it for as long as the pointer rests.
        else if (texts && text) {
            const QRectF words = wordsOf(*item).intersected(shown);
            bool inControl = false;
            for (QQuickItem* up = item->parentItem(); up && !inControl; up = up->parentItem())
                inControl = found.contains(up);
            if (!words.isEmpty() && !inControl)
                texts->append(words);
        }
        if (control || text) {
            for (const auto& [card, at] : std::as_const(openCards))
                cards.insert(card, at);
        }
        const bool card = !held && !control && !visible.isEmpty() && drawsACard(*item, windowSize);
        if (card)
            openCards.append({item, visible});
        for (QQuickItem* child : item->childItems())
            walk(child, shown);
        if (card)
            openCards.removeLast();
    };
    walk(root, QRectF(QPointF(0, 0), window->size()));
    // A card covered hides what it holds as a control covered does.
    for (auto it = cards.constBegin(); it != cards.constEnd(); ++it)
        found.insert(it.key(), it.value());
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
    QList<QRectF> texts;
    const QHash<QQuickItem*, QRectF> shown = controls(*owner, &texts);
    const QRectF bounds(QPointF(0, 0), window->size());
    const auto inside = [&](QPointF at) {
        at.setX(std::clamp(at.x(), margin, std::max(margin, window->width() - margin - width)));
        at.setY(std::clamp(at.y(), margin, std::max(margin, window->height() - margin - height)));
        return QRectF(at, QSizeF(width, height));
    };
    struct Candidate {
        QRectF rect;
        qreal controls = 0; // what it hides of controls (its own included), any overlap at least 1
        qreal words = 0;    // what it hides of texts standing alone
        qreal distance = 0; // how far it lies from its control
        int depth = 0;
    };
    const auto weigh = [&](const QRectF& rect, int depth) {
        Candidate candidate{rect, 0, 0, 0, depth};
        // Its own control counts as well: a tip pushed over it by the window's edge hides it.
        const QRectF overOwn = rect.intersected(ownRect);
        candidate.controls = overOwn.width() * overOwn.height();
        for (const QRectF& control : shown) {
            const QRectF over = rect.intersected(control);
            // Any overlap at all outweighs none, however thin.
            if (!over.isEmpty())
                candidate.controls += std::max<qreal>(1, over.width() * over.height());
        }
        for (const QRectF& words : texts) {
            const QRectF over = rect.intersected(words);
            if (!over.isEmpty())
                candidate.words += std::max<qreal>(1, over.width() * over.height());
        }
        const qreal dx = std::max<qreal>(0, std::max(ownRect.left() - rect.right(), rect.left() - ownRect.right()));
        const qreal dy = std::max<qreal>(0, std::max(ownRect.top() - rect.bottom(), rect.top() - ownRect.bottom()));
        // One out of line with its control (beside none of its edges) reads as another's tip.
        const bool inLine = (dx <= 0 && rect.right() > ownRect.left() && rect.left() < ownRect.right())
                            || (dy <= 0 && rect.bottom() > ownRect.top() && rect.top() < ownRect.bottom());
        candidate.distance = std::hypot(dx, dy) * (inLine ? 1 : 3);
        return candidate;
    };
    // Above, below, after and before the control, each moved inside the window; where one hides
    // something, moved on past what it hides, a few times over: the nearest place that hides
    // nothing is often just beyond a neighbour (past the next day's card, beside a heading's words).
    QList<Candidate> candidates;
    QSet<QPair<int, int>> tried;
    const auto add = [&](const QRectF& rect, int depth) {
        const QPair<int, int> key(qRound(rect.x()), qRound(rect.y()));
        if (tried.contains(key) || !bounds.contains(rect.center()))
            return;
        tried.insert(key);
        candidates.append(weigh(rect, depth));
    };
    for (const QPointF& side : sides)
        add(inside(owner->mapToScene(side)), 0);
    constexpr int deepest = 3;
    constexpr qsizetype most = 600;
    for (qsizetype i = 0; i < candidates.size() && candidates.size() < most; ++i) {
        const Candidate here = candidates[i];
        if ((here.controls <= 0 && here.words <= 0) || here.depth >= deepest)
            continue;
        QList<QRectF> hidden;
        for (const QRectF& control : shown) {
            if (control.intersects(here.rect))
                hidden.append(control);
        }
        for (const QRectF& words : texts) {
            if (words.intersects(here.rect))
                hidden.append(words);
        }
        if (here.rect.intersects(ownRect))
            hidden.append(ownRect);
        for (const QRectF& over : std::as_const(hidden)) {
            add(inside({here.rect.x(), over.top() - height - tipGap}), here.depth + 1);
            add(inside({here.rect.x(), over.bottom() + tipGap}), here.depth + 1);
            add(inside({over.left() - width - tipGap, here.rect.y()}), here.depth + 1);
            add(inside({over.right() + tipGap, here.rect.y()}), here.depth + 1);
        }
    }
    // The nearest place that hides nothing, if one lies near; else the nearest that hides no
    // control; else the one that hides the least. Among places as near, the sides keep their order.
    const qreal near = std::max<qreal>(240, 3 * height);
    const auto pick = [&](const std::function<bool(const Candidate&)>& allowed) -> const Candidate* {
        const Candidate* found = nullptr;
        for (const Candidate& candidate : std::as_const(candidates)) {
            if (allowed(candidate) && (!found || candidate.distance < found->distance - 0.5))
                found = &candidate;
        }
        return found;
    };
    const Candidate* chosen = pick([&](const Candidate& c) { return c.controls <= 0 && c.words <= 0 && c.distance <= near; });
    if (!chosen)
        chosen = pick([](const Candidate& c) { return c.controls <= 0; });
    if (!chosen) {
        for (const Candidate& candidate : std::as_const(candidates)) {
            if (!chosen || candidate.controls < chosen->controls)
                chosen = &candidate;
        }
    }
    const QRectF best = chosen ? chosen->rect : inside(owner->mapToScene(sides[0]));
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
