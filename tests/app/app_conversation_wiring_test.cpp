// The chat's confirmed drafts and the runs' results as the application state carries them: each
// schedule outcome of a personal draft and each dispatcher answer for an agent draft with its
// receipt and chat line, the summary message and its announcement, the settled task panel; a
// review confirmed in the chat end to end; and the results of runs reaching the conversation that
// dispatched them, once, across a restart.
#include "app/a11y_announce.h"
#include "app/app_conversation_tool_host.h"
#include "app/app_state.h"
#include "core/chat_actions/chat_actions.h"
#include "core/config/vesk_language.h"
#include "core/chat_actions/chat_dispatch_review.h"
#include "core/engine/conversation_engine.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_store.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/segmentation/suggestion_decision.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "core/toolhost/conversation_dispatch_records.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"

#include <QFile>
#include <QScopeGuard>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Source = WorkItemReference::Source;
using Result = WorkItemActionCoordinator::DispatchResult;
using Outcome = WorkItemActionCoordinator::DraftDispatchOutcome;

class SpokenSummaries final : public A11yAnnounce {
public:
    QStringList spoken;

protected:
    void announce(const QString& text, int) override { spoken.append(text); }
};

QString canonicalDraftID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

ConversationDraftTask confirmedDraft(const QString& title, ConversationDraftTask::Executor executor)
{
    ConversationDraftTask draft;
    draft.id = QUuid::createUuid();
    draft.title = title;
    draft.executor = executor;
    if (executor == ConversationDraftTask::Executor::agent)
        draft.agentName = QStringLiteral("Qoder"); // not installed: the receipt lines go by status
    return draft;
}

QCoro::Task<QList<Outcome>> dispatcherAnswer(QList<Outcome> outcomes)
{
    co_return outcomes;
}

class ConfirmedDraftsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::isolateApplication(home.path());
        // One outside tool is installed, so the chat can prepare a review for it.
        tools.homeFolder = toolsDir.filePath("home");
        tools.configFolder = toolsDir.filePath("home/.config");
        tools.userApplicationFolder = toolsDir.filePath("apps");
        tools.procFolder = toolsDir.filePath("proc");
        ASSERT_TRUE(QDir().mkpath(tools.userApplicationFolder));
        QFile entry(tools.userApplicationFolder + QStringLiteral("/codepilot.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=CodePilot\nExec=codepilot\n");
        entry.close();
        makeState();
    }

    void TearDown() override { test::endApplication(state, state.get(), clock); }

    void makeState()
    {
        test::FakePlatform fakes;
        notices = fakes.notifications;
        fakes.workspace->setApplicationFolders({tools.userApplicationFolder});
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        options.agentToolEnvironment = tools;
        options.announcer = announcer;
        // The dispatcher answers by title; a title without an answer gets none.
        options.dispatchDrafts = [this](QList<ConversationDraftTask> drafts, QUuid sessionID,
                                        ConversationDispatchConfirmation) {
            batches.append(drafts);
            if (onDispatch)
                onDispatch();
            QList<Outcome> outcomes;
            for (const ConversationDraftTask& draft : drafts) {
                if (const auto answer = answers.constFind(draft.title); answer != answers.cend())
                    outcomes.append({draft, (*answer)(draft, sessionID)});
            }
            return dispatcherAnswer(outcomes);
        };
        state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
        // The start-up work (the launch pass over runs left open) runs before the test begins.
        QCoreApplication::processEvents();
    }

    ConversationEngine& engine() { return state->conversations(); }

    // Confirms `drafts` through the state's task tool host, as the chat's confirm step does.
    QList<OperationReceipt> confirm(const QList<ConversationDraftTask>& drafts)
    {
        ConversationToolExecution execution = state->conversationToolHost().execute(ConversationToolCalls::dispatch(
            drafts, {}, session, ConversationToolOrigin::panel, canonicalDraftID(QUuid::createUuid())));
        EXPECT_TRUE(execution.isPending());
        return test::runTask(ConversationToolExecution::completed(std::move(execution))).receipts;
    }

    QStringList texts(const QUuid& sessionID)
    {
        QStringList found;
        if (const std::optional<ConversationSession> current = engine().sessionStore().session(sessionID)) {
            for (const ConversationMessage& message : current->messages)
                found.append(message.text);
        }
        return found;
    }

    // A run of the store for `draft` in `sessionID`, moved through `steps`.
    struct Step {
        AgentExecutionStatus status;
        std::optional<QString> note;
        std::optional<AgentDispatchStage> stage;
        std::optional<QString> code;
    };
    QString makeRun(const QString& taskID, const QUuid& sessionID, const QList<Step>& steps)
    {
        const QString runID = canonicalDraftID(QUuid::createUuid());
        AgentExecutionPackageInput input;
        input.taskID = taskID;
        input.runID = runID;
        input.title = taskID;
        AgentExecutionStore& runs = state->agentExecutions();
        runs.create(taskID, runID, AgentTarget::codePilot, std::nullopt, canonicalDraftID(sessionID),
                    AgentExecutionPackageBuilder::build(input, clock.now()), clock.now());
        for (const Step& step : steps)
            runs.transition(runID, step.status, AgentExecutionEvidenceSource::adapter, step.note, step.stage, step.code,
                            clock.now());
        return runID;
    }

    QString planItem(const QString& title, bool scheduledToday)
    {
        TimelineStore::UnscheduledItemInput input;
        input.id = canonicalDraftID(QUuid::createUuid());
        input.title = title;
        const QString id = state->timeline().addUnscheduledItem(input).itemID;
        if (scheduledToday)
            state->timeline().scheduleUnscheduled(id, clock.now(), std::nullopt);
        return id;
    }

    test::TempDir home;
    test::TempDir toolsDir;
    AgentDiscoveryService::Environment tools;
    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(8, 0), QTimeZone::utc())};
    std::shared_ptr<SpokenSummaries> announcer = std::make_shared<SpokenSummaries>();
    test::FakeLocalNotifications* notices = nullptr;
    QHash<QString, std::function<Result(const ConversationDraftTask&, const QUuid&)>> answers;
    std::function<void()> onDispatch;
    QList<QList<ConversationDraftTask>> batches;
    std::unique_ptr<AppState> state;
    QUuid session;
};

