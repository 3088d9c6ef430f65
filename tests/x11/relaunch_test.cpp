// The relaunch after a language change, with real processes: the new instance starts although the
// old one still holds the single-instance channel, and the old one quits only after that start.

#include "x11_test_support.h"

#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(RelaunchTest, TheNewInstanceStartsBesideItsPredecessorWhichThenQuits)
{
    const QString channel = QStringLiteral("vesk-relaunch-") + QUuid::createUuid().toString(QUuid::Id128);
    test::TempDir folder;
    const QString logPath = folder.filePath(QStringLiteral("relaunch.log"));
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VESK_RELAUNCH_LOG"), logPath);
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(VESK_RELAUNCH_PROBE), {channel});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(first.waitForFinished(30000)) << "the first instance did not quit";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // The successor writes to the same log; it ends on its own right after its start.
    QByteArray output;
    ASSERT_TRUE(test::spinUntil([&] {
        QFile log(logPath);
        output = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        return output.contains("successor");
    }, std::chrono::seconds(20))) << output.constData();
    const QList<QByteArray> lines = output.trimmed().split('\n');
    ASSERT_GE(lines.size(), 3) << output.constData();
    const QByteArray firstPid = lines[0].split(' ').value(1);
    EXPECT_TRUE(lines[0].startsWith("primary ")) << output.constData();
    EXPECT_EQ(lines[1], QByteArray("relaunched"));
    EXPECT_TRUE(lines[2].startsWith("successor ") && lines[2].endsWith(" of " + firstPid)) << output.constData();
    EXPECT_FALSE(output.contains("yield"));
}

} // namespace
} // namespace vesk
