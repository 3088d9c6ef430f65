#include "core/toolhost/conversation_task_tool_mapping.h"

#include "execution/execution_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// A run walked to `status` after an event noted "earlier"; only the last step carries `lastNote`.
AgentExecutionRun statusRun(const QString& id, const QString& taskID,
                            AgentExecutionStatus status = AgentExecutionStatus::running,
                            const std::optional<QString>& lastNote = std::nullopt, const QDateTime& createdAt = t0)
{
    AgentExecutionPackage package;
    package.taskID = taskID;
    package.createdAt = createdAt;
    AgentExecutionRun run(id, taskID, AgentTarget::qwenWork, std::nullopt, std::nullopt, package, createdAt);
    run.appendEvidence(AgentExecutionEvidenceSource::adapter, QStringLiteral("earlier"), std::nullopt, std::nullopt, t0);
    const QList<AgentExecutionStatus> path = pathTo(status);
    for (qsizetype i = 0; i < path.size(); ++i)
        run.transition(path.at(i), AgentExecutionEvidenceSource::adapter,
                       i + 1 == path.size() ? lastNote : std::nullopt, std::nullopt, std::nullopt, t0.addSecs(i + 1));
    return run;
}

QStringList statusLines(const ConversationDispatchStatusResultData& data)
{
    QStringList lines;
    for (const ConversationDispatchStatusItem& item : data.items)
        lines.append(item.runID.value_or(QString()) + QLatin1Char('/') + (item.ref ? item.ref->id : QStringLiteral("-")));
    return lines;
}

WorkItemReference taskRef(const QString& id, WorkItemReference::Source source = WorkItemReference::Source::timeline)
{
    return {source, id};
}

WorkContextItem taskItem(const QString& id, const QString& title = QString(), const QString& status = QStringLiteral("待办"),
                         WorkItemReference::Source source = WorkItemReference::Source::timeline)
{
    WorkContextItem item;
    item.ref = taskRef(id, source);
    item.title = title.isEmpty() ? id : title;
    item.statusText = status;
    return item;
}

// The page's items by id, with the paging fields, in one line.
QString pageLine(const ConversationQueryTasksResultData& data)
{
    QStringList ids;
    for (const ConversationTaskSummary& item : data.items)
        ids.append(item.ref.id);
    return QStringLiteral("[%1] total %2 cursor %3 more %4 remaining %5")
        .arg(ids.join(QLatin1Char(',')))
        .arg(data.totalCount)
        .arg(data.cursor.value_or(-1))
        .arg(data.hasMore ? "yes" : "no")
        .arg(data.remainingCount);
}

} // namespace

TEST(ConversationTaskToolMapping, QueryPagesTheScopeWithClampedCursorAndLimit)
{
    WorkContextSnapshot snapshot;
    for (int i = 1; i <= 7; ++i)
        snapshot.todayItems.append(taskItem(QStringLiteral("a%1").arg(i)));
    snapshot.upcomingItems.append(taskItem(QStringLiteral("later")));

    struct Case {
        std::optional<qint64> cursor;
        std::optional<qint64> limit;
        const char* page;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "[a1,a2,a3,a4,a5] total 7 cursor 5 more yes remaining 2"},
        {5, std::nullopt, "[a6,a7] total 7 cursor 7 more no remaining 0"},
        {10, std::nullopt, "[] total 7 cursor 10 more no remaining 0"},
        {-3, 2, "[a1,a2] total 7 cursor 2 more yes remaining 5"},
        {6, 0, "[a7] total 7 cursor 7 more no remaining 0"},
        {0, -1, "[a1] total 7 cursor 1 more yes remaining 6"},
        {1, 500, "[a2,a3,a4,a5,a6,a7] total 7 cursor 7 more no remaining 0"},
        {3, std::numeric_limits<qint64>::max(), "[a4,a5,a6,a7] total 7 cursor 7 more no remaining 0"},
    };
    for (const Case& c : cases) {
        const ConversationQueryTasksResultData data =
            ConversationTaskToolMapping::queryTasks(snapshot, TaskQueryScope::today, c.cursor, c.limit, {}, "rs", std::nullopt);
        EXPECT_EQ(pageLine(data), QString::fromUtf8(c.page))
            << "cursor " << c.cursor.value_or(-99) << " limit " << c.limit.value_or(-99);
        EXPECT_EQ(data.allRefs->size(), 7);
        EXPECT_EQ(data.scope, QStringLiteral("today"));
        EXPECT_EQ(data.resultSetID, QStringLiteral("rs"));
        EXPECT_EQ(data.snapshotRevision, snapshot.revision());
        EXPECT_FALSE(data.sessionDraftCount);
    }
}

