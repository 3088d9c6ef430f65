#pragma once

#include "../engine/engine_test_support.h"

#include "core/chat_actions/chat_actions.h"
#include "core/chat_actions/chat_dispatch_review.h"
#include "core/chat_actions/chat_scheduling.h"
#include "core/chat_actions/chat_task_edits.h"
#include "core/chat_actions/local_reply_path.h"
#include "core/identity/task_merge_ledger.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/toolhost/closure_conversation_tool_host.h"
#include "core/toolhost/conversation_task_tool_mapping.h"

#include <gtest/gtest.h>

namespace vesk::test {

// A host that answers the named tool itself and passes everything else to its base.
class OverridingHost final : public ConversationToolHost {
public:
    using Answer = std::function<ConversationToolExecution(const ConversationToolCall&)>;
    OverridingHost(std::shared_ptr<ConversationToolHost> base, QString name, Answer answer)
        : base_(std::move(base))
        , name_(std::move(name))
        , answer_(std::move(answer))
    {
    }
    QList<ConversationToolDescriptor> listTools() override { return base_->listTools(); }
    ConversationToolExecution execute(const ConversationToolCall& call) override
    {
        return call.name == name_ ? answer_(call) : base_->execute(call);
    }
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return base_->workContextSnapshot(); }
    QList<AgentTarget> installedAgentTargets() override { return base_->installedAgentTargets(); }
    QList<AgentExecutionRun> executionRuns() override { return base_->executionRuns(); }
    QString contextBrief(const QUuid& sessionID) override { return base_->contextBrief(sessionID); }

private:
    std::shared_ptr<ConversationToolHost> base_;
    QString name_;
    Answer answer_;
};

class ChatActionsTest : public ::testing::Test {
protected:
    ChatActionsTest()
    {
        engine = ConversationEngine::fromDataDirectory(dir.path(), clock);
        ChatActions::attach(*engine);
        host = std::make_shared<ClosureConversationToolHost>(clock);
        host->snapshot = [this] { return std::optional<WorkContextSnapshot>(facts); };
        host->agentTargets = [this] { return installed; };
        engine->setToolHost(host);
        receipts = std::make_shared<OperationReceiptStore>(dir.filePath(QStringLiteral("operation-receipts.json")));
        engine->setReceiptStore(receipts);
        ledger = std::make_shared<TaskMergeLedger>(dir.filePath(TaskMergeLedger::fileName));
        engine->setMergeLedger(ledger);
        session = engine->sessionStore().startNewSession(QString()).id;
    }

    static WorkContextItem item(WorkItemReference::Source source, const QString& id, const QString& title,
                                const QString& detail = QString())
    {
        WorkContextItem i;
        i.ref = {source, id};
        i.title = title;
        if (!detail.isEmpty())
            i.detail = detail;
        i.statusText = QStringLiteral("待开始");
        return i;
    }
    static WorkContextItem plan(const QString& id, const QString& title, const QString& detail = QString())
    {
        return item(WorkItemReference::Source::timeline, id, title, detail);
    }
    ConversationDraftTask draft(const QString& title, std::optional<QString> agentName = std::nullopt)
    {
        ConversationDraftTask d;
        d.id = QUuid::createUuid();
        d.title = title;
        if (agentName) {
            d.executor = ConversationDraftTask::Executor::agent;
            d.agentName = agentName;
        }
        return d;
    }

    // Shows the items on the session's panel, as a query of the agent path does.
    void showOnPanel(const QList<WorkItemReference>& refs)
    {
        const ConversationQueryTasksResultData data =
            ConversationTaskToolMapping::queryTasks(facts, QStringLiteral("today"), 0, 10, {}, QStringLiteral("rs-1"), refs);
        ConversationToolResult result;
        result.callID = QStringLiteral("q1");
        result.data = ConversationJSON::encoding(data);
        engine->agentTurns().settleAgentToolResult({QStringLiteral("q1"), QStringLiteral("query_tasks"), ConversationJSON::object({}), session},
                                      result, session);
    }

    ChatActions& actions() const { return *ChatActions::of(*engine); }
    LocalReplyPath& local() { return LocalReplyPath::attach(*engine); }
    QList<ConversationMessage> messages() const { return engine->sessionStore().session(session)->messages; }
    QString lastText() const
    {
        const QList<ConversationMessage> all = messages();
        return all.isEmpty() ? QString() : all.last().text;
    }
    QStringList texts() const
    {
        QStringList list;
        for (const ConversationMessage& m : messages())
            list.append(m.text);
        return list;
    }
    QList<ConversationDraftTask> review() const { return engine->taskBoard().reviewDraftsBySession().value(session); }

    TempDir dir;
    ManualClock clock;
    std::unique_ptr<ConversationEngine> engine;
    std::shared_ptr<ClosureConversationToolHost> host;
    std::shared_ptr<OperationReceiptStore> receipts;
    std::shared_ptr<TaskMergeLedger> ledger;
    WorkContextSnapshot facts;
    QList<AgentTarget> installed{AgentTarget::qwenWork, AgentTarget::codePilot};
    QUuid session;
};

} // namespace vesk::test