const QString historyPointer = QStringLiteral("进度与结果去侧栏「历史」的任务分派查看。");

// Personal drafts go on the plan, each outcome with its line and receipt; the dispatcher is still
// asked, with no draft.
TEST_F(ConfirmedDraftsTest, PersonalDraftsAreScheduledWithTheLineAndReceiptOfEachOutcome)
{
    session = engine().sessionStore().startNewSession(QString()).id;
    using Me = ConversationDraftTask::Executor;
    ConversationDraftTask tomorrow = confirmedDraft(QStringLiteral("写周报"), Me::me);
    const QDateTime tomorrowNine = clock.now().addDays(1).addSecs(3600);
    tomorrow.scheduledAt = tomorrowNine;
    const ConversationDraftTask today = confirmedDraft(QStringLiteral("回电话"), Me::me);
    ConversationDraftTask standing = confirmedDraft(QStringLiteral("已排好的"), Me::me);
    const QString standingID = planItem(standing.title, true);
    standing.sourceReference = WorkItemReference{Source::timeline, standingID};
    ConversationDraftTask run = confirmedDraft(QStringLiteral("一次执行"), Me::me);
    run.sourceReference = WorkItemReference{Source::execution, QStringLiteral("RUN-1")};
    const ConversationDraftTask gone = confirmedDraft(QStringLiteral("不见了"), Me::me); // not among the chat's drafts
    engine().taskBoard().addDrafts({tomorrow, today}, session);

    struct Case {
        ConversationDraftTask draft;
        QString line;
        OperationReceiptStatus status;
        std::optional<QString> reason;
        QString itemID;
        bool handled;
    };
    const QList<Case> cases{
        {tomorrow, QStringLiteral("「写周报」已加入日程，可在「任务」和「日历」查看。"), OperationReceiptStatus::scheduled,
         std::nullopt, canonicalDraftID(tomorrow.id), true},
        {today, QStringLiteral("「回电话」已加入日程，可在「任务」和「日历」查看。"), OperationReceiptStatus::scheduled,
         std::nullopt, canonicalDraftID(today.id), true},
        {standing, QStringLiteral("「已排好的」已有安排，没有重复添加。"), OperationReceiptStatus::scheduled, std::nullopt,
         standingID, true},
        {run, QStringLiteral("「一次执行」未加入：执行记录不是待安排任务。"), OperationReceiptStatus::failed,
         QStringLiteral("执行记录不是待安排任务"), QStringLiteral("RUN-1"), false},
        {gone, QStringLiteral("「不见了」已不在待处理列表，请重新选择。"), OperationReceiptStatus::sourceGone,
         QStringLiteral("没有收到操作结果"), canonicalDraftID(gone.id), false},
    };
    QList<ConversationDraftTask> finalized;
    for (const Case& c : cases)
        finalized.append(c.draft);
    const QList<OperationReceipt> receipts = confirm(finalized);

    ASSERT_EQ(batches.size(), 1);
    EXPECT_TRUE(batches.first().isEmpty()) << "asked, with no agent draft";
    ASSERT_EQ(receipts.size(), cases.size());
    QStringList lines;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases.at(i);
        const OperationReceipt& receipt = receipts.at(i);
        SCOPED_TRACE(c.draft.title.toStdString());
        EXPECT_EQ(receipt.kind, OperationReceipt::Kind::schedule);
        EXPECT_EQ(receipt.status, c.status);
        EXPECT_EQ(receipt.failureReason, c.reason);
        EXPECT_EQ(receipt.itemID, c.itemID);
        EXPECT_EQ(receipt.itemTitle, c.draft.title);
        EXPECT_EQ(receipt.sessionID, session);
        EXPECT_EQ(receipt.createdAt, clock.now());
        EXPECT_FALSE(receipt.runID || receipt.failureStage || receipt.failureCode || receipt.turn);
        lines.append(c.line);
    }
    lines.append(historyPointer);
    EXPECT_EQ(texts(session).last(), lines.join(QLatin1Char('\n')));
    EXPECT_EQ(announcer->spoken, QStringList{QStringLiteral("派发完成：3 项已交接，2 项需处理，详情在对话里。")});

    // Each draft stands on its own day, else today; the panel lets go of the handled drafts and
    // shows the plan items that carry them.
    const std::optional<TimelineItem> onTomorrow = state->timeline().workItem(canonicalDraftID(tomorrow.id));
    const std::optional<TimelineItem> onToday = state->timeline().workItem(canonicalDraftID(today.id));
    ASSERT_TRUE(onTomorrow && onToday);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    EXPECT_EQ(onTomorrow->scheduledDate.toTimeZone(zone).date(), tomorrowNine.toTimeZone(zone).date());
    EXPECT_EQ(onToday->scheduledDate.toTimeZone(zone).date(), clock.now().toTimeZone(zone).date());
    EXPECT_TRUE(engine().taskBoard().drafts(session).isEmpty());
    const ConversationPanelState panel = engine().taskBoard().panelStates().value(session);
    EXPECT_TRUE(panel.refs.isEmpty());
    EXPECT_EQ(panel.lastHandledRefs, (QList<WorkItemReference>{{Source::timeline, onTomorrow->id},
                                                               {Source::timeline, onToday->id},
                                                               {Source::timeline, standingID}}));

    // An empty confirmation still asks the dispatcher, and says nothing.
    const qsizetype messages = texts(session).size();
    EXPECT_TRUE(confirm({}).isEmpty());
    EXPECT_EQ(batches.size(), 2);
    EXPECT_EQ(texts(session).size(), messages);
    EXPECT_EQ(announcer->spoken.size(), 1);
}

