#include "core/capture/frames_manifest.h"

#include "core/base/log.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <mutex>

#include <condition_variable>

namespace vesk {
namespace {

using test::TempDir;

CaptureFrame frame(qint64 index)
{
    CaptureFrame f;
    f.timestamp = QDateTime::fromString("2025-03-14T09:30:00.500Z", Qt::ISODateWithMs).addSecs(index);
    f.screenshotPath = QStringLiteral("/c/frame_%1.jpg").arg(index);
    f.accessibility.appName = "App";
    f.frameIndex = index;
    f.trigger = index == 0 ? CaptureTrigger::initial : CaptureTrigger::heartbeat;
    return f;
}

struct FramesManifestTest : ::testing::Test {
    TempDir temp;
    FramesManifest manifest;
    QString path() const { return temp.filePath("frames.json"); }

    void SetUp() override { manifest.reset(); }
    void add(qint64 count)
    {
        for (qint64 i = 0; i < count; ++i) {
            manifest.append(frame(manifest.total()));
            manifest.flushIfNeeded(temp.path());
        }
    }
    void settle() { ASSERT_TRUE(test::spinUntil([&] { return !manifest.framesFlushInFlight(); })); }
    // The stop as the recording manager makes it.
    QList<CaptureFrame> stop() { return test::runTask(manifest.finishRecording(temp.path())); }
    // The same on the calling thread, with the completing write and the read-back as two steps.
    QList<CaptureFrame> stopHere()
    {
        const qint64 expected = manifest.total();
        manifest.flush(temp.path(), true);
        return manifest.readBackPersistedFrames(temp.path(), manifest.frames(), expected);
    }
    QByteArray fileBytes() const
    {
        QFile file(path());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    static QByteArray encoded(qint64 count)
    {
        QList<CaptureFrame> frames;
        for (qint64 i = 0; i < count; ++i)
            frames.append(frame(i));
        return QJsonDocument(framesToJson(frames, DateEncoding::iso8601)).toJson(QJsonDocument::Compact);
    }
    qsizetype onDisk() const
    {
        QFile file(path());
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).array().size();
    }
};

TEST_F(FramesManifestTest, ShortRecordingIsWrittenOnceAtStop)
{
    add(10);
    EXPECT_FALSE(QFile::exists(path()));
    const auto frames = stop();
    ASSERT_EQ(frames.size(), 10);
    EXPECT_EQ(frames[3].frameIndex, 3);
    EXPECT_EQ(frames[3].timestamp.time().msec(), 0);  // whole seconds on disk
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains('\n'));  // compact
}

TEST_F(FramesManifestTest, BackgroundFlushTrimsOnlyVerifiedFrames)
{
    add(128);
    EXPECT_TRUE(manifest.framesFlushInFlight());
    add(1);  // while in flight: stays in memory
    settle();
    EXPECT_EQ(manifest.framesPersistedCount(), 128);
    EXPECT_EQ(manifest.framesBase(), 128);
    ASSERT_EQ(manifest.frames().size(), 1);
    EXPECT_EQ(manifest.frames()[0].frameIndex, 128);
    EXPECT_EQ(onDisk(), 128);

    add(300);
    settle();
    add(1);
    settle();
    const auto frames = stop();
    ASSERT_EQ(frames.size(), 430);
    for (qsizetype i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i].frameIndex, i);
}

TEST_F(FramesManifestTest, MismatchedOrMissingFileKeepsMemoryAndStitches)
{
    add(128);
    settle();
    add(5);
    // The file loses frames behind our back: nothing more is written, the prefix is stitched.
    QList<CaptureFrame> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.append(frame(i));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(framesToJson(hundred, DateEncoding::iso8601)).toJson(QJsonDocument::Compact));
    file.close();
    LogCapture log;
    add(123);
    settle();
    EXPECT_TRUE(log.contains("[Recording] 帧清单前缀不一致（盘上 100 vs 已记 128），本轮跳过增量写"));
    EXPECT_EQ(manifest.frames().size(), 128);  // nothing dropped from memory
    auto frames = stop();
    EXPECT_TRUE(log.contains("[Recording] 停录回读帧数 100 与期望 256 不一致，按前缀+内存尾拼合返回"));
    EXPECT_EQ(onDisk(), 100);  // nothing written to a file that lost frames
    ASSERT_EQ(frames.size(), 228);  // 100 on disk + the 128 in memory
    EXPECT_EQ(frames[100].frameIndex, 128);

    // Deleted by hand: the in-memory tail alone comes back.
    ASSERT_TRUE(QFile::remove(path()));
    manifest.reset();
    add(128);
    settle();
    add(2);
    ASSERT_TRUE(QFile::remove(path()));
    log.clear();
    frames = stop();
    EXPECT_TRUE(log.contains("[Recording] 帧清单文件缺失但已记 128 帧已落盘，本轮跳过增量写"));
    EXPECT_TRUE(log.contains("[Recording] 停录回读失败，返回内存尾 2 帧（期望 130）"));
    EXPECT_EQ(frames.size(), 2);
}

