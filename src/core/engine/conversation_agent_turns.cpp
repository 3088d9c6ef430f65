#include "core/engine/conversation_agent_turns.h"

#include "core/engine/conversation_task_board.h"

#include "core/agentdb/execution_result_event_text.h"
#include "core/agentdb/turn_checkpoint_store.h"
#include "core/agentdb/turn_trace_store.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/engine/agent_prompt_builder.h"
#include "core/engine/conversation_summaries.h"
#include "core/engine/live_turn_progress.h"
#include "core/engine/operation_journal.h"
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

ConversationAgentTurns::ConversationAgentTurns(ConversationEngine& engine, ConversationSummaries& summaries)
    : engine_(engine)
    , summaries_(summaries)
    , prompt_(engine, summaries)
{
}

ConversationAgentTurns::~ConversationAgentTurns() = default;

void ConversationAgentTurns::forgetSession(const QUuid& sessionID)
{
    runners_.remove(sessionID);
    memoryTraces_.removeIf([&](const TurnTraceRecord& trace) { return trace.sessionID == sessionID; });
}

// --- runner, chain and scope ---------------------------------------------------------------------

std::shared_ptr<ConversationAgentRunner> ConversationAgentTurns::agentRunner(const QUuid& sessionID)
{
    if (const std::shared_ptr<ConversationAgentRunner> existing = runners_.value(sessionID)) {
        existing->setBudget(engine_.turnBudget());
        existing->setCheckpointStore(engine_.checkpointStore());
        return existing;
    }
    ConversationAgentRunner::Config config;
    config.budget = engine_.turnBudget();
    config.maxMessages = 32;
    config.maxTextBytes = 60000;
    auto runner = std::make_shared<ConversationAgentRunner>(config, engine_.clock());
    QPointer<ConversationEngine> weak(&engine_);
    runner->setNowProvider([weak] { return weak ? weak->now() : QDateTime::currentDateTimeUtc(); });
    runner->setCheckpointStore(engine_.checkpointStore());
    runners_.insert(sessionID, runner);
    return runner;
}

ConversationAgentTurns::ToolChain ConversationAgentTurns::makeAgentToolChain(const QUuid& sessionID, const QString& userText,
                                                                     std::shared_ptr<ConversationToolHost> host,
                                                                     const WorkContextSnapshot& snapshot)
{
    // The host, not the model, says whether the turn's context carries text from outside: the work
    // context in the prompt (suggestions read from the screen, calendar and relay items, the
    // tools' results) or an external agent's reply in the conversation.
    auto taint = std::make_shared<UntrustedContentTaint>();
    bool outsideText = !snapshot.isEmpty();
    QStringList earlierUserMessages;
    const ConversationSessionStore& sessions = engine_.sessionStore();
    if (const qsizetype index = sessions.indexOf(sessionID); index >= 0) {
        for (const ConversationMessage& message : sessions.sessions().at(index).messages) {
            if (message.role == ConversationMessage::Role::user)
                earlierUserMessages.append(message.text);
            else if (message.origin == ConversationMessage::Origin::externalAgent)
                outsideText = true;
        }
    }
    if (outsideText)
        taint->markScreenContent();
    std::shared_ptr<ConversationToolHost> chain = std::move(host);
    if (const std::shared_ptr<HistorySearchIndex> historyIndex = engine_.historyIndex()) {
        const std::optional<qint64> turn = engine_.turnQueue().processingTurn(sessionID);
        chain = std::make_shared<HistorySearchToolHost>(chain, historyIndex, sessionID, turn, taint);
    }
    if (const std::shared_ptr<MemoryStore> memoryStore = engine_.memoryStore())
        chain = std::make_shared<MemoryToolHost>(chain, memoryStore, conversationWritableSources(), taint, userText,
                                                 earlierUserMessages);
    if (relationshipToolLayer_)
        chain = relationshipToolLayer_(chain);
    QPointer<ConversationEngine> weak(&engine_);
    auto cancel = [weak, sessionID]() -> qint64 { return weak ? cancelReviewFromTool(*weak, sessionID) : 0; };
    std::optional<EngineScopedToolHost::Undo> undo;
    if (engine_.journal().log()) {
        undo = [weak](const ConversationToolCall& call) {
            if (!weak)
                return ConversationToolResult::failed(call.callID, QStringLiteral("对话引擎已不可用"));
            return weak->journal().undoFromTool(call);
        };
    }
    auto scoped = std::make_shared<EngineScopedToolHost>(chain, sessionID, cancel, undo);
    return ToolChain{scoped, engine_.skills().prepareTurn(sessionID, scoped)};
}

