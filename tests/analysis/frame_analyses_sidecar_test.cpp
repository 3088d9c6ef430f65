#include "support/analysis_test_support.h"

#include "core/analysis/frame_analyses_sidecar.h"
#include "core/analysis/frame_analysis_buffer.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "support/manual_clock.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>

namespace vesk {
namespace {

using test::frameAnalysisAt;
using test::secondsAfterEpoch;
using namespace std::chrono_literals;

class FrameAnalysesSidecarTest : public test::AnalysisDataFolderFixture {
protected:
    void SetUp() override { recordingFolder(kSession); }

    QList<qint64> indicesOnDisk() const
    {
        QList<qint64> indices;
        if (const auto frames = FrameAnalysesSidecar::load(kSession))
            for (const FrameAnalysis& frame : *frames)
                indices << frame.frameIndex;
        return indices;
    }

    static QList<qint64> indices(const QList<FrameAnalysis>& frames)
    {
        QList<qint64> list;
        for (const FrameAnalysis& frame : frames)
            list << frame.frameIndex;
        return list;
    }
    // The array of `frames` as one whole pretty-printed write gives it.
    static QByteArray wholeArray(const QList<FrameAnalysis>& frames)
    {
        QJsonArray array;
        for (const FrameAnalysis& frame : frames)
            array.append(frame.toJson(DateEncoding::iso8601));
        return json::pretty(QJsonDocument(array));
    }
    QByteArray fileBytes() const { return JsonFile::readFile(FrameAnalysesSidecar::path(kSession)).value_or(QByteArray()); }
    void writeFile(const QByteArray& bytes) const
    {
        QFile file(FrameAnalysesSidecar::path(kSession));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QList<qint64> indicesInMemory() const
    {
        QList<qint64> indices;
        for (const FrameAnalysis& frame : buffer.frames())
            indices << frame.frameIndex;
        return indices;
    }

    const QString kSession = QStringLiteral("2025-03-14_09-00-00");
    QThreadPool pool;
    FrameAnalysisBuffer buffer{pool};
};

TEST_F(FrameAnalysesSidecarTest, AppendsCheckedSlicesAfterTheExpectedPrefix)
{
    EXPECT_TRUE(FrameAnalysesSidecar::append({frameAnalysisAt(0, 1), frameAnalysisAt(1, 2), frameAnalysisAt(2, 3)}, kSession, 0));
    EXPECT_EQ(indicesOnDisk(), (QList<qint64>{0, 1, 2}));
    EXPECT_TRUE(FrameAnalysesSidecar::append({frameAnalysisAt(3, 4)}, kSession, 3));
    EXPECT_EQ(indicesOnDisk(), (QList<qint64>{0, 1, 2, 3}));
    EXPECT_EQ(test::fileMode(FrameAnalysesSidecar::path(kSession)), 0600);

    LogCapture log;
    // The file holds 4 while 3 are counted as moved: refused, file unchanged.
    EXPECT_FALSE(FrameAnalysesSidecar::append({frameAnalysisAt(4, 5)}, kSession, 3));
    EXPECT_TRUE(log.contains(QStringLiteral("[Vesk][LIVE] 逐帧 sidecar 前缀不一致（盘上 4 vs 已裁 3），跳过本轮裁剪")));
    EXPECT_EQ(indicesOnDisk().size(), 4);

    QFile::remove(FrameAnalysesSidecar::path(kSession));
    EXPECT_FALSE(FrameAnalysesSidecar::append({frameAnalysisAt(4, 5)}, kSession, 2));
    EXPECT_TRUE(log.contains(QStringLiteral("逐帧 sidecar 缺失但已裁 2 帧，跳过本轮裁剪")));

    QFile damaged(FrameAnalysesSidecar::path(kSession));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("[{\"frameIndex\": ");
    damaged.close();
    EXPECT_FALSE(FrameAnalysesSidecar::append({frameAnalysisAt(4, 5)}, kSession, 0));
    EXPECT_TRUE(log.contains(QStringLiteral("逐帧 sidecar 解码失败，跳过本轮裁剪")));
}

TEST_F(FrameAnalysesSidecarTest, FailedWriteIsReportedAndIdentifiersStayInsideCaptures)
{
    // A folder where the file should be: the replace cannot succeed.
    ASSERT_TRUE(QDir().mkpath(FrameAnalysesSidecar::path(kSession)));
    LogCapture log;
    EXPECT_FALSE(FrameAnalysesSidecar::append({frameAnalysisAt(0, 1)}, kSession, 0));
    EXPECT_TRUE(log.contains(QStringLiteral("逐帧 sidecar 写失败：")));

    for (const QString& id : {QString(), QStringLiteral(".."), QStringLiteral("../x"), QStringLiteral("a/b"),
                              kSession + QLatin1Char('\n'), QStringLiteral("session-1")})
        EXPECT_TRUE(FrameAnalysesSidecar::path(id).isEmpty()) << id.toStdString();
    EXPECT_FALSE(FrameAnalysesSidecar::append({frameAnalysisAt(0, 1)}, QStringLiteral("../escape"), 0));
}

// A file that is a link (it may lead anywhere) is neither read nor written: it loads as nothing,
// and an append refuses it, whatever it leads to, so nothing reaches the other end.
TEST_F(FrameAnalysesSidecarTest, AFileThatIsALinkIsNeitherReadNorWritten)
{
    const QList<FrameAnalysis> three{frameAnalysisAt(0, 1), frameAnalysisAt(1, 2), frameAnalysisAt(2, 3)};
    const QString target = home.filePath(QStringLiteral("elsewhere.json"));
    struct Case {
        const char* name;
        std::optional<QByteArray> leadsTo;  // none: a link that leads nowhere
        int expectedCount;
    };
    const QList<Case> cases{
        {"to an empty array, the first append", QByteArray("[]"), 0},
        {"to three analyses as an append leaves them", wholeArray(three), 3},
        {"nowhere, the first append", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(target);
        QFile::remove(FrameAnalysesSidecar::path(kSession));
        if (c.leadsTo) {
            ASSERT_TRUE(JsonFile::writeBytes(target, *c.leadsTo));
        }
        ASSERT_TRUE(QFile::link(target, FrameAnalysesSidecar::path(kSession)));
        EXPECT_FALSE(FrameAnalysesSidecar::load(kSession));
        LogCapture log;
        EXPECT_FALSE(FrameAnalysesSidecar::append({frameAnalysisAt(3, 4)}, kSession, c.expectedCount,
                                                  c.leadsTo ? c.leadsTo->size() : 0));
        EXPECT_TRUE(log.contains(QStringLiteral("逐帧 sidecar 是符号链接，不读不写，跳过本轮裁剪")));
        EXPECT_EQ(JsonFile::readFile(target), c.leadsTo) << "nothing written where the link leads";
        EXPECT_TRUE(QFileInfo(FrameAnalysesSidecar::path(kSession)).isSymLink());
    }
}

TEST_F(FrameAnalysesSidecarTest, TrimMovesTheLeadingRunBeforeTheCutoff)
{
    buffer.reset(kSession);
    for (const auto& [index, seconds] : {std::pair{0, 10.0}, {1, 20.0}, {2, 60.0}, {3, 70.0}})
        buffer.append(frameAnalysisAt(index, seconds));

    // The frame at the cutoff stays in memory; the file takes every analysis it lacked.
    test::runTask(buffer.persistAndTrim(secondsAfterEpoch(60), kSession));
    EXPECT_EQ(indicesOnDisk(), (QList<qint64>{0, 1, 2, 3}));
    EXPECT_EQ(indicesInMemory(), (QList<qint64>{2, 3}));
    EXPECT_EQ(buffer.trimmedCount(), 2);

    test::runTask(buffer.persistAndTrim(secondsAfterEpoch(120), kSession));
    EXPECT_EQ(indicesOnDisk(), (QList<qint64>{0, 1, 2, 3}));
    EXPECT_TRUE(buffer.frames().isEmpty());
    EXPECT_EQ(buffer.trimmedCount(), 4);

    const FrameAnalysisBuffer::Joined joined = buffer.joined(kSession);
    EXPECT_EQ(joined.frames.size(), 4);
    EXPECT_EQ(joined.fromFile, 4);
    EXPECT_FALSE(joined.prefixLost);

    buffer.reset(kSession);
    EXPECT_FALSE(QFile::exists(FrameAnalysesSidecar::path(kSession)));
}

TEST_F(FrameAnalysesSidecarTest, OutOfOrderMemoryIsNotTrimmed)
{
    for (const auto& [index, seconds] : {std::pair{0, 10.0}, {1, 20.0}, {2, 70.0}, {3, 30.0}})
        buffer.append(frameAnalysisAt(index, seconds));
    LogCapture log;
    test::runTask(buffer.persistAndTrim(secondsAfterEpoch(60), kSession));
    EXPECT_TRUE(log.contains(QStringLiteral("[Vesk][LIVE] 逐帧分析乱序：cutoff 前 3 帧非前缀，本轮跳过裁剪")));
    EXPECT_EQ(buffer.frames().size(), 4);
    EXPECT_FALSE(QFile::exists(FrameAnalysesSidecar::path(kSession)));
}

TEST_F(FrameAnalysesSidecarTest, ResetDuringTheFileWorkLeavesMemoryAlone)
{
    buffer.append(frameAnalysisAt(0, 10));
    bool done = false;
    // Parameters, not lambda captures: the closure is gone once the coroutine first suspends.
    auto trimThenMark = [](FrameAnalysisBuffer* target, QString session, bool* flag) -> QCoro::Task<void> {
        co_await target->persistAndTrim(secondsAfterEpoch(60), session);
        *flag = true;
    };
    QCoro::Task<void> task = trimThenMark(&buffer, kSession, &done);
    buffer.reset(std::nullopt); // a new run starts while the file is written
    buffer.append(frameAnalysisAt(7, 5));
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(buffer.trimmedCount(), 0);
    EXPECT_EQ(indicesInMemory(), (QList<qint64>{7}));
}

// A wait on a write is woken once however many wake-ups come before it resumes: here the new run's
// write lands in the same turn of the event loop as the reset that ended the wait's run. (A wake-up
// that reached a wait a second time called into its finished wait, which its first had freed.)
TEST_F(FrameAnalysesSidecarTest, AWaitIsWokenOnceWhateverLandsBeforeItResumes)
{
    buffer.append(frameAnalysisAt(0, 10));
    int finished = 0;
    auto persistThenCount = [](FrameAnalysisBuffer* target, QString session, int* count) -> QCoro::Task<void> {
        co_await target->persistUnsaved(session);
        ++*count;
    };
    QCoro::Task<void> writing = persistThenCount(&buffer, kSession, &finished);
    QCoro::Task<void> waiting = persistThenCount(&buffer, kSession, &finished); // waits for the write
    buffer.reset(kSession); // a new run of the same recording, as a re-analysis starts one
    buffer.append(frameAnalysisAt(1, 20));
    QCoro::Task<void> newRun = persistThenCount(&buffer, kSession, &finished);
    // Both writes are done before the event loop hears of either.
    pool.waitForDone();
    ASSERT_TRUE(test::spinUntil([&] { return finished == 3; }));
    EXPECT_EQ(buffer.persistedCount(), 1);
}

TEST_F(FrameAnalysesSidecarTest, JoinKeepsEachFrameOnceAndReportsALostPrefix)
{
    // A move whose check failed after writing: the file already holds frame 2, which memory kept.
    ASSERT_TRUE(FrameAnalysesSidecar::append({frameAnalysisAt(0, 1), frameAnalysisAt(1, 2)}, kSession, 0));
    buffer.append(frameAnalysisAt(0, 1));
    buffer.append(frameAnalysisAt(1, 2));
    test::runTask(buffer.persistAndTrim(secondsAfterEpoch(2.5), kSession)); // refused: file 2 vs 0
    ASSERT_EQ(buffer.trimmedCount(), 0);
    buffer.append(frameAnalysisAt(2, 3));

    // Pretend the two frames had been counted as moved (the state after a successful move).
    FrameAnalysisBuffer moved(pool);
    moved.append(frameAnalysisAt(0, 1));
    moved.append(frameAnalysisAt(1, 2));
    QFile::remove(FrameAnalysesSidecar::path(kSession));
    test::runTask(moved.persistAndTrim(secondsAfterEpoch(1.5), kSession));
    ASSERT_EQ(moved.trimmedCount(), 1);
    // The file holds frame 1 as well, which memory kept: it is joined once.
    ASSERT_EQ(indicesOnDisk(), (QList<qint64>{0, 1}));
    const FrameAnalysisBuffer::Joined joined = moved.joined(kSession);
    QList<qint64> indices;
    for (const FrameAnalysis& frame : joined.frames)
        indices << frame.frameIndex;
    EXPECT_EQ(indices, (QList<qint64>{0, 1}));
    EXPECT_EQ(joined.fromFile, 1);

    QFile::remove(FrameAnalysesSidecar::path(kSession));
    LogCapture log;
    const FrameAnalysisBuffer::Joined lost = moved.joined(kSession);
    EXPECT_TRUE(lost.prefixLost);
    EXPECT_EQ(lost.frames.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("逐帧 sidecar 收尾读回失败（已裁 1），用内存尾继续")));
    EXPECT_FALSE(moved.joined(std::nullopt).prefixLost); // no session: no file is read
}

// While a recording runs, its analyses reach the file within the keep interval (memory keeps them
// for the minute's synthesis), so that a kill loses only the last seconds; the minute's trim then
// only lets go of memory, and the join prefers memory's copy (the file has whole seconds).
TEST_F(FrameAnalysesSidecarTest, AnalysesReachTheFileWithinTheKeepInterval)
{
    ManualClock clock{secondsAfterEpoch(0)};
    FrameAnalysisBuffer live{pool, clock};
    live.reset(kSession);
    const auto keepAt = [&](qint64 index, double seconds) {
        live.append(frameAnalysisAt(index, seconds));
        live.keepSoon(kSession);
    };
    keepAt(0, 0.5);
    clock.advance(FrameAnalysisBuffer::keepInterval - 1s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(FrameAnalysesSidecar::path(kSession)));
    keepAt(1, 1.5);
    clock.advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return live.persistedCount() == 2; }));
    EXPECT_EQ(indicesOnDisk(), (QList<qint64>{0, 1}));
    EXPECT_EQ(live.frames().size(), 2) << "memory keeps them";

