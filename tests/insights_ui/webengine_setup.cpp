// The test environment of Qt WebEngine, set up while this executable's statics are built, before
// the test runner creates the application object (as Qt WebEngine requires).
#include <QCoreApplication>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace {

const bool webEngineReady = [] {
    // The web process runs without the Chromium sandbox, which refuses to start as root (as CI
    // runs): in this test executable only, never in the application.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Drawn offscreen, the screens need no X display; with one, the shared GL context would load
    // a GLX driver whose allocations, unloaded at exit, show as an unnamed leak.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qunsetenv("DISPLAY");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QtWebEngineQuick::initialize();
    return true;
}();

} // namespace

// Chromium inside Qt WebEngine (a system library built without the sanitizers) frees some of its
// own objects through a pointer of another size when a web view goes away, which AddressSanitizer
// reports as a sized-delete mismatch. That one check is off in this executable; every other
// check stays on.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