void ConversationAgentTurns::registerAgentScope(const QUuid& sessionID, ConversationAgentRunner& runner)
{
    const ConversationSessionStore& sessions = engine_.sessionStore();
    if (const qsizetype index = sessions.indexOf(sessionID); index >= 0) {
        for (const ConversationMessage& message : sessions.sessions().at(index).messages) {
            if (message.recommendedRefs && !message.recommendedRefs->isEmpty())
                runner.registerRecommendations(message.id, *message.recommendedRefs, sessionID);
        }
    }
    for (const ConversationResultSetRecord& record : resultSetsOf(sessionID))
        runner.registerResultSet(record.id, record.allRefs, sessionID, record.shownRefs);
}

ConversationMessage ConversationAgentTurns::agentReply(const QString& text, const QUuid& sessionID,
                                                   ConversationAgentStopReason stopReason,
                                                   const QStringList& executedToolNames) const
{
    ConversationMessage reply;
    reply.id = QUuid::createUuid();
    reply.role = ConversationMessage::Role::vesk;
    reply.text = text;
    reply.createdAt = engine_.now();
    if (executedToolNames.contains(QStringLiteral("query_tasks"))) {
        if (std::optional<QList<WorkItemReference>> refs = panelRefsOf(sessionID))
            reply.recommendedRefs = std::move(refs);
    }
    reply.stopReason = stopReason;
    if (executedToolNames.contains(QStringLiteral("read_execution_result")))
        reply.origin = ConversationMessage::Origin::externalAgent;
    return reply;
}

// --- one agent turn ------------------------------------------------------------------------------

