// Entry point of every test executable: a Qt application object (so timers, sockets and QCoro work)
// and GoogleTest's runner.
#include <QDeadlineTimer>
#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Test discovery runs the binary outside ctest's environment; never depend on a display for it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Network replies and their helper objects are released through deferred deletes; deliver
    // them, and let the network threads wind down, before the leak check runs at exit.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDeadlineTimer settle(100);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
