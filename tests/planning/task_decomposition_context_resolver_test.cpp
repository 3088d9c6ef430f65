#include "core/planning/task_decomposition_context_resolver.h"

#include "support/test_helpers.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace task_decomposition_context_resolver_test {

namespace R = TaskDecompositionContextResolver;
using Source = TaskDecompositionContext::Source;

const QTimeZone utc8(8 * 3600);
// 2026-03-05 10:00 in UTC+8.
const QDateTime scheduled = QDateTime(QDate(2026, 3, 5), QTime(10, 0), utc8).toUTC();

FrameAnalysis frame(qint64 index, const QDateTime& at, const QString& topic = QString(), const QString& step = QString())
{
    FrameAnalysis f;
    f.frameIndex = index;
    f.timestamp = at;
    f.appName = QStringLiteral("Numbers");
    f.windowTitle = QStringLiteral("表格");
    if (!topic.isEmpty())
        f.analysis.topic = topic;
    f.analysis.currentStep = step;
    return f;
}

class TaskDecompositionContextResolverTest : public ::testing::Test {
protected:
    TaskDecompositionContextResolverTest()
    {
        QDir().mkpath(analysis());
    }
    QString analysis() const { return home.filePath("analysis"); }

    void write(const QString& path, const SessionAnalysis& a, const QDateTime& modified)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_GT(file.write(QJsonDocument(a.toJson()).toJson()), 0);
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    void writeSession(const QString& id, QList<FrameAnalysis> frames, const QDateTime& modified = QDateTime::currentDateTimeUtc())
    {
        SessionAnalysis a;
        a.sessionId = id;
        a.analyzedAt = modified;
        a.frameAnalyses = std::move(frames);
        write(QDir(analysis()).filePath("session_" + id + ".json"), a, modified);
    }

    TimelineItem item(const QString& title = QStringLiteral("报价单")) const
    {
        TimelineItem i;
        i.title = title;
        i.scheduledDate = scheduled;
        return i;
    }

    static TaskEpisode episode(const QStringList& references, const QString& project = QString())
    {
        TaskEpisode e;
        e.id = QStringLiteral("task");
        e.sourceReferences = references;
        if (!project.isEmpty())
            e.context.project = project;
        return e;
    }

    std::optional<TaskDecompositionContext> resolve(const TimelineItem& i, const std::optional<TaskEpisode>& e = std::nullopt)
    {
        return R::resolve(i, e, analysis(), utc8);
    }

    test::TempDir home;
};

TEST_F(TaskDecompositionContextResolverTest, MemoryOnly)
{
    EXPECT_FALSE(resolve(item()));
    EXPECT_FALSE(resolve(item(), episode({})));  // empty evidence, no activity

    TimelineItem fromTask = item();
    fromTask.sourceTaskName = QStringLiteral("  报价单 ");
    const auto context = resolve(fromTask);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->text, "来源工作：报价单");
    EXPECT_EQ(context->source, Source::taskMemoryOnly);
    EXPECT_FALSE(context->sessionID);
    EXPECT_EQ(context->matchedFrameCount, 0);

    // A named session that has no file falls through and is still reported.
    const auto named = resolve(item(), episode({"session:2026-03-01_09-00-00"}, QStringLiteral("Q3 预算")));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->text, "项目：Q3 预算");
    EXPECT_EQ(named->sessionID, "2026-03-01_09-00-00");
}

TEST_F(TaskDecompositionContextResolverTest, LinkedSession)
{
    QList<FrameAnalysis> frames;
    for (int i = 0; i < 40; ++i) {
        FrameAnalysis f = frame(i, scheduled, QString(), QStringLiteral("第 %1 步").arg(i));
        AgentInsight insight;
        insight.suggestions = {QStringLiteral("整理报价单")};
        insight.goal = QStringLiteral(" 发报价 ");
        insight.evidenceRefs = {QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("b")};
        f.agentInsight = insight;
        frames.append(f);
    }
    // Text-only capture leaves frames without a screenshot, or with one no longer on disk: only a
    // screenshot that is there counts as one.
    const QString shot = home.filePath("shot.jpg");
    QFile file(shot);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
    file.close();
    frames[0].screenshotPath = shot;
    frames[1].screenshotPath = home.filePath("gone.jpg");
    writeSession("2026-03-01_09-00-00", frames);
    const auto context = resolve(item(), episode({"other", "session:2026-03-01_09-00-00"}));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->source, Source::linkedTask);
    EXPECT_EQ(context->matchedFrameCount, 40);
    EXPECT_EQ(context->matchedScreenshotCount, 1);
    EXPECT_EQ(context->sessionID, "2026-03-01_09-00-00");
    EXPECT_TRUE(context->text.startsWith("\n截图理解 1：\n场景：Numbers · 表格\n正在做：第 0 步\n实际目标：发报价\n画面证据：a；b"))
        << context->text.toStdString();
    // The frames without a screenshot on disk are named as read from the screen's text.
    EXPECT_TRUE(context->text.contains("\n屏幕文本理解 2："));
    EXPECT_FALSE(context->text.contains("截图理解 2："));
    EXPECT_TRUE(context->text.contains("屏幕文本理解 6："));
    EXPECT_FALSE(context->text.contains("理解 7："));
    EXPECT_EQ(context->searchQueries.first(), "报价单");
}

