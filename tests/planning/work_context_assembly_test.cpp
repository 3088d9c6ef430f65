#include "core/planning/work_context_assembly.h"

#include "core/base/uuid.h"

#include <gtest/gtest.h>

namespace vesk {
namespace work_context_assembly_test {

using S = AgentExecutionStatus;
using E = AgentExecutionEvidenceSource;

const QTimeZone utc8(8 * 3600);
// 10:00 on 2026-03-02 in UTC+8 (02:00 UTC).
const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(10, 0), utc8).toUTC();
const QDateTime startOfToday = QDateTime(QDate(2026, 3, 2), QTime(0, 0), utc8).toUTC();

TimelineItem plan(const QString& id, const QDateTime& at, TimelineItemStatus status = TimelineItemStatus::planned)
{
    TimelineItem item;
    item.id = id;
    item.title = QStringLiteral("plan ") + id;
    item.scheduledDate = at;
    item.status = status;
    return item;
}

AgentExecutionRun run(const QString& id, const QString& taskID, const QDateTime& created,
                      const std::optional<QString>& headline = std::nullopt)
{
    AgentExecutionPackage package;
    package.taskID = taskID;
    package.createdAt = created;
    if (headline) {
        package.verification = DispatchVerification{};
        package.verification->headline = *headline;
    }
    return AgentExecutionRun(id, taskID, AgentTarget::qoder, std::nullopt, std::nullopt, package, created);
}

QStringList ids(const QList<WorkContextItem>& items)
{
    QStringList out;
    for (const WorkContextItem& item : items)
        out << item.ref.id;
    return out;
}

TEST(WorkContextAssembly, PlanItemsSplitByTheDayOfTheGivenTimeZone)
{
    WorkContextSources sources;
    sources.openWorkItems = {
        plan("late-today", now.addSecs(3600)),
        plan("start", startOfToday),
        plan("before", startOfToday.addSecs(-1)),
        plan("tomorrow", startOfToday.addDays(1)),
        plan("done", now, TimelineItemStatus::done),
        plan("deferred", now, TimelineItemStatus::deferred),
        plan("active", now, TimelineItemStatus::active),
    };
    const QDateTime clock = now.addDays(3);
    const WorkContextSnapshot s = assembleWorkContextSnapshot(sources, now, utc8, clock);
    EXPECT_EQ(ids(s.todayItems), (QStringList{"late-today", "start", "active"}));
    EXPECT_EQ(ids(s.unfinishedHistory), (QStringList{"before"}));
    EXPECT_EQ(ids(s.upcomingItems), (QStringList{"tomorrow"}));
    EXPECT_EQ(s.generatedAt, clock);
    EXPECT_EQ(s.todayItems.at(2).statusText, "进行中");
    EXPECT_EQ(s.todayItems.at(0).statusText, "已计划");
    EXPECT_TRUE(s.todayItems.at(0).isScheduled);

    // In UTC the day boundaries move: +08 midnight of 03-02 is 03-01 16:00 UTC (earlier), and +08
    // midnight of 03-03 is 03-02 16:00 UTC (today).
    const WorkContextSnapshot inUTC = assembleWorkContextSnapshot(sources, now, QTimeZone::utc(), clock);
    EXPECT_EQ(ids(inUTC.todayItems), (QStringList{"late-today", "tomorrow", "active"}));
    EXPECT_EQ(ids(inUTC.unfinishedHistory), (QStringList{"start", "before"}));
    EXPECT_TRUE(inUTC.upcomingItems.isEmpty());
}

TEST(WorkContextAssembly, ItemsOfEachSource)
{
    WorkContextSources sources;
    TimelineItem prioritised = plan("p", now);
    prioritised.priority = TaskPriority::low;
    prioritised.detail = QStringLiteral("d");
    TimelineItem plain = plan("q", now);
    sources.openWorkItems = {prioritised, plain};
    sources.openUnscheduledItems = {plan("u", now, TimelineItemStatus::active)};

    PendingAction suggestion;
    suggestion.id = QStringLiteral("s1");
    suggestion.title = QStringLiteral("回复邮件");
    suggestion.priority = 4;
    sources.pendingSuggestions = {suggestion};

    ConversationDraftTask emptyDetail;
    emptyDetail.id = QUuid::createUuid();
    emptyDetail.title = QStringLiteral("草拟");
    WorkContextSources::Conversation open{false, {emptyDetail}};
    ConversationDraftTask archivedDraft;
    archivedDraft.id = QUuid::createUuid();
    archivedDraft.title = QStringLiteral("归档对话里的草案");
    sources.conversations = {open, WorkContextSources::Conversation{true, {archivedDraft}}};

    const WorkContextSnapshot s = assembleWorkContextSnapshot(sources, now, utc8, now);
    ASSERT_EQ(s.todayItems.size(), 2);
    EXPECT_EQ(s.todayItems[0].priority, 3);
    EXPECT_EQ(s.todayItems[0].prioritySource, "任务优先级");
    EXPECT_EQ(s.todayItems[0].detail, "d");
    EXPECT_FALSE(s.todayItems[1].priority);
    EXPECT_FALSE(s.todayItems[1].prioritySource);

    ASSERT_EQ(s.unscheduledItems.size(), 1);
    EXPECT_EQ(s.unscheduledItems[0].statusText, "待排期");
    EXPECT_FALSE(s.unscheduledItems[0].date);
    EXPECT_FALSE(s.unscheduledItems[0].isScheduled);

    ASSERT_EQ(s.pendingSuggestions.size(), 1);
    EXPECT_EQ(s.pendingSuggestions[0].ref, (WorkItemReference{WorkItemReference::Source::suggestion, "s1"}));
    EXPECT_EQ(s.pendingSuggestions[0].priority, 4);
    EXPECT_EQ(s.pendingSuggestions[0].prioritySource, "观察建议");
    EXPECT_EQ(s.pendingSuggestions[0].statusText, "待确认");

    // Only the open conversation's draft; its empty detail is left out here, unlike a scoped snapshot.
    ASSERT_EQ(s.sessionDrafts.size(), 1);
    EXPECT_EQ(s.sessionDrafts[0].ref.id, uuidString(emptyDetail.id));
    EXPECT_FALSE(s.sessionDrafts[0].detail);
    EXPECT_EQ(s.scoped({emptyDetail}).sessionDrafts[0].detail, QString());
}

TEST(WorkContextAssembly, RecentRuns)
{
    WorkContextSources sources;
    const QDateTime base = now.addDays(-10);
    for (int i = 0; i < 25; ++i)
        sources.runs.append(run(QStringLiteral("r%1").arg(i), QStringLiteral("none"), base.addSecs(60 * i)));
    // Same creation time as r24: store order decides.
    sources.runs.append(run("tie", "none", base.addSecs(60 * 24)));
    const WorkContextSnapshot s = assembleWorkContextSnapshot(sources, now, utc8, now);
    ASSERT_EQ(s.recentRuns.size(), 20);
    EXPECT_EQ(s.recentRuns[0].ref.id, "r24");
    EXPECT_EQ(s.recentRuns[1].ref.id, "tie");
    EXPECT_EQ(s.recentRuns[19].ref.id, "r6");
    EXPECT_EQ(s.recentRuns[0].title, "交给 Qoder 的执行");
    EXPECT_EQ(s.recentRuns[0].statusText, "准备中");
    EXPECT_FALSE(s.recentRuns[0].detail);
    EXPECT_EQ(s.recentRuns[0].date, base.addSecs(60 * 24));
}

TEST(WorkContextAssembly, RunTitlesAndDetails)
{
    WorkContextSources sources;
    TimelineItem done = plan("done-task", now, TimelineItemStatus::done);
    TimelineItem unscheduledDone = plan("unscheduled-done", now, TimelineItemStatus::done);
    sources.unscheduledItems = {unscheduledDone};
    ConversationDraftTask archivedDraft;
    archivedDraft.id = QUuid::createUuid();
    archivedDraft.title = QStringLiteral("归档草案");
    sources.conversations = {WorkContextSources::Conversation{true, {archivedDraft}}};

    AgentExecutionRun ofDraft = run("a", uuidString(archivedDraft.id), now);
    AgentExecutionRun ofUnscheduled = run("b", "unscheduled-done", now.addSecs(-1));
    AgentExecutionRun ofDone = run("c", done.id, now.addSecs(-2));
    ofDone.transition(S::awaitingConfirmation, E::adapter, QStringLiteral("first note"), std::nullopt, std::nullopt, now);
    ofDone.transition(S::openingTool, E::adapter, std::nullopt, std::nullopt, std::nullopt, now);
    AgentExecutionRun withResult = run("d", "x", now.addSecs(-3));
    AgentExecutionResult result;
    withResult.setResult(result, now);  // an empty summary
    sources.runs = {ofDraft, ofUnscheduled, ofDone, withResult};

    const WorkContextSnapshot s = assembleWorkContextSnapshot(sources, now, utc8, now);
    ASSERT_EQ(s.recentRuns.size(), 4);
    EXPECT_EQ(s.recentRuns[0].title, "归档草案");
    EXPECT_EQ(s.recentRuns[1].title, "plan unscheduled-done");
    EXPECT_EQ(s.recentRuns[2].title, "交给 Qoder 的执行");
    EXPECT_FALSE(s.recentRuns[2].detail);  // the last event has no note
    EXPECT_EQ(s.recentRuns[2].statusText, "待目标工具提交");
    EXPECT_EQ(s.recentRuns[3].detail, QString());


    // A known task title comes before the package's headline, which comes before the tool's name.
    sources.openWorkItems = {plan("open", now)};
    sources.runs = {run("f", "open", now, QStringLiteral("核对预算")), run("g", "elsewhere", now.addSecs(-1), QStringLiteral("核对预算"))};
    const WorkContextSnapshot titled = assembleWorkContextSnapshot(sources, now, utc8, now);
    EXPECT_EQ(titled.recentRuns[0].title, "plan open");
    EXPECT_EQ(titled.recentRuns[1].title, "核对预算");
}

TEST(WorkContextAssembly, RunStatusTexts)
{
    const std::vector<std::pair<S, const char*>> cases{
        {S::preparing, "准备中"},         {S::awaitingConfirmation, "准备中"}, {S::openingTool, "待目标工具提交"},
        {S::locatingSession, "待目标工具提交"}, {S::delivered, "已提交"},       {S::running, "执行中"},
        {S::awaitingUser, "已填入"},       {S::completed, "已完成"},          {S::partiallyCompleted, "部分完成"},
        {S::failed, "失败"},              {S::cancelled, "已取消"},          {S::resultUnknown, "结果未知"},
        {S::verified, "已完成"},
    };
    ASSERT_EQ(cases.size(), allAgentExecutionStatuses.size());
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(runStatusText(status, AgentTarget::qoder), QString::fromUtf8(text)) << toRaw(status).toStdString();
        EXPECT_EQ(runStatusText(status, AgentTarget::workBuddyAI), QString::fromUtf8(text));
    }
}

