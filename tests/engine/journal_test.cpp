#include "engine_test_support.h"

#include "core/agentdb/execution_event_ledger.h"
#include "core/engine/session_draft_undo_handler.h"
#include "core/oplog/operation_log.h"
#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_tool_catalog.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

// Answers complete_tasks with a scripted first item; no task facts.
class CompletingHost final : public ConversationToolHost {
public:
    std::optional<ConversationToolItemResult> answer;
    int calls = 0;

    QList<ConversationToolDescriptor> listTools() override
    {
        return ConversationToolCatalog::descriptors([](const QString&) { return ConversationToolAvailability::available(); });
    }
    ConversationToolExecution execute(const ConversationToolCall& call) override
    {
        ++calls;
        ConversationToolResult result;
        result.callID = call.callID;
        if (answer)
            result.items = {*answer};
        return ConversationToolExecution::done(result);
    }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return std::nullopt; }
    QList<AgentTarget> installedAgentTargets() override { return {}; }
    QList<AgentExecutionRun> executionRuns() override { return {}; }
    QString contextBrief(const QUuid&) override { return {}; }
};

const QDateTime runStart = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// Status paths through the run's table to the states these tests report.
QList<AgentExecutionStatus> runPathTo(AgentExecutionStatus status)
{
    using S = AgentExecutionStatus;
    switch (status) {
    case S::running: return {S::awaitingConfirmation, S::openingTool, S::delivered, S::running};
    case S::completed: return {S::awaitingConfirmation, S::openingTool, S::delivered, S::completed};
    case S::awaitingUser: return {S::awaitingConfirmation, S::openingTool, S::delivered, S::awaitingUser};
    case S::failed: return {S::failed};
    case S::cancelled: return {S::cancelled};
    default: return {};
    }
}

OperationEffect draftTitleEffect(const QUuid& draftID, const QString& before, const QString& after)
{
    OperationChange change;
    change.object = {SessionDraftUndoHandler::kind, draftID.toString(QUuid::WithoutBraces)};
    change.before.fields.insert(QStringLiteral("title"), ConversationJSON(before));
    change.after.fields.insert(QStringLiteral("title"), ConversationJSON(after));
    return OperationEffect{QStringLiteral("edit"), after, {change}};
}

class JournalTest : public ::testing::Test {
protected:
    JournalTest()
    {
        engine = ConversationEngine::fromDataDirectory(dir.path(), clock);
        host = std::make_shared<CompletingHost>();
        engine->setToolHost(host);
        session = engine->sessionStore().startNewSession(QString()).id;
    }

    AgentExecutionRun run(AgentExecutionStatus status, std::optional<QUuid> sessionID)
    {
        AgentExecutionPackage package;
        package.taskID = QStringLiteral("task-1");
        package.createdAt = runStart;
        AgentExecutionRun made(QStringLiteral("run-%1").arg(++runs), QStringLiteral("task-1"), AgentTarget::qoder, std::nullopt,
                               sessionID ? std::optional(sessionID->toString(QUuid::WithoutBraces)) : std::nullopt, package, runStart);
        int step = 0;
        for (const AgentExecutionStatus next : runPathTo(status))
            made.transition(next, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt, runStart.addSecs(++step));
        return made;
    }

    TempDir dir;
    ManualClock clock;
    std::unique_ptr<ConversationEngine> engine;
    std::shared_ptr<CompletingHost> host;
    QUuid session;
    int runs = 0;
};

TEST_F(JournalTest, RecordsWaitForTheNextReplyOfTheirSessionAndThatReplyCanUndoThem)
{
    ConversationDraftTask draft;
    draft.id = QUuid::createUuid();
    draft.title = QStringLiteral("新标题");
    engine->taskBoard().addDrafts({draft}, session);
    QSignalSpy revision(&engine->journal(), &OperationJournal::revisionChanged);

    ConversationToolCall call;
    call.callID = QStringLiteral("call-7");
    call.name = QStringLiteral("edit_tasks");
    call.sessionID = session;
    ConversationToolItemResult item;
    item.code = QStringLiteral("updated");
    item.effect = draftTitleEffect(draft.id, QStringLiteral("旧标题"), QStringLiteral("新标题"));
    ConversationToolResult result;
    result.callID = call.callID;
    result.items = {item};
    engine->journal().recordToolCall(call, result);
    EXPECT_EQ(revision.count(), 1);

    engine->sessionStore().append(QStringLiteral("改好了吗"), session); // a user message takes no links
    const QList<OperationRecord> unlinked = engine->operationLog()->recordsSessionID(session);
    ASSERT_EQ(unlinked.size(), 1);
    EXPECT_EQ(unlinked.first().batchID, session.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("#0/call-7"));
    EXPECT_EQ(unlinked.first().source, OperationSource::model);

    engine->sessionStore().noteReceipt(QStringLiteral("已改名"), session);
    const QUuid reply = engine->sessionStore().session(session)->messages.last().id;
    EXPECT_EQ(engine->operationLog()->recordsMessageID(reply).size(), 1);
    EXPECT_EQ(revision.count(), 2);
    EXPECT_EQ(engine->journal().undoState(reply), (MessageUndoState{MessageUndoState::Case::undoable, 1, {}}));

    const QList<OperationUndoOutcome> outcomes = engine->undoOperations(reply, session);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes.first().isSuccess());
    EXPECT_EQ(engine->taskBoard().drafts().value(draft.id).title, QStringLiteral("旧标题"));
    EXPECT_EQ(engine->journal().undoState(reply), (MessageUndoState{MessageUndoState::Case::undone, 0, {}}));
    // The undo receipt carries no operations of its own.
    EXPECT_TRUE(engine->operationLog()->recordsMessageID(engine->sessionStore().session(session)->messages.last().id).isEmpty());
}