TEST_F(FramesManifestTest, CorruptFileIsKeptAsideBeforeTheForcedWrite)
{
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not json");
    file.close();
    add(130);
    settle();
    EXPECT_EQ(manifest.framesPersistedCount(), 0);  // background refuses the corrupt file
    EXPECT_EQ(stopHere().size(), 130);
    EXPECT_EQ(onDisk(), 130);
    EXPECT_EQ(temp.dir().entryList({"frames.json.corrupt-*"}, QDir::Files).size(), 1);
}

// A full disk fails the completing write, also when the old frames still fit: the file keeps what
// it held and nothing more counts as written.
TEST_F(FramesManifestTest, AFullDiskLeavesTheWrittenFramesInPlace)
{
    add(10);
    manifest.flush(temp.path(), true);
    ASSERT_EQ(manifest.framesPersistedCount(), 10);
    const QByteArray written = fileBytes();
    add(5);
    for (const rlim_t room : {rlim_t(0), rlim_t(written.size() + 100)}) {
        {
            const test::ScopedFileSizeLimit diskFull(room);
            manifest.flush(temp.path(), true);
        }
        EXPECT_EQ(fileBytes(), written) << room;
        EXPECT_EQ(manifest.framesPersistedCount(), 10) << room;
    }
    EXPECT_EQ(stopHere().size(), 15);
    EXPECT_EQ(onDisk(), 15);
}

// Flushes splice new frames in before the closing bracket: the file is byte for byte the compact
// array of all frames, as a whole re-encode would write it.
TEST_F(FramesManifestTest, SplicedFileIsTheWholeArray)
{
    add(128);
    settle();
    const qint64 first = manifest.persistedBytes();
    EXPECT_EQ(first, QFileInfo(path()).size());
    add(300);  // one flush at 256, the rest arrives while it runs
    settle();
    add(1);  // 173 pending: the next flush takes them all
    settle();
    EXPECT_EQ(manifest.framesPersistedCount(), 429);
    EXPECT_GT(manifest.persistedBytes(), first);
    EXPECT_EQ(fileBytes(), encoded(429));
    add(3);
    const auto frames = stop();
    ASSERT_EQ(frames.size(), 432);
    EXPECT_EQ(fileBytes(), encoded(432));
    EXPECT_EQ(frames[431].frameIndex, 431);
}

// A file of another length was changed behind our back: it is read in full, and written on when it
// still holds the frames on record.
TEST_F(FramesManifestTest, FileChangedBehindOurBackIsReadInFull)
{
    add(128);
    settle();
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument::fromJson(encoded(128)).toJson(QJsonDocument::Indented));  // same frames, longer
    }
    add(128);
    settle();
    EXPECT_EQ(manifest.framesPersistedCount(), 256);
    EXPECT_EQ(onDisk(), 256);
    EXPECT_EQ(manifest.persistedBytes(), QFileInfo(path()).size());
    EXPECT_EQ(stop().size(), 256);
}

// The stop waits for a flush in flight and completes the file after it: nothing is skipped.
TEST_F(FramesManifestTest, StopAfterAFlushInFlightCompletesTheFile)
{
    add(128);
    ASSERT_TRUE(manifest.framesFlushInFlight());
    add(5);
    LogCapture log;
    QCoro::Task<QList<CaptureFrame>> finishing = manifest.finishRecording(temp.path());
    // Idle at once: a new recording could start now.
    EXPECT_FALSE(manifest.framesFlushInFlight());
    EXPECT_EQ(manifest.total(), 0);
    const auto frames = test::runTask(std::move(finishing));
    ASSERT_EQ(frames.size(), 133);
    EXPECT_EQ(frames[132].frameIndex, 132);
    EXPECT_EQ(onDisk(), 133);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

class PoolGate {
public:
    PoolGate()
    {
        QThreadPool& pool = *QThreadPool::globalInstance();
        pool.waitForDone();
        for (int i = 0; i < pool.maxThreadCount(); ++i) {
            pool.start([this] {
                std::unique_lock lock(mutex_);
                ++waiting_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return open_; });
            });
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ == pool.maxThreadCount(); });
    }
    ~PoolGate() { open(); }
    // Lets everything queued run, and waits until it has.
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
            changed_.notify_all();
        }
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

