#include "core/config/vesk_language.h"
#include "core/insights/insight_engine.h"
#include "insights/insights_fixtures.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

namespace vesk {
namespace {

using test::at;
using test::frame;
using test::framesOf;
using test::kZone;
using test::session;

const QDateTime kNow = at(2025, 3, 14, 18, 0);

WorkMetrics metricsOf(const QList<FrameAnalysis>& frames, double interval = 2)
{
    return InsightEngine::computeMetrics(frames, {}, {}, interval);
}

TEST(WorkMetricsTest, MixedDayFillsEveryField)
{
    const QDateTime t0 = at(2025, 3, 14, 9, 0);
    QList<FrameAnalysis> frames{
        frame({"Safari", t0.addSecs(100), FrameState::browsing}),
        frame({"Xcode", t0}),
        frame({"Xcode", t0.addSecs(5), FrameState::activeWork}),
        frame({"Xcode", t0.addSecs(10)}),
        frame({"Slack", t0.addSecs(15), FrameState::communication}),
        frame({"Slack", t0.addSecs(20)}),
        frame({"Safari", t0.addSecs(25)}),
        frame({"loginwindow", t0.addSecs(105), FrameState::systemIdle}),
        frame({"Unknown", t0.addSecs(110)}),
        frame({"Dock", t0.addSecs(115), FrameState::transition}),
    };
    const WorkMetrics m = metricsOf(frames, 5);

    const QHash<WorkCategory, qint64> distribution{
        {WorkCategory::deepWork, 3}, {WorkCategory::communication, 2}, {WorkCategory::information, 2}};
    EXPECT_EQ(m.categoryDistribution, distribution);
    EXPECT_EQ(m.totalFrames, 7);
    // Spans 3, 2, 1 | gap of 75 s breaks without a switch | 1, 1 (Unknown is a switch).
    EXPECT_EQ(m.contextSwitchCount, 3);
    EXPECT_DOUBLE_EQ(m.avgFocusSpanSeconds, 8);
    EXPECT_DOUBLE_EQ(m.longestFocusSpanSeconds, 15);
    // 5 + eight gaps of 5 + the 75 s gap capped at 30.
    EXPECT_DOUBLE_EQ(m.totalDurationSeconds, 75);
    EXPECT_EQ(m.idleFrameCount, 1);
    EXPECT_DOUBLE_EQ(m.idleTimeSeconds, 5);
    EXPECT_EQ(m.activeFrameCount, 8); // the transition frame is neither
    EXPECT_DOUBLE_EQ(m.activeTimeSeconds, 70);
    EXPECT_DOUBLE_EQ(m.contextSwitchesPerHour, 3 / (70.0 / 3600));
    EXPECT_DOUBLE_EQ(m.deepWorkRatio, 3.0 / 7);
    EXPECT_DOUBLE_EQ(m.informationProcessingRatio, 2.0 / 7);
    EXPECT_DOUBLE_EQ(m.communicationToDeepWorkRatio, 2.0 / 3);
    EXPECT_EQ(m.focusScore, 28); // 28.57 + 0.27 + 0 truncated
}

TEST(WorkMetricsTest, EdgeCases)
{
    const QDateTime t0 = at(2025, 3, 14, 9, 0);
    EXPECT_EQ(metricsOf({}), WorkMetrics::empty());
    EXPECT_EQ(WorkMetrics::empty().totalFrames, 0);

    const WorkMetrics unknown = metricsOf(framesOf({"", "Unknown", ""}, t0));
    EXPECT_TRUE(unknown.categoryDistribution.isEmpty());
    EXPECT_EQ(unknown.totalFrames, 1);
    EXPECT_EQ(unknown.deepWorkRatio + unknown.informationProcessingRatio + unknown.communicationToDeepWorkRatio, 0);
    EXPECT_EQ(unknown.contextSwitchCount, 2);

    const WorkMetrics one = metricsOf(framesOf({"Xcode"}, t0));
    EXPECT_DOUBLE_EQ(one.avgFocusSpanSeconds, 2);
    EXPECT_DOUBLE_EQ(one.longestFocusSpanSeconds, 2);
    EXPECT_DOUBLE_EQ(one.totalDurationSeconds, 2);
    EXPECT_EQ(one.contextSwitchesPerHour, 0);

    const WorkMetrics idle = metricsOf({frame({"loginwindow", t0, FrameState::systemIdle}),
                                        frame({"loginwindow", t0.addSecs(2), FrameState::systemIdle})});
    EXPECT_EQ(idle.avgFocusSpanSeconds, 0);
    EXPECT_EQ(idle.focusScore, 15); // only the halved switch part

    const WorkMetrics apart = metricsOf(framesOf({"Xcode", "Xcode"}, t0, 600));
    EXPECT_EQ(apart.contextSwitchCount, 0);
    EXPECT_DOUBLE_EQ(apart.avgFocusSpanSeconds, 2); // two spans of one
    EXPECT_DOUBLE_EQ(apart.totalDurationSeconds, 32);

    const WorkMetrics same = metricsOf(framesOf({"Xcode", "Xcode"}, t0, 0));
    EXPECT_DOUBLE_EQ(same.totalDurationSeconds, 2);
    EXPECT_DOUBLE_EQ(same.longestFocusSpanSeconds, 4);

    EXPECT_EQ(metricsOf(framesOf({"Slack", "WeChat"}, t0)).communicationToDeepWorkRatio, -1);

    // Idle time covering the whole duration: switches per hour over 0.001 hours.
    const WorkMetrics covered = metricsOf({frame({"Xcode", t0}), frame({"Slack", t0}),
                                           frame({"loginwindow", t0, FrameState::systemIdle}),
                                           frame({"loginwindow", t0, FrameState::systemIdle})});
    EXPECT_EQ(covered.activeTimeSeconds, 0);
    EXPECT_DOUBLE_EQ(covered.contextSwitchesPerHour, 1000);
}

TEST(WorkMetricsTest, GapThresholdFollowsTheCaptureInterval)
{
    // 50 s between frames: within 3 × 20 s, beyond the 30 s floor of a 5 s interval.
    const QList<FrameAnalysis> frames = framesOf({"Xcode", "Xcode"}, at(2025, 3, 14, 9, 0), 50);
    const WorkMetrics slow = metricsOf(frames, 20);
    EXPECT_DOUBLE_EQ(slow.longestFocusSpanSeconds, 40);
    EXPECT_DOUBLE_EQ(slow.totalDurationSeconds, 70);
    const WorkMetrics fast = metricsOf(frames, 5);
    EXPECT_DOUBLE_EQ(fast.longestFocusSpanSeconds, 5);
    EXPECT_DOUBLE_EQ(fast.totalDurationSeconds, 35);
}

WorkMetrics ratios(double deepRatio, double infoRatio = 0.1, qint64 comm = 10, qint64 total = 100)
{
    WorkMetrics m;
    m.totalFrames = total;
    m.deepWorkRatio = deepRatio;
    m.informationProcessingRatio = infoRatio;
    m.categoryDistribution[WorkCategory::communication] = comm;
    return m;
}

TEST(InsightRulesTest, DeepWorkTextsByShare)
{
    struct Case {
        double ratio;
        const char* title;
    } cases[] = {{0.19, "你的时间真相：深度工作仅 19%"},
                 {0.195, "深度工作占比 20%，有提升空间"},
                 {0.39, "深度工作占比 39%，有提升空间"},
                 {0.40, "深度工作表现优秀：40%"}};
    for (const Case& c : cases) {
        const auto card = InsightEngine::generateDeepWorkInsight(ratios(c.ratio), kNow);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->title, QString::fromUtf8(c.title));
        EXPECT_EQ(card->metricLabel, QStringLiteral("深度工作"));
    }
    const auto low = InsightEngine::generateDeepWorkInsight(ratios(0.12, 0.454, 23), kNow);
    EXPECT_EQ(low->body, QStringLiteral("你可能以为自己一直在工作，但数据显示只有 12% 的时间在深度创造。45% "
                                        "的时间在处理信息，23% 在沟通。尝试将信息处理集中到固定时段，为深度思考腾出整块时间。"));
    EXPECT_EQ(low->metric, QStringLiteral("12%"));
    EXPECT_EQ(low->type, InsightType::deepWork);
    EXPECT_FALSE(low->isLocked || low->unlockHint || low->isRead);
    EXPECT_EQ(low->createdAt, kNow);
    EXPECT_FALSE(InsightEngine::generateDeepWorkInsight(ratios(0.5, 0.1, 1, 9), kNow));
}

TEST(InsightRulesTest, FocusLevelsOnTheirBorders)
{
    const std::pair<int, const char*> cases[] = {{29, "需要改善"}, {30, "及格"}, {49, "及格"}, {50, "良好"},
                                                 {69, "良好"},     {70, "优秀"}, {84, "优秀"}, {85, "卓越"}};
    for (const auto& [score, level] : cases) {
        WorkMetrics m = ratios(0.3);
        m.focusScore = score;
        const auto card = InsightEngine::generateFocusScoreInsight(m, kNow);
        EXPECT_EQ(card->title, QStringLiteral("专注力评分：%1 分（%2）").arg(score).arg(QString::fromUtf8(level)));
        EXPECT_EQ(card->metric, QString::number(score));
        EXPECT_EQ(card->metricLabel, QStringLiteral("分（满分 100）"));
    }
}

TEST(InsightRulesTest, FragmentationBySwitchRate)
{
    WorkMetrics m = ratios(0.3);
    m.avgFocusSpanSeconds = 125.9;
    m.longestFocusSpanSeconds = 600;
    m.contextSwitchCount = 41;
    m.contextSwitchesPerHour = 20.7;
    auto card = InsightEngine::generateFragmentationInsight(m, kNow);
    EXPECT_EQ(card->title, QStringLiteral("高度碎片化：每小时切换 20 次"));
    EXPECT_EQ(card->body, QStringLiteral("你的注意力平均每 2分5秒 就被打断一次。研究表明每次上下文切换需要约 23 "
                                         "分钟才能恢复深度专注状态（Elin Rask, UC Irvine）。你的最长连续专注为 "
                                         "10分钟。建议：关闭通知，设定「免打扰时段」。"));
    EXPECT_EQ(card->metric, QStringLiteral("41"));
    EXPECT_EQ(card->metricLabel, QStringLiteral("次切换"));

    m.contextSwitchesPerHour = 20.0;
    EXPECT_EQ(InsightEngine::generateFragmentationInsight(m, kNow)->title, QStringLiteral("中度碎片化：平均专注 2分5秒"));
    m.contextSwitchesPerHour = 10.0;
    card = InsightEngine::generateFragmentationInsight(m, kNow);
    EXPECT_EQ(card->title, QStringLiteral("专注力出色：平均连续 2分5秒"));
    EXPECT_EQ(card->body, QStringLiteral("每小时仅 10 次切换，最长连续专注 10分钟。你展现了很强的注意力管理能力，"
                                         "这种专注深度是高质量思考和创造的基础。"));
}

TEST(InsightRulesTest, CommunicationAgainstDeepWork)
{
    struct Case {
        double ratio;
        qint64 comm;
        double deep;
        const char* title; // null: no card
    } cases[] = {
        {-1, 40, 0, "全部时间在沟通，深度工作为零"},
        {4, 40, 0.10, "沟通远超创造：4.0:1"},
        {2.25, 45, 0.20, "沟通远超创造：2.2:1"}, // C's "%.1f": the tie goes to even
        {2.0, 40, 0.20, "沟通略多于创造"},
        {1.0, 20, 0.20, "创造优先的工作模式"},
        {0, 0, 0.004, nullptr},
    };
    for (const Case& c : cases) {
        WorkMetrics m = ratios(c.deep, 0.1, c.comm);
        m.communicationToDeepWorkRatio = c.ratio;
        const auto card = InsightEngine::generateCommunicationInsight(m, kNow);
        if (!c.title) {
            EXPECT_FALSE(card);
            continue;
        }
        ASSERT_TRUE(card) << c.title;
        EXPECT_EQ(card->title, QString::fromUtf8(c.title));
        EXPECT_EQ(card->metricLabel, QStringLiteral("沟通 / 深度"));
    }
    WorkMetrics m = ratios(0.10, 0.1, 40);
    m.communicationToDeepWorkRatio = 4;
    const auto card = InsightEngine::generateCommunicationInsight(m, kNow);
    EXPECT_EQ(card->body, QStringLiteral("你每投入 1 分钟深度工作，就花了 4.0 分钟在沟通上。沟通占 40%，深度工作仅 10%。"
                                         "如果你不是专职沟通角色，这个比例值得关注——真正的价值创造往往发生在深度工作中。"));
    EXPECT_EQ(card->metric, QStringLiteral("40% / 10%"));
}

TEST(InsightRulesTest, TrendCountsOpenSessionsUpToNow)
{
    const QList<RecordingSession> sessions{session("a", kNow.addSecs(-3600), kNow.addSecs(-1800)),
                                           session("b", kNow.addSecs(-600), std::nullopt)};
    const auto card = InsightEngine::detectTrend(sessions, {test::task("x"), test::task("y"), test::task("z")}, kNow);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->body, QStringLiteral("已完成 2 次录制，平均时长 20 分钟，共识别 3 个工作任务。随着数据积累，"
                                         "Vesk 会为你发现更深层的工作模式和行为趋势。"));
    EXPECT_EQ(card->metric, QStringLiteral("2"));
    EXPECT_EQ(card->metricLabel, QStringLiteral("次录制"));
    EXPECT_EQ(card->sessionIds, (QStringList{"a", "b"}));
    EXPECT_FALSE(InsightEngine::detectTrend(sessions.mid(0, 1), {}, kNow));
}

