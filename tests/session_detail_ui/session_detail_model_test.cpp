#include "session_detail_ui_fixture.h"

#include "core/analysis/analysis_manager.h"
#include "core/imaging/screenshot_thumbnail_cache.h"

#include <QImage>

namespace vesk {
namespace {

using test::spinUntil;

class SessionDetailModelTest : public test::SessionDetailUiFixture {};

TEST_F(SessionDetailModelTest, HeaderAndNothingSelected)
{
    EXPECT_FALSE(model->hasSession());
    EXPECT_FALSE(model->reanalyzeShown());
    EXPECT_FALSE(model->analyzePromptShown());

    addSession(false, 40);
    EXPECT_TRUE(model->hasSession());
    EXPECT_EQ(model->startText(), QStringLiteral("03/10 09:30"));
    EXPECT_EQ(model->frameCount(), 40);
    EXPECT_FALSE(model->durationText().isEmpty());
    EXPECT_TRUE(model->analyzePromptShown());
    EXPECT_FALSE(model->reportEmptyStateShown());
}

// Opening recording after recording used to leave each one's decoded analysis and screenshots
// behind: closing the sheet gives back what it read.
TEST_F(SessionDetailModelTest, ClosingTheSheetLeavesNothingOfItsRecordingInTheCaches)
{
    const RecordingSession session = addSession(true);
    SessionAnalysis analysis = analysisOf(session);
    analysis.appUsage.insert(QStringLiteral("Editor"), 2);
    storeAnalysis(session, analysis);
    const QString shot = QDir(session.directory).filePath(QStringLiteral("frame_000001.jpg"));
    QImage frame(640, 400, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    ASSERT_TRUE(frame.save(shot, "JPEG"));
    ScreenshotThumbnailCache& images = ScreenshotThumbnailCache::shared();
    const auto shown = [&] { return images.image(shot, 320) && images.image(shot, 1200); };
    ASSERT_TRUE(model->hasReportData()); // the sheet reads its recording's analysis
    ASSERT_TRUE(spinUntil(shown));
    ASSERT_TRUE(state->sessions().isAnalysisCached(session.sessionId));

    model.reset();
    EXPECT_FALSE(state->sessions().isAnalysisCached(session.sessionId));
    EXPECT_FALSE(images.listCache().contains(ScreenshotThumbnailCache::key(shot, 320)));
    EXPECT_FALSE(images.detailCache().contains(ScreenshotThumbnailCache::key(shot, 1200)));
    EXPECT_EQ(images.listCache().totalCost() + images.detailCache().totalCost(), 0);
    // The recording stays selected and shown; asked again, its analysis is read from its file.
    EXPECT_EQ(state->sessions().selectedSessionId(), session.sessionId);
    EXPECT_EQ(state->sessions().analysisSnapshot(session.sessionId)->appUsage, analysis.appUsage);
}

TEST_F(SessionDetailModelTest, ReportDataFromApplicationsOrTaskSegments)
{
    const RecordingSession session = addSession(true);
    // Analysed without a readable analysis: the empty state, no sections.
    EXPECT_FALSE(model->hasReportData());
    EXPECT_TRUE(model->reportEmptyStateShown());
    EXPECT_TRUE(model->reanalyzeEnabled());

    SessionAnalysis withApps = analysisOf(session);
    withApps.appUsage.insert(QStringLiteral("Editor"), 12);
    int changes = 0;
    QObject::connect(model.get(), &SessionDetailModel::changed, [&] { ++changes; });
    ASSERT_TRUE(state->sessions().saveAnalysis(withApps));
    EXPECT_TRUE(model->hasReportData());
    EXPECT_TRUE(model->reportSectionsShown());
    EXPECT_FALSE(model->reportEmptyStateShown());
    EXPECT_GT(changes, 0) << "a stored analysis redraws the report";

    // No applications, but a task segment gives a timeline entry.
    SessionAnalysis withTask = analysisOf(session);
    TaskSegment task;
    task.taskId = QStringLiteral("t1");
    task.taskName = QStringLiteral("写报告");
    task.endFrameIndex = 3;
    withTask.tasks = {task};
    ASSERT_TRUE(state->sessions().saveAnalysis(withTask));
    EXPECT_TRUE(model->hasReportData());
}

TEST_F(SessionDetailModelTest, RefusedAnalysisShowsAndDiagnosticsCopyTheDetailOnly)
{
    addSession(false);
    model->analyze();
    ASSERT_TRUE(spinUntil([&] { return model->hasToast(); }));
    EXPECT_TRUE(model->toastIsError());
    EXPECT_FALSE(model->toastText().isEmpty());
    ASSERT_TRUE(model->hasFailure());
    const QString detail = state->analysis().analysisFailure()->detail();
    model->copyDiagnostics();
    EXPECT_EQ(copied, QStringList{detail});
    model->dismissFailure();
    EXPECT_FALSE(model->hasFailure());
    model->copyDiagnostics();
    EXPECT_EQ(copied.size(), 1);
}

// "Open folder" on the sheet says what happened, as the history page does: a desktop without a file
// manager is told so, with the folder's path; the line goes when another recording is shown.
TEST_F(SessionDetailModelTest, OpeningTheFolderSaysWhatHappened)
{
    const RecordingSession session = addSession(true);
    workspace->openSucceeds = false;
    VeskLanguage::setCurrent(VeskLanguage::en);
    model->openFolder();
    ASSERT_TRUE(spinUntil([&] { return !model->folderNotice().isEmpty(); }));
    EXPECT_TRUE(model->folderNoticeIsError());
    EXPECT_EQ(model->folderNotice(), QStringLiteral("No file manager could open the folder of the 09:30 recording: %1")
                                         .arg(QDir::toNativeSeparators(session.directory)));

    workspace->openSucceeds = true;
    model->openFolder();
    ASSERT_TRUE(spinUntil([&] { return !model->folderNoticeIsError() && !model->folderNotice().isEmpty(); }));
    state->sessions().setSessions({});
    EXPECT_TRUE(model->folderNotice().isEmpty());
}

TEST_F(SessionDetailModelTest, TabSwitchGoesThroughTheRouter)
{
    model->switchTab(2);
    EXPECT_EQ(router.selectedDetailTab(), NavigationRouter::DetailTab::playback);
    EXPECT_EQ(model->tabIndex(), 2);
    model->switchTab(7);
    EXPECT_EQ(model->tabIndex(), 2);
    model->switchTab(0);
    EXPECT_EQ(router.selectedDetailTab(), NavigationRouter::DetailTab::report);
}

} // namespace
} // namespace vesk
