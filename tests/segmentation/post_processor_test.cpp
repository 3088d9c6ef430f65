#include "core/base/uuid.h"
#include "core/segmentation/post_processor.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

const QDateTime kStart(QDate(2024, 3, 5), QTime(9, 0), QTimeZone::utc());

FrameAnalysis frame(qint64 index, const QString& taskName, std::optional<FrameState> state = std::nullopt,
                    const QString& app = QStringLiteral("Pages"), qint64 confidence = 80)
{
    FrameAnalysis f;
    f.frameIndex = index;
    f.appName = app;
    f.timestamp = kStart.addSecs(index * 10);
    f.analysis.taskName = taskName;
    f.analysis.currentStep = QStringLiteral("编辑 %1").arg(index);
    f.analysis.confidence = confidence;
    f.analysis.stateType = state;
    f.analysis.isTaskSwitch = true;
    f.analysis.actualAppName = app;
    return f;
}

QStringList names(const QList<FrameAnalysis>& frames)
{
    QStringList out;
    for (const auto& f : frames)
        out.append(f.analysis.taskName);
    return out;
}

TaskSegment task(const QString& id, qint64 start, qint64 end)
{
    return {id, QStringLiteral("任务 ") + id, QStringLiteral("d"), start, end, {}, 80};
}

QStringList ids(const QList<TaskSegment>& tasks)
{
    QStringList out;
    for (const auto& t : tasks)
        out.append(t.taskId);
    return out;
}

const FeedbackAdaptiveProfile kDefaults;

TEST(PostProcessorTest, WithoutFramesNothingChanges)
{
    QList<FrameAnalysis> frames;
    QList<TaskSegment> tasks{task("a", 0, 1), task("b", 2, 3)};
    EXPECT_EQ(PostProcessor::process(frames, tasks, kDefaults), (PostProcessor::SegmentationTrace{2, 0, false, 2}));
    EXPECT_EQ(ids(tasks), (QStringList{"a", "b"}));

    QList<FrameAnalysis> idle{frame(0, QStringLiteral("锁屏"), FrameState::systemIdle),
                              frame(1, QStringLiteral("切换"), FrameState::transition)};
    QList<TaskSegment> none;
    EXPECT_EQ(PostProcessor::process(idle, none, kDefaults), (PostProcessor::SegmentationTrace{0, 0, true, 0}));
    EXPECT_TRUE(none.isEmpty());
}

