#pragma once

// The start of every screen benchmark: an X display, and a home of its own so that the year of
// data it writes never touches the user's folders.

#include "main/vesk_app.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace vesk::bench {

// Points the data, config and cache folders into `home`, picks the xcb platform and prepares the
// process as the application does. False, with a line saying why, when there is no X display.
// Call before the QApplication exists.
inline bool preparePrivateDesktop(const char* program, const QTemporaryDir& home)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "%s: no X display; run it under tests/desktop-session.sh\n", program);
        return false;
    }
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    VeskApp::prepareProcess();
    return true;
}

// The names the application's folders and settings are found by.
inline void nameApplication()
{
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setOrganizationName(QStringLiteral("Vesk"));
}

} // namespace vesk::bench
