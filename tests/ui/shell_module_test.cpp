#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The shell is found where the application loads it, through its own module's plugin, and builds
// its window.
TEST(ShellModuleTest, MainWindowLoads)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Vesk/Ui/Shell/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Vesk"));
    EXPECT_EQ(window->width(), 800);
    EXPECT_EQ(window->minimumSize(), QSize(680, 520));
}

} // namespace
} // namespace vesk
