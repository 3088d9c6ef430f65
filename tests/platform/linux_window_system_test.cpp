// How a window's process becomes an application without a display: the desktop entry names it;
// without one its window class is its identifier.
#include "platform/linux/desktop_entries.h"
#include "platform/linux/linux_window_system.h"
#include "support/test_helpers.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(LinuxWindowSystemDescribeTest, WindowClassIdentifiesAProgramWithoutADesktopEntry)
{
    test::TempDir apps;
    QFile entry(apps.filePath("org.example.Notes.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\nStartupWMClass=notes\n");
    entry.close();
    DesktopEntries entries(QStringList{apps.path()});

    struct Case {
        const char* instance;
        const char* cls;
        const char* id;
        const char* name;
    };
    for (const Case& c : {Case{"notes", "Notes", "org.example.Notes", "Notes"},
                          Case{"xclock", "XClock", "XClock", "XClock"},
                          Case{"only-instance", "", "only-instance", "only-instance"}}) {
        SCOPED_TRACE(c.cls);
        const ApplicationInfo app =
            describeApplication(entries, 0, QString::fromUtf8(c.instance), QString::fromUtf8(c.cls));
        EXPECT_EQ(app.bundleIdentifier, QString::fromUtf8(c.id));
        EXPECT_EQ(app.name, QString::fromUtf8(c.name));
    }
}

} // namespace
} // namespace vesk
