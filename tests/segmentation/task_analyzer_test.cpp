#include "core/base/json.h"
#include "core/segmentation/task_analyzer.h"
#include "segmentation/model_server_fixture.h"
#include "support/test_helpers.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk {
namespace {

using test::runTask;

const QDateTime kAnalyzerStart(QDate(2024, 3, 5), QTime(9, 0), QTimeZone::utc());

struct Frame {
    Frame(qint64 index_, QString app_, QString title_, QString taskName_, double atSeconds_ = 0,
          std::optional<FrameState> state_ = std::nullopt, std::optional<bool> isTaskSwitch_ = std::nullopt,
          QString step_ = QStringLiteral("step"), qint64 confidence_ = 80,
          std::optional<AgentInsight> insight_ = std::nullopt)
        : index(index_), app(std::move(app_)), title(std::move(title_)), taskName(std::move(taskName_)),
          atSeconds(atSeconds_), state(state_), isTaskSwitch(isTaskSwitch_), step(std::move(step_)),
          confidence(confidence_), insight(std::move(insight_))
    {
    }

    qint64 index = 0;
    QString app;
    QString title;
    QString taskName;
    double atSeconds = 0;
    std::optional<FrameState> state;
    std::optional<bool> isTaskSwitch;
    QString step = QStringLiteral("step");
    qint64 confidence = 80;
    std::optional<AgentInsight> insight;
};

VLMAnalysis analysisOf(const Frame& f)
{
    VLMAnalysis a;
    a.currentStep = f.step;
    a.taskName = f.taskName;
    a.confidence = f.confidence;
    a.stateType = f.state;
    a.isTaskSwitch = f.isTaskSwitch;
    a.agentInsight = f.insight;
    return a;
}

TaskAnalyzer::FrameRecord record(const Frame& f)
{
    return {f.index, kAnalyzerStart.addMSecs(qint64(f.atSeconds * 1000)), analysisOf(f), f.app, f.title};
}

void feed(TaskAnalyzer& analyzer, const QList<Frame>& frames)
{
    for (const auto& f : frames)
        analyzer.addAnalysis(f.index, analysisOf(f), f.app, f.title, kAnalyzerStart.addMSecs(qint64(f.atSeconds * 1000)));
}

QList<QStringList> groupIds(const QList<TaskAnalyzer::RuleGroup>& groups)
{
    QList<QStringList> out;
    for (const auto& g : groups) {
        QStringList indexes{g.groupId};
        for (const auto& r : g.records)
            indexes.append(QString::number(r.frameIndex));
        out.append(indexes);
    }
    return out;
}

TaskAnalyzer::SemanticRefiner scripted(QList<TaskGroupSemanticDecision> decisions,
                                       QList<QList<TaskGroupSummary>>* seen = nullptr)
{
    return [decisions, seen](QList<TaskGroupSummary> summaries) -> QCoro::Task<QList<TaskGroupSemanticDecision>> {
        if (seen)
            seen->append(summaries);
        co_return decisions;
    };
}

TaskGroupSemanticDecision decision(const QString& group, const QString& name, const QString& intent, bool merge,
                                   qint64 confidence)
{
    return {group, name, intent, merge, confidence};
}

// --- Similarity ---

struct SimilarityCase {
    const char* a;
    const char* b;
    qint64 distance;
    bool titlesSimilar;
    double score;
};

TEST(TaskAnalyzerSimilarityTest, CountsUserPerceivedCharactersAndCanonicalEquivalence)
{
    const SimilarityCase cases[] = {
        {"ABC", "ABD", 1, false, 2.0 / 3},                 // 0.333 is not below 0.3
        {"0123456789", "01234567xy", 2, true, 0.8},        // 0.2
        {"0123456789", "0123456xyz", 3, false, 0.7},       // exactly 0.3
        {"编辑报告", "编辑报告初稿", 2, false, 4.0 / 6},
        {"季度报告终稿", "季度报告初稿", 1, true, 5.0 / 6},
        // A family emoji is one character of several code points: one substitution in four.
        {"👨‍👩‍👧 家庭", "👨‍👩‍👦 家庭", 1, true, 0.75},
        {"😀😀😀", "😀😀😁", 1, false, 2.0 / 3},
        // Precomposed and decomposed é are the same character.
        {"caf\u00e9", "cafe\u0301", 0, true, 1.0},
        {"  报告  ", "报告", 2, true, 1.0},                // trimmed before comparing titles and scores
        {" ", "\u3000\n", 1, true, 0.0},                   // two blank titles are similar; blank scores 0
        {"", "报告", 2, false, 0.0},
    };
    for (const auto& c : cases) {
        const QString a = QString::fromUtf8(c.a);
        const QString b = QString::fromUtf8(c.b);
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        if (!a.trimmed().isEmpty() && a.trimmed() == a) {
            EXPECT_EQ(TaskAnalyzer::levenshteinDistance(a, b), c.distance);
        }
        EXPECT_EQ(TaskAnalyzer::isWindowTitleSimilar(a, b), c.titlesSimilar);
        EXPECT_EQ(TaskAnalyzer::isWindowTitleSimilar(b, a), c.titlesSimilar);
        EXPECT_NEAR(TaskAnalyzer::similarityScore(a, b), c.score, 1e-9);
    }
    EXPECT_EQ(TaskAnalyzer::levenshteinDistance(QString(), QStringLiteral("😀😀")), 2);
    EXPECT_EQ(TaskAnalyzer::levenshteinDistance(QStringLiteral("kitten"), QStringLiteral("sitting")), 3);
}

// --- Stage 1 ---

TEST(TaskAnalyzerRuleGroupsTest, RawGroupsSplitOnAppTitleSwitchAndOrder)
{
    const auto app = QStringLiteral("飞书");
    const QList<TaskAnalyzer::FrameRecord> records{
        record({0, app, QStringLiteral(" "), QStringLiteral("甲")}),
        record({1, QStringLiteral(" 飞书\t"), QString(), QStringLiteral("甲"), 10}), // blank titles, padded name
        record({2, app, QStringLiteral("周报 📝"), QStringLiteral("乙"), 20}),      // title next to none: new group
        record({3, app, QStringLiteral("周报 📝"), QStringLiteral("乙"), 30, std::nullopt, true}), // switch
        record({2, app, QStringLiteral("周报 📝"), QStringLiteral("乙"), 40}),      // index goes back
        record({4, QStringLiteral("Feishu"), QStringLiteral("周报 📝"), QStringLiteral("乙"), 50}),
        record({5, QStringLiteral("feishu"), QStringLiteral("周报 📝"), QStringLiteral("乙"), 60}), // case differs
        // Raw grouping has no time limit.
        record({6, QStringLiteral("feishu"), QStringLiteral("周报 📝"), QStringLiteral("乙"), 90000}),
    };
    const auto [raw, merged] = TaskAnalyzer::buildRuleGroups(records);
    EXPECT_EQ(groupIds(raw), (QList<QStringList>{{"g0", "0", "1"}, {"g1", "2"}, {"g2", "3"}, {"g3", "2"},
                                                {"g4", "4"}, {"g5", "5", "6"}}));
    // The switch split is undone (same app, similar title, 10 s); the reversed index and the other
    // applications stay apart.
    EXPECT_EQ(groupIds(merged), (QList<QStringList>{{"g0", "0", "1"}, {"g1", "2", "3"}, {"g3", "2"}, {"g4", "4"},
                                                   {"g5", "5", "6"}}));

    const auto [none, noneMerged] = TaskAnalyzer::buildRuleGroups({});
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(noneMerged.isEmpty());
}

TEST(TaskAnalyzerRuleGroupsTest, AppGapMergeNeedsSameAppShortGapAndSimilarTitleOrName)
{
    struct Case {
        const char* name;
        double gap;         // seconds from the end of the first group to the start of the second
        const char* title2; // the first group's title is "设计评审 🎨"
        const char* name1;
        const char* name2;
        const char* app2;
        bool joined;
    };
    const Case cases[] = {
        {"similar titles, 179.9 s", 179.9, "设计评审 🎨", "", "", "Figma", true},
        {"similar titles, 180 s", 180.0, "设计评审 🎨", "", "", "Figma", false},
        {"overlapping times", -30.0, "设计评审 🎨", "", "", "Figma", true},
        {"dissimilar titles, names score 0.667", 60.0, "预算表", "编辑报告", "编辑报告初稿", "Figma", true},
        {"dissimilar titles, empty names", 60.0, "预算表", "", "", "Figma", false},
        {"dissimilar titles, emoji names", 60.0, "预算表", "🎨🎨🎨🎨", "🎨🎨🎨🎨🖌", "Figma", true},
        {"other application", 10.0, "设计评审 🎨", "", "", "Sketch", false},
        {"application padded with blanks", 10.0, "设计评审 🎨", "", "", " Figma ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TaskAnalyzer::RuleGroup first{QStringLiteral("g0"),
                                      {record({0, QStringLiteral("Figma"), QStringLiteral("设计评审 🎨"),
                                               QString::fromUtf8(c.name1), 0}),
                                       record({1, QStringLiteral("Figma"), QStringLiteral("设计评审 🎨"),
                                               QString::fromUtf8(c.name1), 100})}};
        TaskAnalyzer::RuleGroup second{QStringLiteral("g1"),
                                       {record({2, QString::fromUtf8(c.app2), QString::fromUtf8(c.title2),
                                                QString::fromUtf8(c.name2), 100 + c.gap})}};
        const auto result = TaskAnalyzer::mergeByAppGap({first, second}, 180.0);
        ASSERT_EQ(result.size(), c.joined ? 1 : 2);
        EXPECT_EQ(result.first().groupId, QStringLiteral("g0"));
        if (c.joined) {
            EXPECT_EQ(result.first().records.size(), 3);
        }
    }
}

TEST(TaskAnalyzerRuleGroupsTest, IdleAndSwitchingFramesAreCountedButNeverGrouped)
{
    TaskAnalyzer analyzer;
    feed(analyzer, {{0, QStringLiteral("Code"), QStringLiteral("main.cpp"), QStringLiteral("写代码"), 0},
                    {1, QStringLiteral("loginwindow"), QString(), QString(), 10, FrameState::systemIdle},
                    {2, QStringLiteral("Dock"), QString(), QString(), 20, FrameState::transition},
                    {3, QStringLiteral("Dock"), QString(), QString(), 25, FrameState::transition},
                    {4, QStringLiteral("Code"), QStringLiteral("main.cpp"), QStringLiteral("写代码"), 5000,
                     FrameState::communication}});
    EXPECT_EQ(analyzer.getIdleFrameCount(), 1);
    EXPECT_EQ(analyzer.getTransitionFrameCount(), 2);
    ASSERT_EQ(analyzer.getHistory().size(), 5);
    EXPECT_EQ(analyzer.getHistory()[1].appName, QStringLiteral("loginwindow"));

    runTask(analyzer.finalize());
    ASSERT_EQ(analyzer.getDetectedTasks().size(), 1);
    EXPECT_EQ(analyzer.getDetectedTasks()[0].startFrameIndex, 0);
    EXPECT_EQ(analyzer.getDetectedTasks()[0].endFrameIndex, 4);
    EXPECT_EQ(analyzer.getSegmentationDiagnostics()->activeFrameCount, 2);
}

// --- Summaries and fallback ---

TEST(TaskAnalyzerSummaryTest, SamplesAreTrimmedDistinctCappedAndInHistoryOrder)
{
    TaskAnalyzer::RuleGroup group{QStringLiteral("g3"), {}};
    for (int i = 0; i < 10; ++i) {
        Frame f{qint64(10 + i), QStringLiteral(" 微信 "), QStringLiteral("与张三聊天 %1").arg(i % 9),
                i % 2 ? QStringLiteral(" 回复张三 ") : QStringLiteral("回复张三")};
        if (i > 0)
            f.insight = AgentInsight{QStringLiteral("目标%1").arg(i), QStringLiteral("意图 😀%1").arg(i), {}, {}, {}, {},
                                     {QStringLiteral("延续 #%1").arg(i), QStringLiteral(" "), QStringLiteral("延续 #%1").arg(i)}};
        group.records.append(record({f.index, f.app, f.title, f.taskName, double(i * 30), {}, {}, {}, 80, f.insight}));
    }
    // Decomposed and precomposed spellings count as one sample.
    group.records[2].windowTitle = QStringLiteral("caf\u00e9");
    group.records[3].windowTitle = QStringLiteral("cafe\u0301");

    const TaskGroupSummary summary = TaskAnalyzer::summarize(group);
    EXPECT_EQ(summary.groupId, QStringLiteral("g3"));
    EXPECT_EQ(summary.appName, QStringLiteral(" 微信 ")); // untrimmed
    EXPECT_EQ(summary.titleSamples,
              (QStringList{"与张三聊天 0", "与张三聊天 1", "caf\u00e9", "与张三聊天 4", "与张三聊天 5", "与张三聊天 6",
                           "与张三聊天 7", "与张三聊天 8"}));
    EXPECT_EQ(summary.taskNameSamples, QStringList{QStringLiteral("回复张三")});
    EXPECT_EQ(summary.intentSamples.size(), 6);
    EXPECT_EQ(summary.intentSamples.first(), QStringLiteral("意图 😀1"));
    EXPECT_EQ(summary.goalSamples, (QStringList{"目标1", "目标2", "目标3", "目标4"}));
    EXPECT_EQ(summary.contextLinkSamples, (QStringList{"延续 #1", "延续 #2", "延续 #3", "延续 #4", "延续 #5", "延续 #6"}));
    EXPECT_EQ(summary.startFrameIndex, 10);
    EXPECT_EQ(summary.endFrameIndex, 19);
    EXPECT_DOUBLE_EQ(summary.durationSeconds, 270.0);
}

TEST(TaskAnalyzerSummaryTest, MostFrequentPrefersTheFirstOnATie)
{
    EXPECT_EQ(TaskAnalyzer::mostFrequent({"b", " a ", "a", "b", "c"}), QStringLiteral("b"));
    EXPECT_EQ(TaskAnalyzer::mostFrequent({"写周报", "😀", " 😀", "写周报 "}), QStringLiteral("写周报"));
    EXPECT_EQ(TaskAnalyzer::mostFrequent({"cafe\u0301", "caf\u00e9", "x"}), QStringLiteral("cafe\u0301"));
    EXPECT_FALSE(TaskAnalyzer::mostFrequent({" ", "\n", ""}));
}

// --- Finalize with a scripted refiner ---

TEST(TaskAnalyzerFinalizeTest, OneActiveFrameGivesOneSegment)
{
    for (const auto& [step, expected] : {std::pair{QStringLiteral("  写周报 ✍️ "), QStringLiteral("写周报 ✍️")},
                                         std::pair{QStringLiteral(" "), QStringLiteral("处理中")}}) {
        TaskAnalyzer analyzer;
        feed(analyzer, {{7, QStringLiteral("Pages"), QStringLiteral("周报"), QStringLiteral("写周报"), 0, {}, {}, step, 90}});
        runTask(analyzer.finalize());
        ASSERT_EQ(analyzer.getDetectedTasks().size(), 1);
        const TaskSegment& task = analyzer.getDetectedTasks()[0];
        EXPECT_EQ(task.taskId, QStringLiteral("task_001"));
        EXPECT_EQ(task.taskName, QStringLiteral("写周报"));
        ASSERT_EQ(task.steps.size(), 1);
        EXPECT_EQ(task.steps[0], (TaskStep{0, expected, 7, QStringLiteral("Pages"), expected}));
        EXPECT_EQ(task.description, QStringLiteral("在 Pages 中处理相关任务 · Pages · 1 秒"));
        EXPECT_DOUBLE_EQ(task.confidence, 90 * 0.7 + 70 * 0.3);
        EXPECT_EQ(*analyzer.getSegmentationDiagnostics(), (TaskSegmentationDiagnostics{1, 1, 1, 1, 0, 1, {}, {}}));
    }
}

TEST(TaskAnalyzerFinalizeTest, NoActiveFramesGiveZeroCounts)
{
    TaskAnalyzer analyzer;
    EXPECT_FALSE(analyzer.getSegmentationDiagnostics());
    feed(analyzer, {{0, QStringLiteral("loginwindow"), QString(), QString(), 0, FrameState::systemIdle}});
    runTask(analyzer.finalize());
    EXPECT_TRUE(analyzer.getDetectedTasks().isEmpty());
    EXPECT_EQ(*analyzer.getSegmentationDiagnostics(), TaskSegmentationDiagnostics{});
}

// Two groups of different applications (so stage 1 keeps them apart) or of one application with
// dissimilar titles more than 180 s apart.
QList<Frame> twoGroups(bool sameApp)
{
    return {{0, QStringLiteral("Keynote"), QStringLiteral("季度汇报.key"), QStringLiteral("做季度汇报"), 0},
            {1, sameApp ? QStringLiteral("Keynote") : QStringLiteral("Excel"), QStringLiteral("预算 📊.xlsx"),
             QStringLiteral("核对预算"), 600}};
}

struct HintCase {
    const char* name;
    bool sameApp;
    TaskGroupSemanticDecision first;
    TaskGroupSemanticDecision second;
    QStringList secondLinks; // context links of the second group's frame
    bool joined;
};

TEST(TaskAnalyzerFinalizeTest, MergeHintsFollowTheGateAndTheSignals)
{
    const auto d = [](const char* group, const char* name, const char* intent, bool merge, qint64 confidence) {
        return decision(QString::fromUtf8(group), QString::fromUtf8(name), QString::fromUtf8(intent), merge, confidence);
    };
    const HintCase cases[] = {
        {"84 never joins", true, d("g0", "汇报", "准备汇报", true, 84), d("g1", "汇报", "准备汇报", false, 90), {}, false},
        {"85 joins on the name", true, d("g0", "准备季度汇报", "甲", true, 85), d("g1", "准备季度汇报材料", "乙", false, 90), {}, true},
        {"85 joins on the intent", true, d("g0", "甲", "为周五汇报准备材料", true, 85), d("g1", "乙", "为周五汇报准备数据", false, 90), {}, true},
        {"85 joins on the cue", true, d("g0", "甲", "丙", true, 85), d("g1", "乙", "丁", false, 90), {"继续推进评审"}, true},
        {"85 without a signal", true, d("g0", "甲", "丙", true, 85), d("g1", "乙", "丁", false, 90), {}, false},
        {"no hint", true, d("g0", "汇报", "汇报", false, 99), d("g1", "汇报", "汇报", false, 99), {}, false},
        {"other app at 91", false, d("g0", "准备季度汇报", "为汇报准备 📊", true, 91), d("g1", "准备季度汇报", "为汇报准备 📊", false, 90), {}, false},
        {"other app at 92", false, d("g0", "准备季度汇报", "为汇报准备 📊", true, 92), d("g1", "准备季度汇报", "为汇报准备 📊", false, 90), {}, true},
        {"other app, name only", false, d("g0", "准备季度汇报", "甲", true, 99), d("g1", "准备季度汇报", "乙", false, 90), {}, false},
        {"other app, name and cue", false, d("g0", "准备季度汇报", "甲", true, 99), d("g1", "准备季度汇报", "乙", false, 90), {"转入预算"}, true},
        {"other app, intent only", false, d("g0", "甲", "为汇报准备 📊", true, 99), d("g1", "乙", "为汇报准备 📊", false, 90), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto frames = twoGroups(c.sameApp);
        if (!c.secondLinks.isEmpty())
            frames[1].insight = AgentInsight{{}, {}, {}, {}, {}, {}, c.secondLinks};
        TaskAnalyzer analyzer(scripted({c.first, c.second}));
        feed(analyzer, frames);
        runTask(analyzer.finalize());
        EXPECT_EQ(analyzer.getDetectedTasks().size(), c.joined ? 1 : 2);
        EXPECT_EQ(analyzer.getSegmentationDiagnostics()->stage1MergedGroupCount, 2);
        EXPECT_EQ(analyzer.getSegmentationDiagnostics()->semanticMergeHintCount, c.first.mergeWithNext ? 1 : 0);
    }
}

TEST(TaskAnalyzerFinalizeTest, GoalSignalJoinsWithinOneApplication)
{
    auto frames = twoGroups(true);
    frames[0].insight = AgentInsight{QStringLiteral("完成 Q3 汇报 🎯"), {}, {}, {}, {}, {}, {}};
    frames[1].insight = AgentInsight{QStringLiteral("完成 Q3 汇报"), {}, {}, {}, {}, {}, {}};
    TaskAnalyzer analyzer(scripted({decision("g0", "甲", "丙", true, 85), decision("g1", "乙", "丁", false, 90)}));
    feed(analyzer, frames);
    runTask(analyzer.finalize());
    EXPECT_EQ(analyzer.getDetectedTasks().size(), 1);
}

TEST(TaskAnalyzerFinalizeTest, ChainsAreTestedPairwiseOnTheStageOneGroups)
{
    // g0 (Keynote) hints a join with g1 (Excel) across applications; g1 hints a join with g2, also
    // Excel with the same title, split off by a task switch and 10 minutes later. Each pair holds on
    // its own, but g0's decision and application against g2 would not.
    const QList<Frame> frames{
        {0, QStringLiteral("Keynote"), QStringLiteral("季度汇报.key"), QStringLiteral("准备季度汇报"), 0},
        {1, QStringLiteral("Excel"), QStringLiteral("预算 📊.xlsx"), QStringLiteral("准备季度汇报数据"), 60},
        {2, QStringLiteral("Excel"), QStringLiteral("预算 📊.xlsx"), QStringLiteral("填写报销"), 660, {}, true},
    };
    TaskAnalyzer analyzer(scripted({decision("g0", "准备季度汇报", "为汇报准备", true, 95),
                                    decision("g1", "准备季度汇报", "为汇报准备", true, 85),
                                    decision("g2", "填写报销", "报销", false, 80)}));
    feed(analyzer, frames);
    runTask(analyzer.finalize());
    ASSERT_EQ(analyzer.getDetectedTasks().size(), 1);
    EXPECT_EQ(analyzer.getDetectedTasks()[0].endFrameIndex, 2);
    EXPECT_EQ(analyzer.getSegmentationDiagnostics()->semanticMergeHintCount, 2);
}

TEST(TaskAnalyzerFinalizeTest, JoinedGroupTakesTheBestDecisionEarlierOnATie)
{
    for (const auto& [secondConfidence, expectedName, expectedIntent] :
         {std::tuple{qint64(95), QStringLiteral("汇报 📊"), QStringLiteral("汇报意图")},
          std::tuple{qint64(96), QStringLiteral("预算"), QStringLiteral("预算意图")}}) {
        TaskAnalyzer analyzer(scripted({decision("g0", "  汇报 📊 ", "汇报意图", true, 95),
                                        decision("g1", "预算", "预算意图", false, secondConfidence)}));
        auto frames = twoGroups(true);
        frames[1].insight = AgentInsight{{}, {}, {}, {}, {}, {}, {QStringLiteral("延续汇报")}};
        feed(analyzer, frames);
        runTask(analyzer.finalize());
        ASSERT_EQ(analyzer.getDetectedTasks().size(), 1);
        const TaskSegment& task = analyzer.getDetectedTasks()[0];
        EXPECT_EQ(task.taskName, expectedName);
        EXPECT_EQ(task.description, expectedIntent + QStringLiteral(" · Keynote · 10 分钟"));
        EXPECT_DOUBLE_EQ(task.confidence, 80 * 0.7 + double(secondConfidence) * 0.3);
    }
}

TEST(TaskAnalyzerFinalizeTest, RefinerAnswersOfTheWrongSizeOrFailingFallBack)
{
    QList<Frame> frames{
        {0, QStringLiteral("微信"), QStringLiteral("张三"), QStringLiteral("回复张三"), 0},
        {1, QStringLiteral("Excel"), QStringLiteral("预算"), QStringLiteral(" 核对预算 "), 10},
        {2, QStringLiteral("Mail"), QStringLiteral("收件箱"), QString(), 20},
    };
    struct Case {
        const char* name;
        TaskAnalyzer::SemanticRefiner refiner;
        QStringList names;
        QList<qint64> decisionConfidences; // the decision part of each segment's confidence / 0.3
    };
    const auto failing = [](QList<TaskGroupSummary>) -> QCoro::Task<QList<TaskGroupSemanticDecision>> {
        throw std::runtime_error("model down");
        co_return {};
    };
    const Case cases[] = {
        {"empty answer", scripted({}), {"回复张三", "核对预算", "Mail"}, {60, 60, 60}},
        {"one refined", scripted({decision("g1", "预算 ✅", "核对", false, 88), decision("g9", "x", "y", false, 99)}),
         {"回复张三", "预算 ✅", "Mail"}, {60, 88, 60}},
        {"failure", failing, {"回复张三", "核对预算", "Mail"}, {70, 70, 70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TaskAnalyzer analyzer(c.refiner);
        feed(analyzer, frames);
        runTask(analyzer.finalize());
        const auto& tasks = analyzer.getDetectedTasks();
        ASSERT_EQ(tasks.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(tasks[i].taskName, c.names[i]);
            EXPECT_DOUBLE_EQ(tasks[i].confidence, 80 * 0.7 + double(c.decisionConfidences[i]) * 0.3);
        }
        EXPECT_EQ(tasks[2].description, QStringLiteral("在 Mail 中处理相关任务 · Mail · 1 秒"));
        EXPECT_EQ(analyzer.getSegmentationDiagnostics()->semanticDecisionCount, 3);
        EXPECT_EQ(analyzer.getSegmentationDiagnostics()->semanticMergeHintCount, 0);
    }
}

TEST(TaskAnalyzerFinalizeTest, ForeignIdsOfTheRightCountAreUsedAsReturned)
{
    QList<QList<TaskGroupSummary>> seen;
    TaskAnalyzer analyzer(scripted({decision("x0", "别的", "别的", true, 99), decision("x1", "别的", "别的", true, 99)}, &seen));
    feed(analyzer, twoGroups(true));
    runTask(analyzer.finalize());
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].size(), 2);
    const auto& tasks = analyzer.getDetectedTasks();
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[0].taskName, QStringLiteral("做季度汇报"));
    EXPECT_EQ(tasks[0].description, QStringLiteral("未提供意图描述 · Keynote · 1 秒"));
    EXPECT_DOUBLE_EQ(tasks[0].confidence, 80 * 0.7 + 21.0);
    EXPECT_EQ(analyzer.getSegmentationDiagnostics()->semanticMergeHintCount, 2);
}

TEST(TaskAnalyzerFinalizeTest, StepsConfidenceIdsAndDescriptionOfAJoinedGroup)
{
    TaskAnalyzer analyzer;
    feed(analyzer, {{0, QString(), QStringLiteral("文档"), QStringLiteral("写 📄"), 0, {}, {}, QStringLiteral("A"), 80},
                    {1, QString(), QStringLiteral("文档"), QStringLiteral("写 📄"), 10, {}, {}, QStringLiteral(" A "), 90},
                    {2, QString(), QStringLiteral("文档"), QStringLiteral("写 📄"), 20, {}, {}, QStringLiteral(""), 90},
                    {3, QString(), QStringLiteral("文档"), QStringLiteral("写 📄"), 30, {}, {}, QStringLiteral("B"), 90},
                    {4, QString(), QStringLiteral("文档"), QStringLiteral("写 📄"), 40, {}, {}, QStringLiteral("A"), 80},
                    {5, QString(), QStringLiteral("文档"), QStringLiteral("写 📄"), 61, {}, {}, QStringLiteral("caf\u00e9"), 80},
                    {6, QString(), QStringLiteral("文档"), QStringLiteral("写 📄"), 61, {}, {}, QStringLiteral("cafe\u0301"), 80}});
    runTask(analyzer.finalize());
    ASSERT_EQ(analyzer.getDetectedTasks().size(), 1);
    const TaskSegment& task = analyzer.getDetectedTasks()[0];
    QStringList steps;
    QList<qint64> indexes;
    for (const auto& s : task.steps) {
        steps.append(s.description);
        indexes.append(s.stepIndex);
    }
    EXPECT_EQ(steps, (QStringList{"A", "B", "A", "caf\u00e9"}));
    EXPECT_EQ(indexes, (QList<qint64>{0, 1, 2, 3}));
    EXPECT_EQ(task.steps[1].frameIndex, 3);
    EXPECT_EQ(task.description, QStringLiteral("在  中处理相关任务 · 未知应用 · 1 分 1 秒"));

    // Whitespace-only application names are used unchanged; a second finalize restarts the ids.
    TaskAnalyzer blank;
    feed(blank, {{0, QStringLiteral("  "), QString(), QStringLiteral("甲"), 0}});
    runTask(blank.finalize());
    runTask(blank.finalize());
    EXPECT_EQ(blank.getDetectedTasks()[0].taskId, QStringLiteral("task_001"));
    EXPECT_TRUE(blank.getDetectedTasks()[0].description.contains(QStringLiteral(" ·    · ")));
}

TEST(TaskAnalyzerFinalizeTest, ConfidenceMixesFrameMeanAndDecision)
{
    TaskAnalyzer analyzer(scripted({decision("g0", "甲", "乙", false, 90)}));
    feed(analyzer, {{0, QStringLiteral("Code"), QStringLiteral("a.cpp"), QStringLiteral("甲"), 0, {}, {}, {}, 80},
                    {1, QStringLiteral("Code"), QStringLiteral("a.cpp"), QStringLiteral("甲"), 5, {}, {}, {}, 90}});
    runTask(analyzer.finalize());
    EXPECT_DOUBLE_EQ(analyzer.getDetectedTasks()[0].confidence, 86.5);

    TaskAnalyzer withoutDecision(scripted({decision("g7", "甲", "乙", false, 90)}));
    feed(withoutDecision, {{0, QStringLiteral("Code"), QStringLiteral("a.cpp"), QStringLiteral("甲"), 0, {}, {}, {}, 80},
                           {1, QStringLiteral("Code"), QStringLiteral("a.cpp"), QStringLiteral("甲"), 5, {}, {}, {}, 90}});
    runTask(withoutDecision.finalize());
    EXPECT_DOUBLE_EQ(withoutDecision.getDetectedTasks()[0].confidence, 80.5);
}

TEST(TaskAnalyzerFinalizeTest, DurationsInMinutesAndSeconds)
{
    const std::pair<double, const char*> cases[] = {{0, "1 秒"},       {-5, "1 秒"},        {59, "59 秒"},
                                                    {59.4, "59 秒"},   {59.5, "1 分钟"},    {61, "1 分 1 秒"},
                                                    {3600, "60 分钟"}, {3661, "61 分 1 秒"}};
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(TaskAnalyzer::formatDuration(seconds), QString::fromUtf8(expected)) << seconds;
}

TEST(TaskSegmentationDiagnosticsTest, PersistenceCountsAreOptionalAndCheckConsistency)
{
    const TaskSegmentationDiagnostics d{10, 6, 4, 4, 1, 5, {}, {}};
    EXPECT_EQ(TaskSegmentationDiagnostics::fromJson(d.toJson()), d);
    EXPECT_EQ(d.toJson().size(), 6);
    EXPECT_FALSE(d.isSegmentationConsistent());
    EXPECT_DOUBLE_EQ(d.stage1CompressionRatio(), 0.4);
    EXPECT_DOUBLE_EQ(d.finalCompressionRatio(), 0.5);
    EXPECT_EQ(d.withPersistence(4, 1).isSegmentationConsistent(), true);
    TaskSegmentationDiagnostics six = d;
    six.finalTaskCount = 6;
    EXPECT_EQ(six.withPersistence(4, 1).isSegmentationConsistent(), false);
    EXPECT_EQ(TaskSegmentationDiagnostics::fromJson(d.withPersistence(4, 1).toJson()), d.withPersistence(4, 1));
    EXPECT_DOUBLE_EQ(TaskSegmentationDiagnostics{}.finalCompressionRatio(), 0.0);

    QJsonObject missing = d.toJson();
    missing.remove(QStringLiteral("finalTaskCount"));
    EXPECT_THROW(TaskSegmentationDiagnostics::fromJson(missing), DecodeError);
}

// --- The vision model as refiner, over the loopback provider ---

class TaskAnalyzerModelRefinerTest : public test::ModelServerFixture {
protected:
    TaskAnalyzer::SemanticRefiner modelRefiner()
    {
        VLMClient* model = vlm.get();
        return [model](QList<TaskGroupSummary> summaries) {
            return model->refineTaskGroups(std::move(summaries), std::nullopt);
        };
    }
};

TEST_F(TaskAnalyzerModelRefinerTest, ModelNamesAndJoinsGroups)
{
    answerWith(QStringLiteral("```json\n{\"items\": ["
                              "{\"groupId\":\"g0\",\"taskName\":\"准备 Q3 汇报 📊\",\"intent\":\"汇报季度进展\","
                              "\"mergeWithNext\":true,\"confidence\":93},"
                              "{\"groupId\":\"g1\",\"taskName\":\"准备 Q3 汇报 📊\",\"intent\":\"汇报季度进展\","
                              "\"mergeWithNext\":false,\"confidence\":88}]}\n```"));
    TaskAnalyzer analyzer(modelRefiner());
    feed(analyzer, twoGroups(false));
    runTask(analyzer.finalize());

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(messageContent(0, 1).contains(QStringLiteral("\"groupId\": \"g1\"")));
    ASSERT_EQ(analyzer.getDetectedTasks().size(), 1);
    EXPECT_EQ(analyzer.getDetectedTasks()[0].taskName, QStringLiteral("准备 Q3 汇报 📊"));
    EXPECT_DOUBLE_EQ(analyzer.getDetectedTasks()[0].confidence, 80 * 0.7 + 93 * 0.3);
}

TEST_F(TaskAnalyzerModelRefinerTest, MalformedOrFailedAnswersFallBackToLocalNames)
{
    const ScriptedReply replies[] = {
        // A decision without "confidence" makes the whole answer unreadable.
        ScriptedReply::json(200, QJsonObject{{QStringLiteral("choices"),
                                              QJsonArray{QJsonObject{{QStringLiteral("message"),
                                                                      QJsonObject{{QStringLiteral("content"),
                                                                                   QStringLiteral("[{\"groupId\":\"g0\",\"taskName\":\"汇报\","
                                                                                                  "\"intent\":\"i\",\"mergeWithNext\":true}]")}}}}}}}),
        ScriptedReply::json(200, QJsonObject{{QStringLiteral("choices"), QJsonArray{}}}),
        ScriptedReply::text(500, "upstream overloaded"),
    };
    for (const auto& reply : replies) {
        answerWith(reply);
        TaskAnalyzer analyzer(modelRefiner());
        feed(analyzer, twoGroups(false));
        runTask(analyzer.finalize());
        const auto& tasks = analyzer.getDetectedTasks();
        ASSERT_EQ(tasks.size(), 2);
        EXPECT_EQ(tasks[0].taskName, QStringLiteral("做季度汇报"));
        EXPECT_EQ(tasks[1].description, QStringLiteral("在 Excel 中处理相关任务 · Excel · 1 秒"));
        EXPECT_DOUBLE_EQ(tasks[1].confidence, 80 * 0.7 + 70 * 0.3);
    }
    EXPECT_EQ(server.requests().size(), 3);
}

} // namespace
} // namespace vesk
