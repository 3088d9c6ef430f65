// The keyboard's focus on a text field is drawn as a whole outline around the field, for a field of
// one line and a box of several alike: a ring cut away along its sides (clipped by the box's
// scrolling area) shows only four specks at the rounded corners.
#include "support/test_helpers.h"
#include "core/theme/vesk_palette.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

bool isRingColoured(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
}

TEST(VeskFocusRingTest, AFocusedFieldOfOneOrSeveralLinesIsRingedAlongEverySide)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const struct {
        const char* kind;
        const char* field;
    } cases[] = {
        {"one line", "VeskInlineTextField { objectName: \"field\"; placeholderText: \"Goal\" }"},
        {"several lines", "VeskInlineTextArea { objectName: \"field\"; placeholderText: \"Duties\"; minimumLines: 3 }"},
    };
    for (const auto& kind : cases) {
        SCOPED_TRACE(kind.kind);
        QQuickWindow window;
        window.resize(400, 240);
        window.setColor(Qt::white);
        QString error;
        std::unique_ptr<QQuickItem> root =
            test::showQml(engine, window, QStringLiteral(R"(
            import QtQuick
            import Vesk.Ui.Kit
            Item {
                width: 400
                height: 240
                Item {
                    x: 40; y: 40; width: 320; height: 120
                    %1
                }
            })").arg(QLatin1String(kind.field)).toUtf8(),
                          QUrl(QStringLiteral("qrc:/test/FocusRing.qml")), error);
        ASSERT_TRUE(root) << error.toStdString();
        auto* field = root->findChild<QQuickItem*>(QStringLiteral("field"));
        ASSERT_TRUE(field);
        field->setWidth(320);
        // The keyboard brings the focus (Tab), as the ring is drawn only then: into the box's text.
        QQuickItem* text = field->inherits("QQuickTextInput") ? field : field->property("textArea").value<QQuickItem*>();
        ASSERT_TRUE(text);
        text->forceActiveFocus(Qt::TabFocusReason);
        test::settle(window);
        ASSERT_TRUE(text->hasActiveFocus());

        const QImage shot = window.grabWindow();
        const QRectF box = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        ASSERT_GT(box.height(), 30);
        const QColor accent = VeskTheme::palette().accent;
        // A point of the ring's stroke (2 points wide, 1 to 3 outside the box) at the middle of each side.
        const struct {
            const char* side;
            QPointF at;
        } sides[] = {
            {"top", {box.center().x(), box.top() - 2}},
            {"bottom", {box.center().x(), box.bottom() + 2}},
            {"left", {box.left() - 2, box.center().y()}},
            {"right", {box.right() + 2, box.center().y()}},
        };
        for (const auto& side : sides) {
            const QPoint pixel = (side.at * shot.devicePixelRatio()).toPoint();
            EXPECT_TRUE(isRingColoured(shot.pixelColor(pixel), accent))
                << side.side << " at " << pixel.x() << "," << pixel.y() << ": " << shot.pixelColor(pixel).name().toStdString();
        }
    }
}

} // namespace
} // namespace vesk
