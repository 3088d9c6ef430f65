#include "session_detail_ui_fixture.h"

#include "core/analysis/analysis_manager.h"

#include <QFile>
#include <QSignalSpy>

namespace vesk {
namespace {

using namespace std::chrono_literals;

class TasksAndFeedbackTest : public test::SessionDetailUiFixture {
protected:
    static TaskSegment segment(const QString& id, qint64 start, double confidence, int steps)
    {
        TaskSegment task;
        task.taskId = id;
        task.taskName = QStringLiteral("任务 ") + id;
        task.startFrameIndex = start;
        task.endFrameIndex = start + 4;
        task.confidence = confidence;
        for (int i = 0; i < steps; ++i)
            task.steps.append(TaskStep{i, QStringLiteral("步骤 %1").arg(i + 1), start + i, QStringLiteral("Editor"), {}});
        return task;
    }

    RecordingSession withTasks(bool storylines)
    {
        const RecordingSession session = addSession(true);
        SessionAnalysis analysis = analysisOf(session);
        analysis.tasks = {segment(QStringLiteral("t1"), 0, 80, 6), segment(QStringLiteral("t2"), 0, 79.99, 5),
                          segment(QStringLiteral("t3"), 10, 50, 0)};
        if (storylines) {
            Storyline line;
            line.id = QStringLiteral("l1");
            line.title = QStringLiteral("季度报告");
            line.taskIds = {QStringLiteral("t2"), QStringLiteral("t1"), QStringLiteral("t9")};
            line.totalSeconds = 3725;
            analysis.storylines = QList<Storyline>{line};
        }
        storeAnalysis(session, analysis);
        return session;
    }

    // A folder where the session's feedback file belongs, so writing it fails.
    void blockFeedbackFile(const RecordingSession& session)
    {
        ASSERT_TRUE(QDir().mkpath(QDir(state->sessions().analysisDirectory())
                                      .filePath(QStringLiteral("feedback_") + session.sessionId + QStringLiteral(".json"))));
    }
};

TEST_F(TasksAndFeedbackTest, TasksTabListsStorylinesAndSegments)
{
    withTasks(true);
    model->switchTab(1);
    TasksModel* tasks = model->tasks();
    ASSERT_NE(tasks, nullptr);
    ASSERT_TRUE(tasks->hasStorylines());
    const QVariantMap line = tasks->storylines().at(0).toMap();
    EXPECT_EQ(line.value(QStringLiteral("memberCount")).toInt(), 2);
    EXPECT_EQ(line.value(QStringLiteral("durationText")).toString(), QStringLiteral("1h 2m"));
    EXPECT_EQ(line.value(QStringLiteral("clockRange")).toString(), QString());
    EXPECT_FALSE(tasks->showAllTasks());
    tasks->toggleStoryline(QStringLiteral("l1"));
    const QVariantList members = tasks->storylines().at(0).toMap().value(QStringLiteral("members")).toList();
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members.at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("任务 t1"));

    const QVariantMap first = tasks->tasks().at(0).toMap();
    EXPECT_EQ(first.value(QStringLiteral("steps")).toList().size(), 5);
    EXPECT_EQ(first.value(QStringLiteral("moreSteps")).toInt(), 1);
    EXPECT_EQ(first.value(QStringLiteral("confidenceColor")).toString(), QStringLiteral("success"));
    const QVariantMap second = tasks->tasks().at(1).toMap();
    EXPECT_EQ(second.value(QStringLiteral("moreSteps")).toInt(), 0);
    EXPECT_EQ(second.value(QStringLiteral("confidenceText")).toString(), QStringLiteral("置信度 79%"));
    EXPECT_EQ(second.value(QStringLiteral("confidenceColor")).toString(), QStringLiteral("warning"));

    // Two segments that start at the same frame share their verdict.
    ASSERT_TRUE(tasks->confirm(0));
    EXPECT_EQ(tasks->tasks().at(0).toMap().value(QStringLiteral("verdict")).toString(), QStringLiteral("correct"));
    EXPECT_EQ(tasks->tasks().at(1).toMap().value(QStringLiteral("verdict")).toString(), QStringLiteral("correct"));