// Repeats count once and the first copy speaks for them; an excluded reference leaves the page and
// the total but not the scope's count; a text that is not exactly a scope selects nothing.
TEST(ConversationTaskToolMapping, QueryDropsRepeatsAndExclusionsAndEchoesTheScopeText)
{
    WorkContextSnapshot snapshot;
    snapshot.pendingSuggestions = {taskItem("a", "first", QString(), WorkItemReference::Source::suggestion),
                                   taskItem("b", "b", "待办", WorkItemReference::Source::suggestion),
                                   taskItem("a", "second", "待办", WorkItemReference::Source::suggestion),
                                   taskItem("c", "c", "待办", WorkItemReference::Source::suggestion)};
    snapshot.sessionDrafts = {taskItem("d"), taskItem("d")};
    const auto suggestion = [](const char* id) { return taskRef(QString::fromUtf8(id), WorkItemReference::Source::suggestion); };

    EXPECT_EQ(ConversationTaskToolMapping::count(snapshot, TaskQueryScope::pending), 3);
    EXPECT_EQ(ConversationTaskToolMapping::pool(snapshot, TaskQueryScope::pending), snapshot.pendingSuggestions);
    EXPECT_EQ(ConversationTaskToolMapping::pool(snapshot, QStringLiteral("pending")), snapshot.pendingSuggestions);
    EXPECT_TRUE(ConversationTaskToolMapping::pool(snapshot, QStringLiteral("Pending")).isEmpty());

    const ConversationQueryTasksResultData page = ConversationTaskToolMapping::queryTasks(
        snapshot, QStringLiteral("pending"), std::nullopt, std::nullopt, {suggestion("b")}, "rs", std::nullopt);
    EXPECT_EQ(pageLine(page), QStringLiteral("[a,c] total 2 cursor 2 more no remaining 0"));
    EXPECT_EQ(page.allRefs, (QList<WorkItemReference>{suggestion("a"), suggestion("c")}));
    EXPECT_EQ(page.items.at(0).title, QStringLiteral("first"));
    EXPECT_EQ(page.items.at(0).status, QStringLiteral("pending"));
    EXPECT_EQ(page.sessionDraftCount, 1);

    for (const QString& text : {QStringLiteral("Pending"), QStringLiteral("everything")}) {
        const ConversationQueryTasksResultData none =
            ConversationTaskToolMapping::queryTasks(snapshot, text, 2, std::nullopt, {}, "rs", std::nullopt);
        EXPECT_EQ(pageLine(none), QStringLiteral("[] total 0 cursor 2 more no remaining 0")) << text.toStdString();
        EXPECT_EQ(none.scope, text);
        EXPECT_EQ(none.allRefs, QList<WorkItemReference>());
        EXPECT_FALSE(none.sessionDraftCount);
    }
    EXPECT_EQ(ConversationTaskToolMapping::queryTasks(WorkContextSnapshot{}, TaskQueryScope::pending, std::nullopt,
                                                      std::nullopt, {}, "rs", std::nullopt)
                  .sessionDraftCount,
              0);
}

// Frozen references replace the scope; each resolves to its first item across the sections in
// their resolution order, and one whose item is gone still takes its place on the page.
TEST(ConversationTaskToolMapping, FrozenReferencesResolveAcrossSectionsInOrder)
{
    WorkContextSnapshot snapshot;
    snapshot.unscheduledItems = {taskItem("a", "unscheduled a")};
    snapshot.sessionDrafts = {taskItem("d", "draft d")};
    snapshot.pendingSuggestions = {taskItem("a", "suggested a")};
    snapshot.recentRuns = {taskItem("c", "run c")};
    const QList<WorkItemReference> frozen{taskRef("a"), taskRef("b"), taskRef("a"), taskRef("c")};

    const ConversationQueryTasksResultData second = ConversationTaskToolMapping::queryTasks(
        snapshot, TaskQueryScope::today, 1, 1, {taskRef("b")}, "rs", frozen);
    EXPECT_EQ(pageLine(second), QStringLiteral("[c] total 2 cursor 2 more no remaining 0"));
    EXPECT_EQ(second.items.at(0).title, QStringLiteral("run c"));

    const ConversationQueryTasksResultData all = ConversationTaskToolMapping::queryTasks(
        snapshot, QStringLiteral("nonsense"), std::nullopt, std::nullopt, {},
        "rs", QList<WorkItemReference>{taskRef("gone"), taskRef("a"), taskRef("d"), taskRef("e")});
    EXPECT_EQ(pageLine(all), QStringLiteral("[a,d] total 4 cursor 4 more no remaining 0"));
    EXPECT_EQ(all.items.at(0).title, QStringLiteral("suggested a"));
    EXPECT_EQ(all.items.at(1).title, QStringLiteral("draft d"));
    EXPECT_EQ(all.allRefs->size(), 4);
}

