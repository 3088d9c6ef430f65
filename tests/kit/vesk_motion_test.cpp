// The desktop's animation switch reaches every view: a pressed button shrinks and fades with
// animations on, only fades (at once) with them off, and a view that is up follows a change.
#include "support/fake_platform.h"
#include "support/test_helpers.h"
#include "ui/kit/vesk_motion.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vesk {
namespace {

class VeskMotionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void SetUp() override { VeskMotion::setPreference(&desktop); }
    void TearDown() override
    {
        button.reset();
        window.reset();
        engine.reset();
        VeskMotion::setPreference(nullptr);
    }

    void showButton()
    {
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(200, 100);
        QString error;
        button = test::showQml(*engine, *window, "import QtQuick\nimport Vesk.Ui.Kit\n"
                          "VeskPressable { x: 50; y: 30; width: 100; height: 40; text: \"OK\"; background: Rectangle {} }",
                             QUrl(QStringLiteral("qrc:/test/Pressable.qml")), error);
        ASSERT_TRUE(button) << error.toStdString();
    }
    // The running animations of the button's behaviours.
    int runningAnimations() const
    {
        int running = 0;
        for (QObject* object : button->findChildren<QObject*>()) {
            if (object->inherits("QQuickAbstractAnimation") && object->property("running").toBool())
                ++running;
        }
        return running;
    }

    test::FakeMotionPreference desktop;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> button;
};

TEST_F(VeskMotionTest, APressedButtonShrinksOnlyWhileTheDesktopAnimates)
{
    showButton();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_TRUE(button->property("pressed").toBool());
    EXPECT_GT(runningAnimations(), 0) << "with animations on, the press eases in";
    ASSERT_TRUE(test::spinUntil([&] { return runningAnimations() == 0; }));
    EXPECT_DOUBLE_EQ(button->scale(), 0.97);
    EXPECT_NEAR(button->opacity(), 0.88, 1e-6);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(100, 50));
    ASSERT_TRUE(test::spinUntil([&] { return runningAnimations() == 0 && button->scale() == 1.0; }));

    // Turned off on the desktop while the button is up: the next press keeps its size and fades
    // at once.
    desktop.set(true);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(runningAnimations(), 0);
    EXPECT_DOUBLE_EQ(button->scale(), 1.0);
    EXPECT_NEAR(button->opacity(), 0.88, 1e-6);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(runningAnimations(), 0);
    EXPECT_DOUBLE_EQ(button->opacity(), 1.0);
}

TEST_F(VeskMotionTest, AnswersTheDesktopAndAnimatesWithoutOne)
{
    EXPECT_FALSE(VeskMotion::reducesMotion());
    desktop.set(true);
    EXPECT_TRUE(VeskMotion::reducesMotion());
    {
        // A preference that goes leaves animations on, and says so.
        test::FakeMotionPreference other;
        other.reduce = true;
        VeskMotion::setPreference(&other);
        EXPECT_TRUE(VeskMotion::reducesMotion());
        VeskMotion watcher;
        QSignalSpy changes(&watcher, &VeskMotion::reduceMotionChanged);
        other.set(false);
        other.set(true);
        EXPECT_EQ(changes.count(), 2);
        VeskMotion::setPreference(&other);
        EXPECT_EQ(changes.count(), 2);
    }
    EXPECT_FALSE(VeskMotion::reducesMotion());
    VeskMotion::setPreference(nullptr);
    EXPECT_FALSE(VeskMotion::reducesMotion());
}

} // namespace
} // namespace vesk
