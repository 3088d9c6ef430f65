// A recording the process left without its stop, rebuilt from its folder: the frames its manifest
// holds, then those only its screenshots and the live analysis's sidecar know of, dated by the
// analysis or the file's time in capture order; the manifest is completed with them.

#include "support/analysis_test_support.h"

#include "core/analysis/frame_analyses_sidecar.h"
#include "core/analysis/unfinished_recording_closer.h"
#include "core/base/json.h"
#include "core/capture/frames_manifest.h"
#include "core/config/vesk_date_formatters.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {
namespace {

using test::frameAnalysisAt;

class UnfinishedRecordingCloserTest : public test::AnalysisDataFolderFixture {
protected:
    // A recording started at `start` (whole seconds), its folder named as the recorder names it.
    QString folderStartedAt(const QDateTime& at)
    {
        return recordingFolder(VeskDateFormatters::string(at, QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
    }

    static CaptureFrame frameAt(const QString& folder, qint64 index, const QDateTime& when)
    {
        CaptureFrame frame;
        frame.frameIndex = index;
        frame.timestamp = when;
        frame.screenshotPath = screenshot(folder, index);
        frame.accessibility.appName = QStringLiteral("Notes");
        frame.trigger = CaptureTrigger::timer;
        return frame;
    }
    static QString screenshot(const QString& folder, qint64 index)
    {
        return QDir(folder).filePath(QString::asprintf("screenshots/frame_%06lld.jpg", static_cast<long long>(index)));
    }
    // A JPEG's worth of bytes, its file time `when`.
    static void writeScreenshot(const QString& folder, qint64 index, const QDateTime& when, QByteArray bytes = "jpeg")
    {
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("screenshots")));
        QFile file(screenshot(folder, index));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.flush(); // no write after the time is set
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    static void writeSidecar(const QString& folder, const QList<FrameAnalysis>& analyses)
    {
        QJsonArray array;
        for (const FrameAnalysis& analysis : analyses)
            array.append(analysis.toJson());
        ASSERT_TRUE(JsonFile::write(QDir(folder).filePath(FrameAnalysesSidecar::fileName), QJsonDocument(array)));
    }
    static QList<qint64> indices(const QList<CaptureFrame>& frames)
    {
        QList<qint64> list;
        for (const CaptureFrame& frame : frames)
            list << frame.frameIndex;
        return list;
    }

    const QDateTime start{QDate(2026, 3, 10), QTime(9, 0), QTimeZone::systemTimeZone()};
    QDateTime at(int seconds) const { return start.addSecs(seconds).toUTC(); }
};

TEST_F(UnfinishedRecordingCloserTest, AShortManifestIsCompletedFromTheScreenshotsAndTheLiveAnalysis)
{
    const QString folder = folderStartedAt(start);
    // Flushed: frames 0 to 2. Taken afterwards: 3 and 4 (read by the live analysis) and 5, whose
    // file time is earlier than frame 4's capture (the file system's clock is not the recorder's).
    const QList<CaptureFrame> flushed{frameAt(folder, 0, at(0)), frameAt(folder, 1, at(10)), frameAt(folder, 2, at(20))};
    ASSERT_TRUE(FramesManifest::backgroundWrite(folder, 0, 0, flushed).ok);
    for (qint64 i = 0; i < 6; ++i)
        writeScreenshot(folder, i, at(25));
    QList<FrameAnalysis> analysed;
    for (qint64 i = 0; i < 5; ++i) {
        FrameAnalysis analysis = frameAnalysisAt(i, 0);
        analysis.timestamp = at(int(i) * 10);
        analysis.windowTitle = QStringLiteral("window %1").arg(i);
        analysed << analysis;
    }
    writeSidecar(folder, analysed);
    // What is no frame: an empty image and a temporary file of a write the kill cut short.
    writeScreenshot(folder, 6, at(60), QByteArray());
    QFile stray(QDir(folder).filePath(QStringLiteral("screenshots/frame_000007.jpg.Xy12ab")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("jpeg");
    stray.close();
    for (const char* audio : {"audio_2026-03-10_09-00-30.m4a", "audio_2026-03-10_09-00-05.m4a"}) {
        QFile file(QDir(folder).filePath(QString::fromLatin1(audio)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    const std::optional<UnfinishedRecordingCloser::Recovered> recovered = UnfinishedRecordingCloser::recover(folder);
    ASSERT_TRUE(recovered);
    EXPECT_TRUE(recovered->manifestCompleted);
    ASSERT_EQ(indices(recovered->frames), (QList<qint64>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(recovered->frames.mid(0, 3), flushed);
    EXPECT_EQ(recovered->frames[3].timestamp, at(30));
    EXPECT_EQ(recovered->frames[3].accessibility.windowTitle, QStringLiteral("window 3"));
    EXPECT_EQ(recovered->frames[3].screenshotPath, screenshot(folder, 3));
    EXPECT_EQ(recovered->frames[4].timestamp, at(40));
    EXPECT_EQ(recovered->frames[5].timestamp, at(40)) << "never before the frame it follows";
    EXPECT_EQ(recovered->frames[5].accessibility.windowTitle, QStringLiteral("window 4")) << "the last window known";
    EXPECT_EQ(recovered->frames[5].accessibility.appName, QStringLiteral("Editor"));
    EXPECT_EQ(FramesManifest::readFile(folder), recovered->frames) << "the manifest now holds them all";

    const RecordingSession& session = recovered->session;
    EXPECT_EQ(session.sessionId, QFileInfo(folder).fileName());
    EXPECT_EQ(session.directory, QFileInfo(folder).absoluteFilePath());
    EXPECT_EQ(session.startTime, start.toUTC());
    EXPECT_EQ(session.endTime, at(40));
    EXPECT_EQ(session.frameCount, 6);
    EXPECT_FALSE(session.hasAnalysis);
    EXPECT_EQ(session.audioFiles, (QStringList{QDir(folder).filePath(QStringLiteral("audio_2026-03-10_09-00-05.m4a")),
                                              QDir(folder).filePath(QStringLiteral("audio_2026-03-10_09-00-30.m4a"))}));
}

TEST_F(UnfinishedRecordingCloserTest, EachShapeOfFolderGivesItsFramesAndSpan)
{
    // `when(s)`: s seconds after the case's recording began.
    using When = std::function<QDateTime(int)>;
    struct Case {
        const char* name;
        std::function<void(const QString& folder, const When& when)> fill;
        QList<qint64> frames;
        int endSecond;
        bool analysed;
    };
    const QList<Case> cases{
        {"killed before the first frame", [](const QString&, const When&) {}, {}, 0, true},
        {"screenshots alone, dated by their files",
         [](const QString& folder, const When& when) {
             writeScreenshot(folder, 0, when(3));
             writeScreenshot(folder, 1, when(1)); // the later frame keeps its place
             writeScreenshot(folder, 2, when(9));
         },
         {0, 1, 2}, 9, false},
        {"text alone: the live analysis's frames",
         [](const QString& folder, const When& when) {
             FrameAnalysis first = frameAnalysisAt(0, 0);
             first.timestamp = when(2);
             FrameAnalysis second = frameAnalysisAt(1, 0);
             second.timestamp = when(7);
             writeSidecar(folder, {first, second});
         },
         {0, 1}, 7, false},
        {"a manifest already whole",
         [](const QString& folder, const When& when) {
             ASSERT_TRUE(FramesManifest::backgroundWrite(folder, 0, 0, {frameAt(folder, 0, when(4)), frameAt(folder, 1, when(8))}).ok);
             writeScreenshot(folder, 0, when(4));
             writeScreenshot(folder, 1, when(8));
         },
         {0, 1}, 8, false},
    };
    int offset = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime begun = start.addSecs(offset += 100).toUTC();
        const When when = [begun](int seconds) { return begun.addSecs(seconds); };
        const QString folder = folderStartedAt(begun);
        c.fill(folder, when);
        const QString manifest = QDir(folder).filePath(FramesManifest::fileName());
        const std::optional<QByteArray> manifestBefore = JsonFile::readFile(manifest);

        const auto recovered = UnfinishedRecordingCloser::recover(folder);
        ASSERT_TRUE(recovered);
        EXPECT_EQ(indices(recovered->frames), c.frames);
        EXPECT_EQ(recovered->session.startTime, begun);
        EXPECT_EQ(recovered->session.endTime, when(c.endSecond));
        EXPECT_EQ(recovered->session.hasAnalysis, c.analysed);
        if (manifestBefore)
            EXPECT_EQ(JsonFile::readFile(manifest), manifestBefore) << "a whole manifest is not written";
        else if (c.frames.isEmpty())
            EXPECT_FALSE(QFile::exists(manifest));
        else
            EXPECT_EQ(FramesManifest::readFile(folder), recovered->frames);
    }

    EXPECT_FALSE(UnfinishedRecordingCloser::recover(recordingFolder(QStringLiteral("not-a-recording"))));
}

TEST_F(UnfinishedRecordingCloserTest, AManifestThatDoesNotDecodeIsLeftAsItIs)
{
    const QString folder = folderStartedAt(start);
    const QByteArray damaged = "[{\"timestamp\": ";
    ASSERT_TRUE(JsonFile::writeBytes(QDir(folder).filePath(FramesManifest::fileName()), damaged));
    writeScreenshot(folder, 0, at(5));

    const auto recovered = UnfinishedRecordingCloser::recover(folder);
    ASSERT_TRUE(recovered);
    EXPECT_FALSE(recovered->manifestCompleted);
    EXPECT_EQ(indices(recovered->frames), (QList<qint64>{0}));
    EXPECT_EQ(JsonFile::readFile(QDir(folder).filePath(FramesManifest::fileName())), damaged);
}

// A file of the folder that is a link (it may lead anywhere) is left alone: nothing is written
// where it leads, and what it names is no frame. The recording is closed with its own files.
TEST_F(UnfinishedRecordingCloserTest, LinksInTheFolderAreNotFollowed)
{
    const QDir elsewhere(home.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(elsewhere.mkpath(QStringLiteral("screenshots")));
    const QString outsideManifest = elsewhere.filePath(QStringLiteral("frames.json"));
    const QString outsideCut = elsewhere.filePath(QStringLiteral("cut.json"));
    const QString outsideSidecar = elsewhere.filePath(QStringLiteral("analyses.json"));
    const QString outsideImage = elsewhere.filePath(QStringLiteral("screenshots/frame_000000.jpg"));
    ASSERT_TRUE(FramesManifest::backgroundWrite(elsewhere.path(), 0, 0, {frameAt(elsewhere.path(), 0, at(1))}).ok);
    const QByteArray wholeManifest = *JsonFile::readFile(outsideManifest);
    ASSERT_TRUE(JsonFile::writeBytes(outsideCut, wholeManifest.chopped(1) + ",{\"frameIn"));
    writeSidecar(elsewhere.path(), {frameAnalysisAt(0, 0), frameAnalysisAt(1, 0), frameAnalysisAt(2, 0)});
    ASSERT_TRUE(QFile::rename(elsewhere.filePath(FrameAnalysesSidecar::fileName), outsideSidecar));
    writeScreenshot(elsewhere.path(), 0, at(2));

    const auto link = [](const QString& target, const QString& folder, const QString& name) {
        ASSERT_TRUE(QFile::link(target, QDir(folder).filePath(name)));
    };
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> fill;
        QList<qint64> frames;
    };
    const QList<Case> cases{
        {"a manifest that links to one with fewer frames",
         [&](const QString& folder) {
             link(outsideManifest, folder, FramesManifest::fileName());
             writeScreenshot(folder, 0, at(3));
             writeScreenshot(folder, 1, at(4));
         },
         {0, 1}},
        {"a manifest that links to one cut inside an append",
         [&](const QString& folder) {
             link(outsideCut, folder, FramesManifest::fileName());
             writeScreenshot(folder, 0, at(3));
         },
         {0}},
        {"a screenshot that is a link",
         [&](const QString& folder) {
             writeScreenshot(folder, 1, at(3));
             QDir().mkpath(QDir(folder).filePath(QStringLiteral("screenshots")));
             link(outsideImage, folder, QStringLiteral("screenshots/frame_000000.jpg"));
         },
         {1}},
        {"a screenshots folder that is a link",
         [&](const QString& folder) { link(elsewhere.filePath(QStringLiteral("screenshots")), folder, QStringLiteral("screenshots")); },
         {}},
        {"a frame analyses' file that is a link",
         [&](const QString& folder) {
             link(outsideSidecar, folder, FrameAnalysesSidecar::fileName);
             writeScreenshot(folder, 0, at(3));
         },
         {0}},
    };
    // Each file outside by name, with a digest of what it holds.
    const auto outside = [&] {
        QStringList files;
        for (const QString& file : {outsideManifest, outsideCut, outsideSidecar, outsideImage})
            files << QFileInfo(file).fileName() + QLatin1Char(' ')
                         + QCryptographicHash::hash(JsonFile::readFile(file).value_or("missing"), QCryptographicHash::Sha256).toHex();
        return files;
    };
    const auto before = outside();
    int offset = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = folderStartedAt(start.addSecs(offset += 100));
        c.fill(folder);
        const auto links = [&folder] {
            QStringList found;
            for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                if (QFileInfo(QDir(folder).filePath(name)).isSymLink())
                    found << name;
            return found;
        };
        const QStringList linksBefore = links();
        const auto recovered = UnfinishedRecordingCloser::recover(folder);
        ASSERT_TRUE(recovered);
        EXPECT_EQ(indices(recovered->frames), c.frames);
        EXPECT_EQ(outside(), before) << "nothing written where a link leads";
        EXPECT_EQ(links(), linksBefore) << "a link is not replaced either";
    }
}

} // namespace
} // namespace vesk
