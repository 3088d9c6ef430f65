#include "core/base/uuid.h"
#include "core/segmentation/storyline_builder.h"
#include "segmentation/model_server_fixture.h"
#include "support/test_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::runTask;

// Local times, so that the "HH:mm" texts do not depend on the machine's time zone.
QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, 3, 5), QTime(hour, minute, second));
}

FrameAnalysis frameAt(qint64 index, const QDateTime& time)
{
    FrameAnalysis f;
    f.frameIndex = index;
    f.timestamp = time;
    return f;
}

TaskSegment storyTask(const QString& id, qint64 start, qint64 end, const QString& description = QStringLiteral("意图 · 应用 · 1 秒"),
                 const QString& app = QString())
{
    TaskSegment t{id, QStringLiteral("任务") + id, description, start, end, {}, 80};
    if (!app.isNull())
        t.steps.append(TaskStep{0, QStringLiteral("s"), start, app, QStringLiteral("s")});
    return t;
}

VLMClient::StorylineDraft draft(const char* title, QStringList ids, const char* summary = "做了一些事。")
{
    return {QString::fromUtf8(title), QString::fromUtf8(summary), std::move(ids)};
}

// Ten tasks t0..t9 on frames 0..9, one minute apart.
struct TenTasks {
    QList<TaskSegment> tasks;
    QMap<qint64, QDateTime> times;
    TenTasks()
    {
        for (int i = 0; i < 10; ++i) {
            tasks.append(storyTask(QStringLiteral("t%1").arg(i), i, i));
            times.insert(i, at(9, i));
        }
    }
};

QList<QStringList> taskIdsOf(const StorylineBuilder::Result& result)
{
    QList<QStringList> out;
    for (const auto& s : result.storylines)
        out.append(s.taskIds);
    return out;
}

TEST(StorylineBuilderTest, CoverageFloorAndLeftovers)
{
    const TenTasks ten;
    const auto six = StorylineBuilder::assemble(
        {draft(" 季度汇报 📊 ", {"t3", "t1", "ghost", "t1"}, "  整理数据并做幻灯片。\n"), draft("预算", {"t1", "t4", "t0"}),
         draft("  ", {"t2"}), draft("零散操作", {"t5", "t6"})},
        ten.tasks, ten.times);
    ASSERT_FALSE(six.skipReason);
    // Sorted by start: the leftovers (from t2 at 09:02) come before the model's own 零散操作 (09:05).
    EXPECT_EQ(taskIdsOf(six), (QList<QStringList>{{"t0", "t4"}, {"t1", "t3"}, {"t2", "t7", "t8", "t9"}, {"t5", "t6"}}));
    const Storyline& report = six.storylines[1];
    EXPECT_EQ(report.title, QStringLiteral("季度汇报 📊"));
    EXPECT_EQ(report.summary, QStringLiteral("整理数据并做幻灯片。"));
    EXPECT_EQ(report.startTime, at(9, 1));
    EXPECT_EQ(report.endTime, at(9, 3));
    EXPECT_EQ(report.totalSeconds, 0.0); // one-frame tasks: windows of no length
    EXPECT_TRUE(isUUIDString(report.id));
    EXPECT_EQ(report.id, report.id.toUpper());
    // The model's own "零散操作" and the leftovers are two storylines of that title.
    EXPECT_EQ(six.storylines[2].title, QStringLiteral("零散操作"));
    EXPECT_EQ(six.storylines[3].title, QStringLiteral("零散操作"));
    EXPECT_EQ(six.storylines[2].summary, QStringLiteral("未归入任何主线的零散片段。"));
    EXPECT_EQ(six.storylines[3].summary, QStringLiteral("做了一些事。"));

    const auto five = StorylineBuilder::assemble({draft("季度汇报", {"t0", "t1", "t2", "t3", "t4"})}, ten.tasks, ten.times);
    EXPECT_TRUE(five.storylines.isEmpty());
    EXPECT_EQ(five.skipReason, QStringLiteral("主线归纳覆盖率 50% 低于下限 60%，判定失败并降级"));

    const auto blank = StorylineBuilder::assemble({draft(" ", {"t0"}), draft("\n", {"t1"})}, ten.tasks, ten.times);
    EXPECT_EQ(blank.skipReason, QStringLiteral("主线归纳覆盖率 0% 低于下限 60%，判定失败并降级"));

    EXPECT_EQ(StorylineBuilder::assemble({}, ten.tasks, ten.times).skipReason, QStringLiteral("主线归纳返回空结果"));
}