TEST_F(FramesManifestTest, LateBackgroundWriteWritesNothing)
{
    // The recording ends (a new one begins, or its folder is deleted) while its background write
    // still waits for a thread: that write must leave no file and no folder behind.
    const QString dir = temp.filePath("recording");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const bool deleted : {false, true}) {
        PoolGate gate;
        for (int i = 0; i < 128; ++i) {
            manifest.append(frame(manifest.total()));
            manifest.flushIfNeeded(dir);
        }
        ASSERT_TRUE(manifest.framesFlushInFlight());
        if (deleted)
            ASSERT_TRUE(QDir(dir).removeRecursively());
        else
            manifest.reset();  // a new recording began
        gate.open();
        EXPECT_FALSE(QFile::exists(QDir(dir).filePath("frames.json"))) << deleted;
        EXPECT_EQ(QFileInfo(dir).isDir(), !deleted);
        EXPECT_EQ(manifest.framesPersistedCount(), 0);
        manifest.reset();
    }

    // The late result leaves the next recording's flushes alone.
    add(128);
    settle();
    EXPECT_EQ(manifest.framesPersistedCount(), 128);
    EXPECT_EQ(onDisk(), 128);
}

// Frames also reach the file once the oldest of them waited the flush interval, however few they
// are, so that a kill loses only the last seconds; such a flush appends to the file in place, and
// one that the disk refuses leaves the file as it was.
TEST_F(FramesManifestTest, AFrameThatWaitedTheIntervalIsFlushed)
{
    const auto addAt = [&](qint64 secondsAfterOldest) {
        const qint64 offset = manifest.framesPersistedCount() - manifest.framesBase();
        const QDateTime oldest = offset < manifest.frames().size() ? manifest.frames().at(offset).timestamp
                                                                   : frame(manifest.total()).timestamp;
        manifest.flushIfNeeded(temp.path(), oldest.addSecs(secondsAfterOldest));
    };
    manifest.append(frame(0));
    addAt(FramesManifest::framesManifestFlushIntervalSeconds - 1);
    EXPECT_FALSE(manifest.framesFlushInFlight());
    EXPECT_FALSE(QFile::exists(path()));
    addAt(FramesManifest::framesManifestFlushIntervalSeconds);
    settle();
    EXPECT_EQ(manifest.framesPersistedCount(), 1);
    EXPECT_TRUE(manifest.frames().isEmpty());
    EXPECT_EQ(fileBytes(), encoded(1));

    manifest.append(frame(1));
    manifest.append(frame(2));
    addAt(FramesManifest::framesManifestFlushIntervalSeconds);
    settle();
    EXPECT_EQ(manifest.framesPersistedCount(), 3);
    EXPECT_EQ(fileBytes(), encoded(3)) << "appended in place, still the whole array";

    const QByteArray written = fileBytes();
    manifest.append(frame(3));
    {
        const test::ScopedFileSizeLimit diskFull(rlim_t(written.size() + 10));
        addAt(FramesManifest::framesManifestFlushIntervalSeconds);
        settle();
    }
    EXPECT_EQ(fileBytes(), written) << "the refused append put the old end back";
    EXPECT_EQ(manifest.framesPersistedCount(), 3);
    EXPECT_EQ(manifest.takeWriteFailure().has_value(), true);
    addAt(FramesManifest::framesManifestFlushIntervalSeconds);
    settle();
    EXPECT_EQ(fileBytes(), encoded(4));
    EXPECT_EQ(stop().size(), 4);
}

// A kill inside an append leaves the file cut short: the next start keeps every frame it holds
// whole and makes the file whole again.
TEST_F(FramesManifestTest, AFileCutInsideAnAppendIsCutBackToItsWholeFrames)
{
    const QByteArray whole = encoded(3);
    const qsizetype secondEnds = encoded(2).size() - 1;  // the byte after the second frame's brace
    struct Cut {
        qsizetype length;
        qsizetype framesKept;
    };
    for (const Cut& cut : {Cut{whole.size() - 1, 3},        // only the closing bracket missing
                           Cut{whole.size() - 20, 2},       // inside the third frame
                           Cut{secondEnds + 1, 2},          // right after the comma
                           Cut{secondEnds, 2}}) {           // right after the second frame
        {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(whole.left(cut.length));
        }
        EXPECT_FALSE(FramesManifest::readFile(temp.path())) << cut.length;
        const std::optional<QList<CaptureFrame>> repaired = FramesManifest::readFileRepairingEnd(temp.path());
        ASSERT_TRUE(repaired) << cut.length;
        EXPECT_EQ(repaired->size(), cut.framesKept) << cut.length;
        EXPECT_EQ(fileBytes(), encoded(cut.framesKept)) << cut.length;
        EXPECT_EQ(FramesManifest::readFile(temp.path()), repaired) << cut.length;
    }
    // Damage before the end, or a file cut inside its first frame (an append follows a whole one),
    // is no cut append: left as it is.
    for (const QByteArray& damaged : {QByteArray(whole).insert(1, '}').chopped(1), whole.left(10)}) {
        {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
        }
        EXPECT_FALSE(FramesManifest::readFileRepairingEnd(temp.path()));
        EXPECT_EQ(fileBytes(), damaged);
    }
}

} // namespace
} // namespace vesk