// In English the confirmation's lines and its spoken summary are English; the titles stay as
// the user wrote them.
TEST_F(ConfirmedDraftsTest, TheConfirmationSpeaksTheLanguageOfTheRun)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    session = engine().sessionStore().startNewSession(QString()).id;
    using Me = ConversationDraftTask::Executor;
    const ConversationDraftTask draft = confirmedDraft(QStringLiteral("Weekly report"), Me::me);
    const ConversationDraftTask gone = confirmedDraft(QStringLiteral("Gone"), Me::me);
    engine().taskBoard().addDrafts({draft}, session);

    confirm({draft, gone});

    EXPECT_EQ(texts(session).last(),
              QStringLiteral("\u201CWeekly report\u201D is on the schedule; see it under Tasks and in the calendar.\n"
                             "\u201CGone\u201D is no longer among the pending tasks; choose again.\n"
                             "Progress and results are under History \u2192 Task dispatch in the sidebar."));
    EXPECT_EQ(announcer->spoken,
              QStringList{QStringLiteral("Dispatch finished: 1 handed over, 1 needing attention; the details are in the chat.")});
}

// Agent drafts go to the dispatcher in one call, before any personal draft is scheduled; each
// answer gives its line and receipt, and a failure's reason only when it was not at the submission.
TEST_F(ConfirmedDraftsTest, EachDispatcherAnswerGivesItsLineAndReceipt)
{
    session = engine().sessionStore().startNewSession(QString()).id;
    using Ex = ConversationDraftTask::Executor;
    const ConversationDraftTask mine = confirmedDraft(QStringLiteral("自己来"), Ex::me);
    engine().taskBoard().addDrafts({mine}, session);
    SessionStore& inbox = state->sessions();
    PendingAction skipped;
    skipped.id = QStringLiteral("s-skipped");
    skipped.title = QStringLiteral("跳过的建议");
    skipped.status = ActionStatus::skipped;
    PendingAction pending = skipped;
    pending.id = QStringLiteral("s-pending");
    pending.title = QStringLiteral("待定的建议");
    pending.status = ActionStatus::pending;
    inbox.setCurrentPendingActions({skipped, pending});

    const auto run = [this](QList<Step> steps) {
        return [this, steps](const ConversationDraftTask& draft, const QUuid& sessionID) {
            return Result::dispatched(makeRun(draft.taskIdentifier(), sessionID, steps));
        };
    };
    struct Case {
        QString title;
        std::optional<WorkItemReference> source;
        std::function<Result(const ConversationDraftTask&, const QUuid&)> answer; // none: no result
        std::optional<QString> line;
        OperationReceiptStatus status;
        std::optional<QString> reason;
        std::optional<AgentDispatchStage> stage;
        std::optional<QString> code;
        bool hasRun;
    };
    const QList<Case> cases{
        {QStringLiteral("没回音"), std::nullopt, nullptr, std::nullopt, OperationReceiptStatus::failed,
         QStringLiteral("没有收到操作结果"), std::nullopt, std::nullopt, false},
        {QStringLiteral("粘贴失败"), WorkItemReference{Source::suggestion, skipped.id},
         run({{AgentExecutionStatus::openingTool, {}, {}, {}},
              {AgentExecutionStatus::failed, QStringLiteral("没找到输入框"), AgentDispatchStage::paste, QStringLiteral("E-PASTE")}}),
         QStringLiteral("「粘贴失败」分发失败，可在历史的任务分派重试。"), OperationReceiptStatus::failed,
         QStringLiteral("没找到输入框"), AgentDispatchStage::paste, QStringLiteral("E-PASTE"), true},
        {QStringLiteral("等你提交"), WorkItemReference{Source::suggestion, pending.id},
         run({{AgentExecutionStatus::openingTool, {}, {}, {}},
              {AgentExecutionStatus::delivered, {}, {}, {}},
              {AgentExecutionStatus::awaitingUser, QStringLiteral("没能自动发送"), AgentDispatchStage::submit, QStringLiteral("E-SUBMIT")}}),
         QStringLiteral("「等你提交」已发往 Qoder，去那边提交后开始执行。"), OperationReceiptStatus::filledIn, std::nullopt,
         AgentDispatchStage::submit, QStringLiteral("E-SUBMIT"), true},
        {QStringLiteral("记录丢了"), std::nullopt,
         [](const ConversationDraftTask&, const QUuid&) { return Result::dispatched(canonicalDraftID(QUuid::createUuid())); },
         QStringLiteral("「记录丢了」已交接给 Qoder（处理中）。"), OperationReceiptStatus::failed,
         QStringLiteral("没有收到操作结果"), std::nullopt, std::nullopt, false},
        {QStringLiteral("已在跑"), std::nullopt,
         [](const ConversationDraftTask&, const QUuid&) { return Result::blockedByActiveRun(QStringLiteral("执行中")); },
         QStringLiteral("「已在跑」未重复发送：已有一条派发（执行中）。先去历史的任务分派刷新结果。"),
         OperationReceiptStatus::failed, QStringLiteral("已有派发：执行中"), std::nullopt, std::nullopt, false},
        {QStringLiteral("打不开"), std::nullopt,
         [](const ConversationDraftTask&, const QUuid&) { return Result::failed(QStringLiteral("应用没有响应")); },
         QStringLiteral("「打不开」分发失败：应用没有响应。可在历史的任务分派重试。"), OperationReceiptStatus::failed,
         QStringLiteral("应用没有响应"), std::nullopt, std::nullopt, false},
        {QStringLiteral("排在后面"), std::nullopt,
         [](const ConversationDraftTask&, const QUuid&) {
             return Result::stalled(QStringLiteral("上一项等待提交超时，这条保留在待处理面板"));
         },
         QStringLiteral("「排在后面」上一项等待提交超时，这条保留在待处理面板。"), OperationReceiptStatus::failed,
         QStringLiteral("上一项等待提交超时，这条保留在待处理面板"), std::nullopt, std::nullopt, false},
        {QStringLiteral("没勾齐"), std::nullopt,
         [](const ConversationDraftTask&, const QUuid&) { return Result::blockedUnacknowledged(2); },
         QStringLiteral("「没勾齐」未派发：还有 2 项高风险动作没在核对卡里勾选确认。回到核对卡勾齐后重新确认派发。"),
         OperationReceiptStatus::failed, QStringLiteral("还有 2 项高风险动作未核对"), std::nullopt, std::nullopt, false},
        {QStringLiteral("卸载了"), std::nullopt,
         [](const ConversationDraftTask&, const QUuid&) { return Result::targetMissing(); },
         QStringLiteral("「卸载了」没找到已安装的执行目标（可能已卸载），这项未分发。去「连接器」连接后重试。"),
         OperationReceiptStatus::failed, QStringLiteral("目标未连接或已卸载"), std::nullopt, std::nullopt, false},
    };
    QList<ConversationDraftTask> finalized{mine};
    QList<ConversationDraftTask> agentDrafts;
    QList<ConversationDraftTask> chatDrafts;
    for (const Case& c : cases) {
        ConversationDraftTask draft = confirmedDraft(c.title, Ex::agent);
        draft.sourceReference = c.source;
        if (c.answer)
            answers.insert(c.title, c.answer);
        finalized.append(draft);
        agentDrafts.append(draft);
        if (!c.source)
            chatDrafts.append(draft);
    }
    engine().taskBoard().addDrafts(chatDrafts, session);
    bool scheduledBeforeDispatch = true;
    onDispatch = [&] { scheduledBeforeDispatch = state->timeline().workItem(canonicalDraftID(mine.id)).has_value(); };
    const qsizetype acceptedBefore = inbox.todayDecisions().size();
    const QList<OperationReceipt> receipts = confirm(finalized);

    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches.first(), agentDrafts) << "one call with the agent drafts, in card order";
    EXPECT_FALSE(scheduledBeforeDispatch);
    ASSERT_EQ(receipts.size(), finalized.size());
    EXPECT_EQ(receipts.first().kind, OperationReceipt::Kind::schedule);
    QStringList lines{QStringLiteral("「自己来」已加入日程，可在「任务」和「日历」查看。")};
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases.at(i);
        const OperationReceipt& receipt = receipts.at(i + 1);
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(receipt.kind, OperationReceipt::Kind::dispatch);
        EXPECT_EQ(receipt.status, c.status);
        EXPECT_EQ(receipt.failureReason, c.reason);
        EXPECT_EQ(receipt.failureStage, c.stage);
        EXPECT_EQ(receipt.failureCode, c.code);
        EXPECT_EQ(receipt.runID.has_value(), c.hasRun);
        EXPECT_EQ(receipt.itemID, c.source ? c.source->id : canonicalDraftID(agentDrafts.at(i).id));
        if (c.line)
            lines.append(*c.line);
    }
    lines.append(historyPointer);
    EXPECT_EQ(texts(session).last(), lines.join(QLatin1Char('\n')));
    EXPECT_EQ(announcer->spoken, QStringList{QStringLiteral("派发完成：4 项已交接，6 项需处理，详情在对话里。")});

    // A handed-over draft stands in the plan, one that was not handed over does not.
    const auto inPlan = [&](const QString& title) {
        for (const ConversationDraftTask& draft : agentDrafts) {
            if (draft.title == title)
                return state->timeline().workItem(canonicalDraftID(draft.id)).has_value();
        }
        return false;
    };
    EXPECT_TRUE(inPlan(QStringLiteral("记录丢了")));
    EXPECT_FALSE(inPlan(QStringLiteral("打不开")));

    // The suggestion that could not become a plan task leaves the inbox accepted; the one adopted
    // into the plan was accepted by the adoption alone.
    qsizetype acceptedSkipped = 0;
    qsizetype acceptedPending = 0;
    for (const SuggestionDecision& decision : inbox.todayDecisions().mid(acceptedBefore)) {
        acceptedSkipped += decision.actionId == skipped.id && decision.decision == DecisionType::accepted ? 1 : 0;
        acceptedPending += decision.actionId == pending.id && decision.decision == DecisionType::accepted ? 1 : 0;
    }
    EXPECT_EQ(acceptedSkipped, 1);
    EXPECT_EQ(acceptedPending, 1);
    EXPECT_TRUE(inbox.hasAcceptedDecision(skipped.id));
    for (const PendingAction& card : inbox.visiblePendingActions()) {
        if (card.id == skipped.id) {
            EXPECT_EQ(card.status, ActionStatus::done);
        }
    }
}