TEST(StorylineBuilderTest, TimesWorkingTimeAndOrder)
{
    // t0 on frames 0..2 (the end frame unrecorded), t1 on 10..12 (no frames), t2 on 21..20 (given
    // backwards), t3 on 3..7 whose recorded frames lie inside only, t4 without frames.
    const QMap<qint64, QDateTime> times{{0, at(10, 0)}, {1, at(10, 5)}, {20, at(9, 0)}, {21, at(9, 30)},
                                        {4, at(8, 0)},  {5, at(11, 0)}, {6, at(11, 10)}, {30, at(8, 0)}};
    const QList<TaskSegment> tasks{storyTask("t0", 0, 2), storyTask("t1", 10, 12), storyTask("t2", 21, 20), storyTask("t3", 3, 7),
                                   storyTask("t4", 40, 41)};
    const auto result = StorylineBuilder::assemble(
        {draft("乙 无时间", {"t1"}), draft("汇报", {"t2", "t0"}), draft("甲 无时间", {"t4"}), draft("早", {"t3"})}, tasks,
        times);
    ASSERT_FALSE(result.skipReason);
    QStringList titles;
    for (const auto& s : result.storylines)
        titles.append(s.title);
    // Timed storylines by start, then the untimed ones by title.
    EXPECT_EQ(titles, (QStringList{"早", "汇报", "乙 无时间", "甲 无时间"}));
    EXPECT_EQ(result.storylines[0].startTime, at(8, 0));
    EXPECT_EQ(result.storylines[0].endTime, at(11, 10));
    const Storyline& report = result.storylines[1];
    EXPECT_EQ(report.taskIds, (QStringList{"t0", "t2"}));
    EXPECT_EQ(report.startTime, at(9, 0));
    EXPECT_EQ(report.endTime, at(10, 5));
    EXPECT_EQ(report.totalSeconds, 5 * 60.0 + 30 * 60.0); // the sum of the windows, not the span
    EXPECT_FALSE(result.storylines[2].startTime || result.storylines[2].endTime || result.storylines[2].totalSeconds);
}

TEST(StorylineBuilderTest, TaskLinesForTheModel)
{
    const QMap<qint64, QDateTime> times{{0, at(9, 5)}, {3, at(9, 5, 29)}, {4, at(9, 40)}, {6, at(9, 41, 30)},
                                        {7, at(10, 0)}, {8, at(10, 2, 30)}};
    struct Case {
        TaskSegment task;
        const char* intent;
        const char* app;
        const char* clock;
        qint64 minutes;
    };
    const Case cases[] = {
        {storyTask("a", 0, 3, QStringLiteral(" 整理 Q3 数据 📊 · Keynote · 29 秒"), QStringLiteral("Keynote")), "整理 Q3 数据 📊",
         "Keynote", "09:05-09:05", 1},
        {storyTask("b", 4, 6, QStringLiteral("  · 微信 · 1 分 30 秒")), "任务b", "微信", "09:40-09:41", 2},
        {storyTask("c", 7, 8, QStringLiteral("写周报")), "写周报", "未知应用", "10:00-10:02", 3},
        {storyTask("d", 50, 60, QStringLiteral("无帧 · Safari · 1 秒"), QString()), "无帧", "Safari", "未知时段", 1},
        {storyTask("e", 50, 60, QStringLiteral("x · y"), QStringLiteral("")), "x", "未知应用", "未知时段", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task.taskId.toStdString());
        const auto input = StorylineBuilder::makeInput(c.task, times);
        EXPECT_EQ(input.taskId, c.task.taskId);
        EXPECT_EQ(input.taskName, c.task.taskName);
        EXPECT_EQ(input.intent, QString::fromUtf8(c.intent));
        EXPECT_EQ(input.appName, QString::fromUtf8(c.app));
        EXPECT_EQ(input.clockRange, QString::fromUtf8(c.clock));
        EXPECT_EQ(input.durationMinutes, c.minutes);
    }
}

// --- Through the model, over the loopback provider ---

