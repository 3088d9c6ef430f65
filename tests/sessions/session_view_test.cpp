#include "sessions/session_store_fixture.h"

namespace vesk {
namespace {

using namespace test;

using test::frame;

TaskStep step(const char* app)
{
    return {0, u("步骤"), 0, u(app), u("click")};
}

class SessionViewTest : public SessionStoreFixture {
protected:
    const QDateTime t = QDateTime(QDate(2025, 3, 4), QTime(8, 0), Qt::UTC);
};

TEST_F(SessionViewTest, UsageIsRankedByFramesAndColouredFromAFreshPalette)
{
    SessionStore& s = makeStore();
    colors.color(u("earlier name"));
    QList<CaptureFrame> frames;
    for (const char* app : {"A", "A", "A", "B", "", "Unknown", "unknown"}) {
        CaptureFrame f;
        f.accessibility.appName = u(app);
        frames.append(f);
    }
    s.updateAppUsage(frames);
    ASSERT_EQ(s.appUsageData().size(), 3);
    EXPECT_EQ(s.appUsageData().at(0).appName, u("A"));
    EXPECT_DOUBLE_EQ(s.appUsageData().at(0).percentage, 60);
    EXPECT_EQ(s.appUsageData().at(0).color, AppColors::palette().at(0)) << "the most used application is blue";
    EXPECT_EQ(s.appUsageData().at(2).appName, u("unknown")) << "only the exact \"Unknown\" is dropped";

    QMap<QString, qint64> thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen.insert(u("app%1").arg(i, 2, 10, QLatin1Char('0')), 13 - i);
    s.updateAppUsageFromCounts(thirteen);
    EXPECT_EQ(s.appUsageData().at(12).color, AppColors::palette().at(0));
    s.updateAppUsageFromCounts({});
    EXPECT_TRUE(s.appUsageData().isEmpty());
}

TEST_F(SessionViewTest, TimelineBarsSpanTheirTasksFramesWithTheDominantApplication)
{
    const QList<FrameAnalysis> frames{frame(2, t.addSecs(20), "Xcode"), frame(5, t.addSecs(50), "Xcode"),
                                      frame(9, t.addSecs(90), "Safari"), frame(9, t.addSecs(91), "Mail")};
    TaskSegment byFrames{u("a"), u("按帧"), {}, 3, 7, {step("A"), step("B"), step("C")}, 0.5};
    TaskSegment bySteps{u("b"), u("按步骤"), {}, 8, 9, {step("Notes"), step("Notes"), step(""), step("")}, 0.5};
    TaskSegment outside{u("c"), u("越界"), {}, 20, 30, {}, 0.5};
    TaskSegment backwards{u("d"), u("倒置"), {}, 9, 2, {}, 0.5};
    TaskSegment repeated{u("e"), u("同一帧"), {}, 9, 9, {}, 0.5};
    const auto entries =
        SessionStore::makeTimelineEntries(frames, {byFrames, bySteps, outside, backwards, repeated}, std::nullopt, colors);
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries.at(0).startTime, t.addSecs(50)) << "the first analysed frame at or after the start";
    EXPECT_EQ(entries.at(0).endTime, t.addSecs(50));
    EXPECT_EQ(entries.at(0).appName, u("Xcode"));
    EXPECT_EQ(entries.at(1).appName, u("Notes")) << "2 of 4 steps is enough";
    EXPECT_EQ(entries.at(1).endTime, t.addSecs(91));
    EXPECT_EQ(entries.at(2).startTime, t.addSecs(20)) << "beyond every frame: the whole session";
    EXPECT_EQ(entries.at(2).endTime, t.addSecs(91));
    EXPECT_EQ(entries.at(3).endTime, entries.at(3).startTime);
    EXPECT_EQ(entries.at(3).appName, u("Xcode"));
    EXPECT_EQ(entries.at(4).appName, u("Mail")) << "the later analysis of an index is the one counted";
    EXPECT_EQ(entries.at(4).startTime, t.addSecs(90)) << "the earlier one is the one the start search finds";

