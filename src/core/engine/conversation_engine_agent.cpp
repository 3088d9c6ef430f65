#include "core/engine/conversation_engine.h"

#include "core/agentdb/execution_result_event_text.h"
#include "core/agentdb/turn_checkpoint_store.h"
#include "core/agentdb/turn_trace_store.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/conversation/conversation_query_requirement.h"
#include "core/memory/memory_entry.h"
#include "core/memory/memory_tool_host.h"
#include "core/oplog/history_search_tool_host.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/runner/conversation_agent_runner.h"
#include "core/skills/skill_tool_host.h"
#include "core/toolhost/engine_scoped_tool_host.h"

#include <QPointer>

namespace vesk {

namespace {

const QString agentLogTag = QStringLiteral("[Conversation]");
constexpr qsizetype keptResultSets = 6;
constexpr qsizetype keptMemoryTraces = 50;

QString turnIdentifier(const QUuid& sessionID, qint64 turn)
{
    return sessionID.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('#') + QString::number(turn);
}

} // namespace

// --- runner, chain and scope ---------------------------------------------------------------------

std::shared_ptr<ConversationAgentRunner> ConversationEngine::agentRunner(const QUuid& sessionID)
{
    if (const std::shared_ptr<ConversationAgentRunner> existing = agentRunners_.value(sessionID)) {
        existing->setBudget(turnBudget_);
        existing->setCheckpointStore(checkpointStore_);
        return existing;
    }
    ConversationAgentRunner::Config config;
    config.budget = turnBudget_;
    config.maxMessages = 32;
    config.maxTextBytes = 60000;
    auto runner = std::make_shared<ConversationAgentRunner>(config, clock_);
    QPointer<ConversationEngine> weak(this);
    runner->setNowProvider([weak] { return weak ? weak->now() : QDateTime::currentDateTimeUtc(); });
    runner->setCheckpointStore(checkpointStore_);
    agentRunners_.insert(sessionID, runner);
    return runner;
}

ConversationEngine::ToolChain ConversationEngine::makeAgentToolChain(const QUuid& sessionID, const QString& userText,
                                                                     std::shared_ptr<ConversationToolHost> host,
                                                                     const WorkContextSnapshot& snapshot)
{
    // The host, not the model, says whether the turn's context carries text from outside: the work
    // context in the prompt (suggestions read from the screen, calendar and relay items, the
    // tools' results) or an external agent's reply in the conversation.
    auto taint = std::make_shared<UntrustedContentTaint>();
    bool outsideText = !snapshot.isEmpty();
    QStringList earlierUserMessages;
    if (const qsizetype index = indexOfSession(sessionID); index >= 0) {
        for (const ConversationMessage& message : sessions_->sessions().at(index).messages) {
            if (message.role == ConversationMessage::Role::user)
                earlierUserMessages.append(message.text);
            else if (message.origin == ConversationMessage::Origin::externalAgent)
                outsideText = true;
        }
    }
    if (outsideText)
        taint->markScreenContent();
    std::shared_ptr<ConversationToolHost> chain = std::move(host);
    if (historyIndex_) {
        const std::optional<qint64> turn = turnQueue_->processingTurn(sessionID);
        chain = std::make_shared<HistorySearchToolHost>(chain, historyIndex_, sessionID, turn, taint);
    }
    if (memoryStore_)
        chain = std::make_shared<MemoryToolHost>(chain, memoryStore_, conversationWritableSources(), taint, userText,
                                                 earlierUserMessages);
    if (relationshipToolLayer_)
        chain = relationshipToolLayer_(chain);
    QPointer<ConversationEngine> weak(this);
    auto cancel = [weak, sessionID]() -> qint64 {
        if (!weak)
            return 0;
        const qint64 count = weak->board_->reviewDraftsBySession().value(sessionID).size();
        weak->board_->cancelReview(sessionID);
        weak->save();
        return count;
    };
    std::optional<EngineScopedToolHost::Undo> undo;
    if (journal_->log()) {
        undo = [weak](const ConversationToolCall& call) {
            if (!weak)
                return ConversationToolResult::failed(call.callID, QStringLiteral("对话引擎已不可用"));
            return weak->undoFromTool(call);
        };
    }
    auto scoped = std::make_shared<EngineScopedToolHost>(chain, sessionID, cancel, undo);
    return ToolChain{scoped, skills_->prepareTurn(sessionID, scoped)};
}

void ConversationEngine::registerAgentScope(const QUuid& sessionID, ConversationAgentRunner& runner)
{
    if (const qsizetype index = indexOfSession(sessionID); index >= 0) {
        for (const ConversationMessage& message : sessions_->sessions().at(index).messages) {
            if (message.recommendedRefs && !message.recommendedRefs->isEmpty())
                runner.registerRecommendations(message.id, *message.recommendedRefs, sessionID);
        }
    }
    for (const ConversationResultSetRecord& record : board_->resultSetRecords().value(sessionID))
        runner.registerResultSet(record.id, record.allRefs, sessionID, record.shownRefs);
}

ConversationMessage ConversationEngine::agentReply(const QString& text, const QUuid& sessionID,
                                                   ConversationAgentStopReason stopReason,
                                                   const QStringList& executedToolNames) const
{
    ConversationMessage reply;
    reply.id = QUuid::createUuid();
    reply.role = ConversationMessage::Role::vesk;
    reply.text = text;
    reply.createdAt = now();
    if (executedToolNames.contains(QStringLiteral("query_tasks"))) {
        if (const auto panel = board_->panelStates().constFind(sessionID); panel != board_->panelStates().constEnd())
            reply.recommendedRefs = panel->refs;
    }
    reply.stopReason = stopReason;
    if (executedToolNames.contains(QStringLiteral("read_execution_result")))
        reply.origin = ConversationMessage::Origin::externalAgent;
    return reply;
}

// --- one agent turn ------------------------------------------------------------------------------

QCoro::Task<void> ConversationEngine::runAgentTurn(TurnRequest request, std::shared_ptr<ConversationToolHost> host,
                                                   StructuredReplyProvider provider)
{
    QPointer<ConversationEngine> weak(this);
    const QUuid sessionID = request.sessionID;
    std::shared_ptr<ConversationAgentRunner> runner = agentRunner(sessionID);
    const WorkContextSnapshot snapshot = board_->scopedSnapshot(sessionID);
    const ToolChain chain = makeAgentToolChain(sessionID, request.userText, host, snapshot);
    const qint64 turn = turnQueue_->processingTurn(sessionID).value_or(0);
    registerAgentScope(sessionID, *runner);
    const QList<WorkItemReference> selected = board_->selectedPanelRefs(sessionID);
    runner->registerSelection(selected, sessionID);
    // Named tasks throughout: temporaries inside a co_await expression are destroyed twice by this compiler.
    QCoro::Task<void> compacting = compactHistoryIfNeeded(sessionID, turn, request, snapshot, selected, chain.engineScoped);
    co_await std::move(compacting);
    if (!weak)
        co_return;
    const QList<ConversationModelMessage> messages = agentMessages(request, snapshot, selected, *chain.skills.host);

    const qint64 turnIndex = request.turnIndex;
    const std::stop_token stop = request.stop;
    const ConversationTurnHooks hooks = agentTurnHooks(sessionID, [weak, sessionID, turnIndex, stop] {
        // An engine that went (the application quit) stops its turns: nothing is left to answer.
        if (stop.stop_requested() || !weak)
            return true;
        return weak->turnQueue_->isCancelled(sessionID, turnIndex);
    });
    std::shared_ptr<const ConversationQueryVerifying> verification;
    if (std::optional<ConversationQueryRequirement> required = ConversationQueryRequirement::required(request.userText))
        verification = std::make_shared<ConversationQueryRequirement>(*required);
    ConversationStructuredProvider structured = provider;
    std::shared_ptr<ConversationToolHost> outermost = chain.skills.host;
    QCoro::Task<ConversationAgentRunner::RunResult> running =
        runner->runTurn(request.userText, sessionID, turnIdentifier(sessionID, turn), messages, snapshot, verification,
                        *outermost, structured, hooks);
    const ConversationAgentRunner::RunResult result = co_await std::move(running);
    if (!weak || indexOfSession(sessionID) < 0)
        co_return;
    // A turn that prepared a review the user's own words already asked to send hands it over at
    // once; the reply then stays unposted (the ledger it carried went in as a notice).
    bool handedOver = false;
    if (result.stopReason == ConversationAgentStopReason::awaitingReview && instructedDispatch_) {
        QString ledgerTail = result.finalReply;
        ledgerTail.remove(ConversationAgentRunner::awaitingReviewReply());
        QCoro::Task<bool> confirming = instructedDispatch_(sessionID, request.userText, ledgerTail.trimmed());
        handedOver = co_await std::move(confirming);
        if (!weak || indexOfSession(sessionID) < 0)
            co_return;
    }
    if (!handedOver) {
        const QString text = ConversationSkills::namingUsed(result.finalReply, skills_->usedNames(chain.skills, sessionID));
        appendMessage(agentReply(text, sessionID, result.stopReason, result.executedToolNames), sessionID);
    }
    if (result.trace)
        saveTrace(*result.trace);
}

// --- settling ------------------------------------------------------------------------------------

void ConversationEngine::settleAgentToolResult(const ConversationToolCall& call, const ConversationToolResult& result,
                                               const QUuid& sessionID)
{
    const QString& name = call.name;
    const std::optional<qint64> turn = turnQueue_->processingTurn(sessionID);
    auto receipt = [&](OperationReceipt::Kind kind, const QString& title, std::optional<QString> itemID,
                       OperationReceiptStatus status, std::optional<QString> failure) {
        OperationReceipt r;
        r.id = QUuid::createUuid();
        r.sessionID = sessionID;
        r.kind = kind;
        r.itemTitle = title;
        r.itemID = std::move(itemID);
        r.turn = turn;
        r.status = status;
        r.failureReason = std::move(failure);
        r.createdAt = now();
        return r;
    };
    auto titleOf = [&, snapshot = std::optional<WorkContextSnapshot>()](const WorkItemReference& ref) mutable {
        if (!snapshot)
            snapshot = board_->scopedSnapshot(sessionID);
        const std::optional<WorkContextItem> item = snapshot->item(ref);
        return item ? item->title : ref.id;
    };

    if (name == QStringLiteral("query_tasks")) {
        if (!result.data)
            return;
        ConversationQueryTasksResultData data;
        try {
            data = result.data->decoded<ConversationQueryTasksResultData>();
        } catch (const std::exception&) {
            return;
        }
        ConversationPanelState panel = board_->panelStates().value(sessionID);
        QList<WorkItemReference> page;
        for (const ConversationTaskSummary& item : data.items)
            page.append(item.ref);
        panel.replaceRecommendations(page, board_->draftRefs(sessionID));
        board_->setPanel(sessionID, panel);
        board_->dropReview(sessionID);
        recordResultSet(data, sessionID);
        save();
        return;
    }
    if (name == QStringLiteral("schedule_tasks") || name == QStringLiteral("adopt_tasks")
        || name == QStringLiteral("unschedule_tasks")) {
        QList<WorkItemReference> completed;
        QList<WorkItemReference> resolved;
        QList<OperationReceipt> receipts;
        for (const ConversationToolItemResult& item : result.items) {
            if (!item.ref)
                continue;
            const QString title = titleOf(*item.ref);
            const QString& code = item.code;
            const bool scheduled = code == QStringLiteral("added") || code == QStringLiteral("already_scheduled");
            const bool unscheduled = code == QStringLiteral("unscheduled") || code == QStringLiteral("already_unscheduled");
            if (scheduled || unscheduled) {
                completed.append(*item.ref);
                if (item.entityID)
                    resolved.append(WorkItemReference{WorkItemReference::Source::timeline, *item.entityID});
                receipts.append(receipt(OperationReceipt::Kind::schedule, title, item.entityID,
                                        scheduled ? OperationReceiptStatus::scheduled : OperationReceiptStatus::unscheduled,
                                        std::nullopt));
            } else if (code == QStringLiteral("source_gone")) {
                completed.append(*item.ref);
                receipts.append(receipt(OperationReceipt::Kind::schedule, title, item.ref->id,
                                        OperationReceiptStatus::sourceGone, std::nullopt));
            } else {
                receipts.append(receipt(OperationReceipt::Kind::schedule, title, std::nullopt, OperationReceiptStatus::failed,
                                        item.reason));
            }
        }
        recordReceipts(receipts);
        board_->completePanelItems(sessionID, completed, resolved);
        return;
    }
    if (name == QStringLiteral("edit_tasks")) {
        QList<OperationReceipt> receipts;
        for (const ConversationToolItemResult& item : result.items) {
            if (!item.ref)
                continue;
            const QString title = titleOf(*item.ref);
            if (item.status == ConversationToolItemResult::Status::ok) {
                receipts.append(receipt(OperationReceipt::Kind::edit, title, item.entityID, OperationReceiptStatus::updated,
                                        std::nullopt));
            } else {
                std::optional<QString> failure = item.latestFact ? std::optional<QString>(QStringLiteral("冲突：") + *item.latestFact)
                                                                 : item.reason;
                receipts.append(receipt(OperationReceipt::Kind::edit, title, std::nullopt, OperationReceiptStatus::failed, failure));
            }
        }
        recordReceipts(receipts);
        return;
    }
    if (name == QStringLiteral("create_task_instance")) {
        if (result.items.isEmpty())
            return;
        const ConversationToolItemResult& first = result.items.first();
        if (first.status != ConversationToolItemResult::Status::ok || !first.entityID || !receiptStore_)
            return;
        // The requested title, from the call's arguments; the new item's identifier when it has none.
        QString title = *first.entityID;
        if (const std::optional<ConversationJSON::Object> arguments = call.arguments.objectValue()) {
            if (const auto requested = arguments->constFind(QStringLiteral("title")); requested != arguments->constEnd())
                title = requested->stringValue().value_or(title);
        }
        recordReceipts({receipt(OperationReceipt::Kind::createInstance, title, first.entityID,
                                OperationReceiptStatus::created, std::nullopt)});
        return;
    }
    if (name == QStringLiteral("ignore_suggestions")) {
        QList<WorkItemReference> handled;
        for (const ConversationToolItemResult& item : result.items) {
            if (item.ref
                && (item.code == QStringLiteral("ignored") || item.code == QStringLiteral("already_ignored")
                    || item.code == QStringLiteral("source_gone")))
                handled.append(*item.ref);
        }
        board_->completePanelItems(sessionID, handled, {});
    }
}

void ConversationEngine::recordResultSet(const ConversationQueryTasksResultData& data, const QUuid& sessionID)
{
    QList<ConversationResultSetRecord> records = board_->resultSetRecords().value(sessionID);
    QList<WorkItemReference> page;
    for (const ConversationTaskSummary& item : data.items)
        page.append(item.ref);
    const auto known = std::find_if(records.begin(), records.end(),
                                    [&](const ConversationResultSetRecord& record) { return record.id == data.resultSetID; });
    if (known != records.end()) {
        ConversationResultSetRecord record = *known;
        records.erase(known);
        for (const WorkItemReference& ref : page) {
            if (!record.shownRefs.contains(ref))
                record.shownRefs.append(ref);
        }
        if (data.cursor)
            record.nextCursor = *data.cursor;
        record.remainingCount = data.remainingCount;
        records.append(record);
    } else {
        ConversationResultSetRecord record;
        record.id = data.resultSetID;
        record.scope = data.scope;
        record.allRefs = data.allRefs.value_or(page);
        record.shownRefs = page;
        record.nextCursor = data.cursor.value_or(page.size());
        record.remainingCount = data.remainingCount;
        records.append(record);
    }
    while (records.size() > keptResultSets)
        records.removeFirst();
    board_->setResultSets(sessionID, records);
}

// --- traces --------------------------------------------------------------------------------------

void ConversationEngine::saveTrace(const TurnTraceRecord& trace)
{
    if (traceStore_) {
        try {
            traceStore_->append(trace);
        } catch (const std::exception& error) {
            logLine(agentLogTag, QStringLiteral("追溯记录写入 agent.sqlite 失败：") + QString::fromUtf8(error.what()));
        }
        return;
    }
    memoryTraces_.removeIf([&](const TurnTraceRecord& kept) { return kept.turnID == trace.turnID; });
    memoryTraces_.append(trace);
    while (memoryTraces_.size() > keptMemoryTraces)
        memoryTraces_.removeFirst();
}

std::optional<TurnTraceRecord> ConversationEngine::turnTrace(const QString& turnID) const
{
    if (traceStore_) {
        try {
            if (std::optional<TurnTraceRecord> stored = traceStore_->record(turnID))
                return stored;
        } catch (const std::exception&) {
        }
    }
    for (const TurnTraceRecord& trace : memoryTraces_) {
        if (trace.turnID == turnID)
            return trace;
    }
    return std::nullopt;
}

QList<TurnTraceRecord> ConversationEngine::turnTraces(const QUuid& sessionID) const
{
    if (traceStore_) {
        try {
            return traceStore_->records(sessionID);
        } catch (const std::exception&) {
            return {};
        }
    }
    QList<TurnTraceRecord> traces;
    for (const TurnTraceRecord& trace : memoryTraces_) {
        if (trace.sessionID == sessionID)
            traces.append(trace);
    }
    return traces;
}

// --- checkpoints and resume ----------------------------------------------------------------------

QList<ConversationTurnCheckpoint> ConversationEngine::pendingTurnCheckpoints() const
{
    QList<ConversationTurnCheckpoint> list;
    if (checkpointStore_) {
        try {
            list = checkpointStore_->pendingCheckpoints();
        } catch (const std::exception&) {
            list.clear();
        }
    }
    for (auto it = agentRunners_.cbegin(); it != agentRunners_.cend(); ++it) {
        const std::optional<ConversationTurnCheckpoint> held = (*it)->pendingCheckpoint(it.key());
        if (!held)
            continue;
        const bool known = std::any_of(list.cbegin(), list.cend(),
                                       [&](const ConversationTurnCheckpoint& c) { return c.turnID == held->turnID; });
        if (!known)
            list.append(*held);
    }
    return list;
}

std::optional<ConversationTurnCheckpoint> ConversationEngine::pendingTurnCheckpoint(const QUuid& sessionID) const
{
    if (const std::shared_ptr<ConversationAgentRunner> runner = agentRunners_.value(sessionID)) {
        if (std::optional<ConversationTurnCheckpoint> held = runner->pendingCheckpoint(sessionID))
            return held;
    }
    if (!checkpointStore_)
        return std::nullopt;
    try {
        if (std::optional<TurnCheckpointRecord> record = checkpointStore_->record(sessionID))
            return record->info;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

ConversationTurnHooks ConversationEngine::agentTurnHooks(const QUuid& sessionID, std::function<bool()> isCancelled)
{
    const QPointer<ConversationEngine> weak(this);
    ConversationTurnHooks hooks;
    hooks.onToolResult = [weak, sessionID](const ConversationToolCall& call, const ConversationToolResult& result) {
        if (!weak)
            return;
        weak->recordOperations(call, result);
        weak->settleAgentToolResult(call, result, sessionID);
    };
    hooks.onEvent = [weak](const ConversationTurnEvent& event) {
        if (weak)
            weak->noteTurnEvent(event);
    };
    hooks.isCancelled = std::move(isCancelled);
    return hooks;
}

QCoro::Task<bool> ConversationEngine::resumeUnfinishedTurn(QUuid sessionID)
{
    const std::optional<ConversationTurnCheckpoint> checkpoint = pendingTurnCheckpoint(sessionID);
    if (!checkpoint || indexOfSession(sessionID) < 0 || !toolHost_ || !structuredReplyProvider_)
        co_return false;
    QPointer<ConversationEngine> weak(this);
    const qint64 cancelCount = turnQueue_->stopRequestCount(sessionID);
    std::shared_ptr<ConversationAgentRunner> runner = agentRunner(sessionID);
    const WorkContextSnapshot snapshot = board_->scopedSnapshot(sessionID);
    const ToolChain chain = makeAgentToolChain(sessionID, checkpoint->request, toolHost_, snapshot);
    registerAgentScope(sessionID, *runner);
    runner->registerSelection(board_->selectedPanelRefs(sessionID), sessionID);
    const bool changed = checkpoint->readRevision && *checkpoint->readRevision != snapshot.revision();

    // A resumed turn has no queue handle: only a stop request made after it started ends it.
    const ConversationTurnHooks hooks = agentTurnHooks(sessionID, [weak, sessionID, cancelCount] {
        return weak && weak->turnQueue_->stopRequestCount(sessionID) > cancelCount;
    });
    std::shared_ptr<const ConversationQueryVerifying> verification;
    if (std::optional<ConversationQueryRequirement> required = ConversationQueryRequirement::required(checkpoint->request))
        verification = std::make_shared<ConversationQueryRequirement>(*required);
    ConversationStructuredProvider structured = structuredReplyProvider_;
    std::shared_ptr<ConversationToolHost> outermost = chain.skills.host;
    QCoro::Task<std::optional<ConversationAgentRunner::RunResult>> resuming =
        runner->resumeTurn(sessionID, snapshot, verification, *outermost, structured, hooks);
    const std::optional<ConversationAgentRunner::RunResult> result = co_await std::move(resuming);
    if (!result)
        co_return false;
    if (!weak || indexOfSession(sessionID) < 0)
        co_return true;
    // A resumed turn never confirms a dispatch on the strength of its old request: the user has not
    // seen the review it prepared, so the review waits and the reply is posted whole.
    QString text = changed ? L10n::string(QStringLiteral("暂停之后当前状态有变化，已按最新状态继续：")) + u'\n' + result->finalReply
                           : result->finalReply;
    text = ConversationSkills::namingUsed(text, skills_->usedNames(chain.skills, sessionID));
    appendMessage(agentReply(text, sessionID, result->stopReason, result->executedToolNames), sessionID);
    if (result->trace)
        saveTrace(*result->trace);
    co_return true;
}

} // namespace vesk
