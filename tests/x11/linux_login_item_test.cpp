#include "platform/linux/linux_login_item.h"

#include "x11_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::TempDir;

TEST(LinuxLoginItemTest, WritesAndRemovesTheAutostartEntry)
{
    TempDir dir;
    const QString launcher = dir.filePath("bin dir/vesk-launcher");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("bin dir")));
    LinuxLoginItem item(launcher, dir.filePath("autostart"));
    EXPECT_EQ(item.status(), LoginItem::Status::notFound);
    QString error;
    EXPECT_FALSE(item.enable(&error));
    EXPECT_FALSE(error.isEmpty());

    {
        QFile program(launcher);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.setPermissions(program.permissions() | QFile::ExeOwner);
    }
    EXPECT_EQ(item.status(), LoginItem::Status::disabled);
    ASSERT_TRUE(item.enable(&error)) << error.toStdString();
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    EXPECT_TRUE(item.entryPath().endsWith(QLatin1String("autostart/com.vesk.app.launcher.desktop")));
    QFile entry(item.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    entry.close();
    // A path with a space is quoted so that the session starts the right program.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"%1\"\n").arg(launcher))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QLatin1String("[Desktop Entry]\n")));

    // The desktop's own switch turns it off.
    ASSERT_TRUE(entry.open(QIODevice::Append));
    entry.write("Hidden=true\n");
    entry.close();
    EXPECT_EQ(item.status(), LoginItem::Status::disabled);

    EXPECT_TRUE(item.disable(&error));
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    EXPECT_TRUE(item.disable(&error));  // twice is fine
}

} // namespace
} // namespace vesk
