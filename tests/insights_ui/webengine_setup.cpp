// Qt WebEngine must be set up before the test runner creates the application object, so it is
// done while this executable's statics are built.
#include <QCoreApplication>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace {

const bool webEngineReady = [] {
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