TEST(PostProcessorTest, IdleSafetyNetSetsTheFrameStateOnly)
{
    struct Case {
        const char* name;
        FrameAnalysis input;
        qint64 threshold;
        std::optional<FrameState> expected; // the frame's own state afterwards
    };
    FrameAnalysis ownTransition = frame(0, QStringLiteral("x"), std::nullopt, QStringLiteral("loginwindow"));
    ownTransition.frameState = FrameState::transition;
    const Case cases[] = {
        {"idle application", frame(0, QStringLiteral("写代码"), FrameState::activeWork, QStringLiteral("loginwindow")), 60,
         FrameState::systemIdle},
        {"switching application", frame(0, QStringLiteral("写代码"), std::nullopt, QStringLiteral("Spotlight")), 60,
         FrameState::transition},
        {"already switching", ownTransition, 60, FrameState::transition},
        {"model said switching", frame(0, QStringLiteral("x"), FrameState::transition, QStringLiteral("loginwindow")), 60,
         std::nullopt},
        {"IDLE in capitals, unsure", frame(0, QStringLiteral("System IDLE"), std::nullopt, QStringLiteral("Pages"), 40), 60,
         FrameState::systemIdle},
        {"IDLE in capitals, sure enough", frame(0, QStringLiteral("System IDLE"), std::nullopt, QStringLiteral("Pages"), 60),
         60, std::nullopt},
        {"锁屏, unsure", frame(0, QStringLiteral("电脑锁屏中 🔒"), FrameState::browsing, QStringLiteral("Pages"), 30), 60,
         FrameState::systemIdle},
        {"stricter threshold", frame(0, QStringLiteral("屏保"), std::nullopt, QStringLiteral("Pages"), 65), 70,
         FrameState::systemIdle},
        {"application name differs in case", frame(0, QStringLiteral("x"), std::nullopt, QStringLiteral("LoginWindow")), 60,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<FrameAnalysis> frames{c.input};
        QList<TaskSegment> tasks{task("t", 0, 0)};
        FeedbackAdaptiveProfile profile;
        profile.idleConfidenceThreshold = c.threshold;
        PostProcessor::process(frames, tasks, profile);
        EXPECT_EQ(frames[0].frameState, c.expected);
        EXPECT_EQ(frames[0].analysis, c.input.analysis);
    }
}

TEST(PostProcessorTest, BigramsAndDiceCountUserPerceivedCharacters)
{
    EXPECT_EQ(PostProcessor::bigrams(QStringLiteral("写周报")), (QSet<QString>{"写周", "周报"}));
    EXPECT_EQ(PostProcessor::bigrams(QStringLiteral("👍🏽好")), QSet<QString>{QStringLiteral("👍🏽好")});
    EXPECT_EQ(PostProcessor::bigrams(QStringLiteral("🇨🇳")), QSet<QString>{QStringLiteral("🇨🇳")});
    EXPECT_EQ(PostProcessor::bigrams(QString()), QSet<QString>{QString()});
    EXPECT_EQ(PostProcessor::bigrams(QStringLiteral("啊啊啊")), QSet<QString>{QStringLiteral("啊啊")});

    EXPECT_DOUBLE_EQ(PostProcessor::diceSimilarity(QStringLiteral("写周报"), QStringLiteral("写周报告")), 0.8);
    EXPECT_DOUBLE_EQ(PostProcessor::diceSimilarity(QStringLiteral("写周报"), QStringLiteral("做预算")), 0.0);
    EXPECT_DOUBLE_EQ(PostProcessor::diceSimilarity(QStringLiteral("写"), QStringLiteral("写")), 1.0);
    EXPECT_DOUBLE_EQ(PostProcessor::diceSimilarity(QStringLiteral("写"), QStringLiteral("写周")), 0.0);
    EXPECT_DOUBLE_EQ(PostProcessor::diceSimilarity(QStringLiteral("👍🏽👍🏽好"), QStringLiteral("👍🏽👍🏽好的")), 0.8);
    EXPECT_DOUBLE_EQ(PostProcessor::diceSimilarity(QStringLiteral("Report"), QStringLiteral("report")), 0.8);
}

TEST(PostProcessorTest, NamesUnifyAroundSeedsInFirstOccurrenceOrder)
{
    // A = 写本周周报 (5 frames, met first), B = 写本周周报告 (9 frames, Dice 0.89 with A), C = 本周周报告稿
    // (Dice 0.8 with B, 0.67 with A). A seeds a cluster with B; C, not similar to A, starts its own.
    const QString a = QStringLiteral("写本周周报"), b = QStringLiteral("写本周周报告"), c = QStringLiteral("本周周报告稿");
    QList<FrameAnalysis> frames;
    qint64 index = 0;
    for (int i = 0; i < 5; ++i)
        frames.append(frame(index++, a));
    for (int i = 0; i < 9; ++i)
        frames.append(frame(index++, b));
    for (int i = 0; i < 3; ++i)
        frames.append(frame(index++, c));
    frames.append(frame(index++, a, FrameState::systemIdle)); // inactive frames keep their names
    QList<TaskSegment> tasks{task("t", 0, index)};
    PostProcessor::process(frames, tasks, kDefaults);

    QStringList expected;
    for (int i = 0; i < 14; ++i)
        expected.append(b);
    expected << c << c << c << a;
    EXPECT_EQ(names(frames), expected);
    EXPECT_EQ(frames[0].analysis.isTaskSwitch, false);
    EXPECT_FALSE(frames[0].analysis.actualAppName);
    EXPECT_EQ(frames[5].analysis.isTaskSwitch, true); // already canonical: untouched
    EXPECT_EQ(frames[5].analysis.actualAppName, QStringLiteral("Pages"));
    EXPECT_EQ(tasks[0].taskName, QStringLiteral("任务 t")); // tasks passed in are never renamed

    // The stricter threshold 0.78 still unifies 写周报 and 写周报告 (0.8); on equal counts the seed wins.
    FeedbackAdaptiveProfile strict;
    strict.taskNameUnifySimilarity = 0.78;
    strict.shortSegmentMaxLength = 0; // names only: no short-run merging here
    QList<FrameAnalysis> pair{frame(0, QStringLiteral("写周报告")), frame(1, QStringLiteral("写周报")),
                              frame(2, QStringLiteral("写周报")), frame(3, QStringLiteral("写周报告")),
                              frame(4, QStringLiteral("🎉🎉派对")), frame(5, QStringLiteral("🎉🎉派对策划"))};
    QList<TaskSegment> noTasks{task("t", 0, 5)};
    PostProcessor::process(pair, noTasks, strict);
    EXPECT_EQ(names(pair), (QStringList{"写周报告", "写周报告", "写周报告", "写周报告", "🎉🎉派对", "🎉🎉派对策划"}));
}

TEST(PostProcessorTest, ShortRunsJoinTheirActivePredecessor)
{
    // Y and X share three of four and five bigrams (Dice 0.67): too far apart to unify (0.7), close
    // enough for a short run to join (0.65). W is as close to Y but not to X.
    const QString y = QStringLiteral("写本周周报"), x = QStringLiteral("本周周报告稿"), w = QStringLiteral("写本周周刊物"),
                  z = QStringLiteral("订机票 ✈️");
    struct Case {
        const char* name;
        QList<FrameAnalysis> frames;
        QStringList expected;
        qint64 maxLength = 2;
    };
    const auto withInsight = [](FrameAnalysis f, const QString& intent, const QString& goal) {
        f.analysis.agentInsight = AgentInsight{goal, intent, {}, {}, {}, {}, {}};
        return f;
    };
    const Case cases[] = {
        {"two X after a long Y; the X run after the idle frame is long and stays",
         {frame(0, y), frame(1, y), frame(2, y), frame(3, x), frame(4, x), frame(5, QString(), FrameState::systemIdle),
          frame(6, x), frame(7, x), frame(8, x)},
         {y, y, y, y, y, QString(), x, x, x}},
        {"dissimilar names stay", {frame(0, y), frame(1, y), frame(2, y), frame(3, z)}, {y, y, y, z}},
        {"similar intents join",
         {frame(0, y), frame(1, y), withInsight(frame(2, y), QStringLiteral("按时交周报"), {}),
          withInsight(frame(3, z), QStringLiteral("按时交周报 📮"), {})},
         {y, y, y, y}},
        {"empty intents and goals never join",
         {frame(0, y), frame(1, y), withInsight(frame(2, y), {}, {}), withInsight(frame(3, z), {}, {})},
         {y, y, y, z}},
        {"similar goals join",
         {frame(0, y), frame(1, y), withInsight(frame(2, y), QStringLiteral("甲"), QStringLiteral("完成第三季度汇报")),
          withInsight(frame(3, z), QStringLiteral("乙"), QStringLiteral("完成第三季度汇报材料"))},
         {y, y, y, y}},
        {"three frames never merge", {frame(0, y), frame(1, y), frame(2, x)}, {y, y, x}},
        {"a short run at the start stays", {frame(0, x), frame(1, y), frame(2, y), frame(3, y)}, {x, y, y, y}},
        {"only idle frames before",
         {frame(0, QString(), FrameState::systemIdle), frame(1, QString(), FrameState::transition), frame(2, x),
          frame(3, QString(), FrameState::systemIdle)},
         {QString(), QString(), x, QString()}},
        {"an earlier merge renames the predecessor of the next run",
         {frame(0, y), frame(1, y), frame(2, y), frame(3, x), frame(4, w)},
         {y, y, y, y, y}},
        {"a run of two is not short at length 1", {frame(0, y), frame(1, y), frame(2, y), frame(3, x), frame(4, x)},
         {y, y, y, x, x}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<FrameAnalysis> frames = c.frames;
        QList<TaskSegment> tasks{task("t", 0, 100)};
        FeedbackAdaptiveProfile profile;
        profile.shortSegmentMaxLength = c.maxLength;
        PostProcessor::process(frames, tasks, profile);
        EXPECT_EQ(names(frames), c.expected);
    }
}

TEST(PostProcessorTest, TasksWithOnlyInactiveKnownFramesAreDropped)
{
    QList<FrameAnalysis> frames{frame(0, QStringLiteral("写周报")),
                                frame(1, QString(), FrameState::systemIdle),
                                frame(2, QString(), FrameState::transition),
                                frame(5, QStringLiteral("写周报")),
                                frame(5, QString(), FrameState::systemIdle), // a later frame with the same index wins
                                frame(7, QStringLiteral("订机票"), std::nullopt, QStringLiteral("loginwindow"))};
    QList<TaskSegment> tasks{task("mixed", 0, 2), task("idleOnly", 1, 2), task("unknown", 20, 30),
                             task("reversed", 2, 1), task("overwritten", 5, 5), task("idledByApp", 7, 7)};
    const auto trace = PostProcessor::process(frames, tasks, kDefaults);
    EXPECT_EQ(ids(tasks), (QStringList{"mixed", "unknown"}));
    EXPECT_EQ(trace, (PostProcessor::SegmentationTrace{6, 4, false, 2}));
}

TEST(PostProcessorTest, TasksAreRebuiltFromActiveFramesWhenNoneWereGiven)
{
    QList<FrameAnalysis> frames{frame(0, QStringLiteral("写周报 📝"), std::nullopt, QStringLiteral("Pages"), 80),
                                frame(1, QStringLiteral("写周报 📝"), std::nullopt, QStringLiteral("Pages"), 90),
                                frame(2, QStringLiteral("idle"), std::nullopt, QStringLiteral("Pages"), 10),
                                frame(3, QStringLiteral("写周报 📝"), std::nullopt, QStringLiteral("微信"), 70),
                                frame(9, QStringLiteral("写周报 📝"), std::nullopt, QStringLiteral("Pages"), 60),
                                frame(10, QStringLiteral("订机票 ✈️"), FrameState::browsing, QStringLiteral("Safari")),
                                frame(11, QStringLiteral("订机票 ✈️"), FrameState::browsing, QStringLiteral("Safari"))};
    frames[0].analysis.currentStep = QStringLiteral(" A ");
    frames[1].analysis.currentStep = QStringLiteral("A");
    frames[3].analysis.currentStep = QStringLiteral("B");
    frames[4].analysis.currentStep = QStringLiteral("A");
    frames[5].analysis.currentStep = QStringLiteral(" \n");
    frames[6].analysis.currentStep = QString();
    QList<TaskSegment> tasks;
    const auto trace = PostProcessor::process(frames, tasks, kDefaults);
    EXPECT_EQ(trace, (PostProcessor::SegmentationTrace{0, 0, true, 2}));
    ASSERT_EQ(tasks.size(), 2);

    // The idle frame (named "idle", unsure) falls to the safety net first and splits nothing.
    const TaskSegment& report = tasks[0];
    EXPECT_TRUE(isUUIDString(report.taskId));
    EXPECT_EQ(report.taskId, report.taskId.toUpper());
    EXPECT_EQ(report.taskName, QStringLiteral("写周报 📝"));
    EXPECT_EQ(report.startFrameIndex, 0);
    EXPECT_EQ(report.endFrameIndex, 9);
    QStringList steps;
    for (const auto& s : report.steps) {
        steps.append(s.description);
        EXPECT_EQ(s.stepIndex, steps.size() - 1);
    }
    EXPECT_EQ(steps, (QStringList{"A", "B", "A"}));
    EXPECT_EQ(report.steps[1].appName, QStringLiteral("微信"));
    EXPECT_DOUBLE_EQ(report.confidence, 75.0);
    EXPECT_EQ(report.description, QStringLiteral("A · Pages · 1 分 30 秒"));

    const TaskSegment& flight = tasks[1];
    EXPECT_EQ(flight.steps, (QList<TaskStep>{{0, QStringLiteral("处理中"), 10, QStringLiteral("Safari"), QStringLiteral("处理中")}}));
    EXPECT_EQ(flight.description, QStringLiteral("Safari · 10 秒"));
    EXPECT_NE(flight.taskId, report.taskId);
}

TEST(PostProcessorTest, DescriptionsAndDurations)
{
    FrameAnalysis blank = frame(0, QStringLiteral("x"), std::nullopt, QStringLiteral("  "));
    blank.analysis.currentStep = QStringLiteral("  ");
    EXPECT_EQ(PostProcessor::describeSegment({blank, blank}), QStringLiteral("未知应用 · 1 秒"));
    EXPECT_EQ(PostProcessor::describeSegment({}), QString());

    EXPECT_EQ(PostProcessor::mostFrequentNonEmpty({"微信", " Pages", "Pages ", "微信", ""}), QStringLiteral("微信"));
    EXPECT_EQ(PostProcessor::mostFrequentNonEmpty({"📝", "Pages"}), QStringLiteral("📝"));
    EXPECT_FALSE(PostProcessor::mostFrequentNonEmpty({" ", "\n"}));

    const std::pair<double, const char*> cases[] = {{0, "1 秒"},       {59.4, "59 秒"}, {59.5, "1 分钟"},
                                                    {61, "1 分 1 秒"}, {3600, "60 分钟"}, {-3, "1 秒"}};
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(PostProcessor::formatDuration(seconds), QString::fromUtf8(expected)) << seconds;
}

} // namespace
} // namespace vesk