    EXPECT_TRUE(SessionStore::makeTimelineEntries(frames, {}, std::nullopt, colors).isEmpty());
    EXPECT_TRUE(SessionStore::makeTimelineEntries({}, {byFrames}, std::nullopt, colors).isEmpty());
    RecordingSession r = session(t);
    r.endTime.reset();
    const auto fromSession = SessionStore::makeTimelineEntries({}, {byFrames}, r, colors);
    ASSERT_EQ(fromSession.size(), 1);
    EXPECT_EQ(fromSession.first().endTime, t);
}

TEST_F(SessionViewTest, ScreenshotsAreListedByName)
{
    const RecordingSession r = session(t);
    const QDir shots(QDir(r.directory).filePath(u("screenshots")));
    QDir().mkpath(shots.path());
    for (const char* name : {"frame_000010.jpg", "frame_000009.jpg", "notes.txt", "b.png", "c.JPG"})
        writeRaw(shots.filePath(u(name)), "x");
    EXPECT_EQ(SessionStore::loadScreenshotPaths(r),
              (QStringList{shots.filePath(u("b.png")), shots.filePath(u("frame_000009.jpg")), shots.filePath(u("frame_000010.jpg"))}));
    EXPECT_TRUE(SessionStore::loadScreenshotPaths(session(t.addSecs(1))).isEmpty());
}

TEST_F(SessionViewTest, FeedbackIsKeptPerSessionWithOneEntryPerFrame)
{
    SessionStore& s = makeStore();
    s.submitFeedback(1, true, {}, std::nullopt);
    EXPECT_FALSE(s.currentFeedback()) << "no selected session";
    const QString a = sessionName(t);
    const QString b = sessionName(t.addSecs(3600));
    s.setSelectedSessionId(a);
    s.submitFeedback(12, false, {FeedbackIssue::wrongTask}, u("不对"));
    s.submitFeedback(40, true, {}, std::nullopt);
    s.submitFeedback(12, false, {FeedbackIssue::wrongState}, std::nullopt);
    s.submitFeedback(FrameFeedback::wholeSessionFrameIndex, true, {}, std::nullopt);
    ASSERT_EQ(s.currentFeedback()->feedbacks.size(), 3);
    EXPECT_EQ(s.currentFeedback()->feedbacks.at(0).frameIndex, 40);
    EXPECT_EQ(s.feedback(12)->issues, QList<FeedbackIssue>{FeedbackIssue::wrongState});
    EXPECT_TRUE(s.feedback(FrameFeedback::wholeSessionFrameIndex));
    const QJsonObject stored = readObject(analysisFile(u("feedback_"), a));
    EXPECT_EQ(stored.value(u("feedbacks")).toArray().first().toObject().keys(),
              (QStringList{"frameIndex", "isCorrect", "issues", "sessionId", "timestamp"}));

    s.setSelectedSessionId(b); // selected, not loaded yet
    s.submitFeedback(3, false, {}, std::nullopt);
    EXPECT_EQ(SessionFeedback::fromJson(readObject(analysisFile(u("feedback_"), a))).feedbacks.size(), 3);
    EXPECT_EQ(SessionFeedback::fromJson(readObject(analysisFile(u("feedback_"), b))).feedbacks.size(), 1)
        << "a judgement goes to the file of the session it was given in";
}

TEST_F(SessionViewTest, AnUndecodableFeedbackFileIsKeptAsideBeforeTheNextSubmissionReplacesIt)
{
    SessionStore& s = makeStore();
    const QString a = sessionName(t);
    writeRaw(analysisFile(u("feedback_"), a), "{\"sessionId\": \"x\", \"feedbacks\": [{\"issues\": [\"wrong_mood\"]}]}");
    s.setSelectedSessionId(a);
    s.submitFeedback(1, true, {}, std::nullopt);
    EXPECT_EQ(asideFiles(analysisFile(u("feedback_"), a)).size(), 1);
}

TEST(FeedbackProfile, SharesOfNegativeFeedbackChooseTheThresholds)
{
    const auto negatives = [](int total, int task, int state, int content) {
        QList<FrameFeedback> list;
        for (int i = 0; i < total; ++i) {
            FrameFeedback f;
            f.isCorrect = false;
            if (i < task)
                f.issues.append(FeedbackIssue::wrongTask);
            if (i < state)
                f.issues.append(FeedbackIssue::wrongState);
            if (i < content)
                f.issues.append(FeedbackIssue::wrongContent);
            list.append(f);
        }
        return list;
    };
    const FeedbackAdaptiveProfile defaults;
    const FeedbackAdaptiveProfile strict{0.78, 1, 0.72, 0.62, 0.58, 60};
    const struct {
        const char* name;
        QList<FrameFeedback> feedbacks;
        FeedbackAdaptiveProfile expected;
    } cases[] = {
        {"none", {}, defaults},
        {"only positives", {FrameFeedback{}}, defaults},
        {"one wrong task", negatives(1, 1, 0, 0), strict},
        {"3 of 10 wrong tasks", negatives(10, 3, 0, 0), strict},
        {"2 of 10 wrong tasks", negatives(10, 2, 0, 0), defaults},
        {"4 of 10 wrong contents", negatives(10, 0, 0, 4), strict},
        {"5 of 20 wrong states", negatives(20, 0, 5, 0), FeedbackAdaptiveProfile{0.7, 2, 0.65, 0.55, 0.5, 70}},
        {"4 of 20 wrong states", negatives(20, 0, 4, 0), defaults},
    };
    for (const auto& c : cases)
        EXPECT_EQ(feedbackAdaptiveProfile(c.feedbacks), c.expected) << c.name;
}

TEST_F(SessionViewTest, TheAnalysedSessionsFeedbackCountsTwice)
{
    SessionStore& s = makeStore();
    const QString analysed = sessionName(t);
    SessionFeedback mine{analysed, {FrameFeedback{analysed, 1, false, {FeedbackIssue::wrongTask}, std::nullopt, t}}};
    SessionFeedback others{sessionName(t.addSecs(60)), {}};
    for (int i = 0; i < 4; ++i)
        others.feedbacks.append(FrameFeedback{others.sessionId, i, false, {FeedbackIssue::wrongTopic}, std::nullopt, t});
    writeJson(analysisFile(u("feedback_"), mine.sessionId), QJsonDocument(mine.toJson()));
    writeJson(analysisFile(u("feedback_"), others.sessionId), QJsonDocument(others.toJson()));
    writeRaw(analysisFile(u("feedback_"), u("2025-01-01_00-00-00")), "not json");
    EXPECT_EQ(s.adaptiveProfile(analysed).taskNameUnifySimilarity, 0.78);
    EXPECT_EQ(s.adaptiveProfile(std::nullopt).taskNameUnifySimilarity, 0.7);
}

} // namespace
} // namespace vesk
