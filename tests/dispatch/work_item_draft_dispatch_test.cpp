#include "dispatch/dispatch_fixture.h"

#include "core/execution/agent_execution_status.h"

#include <QCoro/QCoroTask>

#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using S = AgentExecutionStatus;
using R = WorkItemActionCoordinator::DispatchResult;
using test::DeliveryHarness;

ConversationDraftTask draft(const QString& title, std::optional<QString> agent = std::nullopt)
{
    ConversationDraftTask d;
    d.id = QUuid::createUuid();
    d.title = title;
    d.detail = QStringLiteral("细节");
    d.executor = ConversationDraftTask::Executor::agent;
    d.agentName = std::move(agent);
    return d;
}

class DraftDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.home.install(AgentTarget::qwenWork);
        h.home.install(AgentTarget::qoderWork);
    }

    QCoro::Task<QList<WorkItemActionCoordinator::DraftDispatchOutcome>> start(const QList<ConversationDraftTask>& drafts,
                                                                           const DeliveryServices& services)
    {
        return WorkItemActionCoordinator::dispatchDrafts(services, drafts, session, confirmation, stop.get_token());
    }
    QList<WorkItemActionCoordinator::DraftDispatchOutcome> dispatch(const QList<ConversationDraftTask>& drafts)
    {
        return test::runTask(start(drafts, h.services()));
    }
    static QList<R> results(const QList<WorkItemActionCoordinator::DraftDispatchOutcome>& outcomes)
    {
        QList<R> out;
        for (const auto& o : outcomes)
            out.append(o.result);
        return out;
    }

    DeliveryHarness h;
    QUuid session = QUuid::createUuid();
    ConversationDispatchConfirmation confirmation;
    std::stop_source stop;
};

