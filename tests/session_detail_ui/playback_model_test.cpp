#include "session_detail_ui_fixture.h"

#include "ui/session_detail/playback_model.h"

#include <QFile>
#include <QSignalSpy>

namespace vesk {
namespace {

class PlaybackModelTest : public test::SessionDetailUiFixture {
protected:
    // The selected recording with `frames` empty screenshot files.
    RecordingSession withScreenshots(int frames)
    {
        RecordingSession session = addSession(true, frames);
        const QDir shots(QDir(session.directory).filePath(QStringLiteral("screenshots")));
        QDir().mkpath(shots.path());
        for (int i = 0; i < frames; ++i) {
            QFile file(shots.filePath(QStringLiteral("frame_%1.jpg").arg(i + 1, 6, 10, QLatin1Char('0'))));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        return session;
    }
};

TEST_F(PlaybackModelTest, StepsWithoutWrappingAndMarksFrames)
{
    withScreenshots(4);
    PlaybackModel playback(state->sessions());
    ASSERT_EQ(playback.count(), 4);
    EXPECT_EQ(playback.selectedIndex(), 0);
    EXPECT_TRUE(playback.selectedPath().endsWith(QStringLiteral("frame_000001.jpg")));

    struct Key {
        int key;
        int modifiers;
        int expected;
    };
    const Key keys[] = {
        {Qt::Key_Up, 0, 0},    {Qt::Key_Left, 0, 0},   {Qt::Key_Return, Qt::ShiftModifier, 0},
        {Qt::Key_Down, 0, 1},  {Qt::Key_Right, 0, 2},  {Qt::Key_Return, 0, 3},
        {Qt::Key_Down, 0, 3},  {Qt::Key_Enter, 0, 3},  {Qt::Key_Left, 0, 2},
        {Qt::Key_Return, Qt::ShiftModifier, 1},
    };
    for (const Key& k : keys) {
        EXPECT_TRUE(playback.handleKey(k.key, k.modifiers));
        EXPECT_EQ(playback.selectedIndex(), k.expected) << k.key;
    }
    EXPECT_FALSE(playback.handleKey(Qt::Key_Down, Qt::ControlModifier));
    EXPECT_FALSE(playback.handleKey(Qt::Key_A, 0));
    EXPECT_EQ(playback.selectedIndex(), 1);

    // "y" stores a right verdict, then moves on; at the last frame it stores and stays.
    EXPECT_TRUE(playback.handleKey(Qt::Key_Y, 0));
    EXPECT_EQ(playback.selectedIndex(), 2);
    ASSERT_TRUE(state->sessions().feedback(1));
    EXPECT_TRUE(state->sessions().feedback(1)->isCorrect);
    playback.setSelectedIndex(3);
    playback.handleKey(Qt::Key_Y, 0);
    EXPECT_EQ(playback.selectedIndex(), 3);
    EXPECT_EQ(playback.selectedVerdict(), QStringLiteral("correct"));

    // "n" asks for the feedback sheet of the selected frame.
    QSignalSpy asked(&playback, &PlaybackModel::feedbackRequested);
    playback.handleKey(Qt::Key_N, 0);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).toInt(), 3);