// A review confirmed in the chat ends with its lines, the panel settled and the announcement; the
// run's later result is told in the same conversation.
TEST_F(ConfirmedDraftsTest, AReviewConfirmedInTheChatEndsWithItsSummaryAndTheRunsResult)
{
    session = engine().sessionStore().startNewSession(QString()).id;
    const QString first = planItem(QStringLiteral("修复登录"), true);
    const QString second = planItem(QStringLiteral("删除旧分支"), true);
    ChatActions::of(engine())->dispatchReview().prepareDispatch(session, QList<WorkItemReference>{{Source::timeline, first}, {Source::timeline, second}},
                             std::nullopt);
    const QList<ConversationDraftTask> review = engine().taskBoard().reviewDraftsBySession().value(session);
    ASSERT_EQ(review.size(), 2);
    QString runID;
    answers.insert(review.at(0).title, [&](const ConversationDraftTask& draft, const QUuid& sessionID) {
        runID = makeRun(draft.taskIdentifier(), sessionID,
                        {{AgentExecutionStatus::openingTool, {}, {}, {}}, {AgentExecutionStatus::delivered, {}, {}, {}}});
        return Result::dispatched(runID);
    });
    answers.insert(review.at(1).title,
                   [](const ConversationDraftTask&, const QUuid&) { return Result::blockedUnacknowledged(1); });

    ChatActions::of(engine())->dispatchReview().confirmDispatch(session, review, {}, ConversationToolOrigin::panel, std::nullopt);
    const std::shared_ptr<OperationReceiptStore> receipts = engine().receiptStore();
    ASSERT_TRUE(test::spinUntil([&] { return receipts->receipts(session).size() == 2; }));

    const QStringList all = texts(session);
    ASSERT_GE(all.size(), 2);
    EXPECT_EQ(all.at(all.size() - 2), QStringLiteral("已确认 2 项任务，正在交接。"));
    EXPECT_EQ(all.last(), state->dispatchReceiptLine(review.at(0), runID) + QLatin1Char('\n')
                              + QStringLiteral("「删除旧分支」未派发：还有 1 项高风险动作没在核对卡里勾选确认。回到核对卡勾齐后重新确认派发。")
                              + QLatin1Char('\n') + historyPointer);
    EXPECT_EQ(announcer->spoken, QStringList{QStringLiteral("派发完成：1 项已交接，1 项需处理，详情在对话里。")});
    const ConversationPanelState panel = engine().taskBoard().panelStates().value(session);
    EXPECT_FALSE(panel.refs.contains(WorkItemReference{Source::timeline, first}));
    EXPECT_TRUE(engine().taskBoard().reviewDraftsBySession().value(session).isEmpty());

    // The run finishes: its result is told in the conversation that dispatched it, once.
    const qsizetype before = texts(session).size();
    state->agentExecutions().transition(runID, AgentExecutionStatus::completed, AgentExecutionEvidenceSource::adapter,
                                        std::nullopt, std::nullopt, std::nullopt, clock.now());
    EXPECT_EQ(texts(session).size(), before + 1);
    EXPECT_TRUE(texts(session).last().contains(QStringLiteral("修复登录"))) << texts(session).last().toStdString();
}