TEST_F(DraftDispatchTest, EachDraftIsResolvedGatedAndHandedOverInOrder)
{
    EXPECT_TRUE(dispatch({}).isEmpty());
    EXPECT_TRUE(h.store.runs().isEmpty());

    const QList<ConversationDraftTask> drafts{draft(QStringLiteral("一"), QStringLiteral(" qoderwork ")),
                                              draft(QStringLiteral("二"), QStringLiteral("WorkBuddy")),
                                              draft(QStringLiteral("三"))};
    const QString preview = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    confirmation.previewRunIDs.insert(drafts.at(2).id, preview);
    const auto outcomes = dispatch(drafts);
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_EQ(outcomes.at(1).draft, drafts.at(1));
    EXPECT_EQ(outcomes.at(1).result, R::targetMissing());
    ASSERT_EQ(outcomes.at(0).result.kind(), R::Kind::dispatched);
    EXPECT_EQ(outcomes.at(2).result, R::dispatched(preview));
    // No name: the first installed tool in declaration order, not the first installed on disk.
    EXPECT_EQ(h.opened, (QStringList{"link:qoderWork", "link:qoderWork"}));

    const AgentExecutionRun first = h.run(outcomes.at(0).result.text());
    EXPECT_EQ(first.target(), AgentTarget::qoderWork);
    EXPECT_EQ(first.taskID(), drafts.at(0).id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(first.veskSessionID, session.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(first.executionPackage().renderedPrompt().contains(first.id()));
    // The router's messages land on the run as the adapter's evidence.
    EXPECT_TRUE(h.notes(first.id()).contains(QStringLiteral("已替你提交到QoderWork，正在确认对方收到")));
    EXPECT_TRUE(h.run(preview).executionPackage().renderedPrompt().contains(preview));
}

TEST_F(DraftDispatchTest, RefusalsCreateNoRun)
{
    // A merged task is dispatched under its survivor, and the survivor's open run blocks it.
    ConversationDraftTask merged = draft(QStringLiteral("合并的"), QStringLiteral("千问"));
    merged.sourceReference = WorkItemReference{WorkItemReference::Source::timeline, QStringLiteral("absorbed")};
    h.ledger->record(QStringLiteral("absorbed"), QStringLiteral("primary"), QStringLiteral("test"), std::nullopt,
                     std::nullopt, h.clock.now());
    const QString blocking = h.newRun(AgentTarget::qwenWork, QStringLiteral("primary"));
    for (const S s : {S::openingTool, S::delivered})
        h.store.transition(blocking, s, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt,
                           h.clock.now());

    // A high-risk draft with one action left unticked.
    ConversationDraftTask risky = draft(QStringLiteral("删除旧文件并发送邮件，然后 git push"), QStringLiteral("QoderWork"));
    const AgentExecutionPackage package = AgentExecutionPackageBuilder::build(
        risky.executionPackageInput<AgentExecutionPackageInput>(QStringLiteral("X")), h.clock.now());
    ASSERT_TRUE(package.verification);
    const QList<HighRiskAction> actions = package.verification->highRiskActions;
    ASSERT_GE(actions.size(), 2);
    for (qsizetype i = 1; i < actions.size(); ++i)
        confirmation.acknowledgements.insert(actions.at(i).id());

    const auto outcomes = dispatch({merged, risky});
    EXPECT_EQ(results(outcomes), (QList<R>{R::blockedByActiveRun(displayName(S::delivered)), R::blockedUnacknowledged(1)}));
    EXPECT_EQ(h.store.runs().size(), 1);
    EXPECT_TRUE(h.opened.isEmpty());
}

// The audit of a past hand-off shows the ticks the user gave for it, so the run keeps them:
// only its own actions (the confirmation covers the whole batch), none for a plain task.
TEST_F(DraftDispatchTest, TheRunKeepsTheTicksGivenForItsOwnHandOff)
{
    ConversationDraftTask risky = draft(QStringLiteral("删除旧文件并发送邮件，然后 git push"), QStringLiteral("QoderWork"));
    const AgentExecutionPackage package = AgentExecutionPackageBuilder::build(
        risky.executionPackageInput<AgentExecutionPackageInput>(QStringLiteral("X")), h.clock.now());
    ASSERT_TRUE(package.verification);
    QStringList own;
    for (const HighRiskAction& action : package.verification->highRiskActions)
        own.append(action.id());
    ASSERT_GE(own.size(), 2);
    confirmation.acknowledgements = QSet<QString>(own.cbegin(), own.cend());
    confirmation.acknowledgements.insert(QStringLiteral("push:另一个草稿的依据"));

    const auto outcomes = dispatch({risky, draft(QStringLiteral("普通任务"), QStringLiteral("QoderWork"))});
    ASSERT_EQ(outcomes.size(), 2);
    ASSERT_EQ(outcomes.at(0).result.kind(), R::Kind::dispatched);
    ASSERT_EQ(outcomes.at(1).result.kind(), R::Kind::dispatched);
    own.sort();
    AgentExecutionStore reloaded(h.store.storageDirectory(), h.clock, h.ledger);
    EXPECT_EQ(reloaded.run(outcomes.at(0).result.text())->acknowledgedHighRiskActions, own);
    EXPECT_EQ(reloaded.run(outcomes.at(1).result.text())->acknowledgedHighRiskActions, QStringList{});
}

TEST_F(DraftDispatchTest, ARunWaitingForTheUserIsSuperseded)
{
    ConversationDraftTask again = draft(QStringLiteral("再发一次"), QStringLiteral("qwenWork"));
    again.sourceReference = WorkItemReference{WorkItemReference::Source::timeline, QStringLiteral("task-9")};
    const QString waiting = h.newRun(AgentTarget::qwenWork, QStringLiteral("task-9"));
    for (const S s : {S::openingTool, S::delivered, S::awaitingUser})
        h.store.transition(waiting, s, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt,
                           h.clock.now());
    const auto outcomes = dispatch({again});
    ASSERT_EQ(outcomes.first().result.kind(), R::Kind::dispatched);
    EXPECT_EQ(h.run(waiting).status(), S::cancelled);
    EXPECT_EQ(h.notes(waiting).last(), QStringLiteral("用户重新派发，旧的待提交交接作废"));
    EXPECT_EQ(h.run(outcomes.first().result.text()).taskID(), QStringLiteral("task-9"));
}

TEST_F(DraftDispatchTest, AFailedHandOverReportsTheRunsLastNote)
{
    h.deepLinkFailure = QStringLiteral("x");
    const auto outcomes = dispatch({draft(QStringLiteral("一")), draft(QStringLiteral("二"))});
    EXPECT_EQ(results(outcomes), (QList<R>{R::failed(QStringLiteral("拼不出合法的派发链接")),
                                           R::failed(QStringLiteral("拼不出合法的派发链接"))}));
}

TEST_F(DraftDispatchTest, AnUnconfirmedSubmissionStallsTheQueue)
{
    DeliveryServices services = h.services();
    // The path reports the submission, then something sets it back: the tool never confirmed it.
    services.requestMonitoring = [this](const QString& id) { h.store.markSubmitPhase(id, AgentSubmitPhase::pending); };
    const QList<ConversationDraftTask> drafts{draft(QStringLiteral("一")), draft(QStringLiteral("二")),
                                              draft(QStringLiteral("三"))};
    auto task = start(drafts, services);
    h.clock.advance(std::chrono::milliseconds(29500));
    EXPECT_EQ(h.store.runs().size(), 1);
    h.clock.advance(std::chrono::milliseconds(500));
    const auto outcomes = test::runTask(std::move(task));
    const QString core = QStringLiteral("提交动作还没做完，队列停住了");
    EXPECT_EQ(results(outcomes), (QList<R>{R::stalled(core + QStringLiteral("，这条保留在待处理面板")),
                                           R::stalled(core + QStringLiteral("，「二」这项还没发，保留在待处理面板")),
                                           R::stalled(core + QStringLiteral("，「三」这项还没发，保留在待处理面板"))}));
    EXPECT_EQ(h.store.runs().size(), 1);  // the stalled run stays as it is
}

TEST_F(DraftDispatchTest, CancellationStallsWhatIsLeft)
{
    const QString core = QStringLiteral("派发已取消，队列停住了");
    stop.request_stop();
    EXPECT_EQ(results(dispatch({draft(QStringLiteral("一"))})),
              QList<R>{R::stalled(core + QStringLiteral("，「一」这项还没发，保留在待处理面板"))});
    EXPECT_TRUE(h.store.runs().isEmpty());

    stop = std::stop_source();
    DeliveryServices services = h.services();
    int handed = 0;
    services.requestMonitoring = [this, &handed](const QString& id) {
        if (++handed == 2)
            h.store.markSubmitPhase(id, AgentSubmitPhase::pending);
    };
    auto task = start({draft(QStringLiteral("一")), draft(QStringLiteral("二")), draft(QStringLiteral("三"))}, services);
    stop.request_stop();
    h.clock.advance(std::chrono::milliseconds(500));
    const auto outcomes = test::runTask(std::move(task));
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_EQ(outcomes.at(0).result.kind(), R::Kind::dispatched);
    EXPECT_EQ(outcomes.at(1).result, R::stalled(core + QStringLiteral("，这条保留在待处理面板")));
    EXPECT_EQ(outcomes.at(2).result, R::stalled(core + QStringLiteral("，「三」这项还没发，保留在待处理面板")));
}

} // namespace
} // namespace vesk
