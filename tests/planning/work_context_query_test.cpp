#include "core/planning/work_context_query.h"

#include <gtest/gtest.h>

namespace vesk {
namespace work_context_query_test {

using Intent = WorkContextQueryIntent;
using Source = WorkItemReference::Source;
namespace Q = WorkContextQuery;

TEST(WorkContextQuery, ClassifyIntent)
{
    const std::vector<std::pair<const char*, Intent>> cases{
        {"", Intent::conversation},
        {"  \n ", Intent::conversation},
        {"  HI ", Intent::conversation},
        {" Hello\n", Intent::conversation},
        {"hi there", Intent::conversation},
        {"继续", Intent::followUp},
        {" 好\n", Intent::followUp},
        {"好的吧", Intent::conversation},
        {"取消派发吗", Intent::cancelDispatch},
        {"不要派发", Intent::conversation},
        {"确认执行", Intent::confirmDispatch},
        {"确认执行吗", Intent::queryDelegatable},
        {"都安排上", Intent::scheduleSelection},
        {"加入日历吗", Intent::conversation},
        {"执行进度怎么样", Intent::queryExecutions},
        {"派发了吗", Intent::queryExecutions},
        {"派发这个", Intent::prepareDispatch},
        {"帮我把这些交给 agent", Intent::prepareDispatch},
        {"能交给 agent 吗", Intent::queryDelegatable},
        {"下午再执行", Intent::conversation},
        {"推迟到明天", Intent::modifySelection},
        {"哪些还没确认", Intent::queryPending},
        {"有什么急事", Intent::queryUrgent},
        {"整理今天", Intent::queryAll},
        {"今天有什么任务", Intent::queryAll},
        {"我今天的任务", Intent::queryAll},
        {"任务", Intent::conversation},
        {"帮我写一份周报", Intent::newTask},
        {"怎么新建任务", Intent::queryAll},
        {"明天怎么安排", Intent::queryAll},
        {"提醒我明天开会", Intent::newTask},
        {"明天下午3点提醒我开会", Intent::conversation},
        {"准备季度汇报", Intent::newTask},
        {"为什么", Intent::conversation},
        {"日程｜今天：整理", Intent::conversation},
    };
    for (const auto& [message, intent] : cases)
        EXPECT_EQ(toRaw(Q::classifyIntent(QString::fromUtf8(message))), toRaw(intent)) << message;
}

TEST(WorkContextQuery, Predicates)
{
    for (Intent intent : {Intent::queryAll, Intent::queryUrgent, Intent::queryPending, Intent::queryDelegatable})
        EXPECT_TRUE(Q::isQuery(intent));
    EXPECT_FALSE(Q::isQuery(Intent::queryExecutions));
    EXPECT_FALSE(Q::isQuery(Intent::newTask));
    EXPECT_TRUE(Q::allowsDrafts(Intent::newTask));
    EXPECT_FALSE(Q::allowsDrafts(Intent::queryAll));
}

WorkContextItem item(Source source, const QString& id, const QString& title, std::optional<qint64> priority = std::nullopt,
                     std::optional<QDateTime> date = std::nullopt)
{
    WorkContextItem i;
    i.ref = WorkItemReference{source, id};
    i.title = title;
    i.priority = priority;
    i.date = date;
    i.statusText = QStringLiteral("已计划");
    return i;
}

QStringList titles(const QList<WorkContextItem>& items)
{
    QStringList out;
    for (const WorkContextItem& i : items)
        out << i.title;
    return out;
}

TEST(WorkContextQuery, PoolGathersOnceAndOrders)
{
    const QDateTime day = QDateTime(QDate(2026, 3, 5), QTime(14, 0), Qt::UTC);
    WorkContextSnapshot s;
    s.todayItems = {item(Source::timeline, "t1", "c-none"), item(Source::timeline, "t2", "p3", 3),
                    item(Source::timeline, "dup", "dup in today", 1)};
    s.pendingSuggestions = {item(Source::timeline, "dup", "dup first", 9), item(Source::suggestion, "s", "p2", 2)};
    s.unscheduledItems = {item(Source::timeline, "u", "a-none"), item(Source::timeline, "late", "b-dated", std::nullopt, day),
                          item(Source::timeline, "early", "z-dated", std::nullopt, day.addDays(-1))};
    s.recentRuns = {item(Source::execution, "r", "run")};

    // Priorities 2, 3, 9 then none: dated before undated and earlier first, then by title.
    EXPECT_EQ(titles(Q::pool(s, Intent::queryAll)), (QStringList{"p2", "p3", "dup first", "z-dated", "b-dated", "a-none", "c-none"}));
    EXPECT_EQ(titles(Q::pool(s, Intent::queryPending)), (QStringList{"p2", "dup first"}));
    EXPECT_EQ(titles(Q::pool(s, Intent::queryExecutions)), (QStringList{"run"}));

    const Q::Recommendation top = Q::recommendTop(s, 2, Intent::queryUrgent);
    EXPECT_EQ(titles(top.items), (QStringList{"p2", "p3"}));
    EXPECT_EQ(top.remainingCount, 5);
    EXPECT_EQ(Q::recommendTop(s, 100, Intent::queryPending).remainingCount, 0);
}

TEST(WorkContextQuery, ContextBlock)
{
    WorkContextSnapshot s;
    // 5 March 14:00 in UTC+8.
    const QDateTime at = QDateTime(QDate(2026, 3, 5), QTime(6, 0), Qt::UTC);
    WorkContextItem first = item(Source::suggestion, "s1", "回复邮件", 1, at);
    first.prioritySource = QStringLiteral("观察建议");
    WorkContextItem second = item(Source::sessionDraft, "D", "写方案", 5);
    second.statusText.clear();
    s.pendingSuggestions = {first};
    s.sessionDrafts = {second};
    for (int i = 0; i < 43; ++i)
        s.unscheduledItems.append(item(Source::timeline, QString::number(i), QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'))));

    const QStringList lines = Q::contextBlock(s, Intent::queryAll, 30, QTimeZone(8 * 3600)).split('\n');
    ASSERT_EQ(lines.size(), 31);
    EXPECT_EQ(lines[0], "本地事实（共 45 项，只可引用方括号中的 ID；标题／日期／状态以此为准，不许编造）：");
    EXPECT_EQ(lines[1], "1. [suggestion:s1] 回复邮件｜来源：待确认任务｜状态：已计划｜安排：3月5日 14:00｜优先级：高（来源：观察建议）");
    EXPECT_EQ(lines[2], "2. [sessionDraft:D] 写方案｜来源：对话草案｜状态：未标注｜未排期｜优先级：等级5");
    EXPECT_EQ(lines[3], "3. [timeline:0] t00｜来源：日程｜状态：已计划｜未排期｜优先级：未给");
    EXPECT_TRUE(lines[30].startsWith("30. "));
    // The same instant in UTC.
    EXPECT_TRUE(Q::contextBlock(s, Intent::queryAll, 1, QTimeZone::utc()).contains("安排：3月5日 06:00｜"));
    EXPECT_EQ(Q::contextBlock(s, Intent::queryAll, 0).count('\n'), 0);

    WorkContextSnapshot runsOnly;
    runsOnly.recentRuns = {item(Source::execution, "r", "run")};
    EXPECT_EQ(Q::contextBlock(runsOnly, Intent::queryAll, 30), "本地暂无任务事实。");
}

TEST(WorkContextQuery, LocalSummary)
{
    EXPECT_EQ(Q::localSummaryText(WorkContextSnapshot(), Intent::queryAll),
              "还没有任务。说一句话就能添加任务（比如“明天下午3点提醒我开会”），或开始观察，让 Vesk 攒出待确认任务。");

    WorkContextSnapshot runsOnly;
    runsOnly.recentRuns = {item(Source::execution, "r", "run")};
    EXPECT_EQ(Q::localSummaryText(runsOnly, Intent::queryAll),
              "这是你现在的任务本地摘要（没连上模型也能看）：\n"
              "今日安排（0 项）：\n暂无\n历史未完成（0 项）：\n暂无\n待确认任务（0 项）：\n暂无\n以上是全部（共 0 项）。");
    EXPECT_EQ(Q::localSummaryText(runsOnly, Intent::queryExecutions, QTimeZone::utc()),
              "执行记录（1 项）：\n1. run（来源：执行记录｜状态：已计划｜未排期）");

    WorkContextSnapshot s;
    for (int i = 0; i < 4; ++i)
        s.todayItems.append(item(Source::timeline, QString::number(i), QStringLiteral("t%1").arg(i)));
    s.upcomingItems = {item(Source::timeline, "u", "later", std::nullopt, QDateTime(QDate(2026, 3, 5), QTime(14, 0), Qt::UTC))};
    s.pendingSuggestions = {item(Source::suggestion, "s", "sug", 2)};
    const QString summary = Q::localSummaryText(s, Intent::queryUrgent, QTimeZone::utc());
    EXPECT_EQ(summary,
              "这是按已有优先级排的本地摘要（时间与优先级是事实展示）：\n"
              "今日安排（4 项）：\n"
              "1. t0（来源：日程｜状态：已计划｜未排期）\n"
              "2. t1（来源：日程｜状态：已计划｜未排期）\n"
              "3. t2（来源：日程｜状态：已计划｜未排期）\n"
              "另有 1 项未列出\n"
              "历史未完成（0 项）：\n暂无\n"
              "待确认任务（1 项）：\n1. sug（来源：待确认任务｜状态：已计划｜未排期）\n"
              "后续安排（1 项）：\n1. later（来源：日程｜状态：已计划｜安排：3月5日 14:00）\n"
              "共 6 项，还有 1 项没列出来，可在「任务」和「日历」查看。");
    EXPECT_TRUE(Q::localSummaryText(s, Intent::queryPending).endsWith("\n可在右侧选择任务，告诉我加入日历或核对派发。"));
    EXPECT_TRUE(Q::localSummaryText(s, Intent::queryDelegatable).startsWith("这是可能交给 Agent 的候选本地摘要"));
}

} // namespace work_context_query_test
} // namespace vesk