TEST(InsightRulesTest, PeakHourByDeepWorkConcentration)
{
    // Hour 9: 3 of 4 frames deep; hour 23: 2 frames, both deep (too few).
    QList<FrameAnalysis> frames = framesOf({"Xcode", "Xcode", "Xcode", "Slack"}, at(2025, 3, 14, 9, 10));
    frames += framesOf({"Xcode", "Xcode"}, at(2025, 3, 14, 23, 10));
    const auto card = InsightEngine::detectPeakPerformance(frames, {}, kNow, kZone);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, QStringLiteral("黄金时段：09:00-10:00"));
    EXPECT_EQ(card->body, QStringLiteral("在 9:00 时段，你的深度工作浓度最高，达到 75%。这是你最适合安排高难度思考任务的时间"
                                         "窗口。保护好这个时段，避免安排会议和沟通。"));
    EXPECT_EQ(card->metric, QStringLiteral("75%"));
    EXPECT_EQ(card->metricLabel, QStringLiteral("深度工作浓度"));

    QList<FrameAnalysis> late = framesOf({"Xcode", "Xcode", "Slack"}, at(2025, 3, 14, 23, 10));
    EXPECT_EQ(InsightEngine::detectPeakPerformance(late, {}, kNow, kZone)->title, QStringLiteral("黄金时段：23:00-00:00"));
}