    keepAt(2, 2.5);
    clock.advance(FrameAnalysisBuffer::keepInterval);
    ASSERT_TRUE(test::spinUntil([&] { return live.persistedCount() == 3; }));
    EXPECT_EQ(indicesOnDisk(), (QList<qint64>{0, 1, 2}));

    test::runTask(live.persistAndTrim(secondsAfterEpoch(2), kSession));
    EXPECT_EQ(live.trimmedCount(), 2);
    EXPECT_EQ(indicesOnDisk(), (QList<qint64>{0, 1, 2})) << "nothing written twice";
    const FrameAnalysisBuffer::Joined joined = live.joined(kSession);
    ASSERT_EQ(joined.frames.size(), 3);
    EXPECT_EQ(joined.fromFile, 2);
    EXPECT_EQ(joined.frames.last().timestamp, secondsAfterEpoch(2.5));

    // A new run forgets the keep still waiting.
    keepAt(3, 3.5);
    live.reset(std::nullopt);
    clock.advance(FrameAnalysisBuffer::keepInterval);
    QCoreApplication::processEvents();
    EXPECT_EQ(indicesOnDisk(), (QList<qint64>{0, 1, 2}));
}

// Each analysis is written once, at the array's end: the file is appended to, not replaced, and
// stays byte for byte the array one whole write gives (files written either way read alike).
TEST_F(FrameAnalysesSidecarTest, AnAppendWritesItsAnalysesAtTheEndOfTheFile)
{
    const QString file = FrameAnalysesSidecar::path(kSession);
    const auto inode = [&file] {
        struct stat info {};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    buffer.reset(kSession);
    QList<FrameAnalysis> all;
    for (qint64 i = 0; i < 3; ++i) {
        all << frameAnalysisAt(i, double(i + 1));
        buffer.append(all.last());
    }
    test::runTask(buffer.persistUnsaved(kSession));
    ASSERT_EQ(buffer.persistedCount(), 3);
    EXPECT_EQ(fileBytes(), wholeArray(all));
    const ino_t first = inode();
    for (qint64 i = 3; i < 5; ++i) {
        all << frameAnalysisAt(i, double(i + 1));
        buffer.append(all.last());
        test::runTask(buffer.persistUnsaved(kSession));
        EXPECT_EQ(inode(), first) << "appended to, not replaced: " << i;
    }
    EXPECT_EQ(buffer.persistedCount(), 5);
    EXPECT_EQ(buffer.persistedBytes(), QFileInfo(file).size());
    EXPECT_EQ(fileBytes(), wholeArray(all));
    EXPECT_EQ(indicesOnDisk(), indices(all));
}

// A kill at any byte of an append leaves the analyses written before it readable (and the new
// one once its closing brace is on disk); a write the disk refuses leaves the file as it was, and
// the next append goes on from there.
TEST_F(FrameAnalysesSidecarTest, AKillOrAFullDiskInsideAnAppendKeepsTheAnalysesBeforeIt)
{
    const QList<FrameAnalysis> before{frameAnalysisAt(0, 1), frameAnalysisAt(1, 2)};
    const QList<FrameAnalysis> after = before + QList<FrameAnalysis>{frameAnalysisAt(2, 3)};
    const FrameAnalysesSidecar::Appended written = FrameAnalysesSidecar::append(before, kSession, 0);
    ASSERT_TRUE(written);
    const QByteArray old = fileBytes();
    const QByteArray whole = wholeArray(after);
    // What a kill can leave: the old end's bracket blanked first, then any part of the new text
    // written over the old end.
    const qsizetype kept = old.size() - 3;
    ASSERT_EQ(whole.left(kept), old.left(kept));
    QByteArray blanked = old;
    blanked[kept + 1] = ' ';
    for (qsizetype k = 0; kept + k < whole.size(); ++k) {
        QByteArray state = whole.left(kept + k);
        state += blanked.mid(state.size());
        writeFile(state);
        const std::optional<QList<FrameAnalysis>> read = FrameAnalysesSidecar::load(kSession);
        ASSERT_TRUE(read) << k;
        EXPECT_EQ(indices(*read), indices(kept + k > whole.size() - 4 ? after : before)) << k;
    }
    writeFile(whole.left(20));
    EXPECT_FALSE(FrameAnalysesSidecar::load(kSession)) << "cut inside its first analysis: damaged, not cut short";

    writeFile(old);
    {
        const test::ScopedFileSizeLimit diskFull(rlim_t(old.size() + 10));
        EXPECT_FALSE(FrameAnalysesSidecar::append({after.last()}, kSession, 2, written.bytes));
    }
    EXPECT_EQ(fileBytes(), old) << "the refused append put the old end back";
    EXPECT_TRUE(FrameAnalysesSidecar::append({after.last()}, kSession, 2, written.bytes));
    EXPECT_EQ(fileBytes(), whole);
}

TEST_F(FrameAnalysesSidecarTest, DatesComeBackInWholeSeconds)
{
    ASSERT_TRUE(FrameAnalysesSidecar::append({frameAnalysisAt(0, 1.75)}, kSession, 0));
    const auto frames = FrameAnalysesSidecar::load(kSession);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->first().timestamp, secondsAfterEpoch(1));
}

} // namespace
} // namespace vesk