// The chat's own batch scheduling speaks through the same announcement.
TEST_F(ConfirmedDraftsTest, TheChatsBatchSchedulingIsAnnouncedThroughTheSameAnnouncement)
{
    session = engine().sessionStore().startNewSession(QString()).id;
    const QString id = planItem(QStringLiteral("留在待排期"), false);
    // 794131200 seconds after 2001: this morning in the tool arguments' form.
    const QByteArray arguments = "{\"refs\":[{\"source\":\"timeline\",\"id\":\"" + id.toUtf8()
                                 + "\"}],\"targetDate\":794131200,\"hasExplicitDate\":false}";
    const ConversationToolExecution execution = state->conversationToolHost().execute(
        {QStringLiteral("c1"), QStringLiteral("schedule_tasks"), ConversationJSON::fromJsonText(arguments), session,
         ConversationToolOrigin::model});
    ASSERT_FALSE(execution.isPending());
    EXPECT_EQ(announcer->spoken, QStringList{QStringLiteral("批量加入完成：1 项已加入日程。")});
}

// A run's result reaches its conversation once, also when the application restarted between the
// hand-over and the result; a result for a conversation that is gone is settled without a message.
TEST_F(ConfirmedDraftsTest, RunResultsReachTheirConversationOnceAcrossARestart)
{
    session = engine().sessionStore().startNewSession(QString()).id;
    const QUuid deleted = engine().sessionStore().startNewSession(QString()).id;
    const QList<Step> handedOver{{AgentExecutionStatus::openingTool, {}, {}, {}},
                                 {AgentExecutionStatus::delivered, {}, {}, {}}};
    const QString early = makeRun(QStringLiteral("整理发票"), session, handedOver);
    const QString late = makeRun(QStringLiteral("写季度总结"), session, handedOver);
    const QString orphan = makeRun(QStringLiteral("清理下载"), deleted, handedOver);
    engine().sessionStore().deleteSession(deleted);
    const qsizetype start = texts(session).size();

    state->agentExecutions().transition(early, AgentExecutionStatus::completed, AgentExecutionEvidenceSource::adapter,
                                        std::nullopt, std::nullopt, std::nullopt, clock.now());
    ASSERT_EQ(texts(session).size(), start + 1);

    state.reset();
    makeState();
    ASSERT_TRUE(engine().sessionStore().session(session));
    // The same result reported again after the restart is not told twice.
    state->agentExecutions().transition(early, AgentExecutionStatus::verified, AgentExecutionEvidenceSource::adapter,
                                        std::nullopt, std::nullopt, std::nullopt, clock.now());
    EXPECT_EQ(texts(session).size(), start + 1);
    // A result that arrives after the restart reaches the conversation that dispatched its run.
    state->agentExecutions().transition(late, AgentExecutionStatus::failed, AgentExecutionEvidenceSource::adapter,
                                        QStringLiteral("工具报错"), std::nullopt, std::nullopt, clock.now());
    ASSERT_EQ(texts(session).size(), start + 2);
    EXPECT_TRUE(texts(session).last().contains(QStringLiteral("写季度总结"))) << texts(session).last().toStdString();

    // Its conversation gone, the run still settles (and is announced), but no chat hears of it.
    const qsizetype sessions = engine().sessionStore().sessions().size();
    const qsizetype posted = notices->posted.size();
    state->agentExecutions().transition(orphan, AgentExecutionStatus::failed, AgentExecutionEvidenceSource::adapter,
                                        std::nullopt, std::nullopt, std::nullopt, clock.now());
    EXPECT_EQ(state->agentExecutions().run(orphan)->status(), AgentExecutionStatus::failed);
    EXPECT_EQ(notices->posted.size(), posted + 1);
    EXPECT_EQ(texts(session).size(), start + 2);
    EXPECT_EQ(engine().sessionStore().sessions().size(), sessions);
    EXPECT_FALSE(engine().sessionStore().session(deleted));
}

} // namespace
} // namespace vesk
