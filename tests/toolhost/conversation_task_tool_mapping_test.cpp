#include "core/toolhost/conversation_task_tool_mapping.h"

#include "execution/execution_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// A run walked to `status` after an event noted "earlier"; only the last step carries `lastNote`.
AgentExecutionRun statusRun(const QString& id, const QString& taskID,
                            AgentExecutionStatus status = AgentExecutionStatus::running,
                            const std::optional<QString>& lastNote = std::nullopt)
{
    AgentExecutionPackage package;
    package.taskID = taskID;
    package.createdAt = t0;
    AgentExecutionRun run(id, taskID, AgentTarget::qwenWork, std::nullopt, std::nullopt, package, t0);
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

} // namespace

TEST(ConversationTaskToolMapping, SelectsByRunIDsElseTasksElseTheLastTwenty)
{
    QList<AgentExecutionRun> runs;
    for (int i = 1; i <= 25; ++i)
        runs.append(statusRun(QStringLiteral("r%1").arg(i), QStringLiteral("t%1").arg(i % 3)));
    QStringList lastTwenty;
    for (int i = 6; i <= 25; ++i)
        lastTwenty.append(QStringLiteral("r%1/-").arg(i));
    using Source = WorkItemReference::Source;
    const QList<WorkItemReference> t1{{Source::suggestion, QStringLiteral("t1")}};

    EXPECT_EQ(statusLines(ConversationTaskToolMapping::dispatchStatus(runs, std::nullopt, std::nullopt)), lastTwenty);
    EXPECT_EQ(statusLines(ConversationTaskToolMapping::dispatchStatus(runs, std::nullopt, QStringList{QString()})), lastTwenty);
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