TEST(ConversationTaskToolMapping, SelectsByRunIDsElseTasksElseTheTwentyNewest)
{
    // As the run store lists them: the newest first (r1 was created last).
    QList<AgentExecutionRun> runs;
    for (int i = 1; i <= 25; ++i)
        runs.append(statusRun(QStringLiteral("r%1").arg(i), QStringLiteral("t%1").arg(i % 3), AgentExecutionStatus::running,
                              std::nullopt, t0.addSecs(-60 * i)));
    QStringList newestTwenty;
    for (int i = 1; i <= 20; ++i)
        newestTwenty.append(QStringLiteral("r%1/-").arg(i));
    using Source = WorkItemReference::Source;
    const QList<WorkItemReference> t1{{Source::suggestion, QStringLiteral("t1")}};

    EXPECT_EQ(statusLines(ConversationTaskToolMapping::dispatchStatus(runs, std::nullopt, std::nullopt)), newestTwenty);
    EXPECT_EQ(statusLines(ConversationTaskToolMapping::dispatchStatus(runs, std::nullopt, QStringList{QString()})), newestTwenty);
    // Whatever order the list comes in, the newest twenty are reported, in the order given.
    QList<AgentExecutionRun> oldestFirst(runs.crbegin(), runs.crend());
    QStringList newestOldestFirst(newestTwenty.crbegin(), newestTwenty.crend());
    EXPECT_EQ(statusLines(ConversationTaskToolMapping::dispatchStatus(oldestFirst, std::nullopt, std::nullopt)),
              newestOldestFirst);
    // Run ids alone select; a run whose task is named as well carries a timeline reference.
    EXPECT_EQ(statusLines(ConversationTaskToolMapping::dispatchStatus(runs, t1, QStringList{"r3", "r1", "zz"})),
              (QStringList{"r1/t1", "r3/-"}));
    const auto byTask = ConversationTaskToolMapping::dispatchStatus(runs, t1, std::nullopt);
    EXPECT_EQ(byTask.items.size(), 9);
    EXPECT_EQ(byTask.items.at(0).ref, (WorkItemReference{Source::timeline, QStringLiteral("t1")}));
    EXPECT_EQ(byTask.items.at(0).taskTitle, QStringLiteral("t1")); // no verification: the package's task
    EXPECT_EQ(byTask.items.at(0).targetAgent, QStringLiteral("千问办公"));
}

TEST(ConversationTaskToolMapping, PhasesTextsAndFailureReasons)
{
    using S = AgentExecutionStatus;
    using P = ConversationDispatchStatusItem::Phase;
    struct Case {
        S status;
        std::optional<QString> lastNote;
        P phase;
        const char* text;
        std::optional<QString> reason;
    };
    const Case cases[] = {
        {S::failed, QStringLiteral("找不到输入框"), P::failed, "失败", QStringLiteral("找不到输入框")},
        {S::cancelled, std::nullopt, P::cancelled, "已取消", std::nullopt}, // an earlier note does not count
        {S::partiallyCompleted, QStringLiteral("还剩两项"), P::executing, "部分完成，仍需处理", std::nullopt},
        {S::resultUnknown, std::nullopt, P::executing, "结果未知，需要核对", std::nullopt},
        {S::completed, std::nullopt, P::completed, "执行完成", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto data = ConversationTaskToolMapping::dispatchStatus(
            {statusRun(QStringLiteral("r"), QStringLiteral("t"), c.status, c.lastNote)}, std::nullopt, std::nullopt);
        ASSERT_EQ(data.items.size(), 1);
        const ConversationDispatchStatusItem& item = data.items.at(0);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(item.phase, c.phase);
        EXPECT_EQ(item.statusText, QString::fromUtf8(c.text));
        EXPECT_EQ(item.isFailure, c.phase == P::failed || c.phase == P::cancelled);
        EXPECT_EQ(item.failureReason, c.reason);
    }

    using R = OperationReceiptStatus;
    const std::pair<R, P> phases[] = {
        {R::scheduled, P::dispatched}, {R::updated, P::dispatched},   {R::created, P::dispatched},
        {R::sourceGone, P::dispatched}, {R::unscheduled, P::dispatched}, {R::handoffPending, P::dispatched},
        {R::filledIn, P::filledIn},    {R::pendingUserSubmit, P::filledIn}, {R::submitted, P::submitted},
        {R::running, P::executing},    {R::completed, P::completed},  {R::partiallyCompleted, P::executing},
        {R::failed, P::failed},        {R::cancelled, P::cancelled},  {R::resultUnknown, P::executing},
    };
    for (const auto& [status, phase] : phases)
        EXPECT_EQ(ConversationTaskToolMapping::phase(status), phase) << toRaw(status).toStdString();
}

} // namespace vesk
