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

// An application that is not running is named as it is while it runs: by its desktop entry, or
// as the well-known application it is reported as; an identifier nothing installed has, or one
// that several applications share, names none.
TEST(LinuxWindowSystemDescribeTest, AnApplicationThatIsNotRunningIsNamedAsWhileItRuns)
{
    test::TempDir apps;
    QFile entry(apps.filePath("org.example.Notes.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\nStartupWMClass=notes\n");
    entry.close();
    auto entries = std::make_shared<DesktopEntries>(QStringList{apps.path()});
    LinuxWindowSystem windows(entries);

    struct Case {
        const char* instance;  // the window class of a running window, if any
        const char* id;
        std::optional<const char*> name;
    };
    for (const Case& c : {Case{"notes", "org.example.Notes", "Notes"}, Case{"chromium", "org.chromium.Chromium", "Chromium"},
                          Case{"", "chromium", "Chromium"}, Case{"", "org.libreoffice.script", std::nullopt},
                          Case{"", "org.example.Gone", std::nullopt}, Case{"", "", std::nullopt}}) {
        SCOPED_TRACE(c.id);
        const std::optional<QString> named = windows.applicationName(QString::fromUtf8(c.id));
        EXPECT_EQ(named, c.name ? std::optional<QString>(QString::fromUtf8(*c.name)) : std::nullopt);
        if (*c.instance) {
            const ApplicationInfo running = describeApplication(*entries, 0, QString::fromUtf8(c.instance), {});
            EXPECT_EQ(running.bundleIdentifier, QString::fromUtf8(c.id));
            EXPECT_EQ(running.name, named.value_or(QString()));
        }
    }
}

} // namespace
} // namespace vesk