    // Reporting opens a fresh feedback sheet on the segment's first frame and stores nothing.
    tasks->report(10);
    ASSERT_NE(model->feedbackSheet(), nullptr);
    EXPECT_EQ(model->feedbackSheet()->frameIndex(), 10);
    EXPECT_FALSE(state->sessions().feedback(10));
}

TEST_F(TasksAndFeedbackTest, NoSegmentsIsTheEmptyState)
{
    const RecordingSession session = addSession(true);
    SessionAnalysis analysis = analysisOf(session);
    Storyline line;
    line.id = QStringLiteral("l1");
    analysis.storylines = QList<Storyline>{line};
    storeAnalysis(session, analysis);
    model->switchTab(1);
    EXPECT_FALSE(model->tasks()->hasTasks());
    EXPECT_TRUE(model->tasks()->storylines().isEmpty());
}

TEST_F(TasksAndFeedbackTest, FeedbackSheetStoresAWrongVerdictThenClosesItself)
{
    withTasks(false);
    state->sessions().submitFeedback(3, true, {}, std::nullopt);
    model->openFeedback(3);
    FeedbackSheetModel* sheet = model->feedbackSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->issues().isEmpty()) << "a sheet never starts from the stored verdict";
    EXPECT_FALSE(sheet->canSubmit());
    sheet->toggleIssue(QStringLiteral("wrong_contacts"));
    sheet->toggleIssue(QStringLiteral("wrong_state"));
    sheet->setComment(QStringLiteral("  "));
    ASSERT_TRUE(sheet->submit());
    const auto stored = state->sessions().feedback(3);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->isCorrect);
    EXPECT_EQ(stored->issues, (QList<FeedbackIssue>{FeedbackIssue::wrongState, FeedbackIssue::wrongContacts}));
    EXPECT_EQ(stored->comment, QStringLiteral("  ")) << "the note is kept as typed";
    EXPECT_TRUE(sheet->isSubmitted());
    EXPECT_FALSE(sheet->canSubmit());

    // Another sheet opened before the first one's close fires is not closed by it.
    clock.advance(300ms);
    model->openFeedback(4);
    FeedbackSheetModel* second = model->feedbackSheet();
    clock.advance(400ms);
    EXPECT_EQ(model->feedbackSheet(), second);
    second->toggleIssue(QStringLiteral("wrong_task"));
    ASSERT_TRUE(second->submit());
    clock.advance(600ms);
    EXPECT_EQ(model->feedbackSheet(), nullptr);

    // Cancel stores nothing.
    model->openFeedback(5);
    model->feedbackSheet()->toggleIssue(QStringLiteral("wrong_task"));
    model->feedbackSheet()->cancel();
    EXPECT_EQ(model->feedbackSheet(), nullptr);
    EXPECT_FALSE(state->sessions().feedback(5));
}

TEST_F(TasksAndFeedbackTest, AnUnstoredVerdictIsNeverCalledSubmitted)
{
    const RecordingSession session = withTasks(false);
    blockFeedbackFile(session);
    model->openFeedback(2);
    FeedbackSheetModel* sheet = model->feedbackSheet();
    sheet->toggleIssue(QStringLiteral("wrong_task"));
    EXPECT_FALSE(sheet->submit());
    EXPECT_FALSE(sheet->isSubmitted());
    EXPECT_FALSE(sheet->error().isEmpty());
    clock.advance(1s);
    EXPECT_EQ(model->feedbackSheet(), sheet) << "the sheet stays open to say so";

    // The same holds for the report's L3 verdict and the tasks tab's confirmation.
    model->closeFeedback();
    model->switchTab(0);
    ASSERT_NE(model->report(), nullptr);
    model->report()->chooseVerdict(true);
    EXPECT_FALSE(model->report()->submitVerdict());
    EXPECT_FALSE(model->report()->verdictError().isEmpty());
    EXPECT_TRUE(model->report()->storedVerdict().isEmpty());
    model->switchTab(1);
    EXPECT_FALSE(model->tasks()->confirm(0));
    EXPECT_FALSE(model->tasks()->feedbackError().isEmpty());
}

TEST_F(TasksAndFeedbackTest, PlaybackSelectionIsMirroredToTheEngine)
{
    const RecordingSession session = addSession(true, 3);
    QDir(session.directory).mkpath(QStringLiteral("screenshots"));
    for (int i = 1; i <= 3; ++i) {
        QFile file(QDir(session.directory).filePath(QStringLiteral("screenshots/frame_%1.jpg").arg(i, 6, 10, QLatin1Char('0'))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    model->switchTab(2);
    ASSERT_NE(model->playback(), nullptr);
    EXPECT_EQ(state->analysis().selectedFrameId(), 0);
    model->playback()->step(1);
    EXPECT_EQ(state->analysis().selectedFrameId(), 1);
    model->switchTab(0);
    EXPECT_EQ(state->analysis().selectedFrameId(), std::nullopt) << "leaving playback clears the frame";
}

} // namespace
} // namespace vesk