TEST(InsightRulesTest, PeakHourFallsBackToRecordingTime)
{
    // A concentration of exactly 0.1 is not enough.
    QStringList apps(10, QStringLiteral("Slack"));
    apps[0] = QStringLiteral("Xcode");
    const QList<FrameAnalysis> frames = framesOf(apps, at(2025, 3, 14, 9, 0));
    const QList<RecordingSession> sessions{session("a", at(2025, 3, 14, 14, 0), at(2025, 3, 14, 14, 30)),
                                           session("b", at(2025, 3, 14, 9, 0), at(2025, 3, 14, 9, 10))};
    const auto card = InsightEngine::detectPeakPerformance(frames, sessions, kNow, kZone);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, QStringLiteral("高产时段：14:00-15:00"));
    EXPECT_EQ(card->body, QStringLiteral("你在 14:00 附近的工作时间最长，占总录制时长的 75%。建议在这个时段安排需要深度思考的工作。"));
    EXPECT_EQ(card->metricLabel, QStringLiteral("时间占比"));
    EXPECT_EQ(card->sessionIds, (QStringList{"a", "b"}));

    const QList<RecordingSession> empty{session("a", kNow, kNow), session("b", kNow, kNow)};
    EXPECT_EQ(InsightEngine::detectPeakPerformance(frames, empty, kNow, kZone)->metric, QStringLiteral("0%"));
    EXPECT_FALSE(InsightEngine::detectPeakPerformance(frames, sessions.mid(0, 1), kNow, kZone));
    EXPECT_FALSE(InsightEngine::detectPeakPerformance({}, sessions, kNow, kZone));
}

