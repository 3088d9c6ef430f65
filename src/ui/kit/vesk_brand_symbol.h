#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace vesk {

// The product's symbol: two interlocking open rings, each a 312-degree arc whose 48-degree gap
// faces the other ring. Resolution-independent; callers stroke it (the status item's icon, the
// brand mark of the screens).
class VeskBrandSymbol {
public:
    VeskBrandSymbol() = delete;

    // The symbol centred in `rect`: unit s = min(height, width / 1.6), rings of radius 0.4 s whose
    // centres lie 0.31 s left and right of the middle. Two open subpaths, nothing filled. Pure;
    // any thread.
    static QPainterPath path(const QRectF& rect);
};

// The symbol stroked for QML (butt caps, round joins): `VeskBrandMark` lays it out at
// `width` by `width` / 1.6 with a line of 0.055 `width` in the accent colour. Main thread.
class VeskBrandSymbolItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY strokeColorChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)

public:
    explicit VeskBrandSymbolItem(QQuickItem* parent = nullptr);

    QColor strokeColor() const { return strokeColor_; }
    void setStrokeColor(const QColor& color);
    qreal lineWidth() const { return lineWidth_; }
    void setLineWidth(qreal width);

    void paint(QPainter* painter) override;

signals:
    void strokeColorChanged();
    void lineWidthChanged();

private:
    QColor strokeColor_;
    qreal lineWidth_ = 1;
};

} // namespace vesk
