#include "core/base/json.h"
#include "core/base/log.h"
#include "core/insights/work_summary_generator.h"
#include "insights/insights_fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace vesk {
namespace {

using W = WorkSummaryGenerator;
using test::at;
using test::frame;
using test::task;

const QDateTime kSummaryNow = at(2025, 3, 14, 20, 0);

WorkSummary summaryOf(const QList<FrameAnalysis>& frames, const QList<TaskSegment>& tasks = {},
                      const QStringList& ownerNames = {})
{
    return W::generate({test::analysisOf("s", frames, {}, tasks)}, QStringLiteral("林"), ownerNames, kSummaryNow);
}

TEST(WorkSummaryRecordsTest, JsonRoundTripAndEveryKeyRequired)
{
    WorkSummary empty = W::generate({}, QStringLiteral("林"), {}, kSummaryNow);
    EXPECT_EQ(empty.oneLiner, QStringLiteral("暂无可汇总的录制分析数据"));
    EXPECT_EQ(empty.totalDurationMinutes, 0);
    EXPECT_EQ(WorkSummary::fromJson(empty.toJson()), empty);

    WorkSummary full = summaryOf({frame({"Figma", at(2025, 3, 14, 9, 0), {}, "界面稿", QStringLiteral("产品设计"),
                                         QStringList{"王伟"}, "画线框", 7})},
                                 {task("界面稿")});
    full.topics[0].percentage = 0.25;
    full.timeline.append(full.timeline.first()); // the same id twice survives
    const WorkSummary back = WorkSummary::fromJson(full.toJson());
    EXPECT_EQ(back, full);
    EXPECT_DOUBLE_EQ(back.topics[0].percentage, 0.25);

    const QJsonObject object = full.toJson();
    for (const QString& key : object.keys()) {
        QJsonObject without = object;
        without.remove(key);
        EXPECT_THROW(WorkSummary::fromJson(without), DecodeError) << key.toStdString();
    }
    QJsonObject brokenTopic = object;
    QJsonArray topics = brokenTopic["topics"].toArray();
    QJsonObject topic = topics[0].toObject();
    topic.remove("keyActivities");
    topics[0] = topic;
    brokenTopic["topics"] = topics;
    EXPECT_THROW(WorkSummary::fromJson(brokenTopic), DecodeError);
    QJsonObject wrongType = object;
    QJsonArray contacts = wrongType["contacts"].toArray();
    QJsonObject contact = contacts[0].toObject();
    contact["count"] = "4";
    contacts[0] = contact;
    wrongType["contacts"] = contacts;
    EXPECT_THROW(WorkSummary::fromJson(wrongType), DecodeError);
}

TEST(WorkSummaryGeneratorTest, EmptyInputsGiveTheEmptySummary)
{
    const WorkSummary fromTasksOnly = W::generate({test::analysisOf("s", {}, {}, {task("写周报")})}, QStringLiteral("林"),
                                                  {}, kSummaryNow);
    EXPECT_EQ(fromTasksOnly.oneLiner, W::emptySummarySentence);
    EXPECT_TRUE(fromTasksOnly.pendingTasks.isEmpty() && fromTasksOnly.completedTasks.isEmpty());
    EXPECT_EQ(fromTasksOnly.desktopOwner, QStringLiteral("林"));
    EXPECT_EQ(fromTasksOnly.generatedAt, kSummaryNow);
}

TEST(WorkSummaryGeneratorTest, OneFrameAndSpansAcrossSessions)
{
    const WorkSummary one = summaryOf({frame({"Xcode", at(2025, 3, 14, 9, 0), {}, "修复登录", {}, {}, "改代码", 7})});
    EXPECT_EQ(one.totalDurationMinutes, 1);
    ASSERT_EQ(one.topics.size(), 1);
    EXPECT_EQ(one.topics[0].topic, QStringLiteral("其他"));
    EXPECT_EQ(one.topics[0].percentage, 1);
    EXPECT_EQ(one.topics[0].durationMinutes, 1);
    ASSERT_EQ(one.timeline.size(), 1);
    EXPECT_EQ(one.timeline[0].id, QStringLiteral("7-7"));
    EXPECT_EQ(one.timeline[0].startTime, one.timeline[0].endTime);

    // Two sessions a day apart: the whole day between them counts.
    const WorkSummary apart = W::generate({test::analysisOf("a", {frame({"Xcode", at(2025, 3, 13, 9, 0)})}),
                                           test::analysisOf("b", {frame({"Xcode", at(2025, 3, 14, 9, 0)})})},
                                          {}, {}, kSummaryNow);
    EXPECT_EQ(apart.totalDurationMinutes, 24 * 60);
}

TEST(WorkSummaryGeneratorTest, TopicsSharesAndMinutes)
{
    const QDateTime t0 = at(2025, 3, 14, 9, 0);
    const WorkSummary s = summaryOf({
        frame({"Figma", t0, {}, "界面稿", QStringLiteral("A"), {}, "画图"}),
        frame({"Figma", t0.addSecs(60), {}, "界面稿", QStringLiteral("A"), {}, "画图"}),
        frame({"Slack", t0.addSecs(120), {}, "沟通", QStringLiteral("B")}),
        frame({"loginwindow", t0.addSecs(600), FrameState::systemIdle}),
        frame({"Safari", t0.addSecs(610), {}, "", QString()}), // empty topic: a group of its own
    });
    EXPECT_EQ(s.totalDurationMinutes, 10);
    ASSERT_EQ(s.topics.size(), 3);
    EXPECT_EQ(s.topics[0].topic, QStringLiteral("A"));
    EXPECT_DOUBLE_EQ(s.topics[0].percentage, 0.5);
    EXPECT_EQ(s.topics[0].durationMinutes, 5);
    EXPECT_EQ(s.topics[0].keyActivities, QStringList{"画图"});
    EXPECT_EQ(s.topics[2].topic, QString());
    EXPECT_EQ(s.workContents, (QStringList{"界面稿", "沟通"})); // the empty theme is dropped
    EXPECT_EQ(s.workScopeApps, (QStringList{"Figma", "Slack", "Safari"}));

    const WorkSummary thirds = summaryOf({frame({"X", t0, {}, {}, QStringLiteral("A")}),
                                          frame({"X", t0.addSecs(300), {}, {}, QStringLiteral("A")}),
                                          frame({"X", t0.addSecs(600), {}, {}, QStringLiteral("B")})});
    EXPECT_EQ(thirds.topics[0].durationMinutes, 7);
    EXPECT_EQ(thirds.topics[1].durationMinutes, 3);
}

TEST(WorkSummaryGeneratorTest, ContactsMergeSpellingsAndLeaveTheOwnerOut)
{
    const QDateTime t0 = at(2025, 3, 14, 9, 0);
    const QList<FrameAnalysis> frames{
        frame({"Slack", t0, {}, {}, {}, QStringList{"Alice", "Alice", " \n"}}),
        frame({"Mail", t0.addSecs(2), {}, {}, {}, QStringList{"  alice ", "ALICE", "Bob"}}),
        frame({"", t0.addSecs(4), {}, {}, {}, QStringList{"Bob"}}),
    };
    const WorkSummary s = summaryOf(frames);
    ASSERT_EQ(s.contacts.size(), 2);
    EXPECT_EQ(s.contacts[0].name, QStringLiteral("Alice"));
    EXPECT_EQ(s.contacts[0].count, 4);
    EXPECT_EQ(s.contacts[0].context, QStringLiteral("Slack、Mail"));
    EXPECT_EQ(s.contacts[1].context, QStringLiteral("Mail、")); // an empty application name takes part

    LogCapture log;
    EXPECT_EQ(summaryOf(frames, {}, {QStringLiteral("A lice")}).contacts.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[WorkSummary] 联系人过滤：原始 2，过滤后 1")));
    log.clear();
    EXPECT_EQ(summaryOf(frames, {}, {QStringLiteral("Alic"), QStringLiteral("  ")}).contacts.size(), 2);
    EXPECT_EQ(summaryOf(frames, {}, {QStringLiteral(" \u00a0")}).contacts.size(), 2);
    EXPECT_EQ(log.lines().size(), 1); // only the list with a real name logs
}

TEST(WorkSummaryGeneratorTest, TimelineRunsAndProcessSteps)
{
    const QDateTime t0 = at(2025, 3, 14, 9, 0);
    const WorkSummary s = summaryOf({
        frame({"A", t0, FrameState::activeWork, "X", QStringLiteral("T"), QStringList{"王伟"}, "写", 1}),
        frame({"A", t0.addSecs(2), std::nullopt, "X", {}, QStringList{"李娜", ""}, "", 2}), // same run
        frame({"A", t0.addSecs(4), FrameState::systemIdle, "X", {}, {}, "", 3}),
        frame({"A", t0.addSecs(6), FrameState::communication, "Y", {}, {}, "", 4}),
        frame({"A", t0.addSecs(8), std::nullopt, "Y", {}, {}, "", 5}),
    });
    ASSERT_EQ(s.timeline.size(), 3);
    EXPECT_EQ(s.timeline[0].id, QStringLiteral("1-2"));
    EXPECT_EQ(s.timeline[0].contacts.size(), 2);
    EXPECT_EQ(s.timeline[1].id, QStringLiteral("4-4")); // the idle run gave nothing
    EXPECT_EQ(s.timeline[2].id, QStringLiteral("5-5"));
    EXPECT_EQ(s.processSteps, QStringList{"T：写"});

    QList<WorkSummaryTimelineItem> items;
    for (int i = 0; i < 12; ++i)
        items.append({QString::number(i), t0, t0, QStringLiteral("T"), {}, QStringLiteral("步骤%1").arg(i % 11), {}});
    EXPECT_EQ(W::buildProcessSteps(items).size(), 10);
}

TEST(WorkSummaryGeneratorTest, TaskStatusAndOneLiner)
{
    const auto [completed, pending] = W::buildTaskStatus(
        {task("修复登录"), task("整理待办清单"), task("发版", "TODO 回归"), task("修复登录"), task("")});
    EXPECT_EQ(completed, (QStringList{"修复登录", ""}));
    EXPECT_EQ(pending, (QStringList{"整理待办清单", "发版"}));

    EXPECT_EQ(W::buildTaskStatus({task("写周报"), task("发布")}).second, QStringList{"发布（待跟进）"});
    EXPECT_TRUE(W::buildTaskStatus({task("写周报"), task("")}).second.isEmpty());
    QList<TaskSegment> nine;
    for (int i = 0; i < 9; ++i)
        nine.append(task(QStringLiteral("任务%1").arg(i)));
    EXPECT_EQ(W::buildTaskStatus(nine).first.size(), 8);

    const QList<TopicSummary> topics{{"产品设计", {"需求文档", "", "界面稿"}, {}, 60, 0.6},
                                     {"代码评审", {"发布计划", "其他"}, {}, 30, 0.3},
                                     {"杂事", {}, {}, 5, 0.1}};
    const QList<ContactSummary> contacts{{"王伟", 5, ""}, {"李娜", 3, ""}, {"张三", 1, ""}};
    EXPECT_EQ(W::buildOneLiner(QStringLiteral("林"), topics, contacts, 95, 3, 1),
              QStringLiteral("桌面主人：林，累计录制 95 分钟，主要在做产品设计和代码评审，涉及需求文档、界面稿、发布计划，"
                             "与王伟、李娜有沟通，已完成 3 项，待跟进 1 项"));
    EXPECT_EQ(W::buildOneLiner(QStringLiteral("林"), {}, {}, 0, 0, 0), QStringLiteral("桌面主人：林，已完成 0 项"));

    // Frames that are all idle: the span and the tasks only.
    const WorkSummary idle = summaryOf({frame({"loginwindow", at(2025, 3, 14, 9, 0), FrameState::systemIdle}),
                                        frame({"Dock", at(2025, 3, 14, 9, 5), FrameState::transition})},
                                       {task("写周报")});
    EXPECT_TRUE(idle.topics.isEmpty() && idle.timeline.isEmpty() && idle.workScopeApps.isEmpty());
    EXPECT_EQ(idle.oneLiner, QStringLiteral("桌面主人：林，累计录制 5 分钟，已完成 1 项，待跟进 1 项"));
}

// A history in several analyses with everything that ties or merges across them: equal and
// overlapping timestamps, idle and switching frames (by the frame's own state or the model's),
// contacts that differ in case and spaces, texts repeated across analyses, tasks with pending
// words and an empty last task now and then.
QList<SessionAnalysis> randomHistory(unsigned seed)
{
    std::mt19937 random(seed);
    const auto pick = [&](const auto& choices) { return choices[random() % choices.size()]; };
    const QList<QString> apps{"Figma", "Slack", "Xcode", "", "Unknown"};
    const QList<std::optional<FrameState>> states{std::nullopt, FrameState::activeWork, FrameState::communication,
                                                  FrameState::browsing, FrameState::systemIdle, FrameState::transition};
    const QList<QString> taskNames{"修复登录", "界面稿", "沟通", ""};
    const QList<std::optional<QString>> topics{std::nullopt, QStringLiteral("A"), QStringLiteral("B"), QString()};
    const QList<QString> contacts{"Alice", " alice", "ALICE", "A lice", "Bob", "", "\u00a0bob", "林"};
    const QList<QString> steps{"画图", "改代码", ""};
    const QList<QString> descriptions{"", "TODO 回归", "Follow up", "已发布"};
    const QDateTime t0 = at(2025, 3, 14, 9, 0);

    QList<SessionAnalysis> analyses;
    for (int a = 0; a < 5; ++a) {
        QList<FrameAnalysis> frames;
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i) {
            std::optional<QStringList> named;
            if (random() % 2) {
                named = QStringList();
                for (unsigned n = random() % 3; n > 0; --n)
                    named->append(pick(contacts));
            }
            // Few distinct instants, so that frames of one analysis and of the next share them.
            FrameAnalysis f = frame({pick(apps), t0.addSecs(qint64(random() % 30) * 60), pick(states),
                                     pick(taskNames), pick(topics), named, pick(steps), qint64(random() % 50)});
            if (!f.frameState && random() % 2)
                f.analysis.stateType = pick(states);
            frames.append(f);
        }
        QList<TaskSegment> tasks;
        for (unsigned n = random() % 6; n > 0; --n)
            tasks.append(task(pick(taskNames) + QString::number(random() % 10), pick(descriptions)));
        analyses.append(test::analysisOf(QString::number(a), frames, {}, tasks));
    }
    return analyses;
}

TEST(WorkSummaryGeneratorTest, FoldingAnalysesOneByOneEqualsOneConcatenatedAnalysis)
{
    // Frames at one instant keep the order of their analyses: the run spans from the first
    // analysis's first frame to the second's last, and the equal topics rank in that order.
    QList<FrameAnalysis> first, second;
    for (int i = 0; i < 12; ++i) {
        first.append(frame({"X", kSummaryNow, {}, "T", QStringLiteral("A"), {}, {}, i}));
        second.append(frame({"X", kSummaryNow, {}, "T", QStringLiteral("B"), {}, {}, 100 + i}));
    }
    const WorkSummary tied =
        W::generate({test::analysisOf("a", first), test::analysisOf("b", second)}, {}, {}, kSummaryNow);
    ASSERT_EQ(tied.timeline.size(), 1);
    EXPECT_EQ(tied.timeline[0].id, QStringLiteral("0-111"));
    ASSERT_EQ(tied.topics.size(), 2);
    EXPECT_EQ(tied.topics[0].topic, QStringLiteral("A"));

    // The summary is defined over the frames and tasks of all analyses concatenated in their
    // order, so the way the history is split into analyses must not change a byte of it.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const QList<SessionAnalysis> analyses = randomHistory(seed);
        SessionAnalysis whole = test::analysisOf("whole", {});
        for (const SessionAnalysis& analysis : analyses) {
            whole.frameAnalyses.append(analysis.frameAnalyses);
            whole.tasks.append(analysis.tasks);
        }
        const QStringList owners{QStringLiteral("bob")};
        const WorkSummary expected = W::generate({whole}, QStringLiteral("林"), owners, kSummaryNow);

        // Each analysis is gone before the next is added, as when they are read from disk.
        W::Accumulator accumulator;
        for (const SessionAnalysis& analysis : analyses) {
            auto copy = std::make_unique<SessionAnalysis>(analysis);
            accumulator.add(*copy);
        }
        const WorkSummary folded = accumulator.finish(QStringLiteral("林"), owners, kSummaryNow);
        EXPECT_EQ(folded, expected) << "seed " << seed;
        EXPECT_EQ(QJsonDocument(folded.toJson()).toJson(), QJsonDocument(expected.toJson()).toJson()) << "seed " << seed;
        EXPECT_EQ(W::generate(analyses, QStringLiteral("林"), owners, kSummaryNow), expected) << "seed " << seed;
    }
}

} // namespace
} // namespace vesk