QList<InsightType> typesOf(const QList<Insight>& cards)
{
    QList<InsightType> types;
    for (const Insight& card : cards)
        types.append(card.type);
    return types;
}

TEST(InsightRulesTest, TiersLockRulesUntilEnoughFrames)
{
    const QList<RecordingSession> two{session("a", kNow.addSecs(-7200), kNow.addSecs(-3600)),
                                      session("b", kNow.addSecs(-600), kNow)};
    const QList<FrameAnalysis> nine = framesOf(QStringList(9, QStringLiteral("Xcode")), at(2025, 3, 14, 9, 0));
    const QList<Insight> cards = InsightEngine::generateInsights(two, nine, {}, {}, 2, kNow, kZone);
    ASSERT_EQ(typesOf(cards), (QList<InsightType>{InsightType::trend, InsightType::deepWork, InsightType::focus,
                                                  InsightType::fragmentation, InsightType::pattern,
                                                  InsightType::efficiency}));
    EXPECT_FALSE(cards[0].isLocked);
    const char* const hints[] = {"再录制约 1 分钟可解锁", "再录制约 1 分钟可解锁", "再录制约 2 分钟可解锁",
                                 "再录制约 2 分钟可解锁", "再录制约 3 分钟可解锁"};
    const char* const titles[] = {"深度工作分析", "专注力评分", "注意力碎片化分析", "黄金时段识别", "沟通效率分析"};
    const char* const labels[] = {"深度工作", "专注力", "碎片化", "时间模式", "效率"};
    for (int i = 0; i < 5; ++i) {
        const Insight& locked = cards[i + 1];
        EXPECT_TRUE(locked.isLocked);
        EXPECT_EQ(locked.title, QString::fromUtf8(titles[i]));
        EXPECT_EQ(locked.body, QString());
        EXPECT_EQ(locked.metric, QStringLiteral("--"));
        EXPECT_EQ(locked.metricLabel, QString::fromUtf8(labels[i]));
        EXPECT_EQ(locked.unlockHint, QString::fromUtf8(hints[i]));
        EXPECT_EQ(locked.createdAt, kNow);
    }

    const QList<FrameAnalysis> ten = framesOf(QStringList(10, QStringLiteral("Xcode")), at(2025, 3, 14, 9, 0));
    const QList<Insight> unlocked = InsightEngine::generateInsights(two, ten, {}, {}, 2, kNow, kZone);
    ASSERT_EQ(unlocked.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(unlocked[i].isLocked, i >= 3) << i;

    // Fifty analyses but only five active frames with a known application: the frame rules refuse,
    // so their cards are missing rather than locked; the peak hour still finds its deep frames.
    QList<FrameAnalysis> fifty = framesOf(QStringList(5, QStringLiteral("Xcode")), at(2025, 3, 14, 9, 0));
    fifty += framesOf(QStringList(45, QStringLiteral("Unknown")), at(2025, 3, 14, 10, 0));
    EXPECT_EQ(typesOf(InsightEngine::generateInsights(two, fifty, {}, {}, 2, kNow, kZone)),
              (QList<InsightType>{InsightType::trend, InsightType::pattern}));
    EXPECT_TRUE(InsightEngine::generateInsights(two.mid(0, 1), {}, {}, {}, 2, kNow, kZone).size() == 5);
}

TEST(InsightRulesTest, CardsUseTheRecordingsCaptureInterval)
{
    // Twenty-four frames of one application 10 s apart, then a switch: at a 10 s interval the
    // longest span is 240 s, not the 48 s a fixed two-second interval would claim.
    QStringList apps(24, QStringLiteral("Xcode"));
    apps += QStringList(6, QStringLiteral("Slack"));
    const QList<FrameAnalysis> frames = framesOf(apps, at(2025, 3, 14, 9, 0), 10);
    const auto fragmentationOf = [&](double interval) {
        for (const Insight& card : InsightEngine::generateInsights({}, frames, {}, {}, interval, kNow, kZone)) {
            if (card.type == InsightType::fragmentation)
                return card.body;
        }
        return QString();
    };
    EXPECT_TRUE(fragmentationOf(10).contains(QStringLiteral("最长不间断 4分钟"))) << fragmentationOf(10).toStdString();
    EXPECT_TRUE(fragmentationOf(2).contains(QStringLiteral("最长不间断 48秒"))) << fragmentationOf(2).toStdString();
}

// With English chosen every card reads in English: each rule's every branch, the locked
// placeholders and the durations inside the texts, with every placeholder filled.
TEST(InsightRulesTest, EveryCardReadsInEnglishWhileEnglishIsChosen)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    struct Restore {
        ~Restore() { VeskLanguage::setCurrent(VeskLanguage::zhHans); }
    } restore;

    QList<Insight> cards;
    const auto add = [&](const std::optional<Insight>& card) {
        ASSERT_TRUE(card);
        cards.append(*card);
    };
    for (double deep : {0.1, 0.3, 0.5})
        add(InsightEngine::generateDeepWorkInsight(ratios(deep, 0.2, 20), kNow));
    for (int score : {10, 40, 60, 80, 90}) {
        WorkMetrics m = ratios(0.3);
        m.focusScore = score;
        add(InsightEngine::generateFocusScoreInsight(m, kNow));
    }
    for (double rate : {25.0, 15.0, 5.0}) {
        WorkMetrics m = ratios(0.3);
        m.avgFocusSpanSeconds = 125;
        m.longestFocusSpanSeconds = 600;
        m.contextSwitchesPerHour = rate;
        add(InsightEngine::generateFragmentationInsight(m, kNow));
    }
    for (double ratio : {-1.0, 4.0, 1.5, 0.5}) {
        WorkMetrics m = ratios(0.2, 0.1, 40);
        m.communicationToDeepWorkRatio = ratio;
        add(InsightEngine::generateCommunicationInsight(m, kNow));
    }
    const QList<RecordingSession> two{session("a", kNow.addSecs(-7200), kNow.addSecs(-3600)),
                                      session("b", kNow.addSecs(-600), kNow)};
    add(InsightEngine::detectTrend(two, {test::task("x")}, kNow));
    add(InsightEngine::detectPeakPerformance(framesOf({"Xcode", "Xcode", "Xcode"}, at(2025, 3, 14, 9, 10)), {}, kNow,
                                             kZone));
    add(InsightEngine::detectPeakPerformance(framesOf(QStringList(10, QStringLiteral("Slack")), at(2025, 3, 14, 9, 0)),
                                             two, kNow, kZone));
    cards += InsightEngine::generateInsights(two, {}, {}, {}, 2, kNow, kZone); // the locked placeholders

    const QRegularExpression chinese(QStringLiteral("[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    const QRegularExpression unfilled(QStringLiteral("%(\\d\\$)?@"));
    for (const Insight& card : cards) {
        const QString texts[] = {card.title, card.body, card.metricLabel, card.unlockHint.value_or(QString()),
                                 InsightEngine::typeLabel(card.type)};
        for (const QString& text : texts) {
            EXPECT_FALSE(text.contains(chinese)) << text.toStdString();
            EXPECT_FALSE(text.contains(unfilled)) << text.toStdString();
        }
    }
    EXPECT_EQ(cards.first().title, QStringLiteral("The truth about your time: only 10% deep work"));
    EXPECT_EQ(WorkMetrics::formatSeconds(125), QStringLiteral("2 min 5 s"));
}

} // namespace
} // namespace vesk