// A hand-off whose fill gave way left the prompt on the clipboard: the chat and the model read
// that it waits for the paste, where a prompt filled into the composer reads "已填入".
TEST(WorkContextAssembly, AHandOffLeftOnTheClipboardWaitsForThePaste)
{
    struct Case {
        const char* name;
        std::optional<AgentDispatchStage> stage;
        const char* code;
        const char* statusText;
    };
    const Case cases[] = {
        {"no composer", AgentDispatchStage::findComposer, "composerNotFound", "待你在目标工具中粘贴并提交"},
        {"the submit gave way", AgentDispatchStage::submit, "submitKeyFailed", "已填入"},
        {"filled, waiting for Return", std::nullopt, nullptr, "已填入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentExecutionRun waiting = run("w", "task", now);
        waiting.transition(S::awaitingConfirmation, E::adapter, std::nullopt, std::nullopt, std::nullopt, now);
        waiting.transition(S::openingTool, E::adapter, std::nullopt, std::nullopt, std::nullopt, now);
        waiting.transition(S::delivered, E::adapter, std::nullopt, std::nullopt, std::nullopt, now);
        waiting.transition(S::awaitingUser, E::adapter, std::nullopt, c.stage,
                           c.code ? std::optional(QString::fromLatin1(c.code)) : std::nullopt, now);
        WorkContextSources sources;
        sources.runs = {waiting};
        const WorkContextSnapshot s = assembleWorkContextSnapshot(sources, now, utc8, now);
        ASSERT_EQ(s.recentRuns.size(), 1);
        EXPECT_EQ(s.recentRuns[0].statusText, QString::fromUtf8(c.statusText));
    }
}

} // namespace work_context_assembly_test
} // namespace vesk
