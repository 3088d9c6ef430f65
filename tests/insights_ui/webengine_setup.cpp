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
