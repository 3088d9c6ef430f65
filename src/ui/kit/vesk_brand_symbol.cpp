#include "ui/kit/vesk_brand_symbol.h"

#include "core/theme/vesk_palette.h"

#include <QPainter>

#include <algorithm>

namespace vesk {

QPainterPath VeskBrandSymbol::path(const QRectF& rect)
{
    const qreal s = std::min(rect.height(), rect.width() / 1.6);
    const qreal left = rect.center().x() - 0.8 * s;
    const qreal cy = rect.center().y();
    const qreal r = 0.4 * s;
    QPainterPath path;
    // Qt's angles run counter-clockwise on screen: a positive sweep from the start point is the
    // way through the top first. The first ring starts at its rightmost point and leaves its gap
    // at the lower right; the second starts at its leftmost point and leaves it at the upper left.
    const auto ring = [&](qreal centreX, qreal startDegrees) {
        const QRectF bounds(centreX - r, cy - r, 2 * r, 2 * r);
        path.arcMoveTo(bounds, startDegrees);
        path.arcTo(bounds, startDegrees, 312);
    };
    ring(left + 0.49 * s, 0);
    ring(left + 1.11 * s, 180);
    return path;
}

VeskBrandSymbolItem::VeskBrandSymbolItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , strokeColor_(VeskTheme::palette().accent)
{
    setAntialiasing(true);
}

void VeskBrandSymbolItem::setStrokeColor(const QColor& color)
{
    if (strokeColor_ == color)
        return;
    strokeColor_ = color;
    emit strokeColorChanged();
    update();
}

void VeskBrandSymbolItem::setLineWidth(qreal width)
{
    if (qFuzzyCompare(lineWidth_, width))
        return;
    lineWidth_ = width;
    emit lineWidthChanged();
    update();
}

void VeskBrandSymbolItem::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(strokeColor_, lineWidth_);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(VeskBrandSymbol::path(QRectF(0, 0, width(), height())));
}

} // namespace vesk