TEST_F(TaskDecompositionContextResolverTest, ASessionReferenceNeverLeavesTheFolder)
{
    // "session_x/../../secret.json" would be the data folder's secret.json.
    QDir().mkpath(QDir(analysis()).filePath("session_x"));
    SessionAnalysis secret;
    secret.sessionId = QStringLiteral("secret");
    FrameAnalysis f = frame(1, scheduled.addDays(-100));
    AgentInsight insight;
    insight.suggestions = {QStringLiteral("报价单")};
    f.agentInsight = insight;
    secret.frameAnalyses = {f};
    write(home.filePath("secret.json"), secret, QDateTime::currentDateTimeUtc());

    for (const char* reference : {"session:x/../../secret", "session:../x"}) {
        const auto context = resolve(item(), episode({QString::fromUtf8(reference)}, QStringLiteral("P")));
        ASSERT_TRUE(context) << reference;
        EXPECT_EQ(context->source, Source::taskMemoryOnly) << reference;
        EXPECT_FALSE(context->sessionID) << reference;
    }
}

TEST_F(TaskDecompositionContextResolverTest, SameDayChoosesTheBestSession)
{
    const QDateTime day = QDateTime(QDate(2026, 3, 5), QTime(0, 0), utc8).toUTC();
    // Best frame 10 (topic): frames of 6 or more stay (max(6, 10 - 8)); the step (4) does not.
    writeSession("2026-03-05_09-00-00",
                 {frame(3, day.addSecs(3600), "报价单"), frame(1, day.addSecs(60), QString(), "报价单"),
                  frame(2, day.addSecs(120)), [&] {
                      FrameAnalysis f = frame(4, day.addSecs(7200));
                      AgentInsight insight;
                      insight.goal = QStringLiteral("报价单");
                      f.agentInsight = insight;
                      return f;
                  }()},
                 QDateTime::currentDateTimeUtc().addSecs(-60));
    // Best 9 (intent and step): passed over. A frame at the next day's start is outside the day.
    writeSession("2026-03-05_14-00-00", {[&] {
                     FrameAnalysis f = frame(1, day.addSecs(3600), QString(), "报价单");
                     AgentInsight insight;
                     insight.intent = QStringLiteral("报价单");
                     f.agentInsight = insight;
                     return f;
                 }(),
                                          frame(2, day.addDays(1), "报价单 报价单")});
    const auto context = resolve(item());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->source, Source::sameDayScreenActivity);
    EXPECT_EQ(context->sessionID, "2026-03-05_09-00-00");
    EXPECT_EQ(context->matchedFrameCount, 2);
    EXPECT_TRUE(context->text.startsWith("上下文来源：任务当天与标题最相关的屏幕活动（未建立直接来源关联）\n\n屏幕文本理解 1："));
    // Frame index order: the goal frame (4) after the topic frame (3).
    EXPECT_LT(context->text.indexOf("屏幕文本理解 1"), context->text.indexOf("实际目标：报价单"));
    EXPECT_GT(context->text.indexOf("实际目标：报价单"), context->text.indexOf("屏幕文本理解 2"));
}

TEST_F(TaskDecompositionContextResolverTest, RecentWindow)
{
    // A file without a day in its name is always examined; the window ends 86,400 s after the time.
    writeSession("import", {frame(7, scheduled.addSecs(86400), "报价单 终稿")});
    writeSession("2026-01-01_09-00-00", {frame(1, scheduled.addDays(-60), "报价单")});
    const auto context = resolve(item());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->source, Source::recentScreenActivity);
    EXPECT_EQ(context->sessionID, "import");
    EXPECT_TRUE(context->text.startsWith("上下文来源：近期录屏中与任务人物或主题最相关的工作活动"));

    const QStringList names{"session_2026-03-03_09-00-00.json", "session_2026-03-04_09-00-00.json",
                            "session_2026-03-07_09-00-00.json", "session_import.json", "session_2026-03-05.JSON",
                            "notes_2026-03-05.json"};
    QStringList paths;
    for (const QString& name : names)
        paths << "/a/" + name;
    EXPECT_EQ(R::sessionFiles(paths, QDateTime(QDate(2026, 3, 5), QTime(10, 0), utc8), QDateTime(QDate(2026, 3, 6), QTime(10, 0), utc8), utc8),
              (QStringList{"/a/session_2026-03-04_09-00-00.json", "/a/session_import.json"}));
    EXPECT_EQ(R::sessionDayKey("session_2025-03-07_09-30-00.json"), "2025-03-07");
    EXPECT_FALSE(R::sessionDayKey("session_import.json"));
    EXPECT_FALSE(R::sessionDayKey("session_2025-3-07x"));
}

TEST_F(TaskDecompositionContextResolverTest, RunsOffTheCallingThread)
{
    TimelineItem fromTask = item();
    fromTask.sourceTaskName = QStringLiteral("报价单");
    QThreadPool pool;
    const auto context = QCoro::waitFor(R::resolveInBackground(pool, fromTask, std::nullopt, analysis(), utc8));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->text, "来源工作：报价单");
}

} // namespace task_decomposition_context_resolver_test
} // namespace vesk
