// The kit's geometry: the brand symbol's rings for rectangles of every shape, the brand mark's
// frame and line, and the task list viewport's column at the visible width.
#include "support/test_helpers.h"
#include "ui/kit/vesk_brand_symbol.h"

#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtMath>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The points where the two subpaths begin and end.
struct Ends {
    QPointF firstStart, firstEnd, secondStart, secondEnd;
};

Ends endsOf(const QPainterPath& path)
{
    Ends ends;
    int subpath = -1;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            ++subpath;
            (subpath == 0 ? ends.firstStart : ends.secondStart) = e;
        }
        (subpath == 0 ? ends.firstEnd : ends.secondEnd) = e;
    }
    return ends;
}

bool near(QPointF a, QPointF b)
{
    return qAbs(a.x() - b.x()) < 0.01 && qAbs(a.y() - b.y()) < 0.01;
}

TEST(VeskBrandSymbolTest, TwoOpenRingsCentredInAnyRectangle)
{
    struct Case {
        QRectF rect;
        qreal s;  // the unit: min(height, width / 1.6)
    };
    for (const Case& c : {Case{QRectF(0, 0, 160, 100), 100}, Case{QRectF(0, 0, 320, 100), 100},
                          Case{QRectF(0, 0, 80, 100), 50}, Case{QRectF(10, 20, 160, 100), 100}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.rect.width()).arg(c.rect.height()).toStdString());
        const QPainterPath path = VeskBrandSymbol::path(c.rect);
        const qreal midX = c.rect.center().x();
        const qreal cy = c.rect.center().y();
        const qreal r = 0.4 * c.s;
        const QPointF left(midX - 0.31 * c.s, cy);
        const QPointF right(midX + 0.31 * c.s, cy);
        const qreal gap = qDegreesToRadians(48.0);

        const Ends ends = endsOf(path);
        EXPECT_TRUE(near(ends.firstStart, left + QPointF(r, 0)));
        // 312 degrees through the top: the gap is below the first ring's rightmost point ...
        EXPECT_TRUE(near(ends.firstEnd, left + QPointF(r * qCos(gap), r * qSin(gap))));
        EXPECT_TRUE(near(ends.secondStart, right - QPointF(r, 0)));
        // ... and above the second ring's leftmost point.
        EXPECT_TRUE(near(ends.secondEnd, right + QPointF(-r * qCos(gap), -r * qSin(gap))));

        const QRectF bounds = path.boundingRect();
        EXPECT_NEAR(bounds.width(), 1.42 * c.s, 0.01);
        EXPECT_NEAR(bounds.height(), 0.8 * c.s, 0.01);
        EXPECT_NEAR(bounds.center().x(), midX, 0.01);
        EXPECT_NEAR(bounds.center().y(), cy, 0.01);
    }
}

class KitViewsTest : public ::testing::Test {
protected:
    QQuickItem* create(const QByteArray& qml)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test.qml")));
        QObject* object = component.create();
        EXPECT_TRUE(object) << component.errorString().toStdString();
        item.reset(qobject_cast<QQuickItem*>(object));
        return item.get();
    }

    void SetUp() override { engine.addImportPath(QStringLiteral("qrc:/")); }

    QQmlEngine engine;
    std::unique_ptr<QQuickItem> item;
};

TEST_F(KitViewsTest, BrandMarkIsAFrameOfWidthBy1Point6WithAThinLine)
{
    QQuickItem* mark = create("import Vesk.Ui.Kit\nVeskBrandMark { width: 160 }");
    ASSERT_TRUE(mark);
    EXPECT_DOUBLE_EQ(mark->height(), 100);
    auto* symbol = mark->findChild<VeskBrandSymbolItem*>();
    ASSERT_TRUE(symbol);
    EXPECT_NEAR(symbol->lineWidth(), 8.8, 1e-9);
    EXPECT_EQ(symbol->size(), QSizeF(160, 100));
}

TEST_F(KitViewsTest, ViewportColumnSpansTheVisibleWidthLessItsMargins)
{
    QQuickItem* viewport = create("import QtQuick\nimport Vesk.Ui.Kit\n"
                                  "TaskListViewport { width: 600; height: 300; Rectangle { height: 1000 } }");
    ASSERT_TRUE(viewport);
    auto* column = viewport->findChild<QQuickItem*>(QStringLiteral("viewportColumn"));
    ASSERT_TRUE(column);
    for (const auto& [width, expected] : {std::pair{600.0, 552.0}, std::pair{40.0, 0.0}, std::pair{48.0, 0.0},
                                          std::pair{1000.0, 952.0}}) {
        viewport->setWidth(width);
        EXPECT_DOUBLE_EQ(column->width(), expected) << width;
        EXPECT_DOUBLE_EQ(column->x(), 24);
    }
}

} // namespace
} // namespace vesk