QCoro::Task<void> ConversationAgentTurns::runAgentTurn(ConversationEngine::TurnRequest request,
                                                       std::shared_ptr<ConversationToolHost> host,
                                                       ConversationEngine::StructuredReplyProvider provider)
{
    QPointer<ConversationEngine> weak(&engine_);
    const QUuid sessionID = request.sessionID;
    std::shared_ptr<ConversationAgentRunner> runner = agentRunner(sessionID);
    const WorkContextSnapshot snapshot = snapshotOf(sessionID);
    const ToolChain chain = makeAgentToolChain(sessionID, request.userText, host, snapshot);
    const qint64 turn = engine_.turnQueue().processingTurn(sessionID).value_or(0);
    registerAgentScope(sessionID, *runner);
    const QList<WorkItemReference> selected = selectedRefsOf(sessionID);
    runner->registerSelection(selected, sessionID);
    // Named tasks throughout: temporaries inside a co_await expression are destroyed twice by this compiler.
    QCoro::Task<void> compacting =
        summaries_.compactHistoryIfNeeded(sessionID, turn, request, snapshot, selected, chain.engineScoped, prompt_);
    co_await std::move(compacting);
    if (!weak)
        co_return;
    const QList<ConversationModelMessage> messages = prompt_.agentMessages(request, snapshot, selected, *chain.skills.host);

    const qint64 turnIndex = request.turnIndex;
    const std::stop_token stop = request.stop;
    const ConversationTurnHooks hooks = agentTurnHooks(sessionID, [weak, sessionID, turnIndex, stop] {
        // An engine that went (the application quit) stops its turns: nothing is left to answer.
        if (stop.stop_requested() || !weak)
            return true;
        return weak->turnQueue().isCancelled(sessionID, turnIndex);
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
    if (!weak || engine_.sessionStore().indexOf(sessionID) < 0)
        co_return;
    // A turn that prepared a review the user's own words already asked to send hands it over at
    // once; the reply then stays unposted (the ledger it carried went in as a notice).
    bool handedOver = false;
    const ConversationEngine::InstructedDispatchHook confirm =
        result.stopReason == ConversationAgentStopReason::awaitingReview ? instructedDispatch() : nullptr;
    if (confirm) {
        QString ledgerTail = result.finalReply;
        ledgerTail.remove(ConversationAgentRunner::awaitingReviewReply());
        QCoro::Task<bool> confirming = confirm(sessionID, request.userText, ledgerTail.trimmed());
        handedOver = co_await std::move(confirming);
        if (!weak || engine_.sessionStore().indexOf(sessionID) < 0)
            co_return;
    }
    if (!handedOver) {
        const QString text = ConversationSkills::namingUsed(result.finalReply, engine_.skills().usedNames(chain.skills, sessionID));
        engine_.sessionStore().appendMessage(agentReply(text, sessionID, result.stopReason, result.executedToolNames), sessionID);
    }
    if (result.trace)
        saveTrace(*result.trace);
}

// --- settling ------------------------------------------------------------------------------------

void ConversationAgentTurns::settleAgentToolResult(const ConversationToolCall& call, const ConversationToolResult& result,
                                               const QUuid& sessionID)
{
    const QString& name = call.name;
    const std::optional<qint64> turn = engine_.turnQueue().processingTurn(sessionID);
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
        r.createdAt = engine_.now();
        return r;
    };
    auto titleOf = [&, snapshot = std::optional<WorkContextSnapshot>()](const WorkItemReference& ref) mutable {
        if (!snapshot)
            snapshot = snapshotOf(sessionID);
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
        QList<WorkItemReference> page;
        for (const ConversationTaskSummary& item : data.items)
            page.append(item.ref);
        showQueryPage(sessionID, page);
        recordResultSet(data, sessionID);
        engine_.sessionStore().save();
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
        engine_.recordReceipts(receipts);
        completePanelItems(sessionID, completed, resolved);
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
        engine_.recordReceipts(receipts);
        return;
    }
    if (name == QStringLiteral("create_task_instance")) {
        if (result.items.isEmpty())
            return;
        const ConversationToolItemResult& first = result.items.first();
        if (first.status != ConversationToolItemResult::Status::ok || !first.entityID || !engine_.receiptStore())
            return;
        // The requested title, from the call's arguments; the new item's identifier when it has none.
        QString title = *first.entityID;
        if (const std::optional<ConversationJSON::Object> arguments = call.arguments.objectValue()) {
            if (const auto requested = arguments->constFind(QStringLiteral("title")); requested != arguments->constEnd())
                title = requested->stringValue().value_or(title);
        }
        engine_.recordReceipts({receipt(OperationReceipt::Kind::createInstance, title, first.entityID,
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
        completePanelItems(sessionID, handled, {});
    }
}

void ConversationAgentTurns::recordResultSet(const ConversationQueryTasksResultData& data, const QUuid& sessionID)
{
    QList<ConversationResultSetRecord> records = resultSetsOf(sessionID);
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
    storeResultSets(sessionID, std::move(records));
}

// --- traces --------------------------------------------------------------------------------------

void ConversationAgentTurns::saveTrace(const TurnTraceRecord& trace)
{
    if (const std::shared_ptr<TurnTraceStore> traceStore = engine_.traceStore()) {
        try {
            traceStore->append(trace);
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

std::optional<TurnTraceRecord> ConversationAgentTurns::turnTrace(const QString& turnID) const
{
    if (const std::shared_ptr<TurnTraceStore> traceStore = engine_.traceStore()) {
        try {
            if (std::optional<TurnTraceRecord> stored = traceStore->record(turnID))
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

QList<TurnTraceRecord> ConversationAgentTurns::turnTraces(const QUuid& sessionID) const
{
    if (const std::shared_ptr<TurnTraceStore> traceStore = engine_.traceStore()) {
        try {
            return traceStore->records(sessionID);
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

QList<ConversationTurnCheckpoint> ConversationAgentTurns::pendingTurnCheckpoints() const
{
    QList<ConversationTurnCheckpoint> list;
    if (const std::shared_ptr<TurnCheckpointStore> checkpointStore = engine_.checkpointStore()) {
        try {
            list = checkpointStore->pendingCheckpoints();
        } catch (const std::exception&) {
            list.clear();
        }
    }
    for (auto it = runners_.cbegin(); it != runners_.cend(); ++it) {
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

std::optional<ConversationTurnCheckpoint> ConversationAgentTurns::pendingTurnCheckpoint(const QUuid& sessionID) const
{
    if (const std::shared_ptr<ConversationAgentRunner> runner = runners_.value(sessionID)) {
        if (std::optional<ConversationTurnCheckpoint> held = runner->pendingCheckpoint(sessionID))
            return held;
    }
    const std::shared_ptr<TurnCheckpointStore> checkpointStore = engine_.checkpointStore();
    if (!checkpointStore)
        return std::nullopt;
    try {
        if (std::optional<TurnCheckpointRecord> record = checkpointStore->record(sessionID))
            return record->info;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

ConversationTurnHooks ConversationAgentTurns::agentTurnHooks(const QUuid& sessionID, std::function<bool()> isCancelled)
{
    const QPointer<ConversationEngine> weak(&engine_);
    ConversationTurnHooks hooks;
    hooks.onToolResult = [weak, sessionID](const ConversationToolCall& call, const ConversationToolResult& result) {
        if (!weak)
            return;
        weak->journal().recordToolCall(call, result);
        weak->agentTurns().settleAgentToolResult(call, result, sessionID);
    };
    hooks.onEvent = [weak](const ConversationTurnEvent& event) {
        if (weak)
            weak->progress().noteTurnEvent(event);
    };
    hooks.isCancelled = std::move(isCancelled);
    return hooks;
}

QCoro::Task<bool> ConversationAgentTurns::resumeUnfinishedTurn(QUuid sessionID)
{
    const std::optional<ConversationTurnCheckpoint> checkpoint = pendingTurnCheckpoint(sessionID);
    if (!checkpoint || engine_.sessionStore().indexOf(sessionID) < 0 || !engine_.toolHost() || !engine_.structuredReplyProvider())
        co_return false;
    QPointer<ConversationEngine> weak(&engine_);
    const qint64 cancelCount = engine_.turnQueue().stopRequestCount(sessionID);
    std::shared_ptr<ConversationAgentRunner> runner = agentRunner(sessionID);
    const WorkContextSnapshot snapshot = snapshotOf(sessionID);
    const ToolChain chain = makeAgentToolChain(sessionID, checkpoint->request, engine_.toolHost(), snapshot);
    registerAgentScope(sessionID, *runner);
    runner->registerSelection(selectedRefsOf(sessionID), sessionID);
    const bool changed = checkpoint->readRevision && *checkpoint->readRevision != snapshot.revision();

    // A resumed turn has no queue handle: only a stop request made after it started ends it.
    const ConversationTurnHooks hooks = agentTurnHooks(sessionID, [weak, sessionID, cancelCount] {
        return weak && weak->turnQueue().stopRequestCount(sessionID) > cancelCount;
    });
    std::shared_ptr<const ConversationQueryVerifying> verification;
    if (std::optional<ConversationQueryRequirement> required = ConversationQueryRequirement::required(checkpoint->request))
        verification = std::make_shared<ConversationQueryRequirement>(*required);
    ConversationStructuredProvider structured = engine_.structuredReplyProvider();
    std::shared_ptr<ConversationToolHost> outermost = chain.skills.host;
    QCoro::Task<std::optional<ConversationAgentRunner::RunResult>> resuming =
        runner->resumeTurn(sessionID, snapshot, verification, *outermost, structured, hooks);
    const std::optional<ConversationAgentRunner::RunResult> result = co_await std::move(resuming);
    if (!result)
        co_return false;
    if (!weak || engine_.sessionStore().indexOf(sessionID) < 0)
        co_return true;
    // A resumed turn never confirms a dispatch on the strength of its old request: the user has not
    // seen the review it prepared, so the review waits and the reply is posted whole.
    QString text = changed ? L10n::string(QStringLiteral("暂停之后当前状态有变化，已按最新状态继续：")) + u'\n' + result->finalReply
                           : result->finalReply;
    text = ConversationSkills::namingUsed(text, engine_.skills().usedNames(chain.skills, sessionID));
    engine_.sessionStore().appendMessage(agentReply(text, sessionID, result->stopReason, result->executedToolNames), sessionID);
    if (result->trace)
        saveTrace(*result->trace);
    co_return true;
}

// --- stopping ------------------------------------------------------------------------------------

void ConversationAgentTurns::cancelAgentTurn(const QUuid& sessionID)
{
    if (engine_.sessionStore().indexOf(sessionID) < 0)
        return;
    engine_.turnQueue().requestStop(sessionID);
    engine_.progress().stopRequested(sessionID);
}

// --- the task panel's part -----------------------------------------------------------------------

WorkContextSnapshot ConversationAgentTurns::snapshotOf(const QUuid& sessionID) const
{
    return engine_.taskBoard().scopedSnapshot(sessionID);
}

QList<WorkItemReference> ConversationAgentTurns::selectedRefsOf(const QUuid& sessionID) const
{
    return engine_.taskBoard().selectedPanelRefs(sessionID);
}

std::optional<QList<WorkItemReference>> ConversationAgentTurns::panelRefsOf(const QUuid& sessionID) const
{
    const QHash<QUuid, ConversationPanelState>& panels = engine_.taskBoard().panelStates();
    if (const auto panel = panels.constFind(sessionID); panel != panels.constEnd())
        return panel->refs;
    return std::nullopt;
}

QList<ConversationResultSetRecord> ConversationAgentTurns::resultSetsOf(const QUuid& sessionID) const
{
    return engine_.taskBoard().resultSets(sessionID);
}

void ConversationAgentTurns::storeResultSets(const QUuid& sessionID, QList<ConversationResultSetRecord> records)
{
    engine_.taskBoard().setResultSets(sessionID, std::move(records));
}

void ConversationAgentTurns::showQueryPage(const QUuid& sessionID, const QList<WorkItemReference>& page)
{
    engine_.taskBoard().recommend(sessionID, page);
}

void ConversationAgentTurns::completePanelItems(const QUuid& sessionID, const QList<WorkItemReference>& refs,
                                                const QList<WorkItemReference>& resolved)
{
    engine_.taskBoard().completePanelItems(sessionID, refs, resolved);
}

qint64 ConversationAgentTurns::cancelReviewFromTool(ConversationEngine& engine, const QUuid& sessionID)
{
    const qint64 count = engine.taskBoard().reviewDraftsBySession().value(sessionID).size();
    engine.taskBoard().cancelReview(sessionID);
    engine.sessionStore().save();
    return count;
}

ConversationEngine::InstructedDispatchHook ConversationAgentTurns::instructedDispatch() const
{
    return engine_.instructedDispatchHook();
}

} // namespace vesk