    // While fullscreen is open the keys are the viewer's.
    playback.setFullscreenOpen(true);
    for (int key : {Qt::Key_Up, Qt::Key_Y, Qt::Key_N})
        EXPECT_TRUE(playback.handleKey(key, 0));
    EXPECT_EQ(playback.selectedIndex(), 3);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(state->sessions().feedback(2));
}

// A verdict that could not be written is neither shown nor stepped past.
TEST_F(PlaybackModelTest, UnwrittenVerdictIsNotShownAsGiven)
{
    const RecordingSession session = withScreenshots(3);
    PlaybackModel playback(state->sessions());
    // A folder where the feedback file belongs: it cannot be written.
    ASSERT_TRUE(QDir().mkpath(
        QDir(state->sessions().analysisDirectory()).filePath(QStringLiteral("feedback_") + session.sessionId + QStringLiteral(".json"))));
    EXPECT_FALSE(playback.markCorrect());
    EXPECT_EQ(playback.selectedVerdict(), QString());
    EXPECT_FALSE(state->sessions().feedback(0));
    EXPECT_FALSE(playback.feedbackError().isEmpty());
    playback.handleKey(Qt::Key_Y, 0);
    EXPECT_EQ(playback.selectedIndex(), 0);
}

TEST_F(PlaybackModelTest, AnotherRecordingStartsAtItsFirstScreenshot)
{
    withScreenshots(3);
    PlaybackModel playback(state->sessions());
    playback.setSelectedIndex(2);
    QList<int> seen;
    QObject::connect(&playback, &PlaybackModel::selectionChanged, [&] { seen.append(playback.selectedIndex()); });

    RecordingSession other;
    other.startTime = start.addSecs(-600);
    other.sessionId = other.startTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    other.frameCount = 2;
    other.directory = QDir(home.path()).filePath(other.sessionId);
    QDir(other.directory).mkpath(QStringLiteral("screenshots"));
    for (const char* name : {"frame_000001.jpg", "frame_000002.jpg"}) {
        QFile file(QDir(other.directory).filePath(QStringLiteral("screenshots/") + QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    state->sessions().setSessions({other});
    state->selectSession(other);
    EXPECT_EQ(playback.count(), 2);
    EXPECT_EQ(playback.selectedIndex(), 0);
    EXPECT_EQ(seen, (QList<int>{-1, 0}));

    // No recording selected: an empty list.
    state->sessions().setSelectedSessionId(std::nullopt);
    EXPECT_EQ(playback.count(), 0);
}

TEST_F(PlaybackModelTest, FullscreenStepsTheSelectionAndOwnsTheKeys)
{
    withScreenshots(3);
    PlaybackModel playback(state->sessions());
    playback.setSelectedIndex(1);
    playback.toggleFullscreenFit();
    playback.openFullscreen();
    EXPECT_TRUE(playback.fullscreenOpen());
    EXPECT_TRUE(playback.fullscreenFit()) << "every opening starts fitted";
    EXPECT_EQ(playback.fullscreenIndex(), 1);

    struct Key {
        int key;
        int modifiers;
        int expected;
    };
    const Key keys[] = {{Qt::Key_Down, 0, 2},  {Qt::Key_Right, 0, 2}, {Qt::Key_Return, 0, 2},
                        {Qt::Key_Up, 0, 1},    {Qt::Key_Left, 0, 0},  {Qt::Key_Return, Qt::ShiftModifier, 0},
                        {Qt::Key_Return, 0, 1}};
    for (const Key& k : keys) {
        EXPECT_TRUE(playback.handleFullscreenKey(k.key, k.modifiers));
        EXPECT_EQ(playback.fullscreenIndex(), k.expected) << k.key;
        EXPECT_EQ(playback.selectedIndex(), k.expected) << "the tab's selection follows";
    }
    EXPECT_TRUE(playback.fullscreenPath().endsWith(QStringLiteral("frame_000002.jpg")));
    EXPECT_TRUE(playback.handleFullscreenKey(Qt::Key_Space, 0));
    EXPECT_FALSE(playback.fullscreenFit());
    // The tab's keys rest while the viewer is open.
    EXPECT_TRUE(playback.handleKey(Qt::Key_Down, 0));
    EXPECT_EQ(playback.selectedIndex(), 1);
    EXPECT_TRUE(playback.handleFullscreenKey(Qt::Key_Escape, 0));
    EXPECT_FALSE(playback.fullscreenOpen());
    EXPECT_EQ(playback.selectedIndex(), 1);
    EXPECT_TRUE(playback.handleKey(Qt::Key_Down, 0));
    EXPECT_EQ(playback.selectedIndex(), 2);
}

TEST_F(PlaybackModelTest, SelectedFrameShowsItsAnalysisAndVerdictKinds)
{
    withScreenshots(2);
    FrameAnalysis frame;
    frame.frameIndex = 1;
    frame.analysis.taskName = QStringLiteral("写周报");
    frame.analysis.topic = QStringLiteral("无");
    frame.analysis.confidence = 79;
    frame.analysis.contacts = QStringList{QStringLiteral("甲"), QStringLiteral("乙")};
    AgentInsight insight;
    insight.goal = QStringLiteral("  ");
    insight.blockers = {QStringLiteral("等待审批")};
    frame.analysis.agentInsight = insight;
    frame.appName = QStringLiteral("Mousepad");
    frame.inputEventCount = 0;
    frame.timestamp = QDateTime(QDate(2025, 3, 7), QTime(21, 5, 3), Qt::LocalTime);
    state->sessions().setCurrentFrameAnalyses({frame});

    PlaybackModel playback(state->sessions());
    EXPECT_TRUE(playback.selectedAnalysis().isEmpty()) << "frame 0 has no analysis";
    playback.setSelectedIndex(1);
    const QVariantMap shown = playback.selectedAnalysis();
    EXPECT_EQ(shown.value(QStringLiteral("taskName")).toString(), QStringLiteral("写周报"));
    EXPECT_EQ(shown.value(QStringLiteral("topic")).toString(), QString());
    EXPECT_EQ(shown.value(QStringLiteral("contacts")).toString(), QStringLiteral("甲、乙"));
    EXPECT_EQ(shown.value(QStringLiteral("confidenceColor")).toString(), QStringLiteral("warning"));
    EXPECT_FALSE(shown.value(QStringLiteral("l3Shown")).toBool()) << "blockers alone are no L3 layer";
    // The context card: an empty title reads "-", no input events still counts.
    EXPECT_EQ(shown.value(QStringLiteral("appName")).toString(), QStringLiteral("Mousepad"));
    EXPECT_EQ(shown.value(QStringLiteral("windowTitle")).toString(), QStringLiteral("-"));
    EXPECT_EQ(shown.value(QStringLiteral("eventsText")).toString(), QStringLiteral("0 事件"));
    EXPECT_EQ(shown.value(QStringLiteral("timeText")).toString(), QStringLiteral("时间: 2025-03-07 21:05:03"));

    ASSERT_TRUE(state->sessions().submitFeedback(1, false, {FeedbackIssue::wrongState, FeedbackIssue::wrongContacts}, {}));
    EXPECT_EQ(playback.selectedVerdict(), QStringLiteral("wrong"));
    EXPECT_EQ(playback.selectedVerdictIssues(), QStringLiteral("状态判断错误、对接人识别错误"));
}

} // namespace
} // namespace vesk