TEST_F(JournalTest, TheDraftUndoHandlerReadsFiveFieldsAndNeverRemovesADraft)
{
    ConversationDraftTask draft;
    draft.id = QUuid::createUuid();
    draft.title = QStringLiteral("写周报");
    draft.executor = ConversationDraftTask::Executor::agent;
    draft.agentName = QStringLiteral("Codex");
    engine->taskBoard().addDrafts({draft}, session);
    SessionDraftUndoHandler handler{QPointer<ConversationEngine>(engine.get())};
    const OperationObjectRef ref{SessionDraftUndoHandler::kind, draft.id.toString(QUuid::WithoutBraces)};
    const OperationState state = handler.currentState(ref, {QStringLiteral("executor"), QStringLiteral("scheduledAt"), QStringLiteral("size")});
    EXPECT_EQ(state.fields.keys(), (QStringList{QStringLiteral("executor"), QStringLiteral("scheduledAt")}));
    EXPECT_TRUE(state.fields.value(QStringLiteral("scheduledAt")).isNull());

    OperationState back;
    back.fields = {{QStringLiteral("executor"), ConversationJSON(QStringLiteral("me"))}, {QStringLiteral("agentName"), ConversationJSON()},
                   {QStringLiteral("scheduledAt"), ConversationJSON(1700000000.5)}};
    EXPECT_TRUE(handler.restore(ref, back).isRestored());
    const ConversationDraftTask restored = engine->taskBoard().drafts().value(draft.id);
    EXPECT_EQ(restored.executor, ConversationDraftTask::Executor::me);
    EXPECT_FALSE(restored.agentName);
    EXPECT_EQ(restored.scheduledAt, QDateTime::fromMSecsSinceEpoch(1700000000500, Qt::UTC));
    EXPECT_EQ(handler.restore(ref, OperationState::absent()).failureReason, QStringLiteral("草案不支持移除"));
    engine.reset();
    EXPECT_EQ(handler.restore(ref, back).failureReason, QStringLiteral("草案已不存在"));
}

TEST_F(JournalTest, ACompletedRunCompletesItsTaskOnceEvenWhenTheCompletionLeavesNoOperation)
{
    ConversationToolItemResult done;
    done.code = QStringLiteral("completed"); // no effect: nothing to journal
    host->answer = done;
    const AgentExecutionRun completed = run(AgentExecutionStatus::completed, session);
    const ExecutionResultEventOutcome outcome = engine->executionEvents().handle(completed, AgentExecutionEvidenceSource::adapter);
    EXPECT_EQ(outcome.value, ExecutionResultEventOutcome::Case::autoCompleted);
    EXPECT_EQ(outcome.title, QStringLiteral("task-1"));
    EXPECT_FALSE(outcome.operationID);
    EXPECT_EQ(engine->executionEvents().ledger().entry(completed.id(), ExecutionResultState::completed)->outcome,
              QStringLiteral("auto_completed"));
    ASSERT_EQ(engine->sessionStore().session(session)->messages.size(), 1);
    EXPECT_EQ(engine->sessionStore().session(session)->messages.first().runID, completed.id()) << "the receipt names its run";
    EXPECT_EQ(engine->executionEvents().handle(completed, AgentExecutionEvidenceSource::adapter).value,
              ExecutionResultEventOutcome::Case::duplicate);
    EXPECT_EQ(host->calls, 1);
}

TEST_F(JournalTest, RunStatesThatAreNotReportedWriteNothing)
{
    using Case = ExecutionResultEventOutcome::Case;
    using Reason = ExecutionResultEventOutcome::IgnoredReason;
    const struct {
        AgentExecutionStatus status;
        AgentExecutionEvidenceSource source;
        bool inSession;
        Case expected;
        Reason reason;
    } cases[] = {
        {AgentExecutionStatus::running, AgentExecutionEvidenceSource::adapter, true, Case::ignored, Reason::notAResultState},
        {AgentExecutionStatus::failed, AgentExecutionEvidenceSource::userAction, true, Case::ignored, Reason::userInitiated},
        {AgentExecutionStatus::failed, AgentExecutionEvidenceSource::adapter, false, Case::ignored, Reason::noConversation},
        {AgentExecutionStatus::cancelled, AgentExecutionEvidenceSource::adapter, true, Case::notified, Reason::notAResultState},
        // Waiting for the user as the hand-over left it: its receipt already said what to do.
        {AgentExecutionStatus::awaitingUser, AgentExecutionEvidenceSource::adapter, true, Case::ignored, Reason::toldAtHandOver},
        // The tool itself waits for the user, as its own store says: that is news.
        {AgentExecutionStatus::awaitingUser, AgentExecutionEvidenceSource::localDatabase, true, Case::notified,
         Reason::notAResultState},
    };
    for (const auto& c : cases) {
        const ExecutionResultEventOutcome outcome =
            engine->executionEvents().handle(run(c.status, c.inSession ? std::optional(session) : std::nullopt), c.source);
        EXPECT_EQ(outcome.value, c.expected);
        if (c.expected == Case::ignored) {
            EXPECT_EQ(outcome.ignoredReason, c.reason);
        }
    }
    ASSERT_EQ(engine->sessionStore().session(session)->messages.size(), 2); // the cancelled notice and the tool's question
    EXPECT_TRUE(engine->sessionStore().session(session)->messages.first().runID) << "the notice names its run";
    EXPECT_EQ(host->calls, 0);
}

} // namespace
} // namespace vesk::test
