// The relaunch after a language change, with real processes building the application on one data
// folder: the new instance starts although the old one still holds the single-instance channel and
// the data folder; it waits for the old one to let go of the folder and then runs on it.

#include "x11_test_support.h"

#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(RelaunchTest, TheNewInstanceWaitsForItsPredecessorToReleaseTheDataFolderAndThenRuns)
{
    VESK_REQUIRE_DISPLAY();
    const QString channel = QStringLiteral("vesk-relaunch-") + QUuid::createUuid().toString(QUuid::Id128);
    test::TempDir folder;
    const QString logPath = folder.filePath(QStringLiteral("relaunch.log"));
    const QString errorPath = folder.filePath(QStringLiteral("stderr.log"));
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto log = [&] { return read(logPath); };
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VESK_RELAUNCH_LOG"), logPath);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    first.setProcessEnvironment(environment);
    // The successor inherits the first's standard error, where the application logs: a file, which
    // outlives the first (a pipe closed with it would end the successor at its next log line).
    first.setStandardErrorFile(errorPath);
    first.setStandardOutputFile(folder.filePath(QStringLiteral("stdout.log")));
    first.start(QStringLiteral(VESK_RELAUNCH_PROBE), {channel});
    ASSERT_TRUE(first.waitForStarted(10000));

    // The old instance is still shutting down, its data folder held, when the new one starts.
    ASSERT_TRUE(test::spinUntil([&] {
        return read(errorPath).contains("to release the data folder") || log().contains("in use")
            || first.state() != QProcess::Running;
    }, std::chrono::seconds(60))) << read(errorPath).constData() << log().constData();
    EXPECT_FALSE(log().contains("in use")) << "the new instance gave up on the held data folder at once";
    EXPECT_FALSE(log().contains("successor")) << "the new instance ran on a data folder another process held";

    first.write("\n");
    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(60000)) << "the first instance did not quit";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // The successor writes to the same log; it ends on its own right after its start.
    QByteArray lines;
    ASSERT_TRUE(test::spinUntil([&] {
        lines = log();
        return lines.contains("successor") || lines.contains("in use");
    }, std::chrono::seconds(60))) << lines.constData();
    const QList<QByteArray> said = lines.trimmed().split('\n');
    ASSERT_EQ(said.size(), 3) << lines.constData();
    const QByteArray firstPid = said[0].split(' ').value(1);
    EXPECT_TRUE(said[0].startsWith("primary ")) << lines.constData();
    EXPECT_EQ(said[1], QByteArray("relaunched"));
    EXPECT_TRUE(said[2].startsWith("successor ") && said[2].endsWith(" of " + firstPid)) << lines.constData();
}

} // namespace
} // namespace vesk
