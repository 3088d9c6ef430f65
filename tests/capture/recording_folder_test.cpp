#include "core/capture/recording_folder.h"

#include "support/test_helpers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A recording folder under a `captures` folder the user reached through a link of their own (the
// data folder on another disk): followed, unlike any link from the recording folder down.
class RecordingFolderTest : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    void fresh()
    {
        for (const char* made : {"disk", "elsewhere"})
            ASSERT_TRUE(QDir(temp.filePath(QString::fromLatin1(made))).removeRecursively());
        QFile::remove(captures());
        ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("disk/captures"))));
        ASSERT_TRUE(QFile::link(temp.filePath(QStringLiteral("disk/captures")), captures()));
        writeBytes(own(QStringLiteral("frames.json")), "[]");
        writeBytes(own(RecordingFolder::screenshotName(7)), jpeg);
        writeBytes(outside(RecordingFolder::screenshotName(7)), "\xFF\xD8 passport");
        writeBytes(outside(QStringLiteral("frames.json")), "[outside]");
    }

    QString captures() const { return temp.filePath(QStringLiteral("captures")); }
    QString folder() const { return QDir(captures()).filePath(QStringLiteral("2025-03-14_09-30-05")); }
    QString own(const QString& relative) const { return QDir(folder()).filePath(relative); }
    QString outside(const QString& relative) const { return temp.filePath(QStringLiteral("elsewhere/") + relative); }
    // `relative` (a folder or a file of the recording, or the recording folder for "") moved aside
    // and a link to the outside one in its place.
    void linkOut(const QString& relative) const
    {
        const QString at = relative.isEmpty() ? folder() : own(relative);
        ASSERT_TRUE(QDir().rename(at, at + QStringLiteral(".moved")));
        ASSERT_TRUE(QFile::link(relative.isEmpty() ? temp.filePath(QStringLiteral("elsewhere")) : outside(relative), at));
    }

    TempDir temp;
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0 frame seven");
};

TEST_F(RecordingFolderTest, FilesAreReadThroughNoLinkBelowTheRecordingFolder)
{
    struct Case {
        const char* name;
        std::optional<QString> linked;  // what is a link to the outside one, "" for the recording folder
        bool read;
    };
    const QList<Case> cases{
        {"the recording's own files", std::nullopt, true},
        {"a recording folder that is a link", QString(), false},
        {"a screenshots folder that is a link", QStringLiteral("screenshots"), false},
        {"a screenshot that is a link", RecordingFolder::screenshotName(7), false},
    };
    for (const bool withoutOpenat2 : {false, true}) {
        const RecordingFolder::TestSeam seam({}, withoutOpenat2);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withoutOpenat2 ? ", walked folder by folder" : ""));
            fresh();
            if (c.linked)
                linkOut(*c.linked);
            QString refusal;
            const std::optional<QByteArray> bytes = RecordingFolder(folder()).readScreenshot(7, &refusal);
            EXPECT_EQ(bytes.has_value(), c.read) << refusal.toStdString();
            if (bytes)
                EXPECT_EQ(*bytes, jpeg);
            else
                EXPECT_EQ(refusal, QStringLiteral("截图路径中有符号链接"));
            // A file directly in the folder is refused alike when the folder is a link.
            QFile manifest(own(QStringLiteral("frames.json")));
            bool linked = false;
            const bool folderLinked = c.linked && c.linked->isEmpty();
            EXPECT_EQ(RecordingFolder::open(manifest, QIODevice::ReadOnly, &linked), !folderLinked);
            EXPECT_EQ(linked, folderLinked);
        }
    }
}

// Between the look at the folder above and the open, a folder of the recording is swapped for a
// link: the open itself refuses it.
TEST_F(RecordingFolderTest, AFolderSwappedForALinkDuringTheOpenIsNotReadThrough)
{
    for (const QString& swapped : {QString(), QStringLiteral("screenshots")}) {
        for (const bool withoutOpenat2 : {false, true}) {
            SCOPED_TRACE(swapped.toStdString() + (withoutOpenat2 ? " walked" : ""));
            fresh();
            bool swappedNow = false;
            const RecordingFolder::TestSeam seam(
                [&] {
                    if (!swappedNow)
                        linkOut(swapped);
                    swappedNow = true;
                },
                withoutOpenat2);
            QString refusal;
            EXPECT_FALSE(RecordingFolder(folder()).readScreenshot(7, &refusal));
            EXPECT_TRUE(swappedNow);
            EXPECT_EQ(refusal, QStringLiteral("截图路径中有符号链接"));
        }
    }
}

TEST_F(RecordingFolderTest, AScreenshotLargerThanAFrameOrNotAFileIsRefused)
{
    // A sparse file takes no disk but would be read whole.
    QFile sparse(own(RecordingFolder::screenshotName(8)));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(qint64(256) << 20));
    sparse.close();
    QString refusal;
    EXPECT_FALSE(RecordingFolder(folder()).readScreenshot(8, &refusal));
    EXPECT_EQ(refusal, QStringLiteral("截图 268435456 字节，超过单帧上限 33554432 字节"));

    writeBytes(own(RecordingFolder::screenshotName(9)), QByteArray(RecordingFolder::largestScreenshotBytes, 'x'));
    EXPECT_EQ(RecordingFolder(folder()).readScreenshot(9)->size(), RecordingFolder::largestScreenshotBytes);

    ASSERT_EQ(::mkfifo(QFile::encodeName(own(RecordingFolder::screenshotName(10))).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(own(RecordingFolder::screenshotName(11))));
    for (const qint64 index : {10, 11, 12}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(RecordingFolder(folder()).readScreenshot(index, &refusal));
        EXPECT_EQ(refusal, QStringLiteral("截图文件缺失或无法打开"));
    }

    // A name that climbs out of the folder is no file of it.
    QFile climbing;
    EXPECT_FALSE(RecordingFolder(folder()).open(climbing, QStringLiteral("../../elsewhere/frames.json"), QIODevice::ReadOnly));
}

} // namespace