class StorylineModelTest : public test::ModelServerFixture {
protected:
    QList<TaskSegment> tasks{storyTask("task_001", 0, 1, QStringLiteral("做幻灯片 · Keynote · 5 分钟"), QStringLiteral("Keynote")),
                             storyTask("task_002", 2, 3, QStringLiteral("核对预算 · Excel · 5 分钟"), QStringLiteral("Excel")),
                             storyTask("task_003", 4, 4, QStringLiteral("回复张三 💬 · 微信 · 1 秒"), QStringLiteral("微信"))};
    QList<FrameAnalysis> frames{frameAt(0, at(9, 0)), frameAt(1, at(9, 5)), frameAt(2, at(9, 10)),
                                frameAt(3, at(9, 15)), frameAt(4, at(9, 20))};
};

TEST_F(StorylineModelTest, TooFewOrTooManyTasksSendNothing)
{
    auto result = runTask(StorylineBuilder::summarize(vlm.get(), tasks.mid(0, 2), frames));
    EXPECT_EQ(result, (StorylineBuilder::Result{{}, QStringLiteral("任务数 2 < 3，无需归纳主线")}));
    QList<TaskSegment> many;
    for (int i = 0; i < 201; ++i)
        many.append(storyTask(QStringLiteral("t%1").arg(i), i, i));
    result = runTask(StorylineBuilder::summarize(vlm.get(), many, frames));
    EXPECT_EQ(result.skipReason, QStringLiteral("任务数 201 超过上限 200，跳过主线归纳"));
    EXPECT_TRUE(server.requests().isEmpty());

    answerWith(QStringLiteral("{\"storylines\": []}"));
    many.removeLast();
    result = runTask(StorylineBuilder::summarize(vlm.get(), many, frames));
    EXPECT_EQ(result.skipReason, QStringLiteral("主线归纳返回空结果"));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(StorylineModelTest, ModelDraftsBecomeStorylines)
{
    answerWith(QStringLiteral("```json\n{\"storylines\": [{\"title\": \"季度汇报 📊\", \"summary\": \"做幻灯片并核对预算。\","
                              " \"taskIds\": [\"task_002\", \"task_001\"]}]}\n```"));
    const auto result = runTask(StorylineBuilder::summarize(vlm.get(), tasks, frames));
    ASSERT_FALSE(result.skipReason);
    EXPECT_EQ(taskIdsOf(result), (QList<QStringList>{{"task_001", "task_002"}, {"task_003"}}));
    EXPECT_EQ(result.storylines[0].totalSeconds, 600.0);
    EXPECT_EQ(result.storylines[1].title, QStringLiteral("零散操作"));

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(messageContent(0, 1), QStringLiteral("任务清单（格式：taskId | 时间段 | 时长 | 应用 | 任务名 | 意图）：\n\n"
                                                   "task_001 | 09:00-09:05 | 5分 | Keynote | 任务task_001 | 做幻灯片\n"
                                                   "task_002 | 09:10-09:15 | 5分 | Excel | 任务task_002 | 核对预算\n"
                                                   "task_003 | 09:20-09:20 | 1分 | 微信 | 任务task_003 | 回复张三 💬"));
}

TEST_F(StorylineModelTest, FailedOrMalformedAnswersBecomeTheReason)
{
    const std::pair<ScriptedReply, const char*> cases[] = {
        {ScriptedReply::json(200, QJsonObject{{QStringLiteral("choices"),
                                               QJsonArray{QJsonObject{{QStringLiteral("message"),
                                                                       QJsonObject{{QStringLiteral("content"),
                                                                                    QStringLiteral("[{\"title\": \"汇报\"}]")}}}}}}}),
         "主线归纳调用失败：解析错误: 主线归纳响应结构不符合预期"},
        {ScriptedReply::json(200, QJsonObject{{QStringLiteral("choices"), QJsonArray{}}}),
         "主线归纳调用失败：解析错误: 无法解析主线归纳响应"},
    };
    for (const auto& [reply, reason] : cases) {
        answerWith(reply);
        const auto result = runTask(StorylineBuilder::summarize(vlm.get(), tasks, frames));
        EXPECT_TRUE(result.storylines.isEmpty());
        EXPECT_EQ(result.skipReason, QString::fromUtf8(reason));
    }

    answerWith(ScriptedReply::text(500, "upstream overloaded"));
    const auto failed = runTask(StorylineBuilder::summarize(vlm.get(), tasks, frames));
    ASSERT_TRUE(failed.skipReason);
    EXPECT_TRUE(failed.skipReason->startsWith(QStringLiteral("主线归纳调用失败：")));
    EXPECT_GT(failed.skipReason->size(), QStringLiteral("主线归纳调用失败：").size());
}

} // namespace
} // namespace vesk
