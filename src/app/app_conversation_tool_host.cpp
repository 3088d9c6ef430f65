#include "app/app_conversation_tool_host.h"

#include "app/app_operation_tracker.h"
#include "app/app_suggestion_ignoring.h"
#include "app/timeline_lifecycle_store.h"
#include "core/base/log.h"
#include "core/chat_actions/chat_actions.h"
#include "core/chat_actions/chat_dispatch_review.h"
#include "core/connectors/product_telemetry.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/dispatch/task_lifecycle_service.h"
#include "core/dispatch/work_item_action_coordinator.h"
#include "core/engine/conversation_engine.h"
#include "core/execution/agent_execution_store.h"
#include "core/identity/task_merge_ledger.h"
#include "core/planning/work_context_assembly.h"
#include "core/planning/work_context_snapshot.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "core/toolhost/conversation_adoption_plan.h"
#include "core/toolhost/conversation_dispatch_records.h"
#include "core/toolhost/conversation_execution_result_reader.h"
#include "core/toolhost/conversation_task_tool_mapping.h"
#include "core/tools/conversation_create_instance.h"
#include "core/tools/conversation_edit_result.h"
#include "core/tools/conversation_ignore_suggestions.h"
#include "core/tools/conversation_tool_catalog.h"
#include "core/tools/conversation_tool_name.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>

namespace vesk {

namespace {

const QString kToolHostTag = QStringLiteral("AppToolHost");

QString storesGone()
{
    return QStringLiteral("本机数据暂不可用");
}

QString undecodable()
{
    return QStringLiteral("参数无法解析");
}

template <class T>
std::optional<T> appHostDecoded(const ConversationToolCall& call)
{
    try {
        return call.decodeArguments<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The pending half of dispatch_confirmed_drafts: parameters by value, since the host and the call
// may be gone when it is awaited.
QCoro::Task<ConversationToolResult> appHostDispatched(AppConversationToolHost::DispatchFunction send, QString callID,
                                                      QUuid sessionID, ConversationDispatchArguments arguments)
{
    QList<OperationReceipt> receipts;
    try {
        receipts = co_await send(sessionID, arguments.drafts, arguments.confirmation);
    } catch (const std::exception& error) {
        // The hand-over reports per-draft failures through its receipts; an escape here is a fault
        // the chat still has to hear about.
        logLine(kToolHostTag, QStringLiteral("dispatch failed: %1").arg(QString::fromUtf8(error.what())));
        co_return ConversationToolResult::failed(callID, QStringLiteral("工具执行出错，本次没有完成"));
    }
    co_return ConversationToolResult::dispatch(callID, receipts);
}

WorkItemActionCoordinator::DraftsByID draftsByID(const ConversationEngine& engine)
{
    WorkItemActionCoordinator::DraftsByID drafts;
    for (auto it = engine.taskBoard().drafts().cbegin(); it != engine.taskBoard().drafts().cend(); ++it)
        drafts.insert(it.key(), it.value());
    return drafts;
}

// The snapshot's draft item, except that an empty detail is left out here.
WorkContextItem draftItem(const ConversationDraftTask& draft)
{
    WorkContextItem result = workContextItem(draft);
    if (draft.detail.isEmpty())
        result.detail.reset();
    return result;
}

} // namespace

AppConversationToolHost::AppConversationToolHost(Dependencies dependencies)
    : deps_(std::move(dependencies))
    , clock_(deps_.clock ? *deps_.clock : systemClock())
{
    if (!deps_.track)
        deps_.track = [](const QString& event, const QMap<QString, QString>& properties) {
            ProductTelemetry::track(event, properties);
        };
}

void AppConversationToolHost::assertMainThread() const
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

bool AppConversationToolHost::storesAlive() const
{
    return deps_.timeline && deps_.sessions && deps_.conversations;
}

ConversationToolAvailability AppConversationToolHost::availabilityRule(const QString& name, bool alive) const
{
    namespace Name = ConversationToolName;
    if (!alive)
        return ConversationToolAvailability::unavailable(storesGone());
    for (QLatin1String served : {Name::queryTasks, Name::adoptTasks, Name::scheduleTasks, Name::editTasks,
                                 Name::createTaskInstance, Name::prepareDispatch, Name::ignoreSuggestions,
                                 Name::deleteTasks, Name::completeTasks}) {
        if (name == served)
            return ConversationToolAvailability::available();
    }
    for (QLatin1String runs : {Name::queryDispatchStatus, Name::dispatchConfirmedDrafts, Name::readExecutionResult}) {
        if (name == runs) {
            return deps_.agentExecutions ? ConversationToolAvailability::available()
                                         : ConversationToolAvailability::unavailable(QStringLiteral("执行记录暂不可用"));
        }
    }
    return ConversationToolAvailability::unavailable(QStringLiteral("尚未提供此操作"));
}

QList<ConversationToolDescriptor> AppConversationToolHost::descriptors()
{
    // The stores are looked at once per list, not once per tool.
    const bool alive = storesAlive();
    return ConversationToolCatalog::descriptors([this, alive](const QString& name) { return availabilityRule(name, alive); });
}

QList<ConversationToolDescriptor> AppConversationToolHost::listTools()
{
    assertMainThread();
    return descriptors();
}

ConversationToolExecution AppConversationToolHost::execute(const ConversationToolCall& call)
{
    assertMainThread();
    std::optional<ConversationToolExecution> execution;
    try {
        execution = route(call);
    } catch (const std::exception& error) {
        logLine(kToolHostTag, QStringLiteral("%1 failed: %2").arg(call.name, QString::fromUtf8(error.what())));
        execution = ConversationToolExecution::done(
            ConversationToolResult::failed(call.callID, QStringLiteral("工具执行出错，本次没有完成")));
    }
    // Whatever became of it, a call that may have changed tasks makes the next query read afresh;
    // the dispatch counts as a read, so its cache survives until the plan is changed by a tool.
    if (conversation_tool_category::of(call.name) != ConversationToolCategory::readOnly)
        cachedQuerySnapshots_.clear();
    return *execution;
}

ConversationToolExecution AppConversationToolHost::route(const ConversationToolCall& call)
{
    namespace Name = ConversationToolName;
    if (std::optional<ConversationToolResult> refusal = ConversationToolCatalog::preflight(call, descriptors()))
        return ConversationToolExecution::done(*refusal);
    if (std::optional<ConversationToolResult> refusal = ConversationToolCatalog::argumentFailure(call, descriptors()))
        return ConversationToolExecution::done(*refusal);
    if (!storesAlive())
        return ConversationToolExecution::done(ConversationToolResult::failed(call.callID, storesGone()));

    const QString& name = call.name;
    if (name == Name::dispatchConfirmedDrafts)
        return dispatchConfirmed(call);
    if (name == Name::scheduleTasks)
        return ConversationToolExecution::done(schedule(call));
    if (name == Name::adoptTasks)
        return ConversationToolExecution::done(adopt(call));
    if (name == Name::editTasks)
        return ConversationToolExecution::done(edit(call));
    if (name == Name::createTaskInstance)
        return ConversationToolExecution::done(createInstance(call));
    if (name == Name::deleteTasks || name == Name::completeTasks) {
        TimelineLifecycleStore store(deps_.timeline);
        return ConversationToolExecution::done(TaskLifecycleService::execute(call, store));
    }
    if (name == Name::ignoreSuggestions)
        return ConversationToolExecution::done(ignore(call));
    if (name == Name::queryTasks)
        return ConversationToolExecution::done(queryTasks(call));
    if (name == Name::queryDispatchStatus)
        return ConversationToolExecution::done(dispatchStatus(call));
    if (name == Name::readExecutionResult)
        return ConversationToolExecution::done(readExecutionResult(call));
    if (name == Name::prepareDispatch)
        return ConversationToolExecution::done(prepareDispatch(call));
    return ConversationToolExecution::done(
        ConversationToolResult::failed(call.callID, QStringLiteral("没有名为 ") + name + QStringLiteral(" 的工具")));
}

// --- Task-changing handlers ---

ConversationToolResult AppConversationToolHost::withEffects(const ConversationToolResult& result,
                                                            const AppOperationTracker& tracker, const QString& kind) const
{
    // By position: the tracker was built from the references in the order the actions answer them.
    return result.mappingItems([&tracker, &kind](qsizetype index, const ConversationToolItemResult& item) {
        if (item.status != ConversationToolItemResult::Status::ok)
            return item;
        return item.withEffect(tracker.effect(index, kind));
    });
}

ConversationToolResult AppConversationToolHost::schedule(const ConversationToolCall& call)
{
    const std::optional<ConversationScheduleRequest> request = appHostDecoded<ConversationScheduleRequest>(call);
    if (!request)
        return ConversationToolResult::failed(call.callID, undecodable());
    const AppOperationTracker tracker(request->refs, deps_.timeline, deps_.sessions, deps_.conversations);
    const QList<ConversationScheduleResult> results = WorkItemActionCoordinator::schedule(
        *request, draftsByID(*deps_.conversations), *deps_.timeline, *deps_.sessions, clock_.now(), deps_.timeZone);

    deps_.track(QStringLiteral("conversation_add_to_schedule"),
                {{QStringLiteral("session_id"), call.sessionID.toString(QUuid::WithoutBraces).toUpper()},
                 {QStringLiteral("requested"), QString::number(request->refs.size())}});

    int added = 0;
    int existed = 0;
    int failed = 0;
    using Case = ConversationScheduleResult::Outcome::Case;
    for (const ConversationScheduleResult& result : results) {
        switch (result.outcome.kind) {
        case Case::added:
            ++added;
            break;
        case Case::alreadyScheduled:
        case Case::unscheduled:
        case Case::alreadyUnscheduled:
            ++existed;
            break;
        case Case::failed:
        case Case::sourceGone:
            ++failed;
            break;
        }
    }
    if (deps_.announcer)
        deps_.announcer->post(A11yAnnounce::scheduleSummary(added, existed, failed));
    return withEffects(ConversationScheduleResult::toolResult(call.callID, results), tracker, QStringLiteral("schedule"));
}

ConversationToolResult AppConversationToolHost::adopt(const ConversationToolCall& call)
{
    const std::optional<ConversationAdoptTasksArguments> args = appHostDecoded<ConversationAdoptTasksArguments>(call);
    if (!args)
        return ConversationToolResult::failed(call.callID, undecodable());
    const AppOperationTracker tracker(args->refs.value_or(QList<WorkItemReference>()), deps_.timeline, deps_.sessions,
                                      deps_.conversations);
    const QDateTime now = clock_.now();
    const ConversationAdoptionPlan plan = ConversationAdoptionPlan::plan(*args, now);
    const WorkItemActionCoordinator::DraftsByID drafts = draftsByID(*deps_.conversations);
    const QList<ConversationScheduleResult> results =
        plan.kind == ConversationAdoptionPlan::Case::schedule
            ? WorkItemActionCoordinator::schedule(plan.request, drafts, *deps_.timeline, *deps_.sessions, now, deps_.timeZone)
            : WorkItemActionCoordinator::adoptToUnscheduled(plan.refs, drafts, *deps_.timeline, *deps_.sessions, now);
    return withEffects(ConversationScheduleResult::toolResult(call.callID, results), tracker, QStringLiteral("adopt"));
}

ConversationToolResult AppConversationToolHost::edit(const ConversationToolCall& call)
{
    std::optional<ConversationEditRequest> request = appHostDecoded<ConversationEditRequest>(call);
    if (!request)
        return ConversationToolResult::failed(call.callID, undecodable());
    // Who asked decides whether the user's own edits may be overwritten: the user in the
    // conversation always may, the panel says so itself, and the model only when it names what it
    // read (its own flag alone would let it overwrite what it never saw).
    switch (call.origin) {
    case ConversationToolOrigin::panel:
        break;
    case ConversationToolOrigin::conversation:
        request->allowOverwriteUserEdits = true;
        break;
    case ConversationToolOrigin::model:
        request->allowOverwriteUserEdits = request->expected.has_value();
        break;
    }
    const AppOperationTracker tracker(request->refs, deps_.timeline, deps_.sessions, deps_.conversations);
    const QPointer<ConversationEngine> engine = deps_.conversations;
    const auto updateDraft = [engine](const QUuid& id, const std::function<void(ConversationDraftTask&)>& mutation) {
        if (engine)
            engine->taskBoard().updateDraft(id, mutation);
    };
    const QList<ConversationEditResult> results =
        WorkItemActionCoordinator::edit(*request, *deps_.timeline, *deps_.sessions, updateDraft, deps_.timeZone);
    return withEffects(ConversationEditResult::toolResult(call.callID, results), tracker, QStringLiteral("edit"));
}

ConversationToolResult AppConversationToolHost::createInstance(const ConversationToolCall& call)
{
    const std::optional<ConversationCreateInstanceRequest> request = appHostDecoded<ConversationCreateInstanceRequest>(call);
    if (!request)
        return ConversationToolResult::failed(call.callID, undecodable());
    const ConversationCreateInstanceResult result =
        WorkItemActionCoordinator::createInstance(*request, *deps_.timeline, clock_.now(), deps_.timeZone);
    const QPointer<TimelineStore> timeline = deps_.timeline;
    return result.toolResult(call.callID).mappingItems([timeline](qsizetype, const ConversationToolItemResult& item) {
        if (item.status != ConversationToolItemResult::Status::ok || !item.entityID)
            return item;
        return item.withEffect(AppOperationTracker::creationEffect(*item.entityID, timeline));
    });
}

ConversationToolResult AppConversationToolHost::ignore(const ConversationToolCall& call)
{
    const std::optional<ConversationIgnoreSuggestionsRequest> request =
        appHostDecoded<ConversationIgnoreSuggestionsRequest>(call);
    if (!request)
        return ConversationToolResult::failed(call.callID, undecodable());
    // The tool answers once per distinct reference, so the tracker follows the same list.
    const AppOperationTracker tracker(ConversationIgnoreSuggestions::uniqueRefs(request->refs), deps_.timeline,
                                      deps_.sessions, deps_.conversations);
    AppSuggestionIgnoring store(deps_.sessions, clock_);
    const QList<ConversationIgnoreResult> results = ConversationIgnoreSuggestions::perform(*request, store);
    return withEffects(ConversationIgnoreResult::toolResult(call.callID, results), tracker, QStringLiteral("ignore"));
}

// --- Reading and dispatch handlers ---

std::shared_ptr<AppConversationToolHost::CachedSnapshot> AppConversationToolHost::scopedSnapshot(const QUuid& sessionID)
{
    const QDateTime now = clock_.now();
    if (const auto cached = cachedQuerySnapshots_.constFind(sessionID); cached != cachedQuerySnapshots_.constEnd()
        && (*cached)->at.msecsTo(now) < snapshotCacheMilliseconds) {
        return *cached;
    }
    auto made = std::make_shared<CachedSnapshot>();
    made->at = now;
    std::optional<WorkContextSnapshot> snapshot = deps_.snapshot ? deps_.snapshot() : std::nullopt;
    if (!snapshot) {
        made->value.generatedAt = now;
        return made;
    }
    if (!deps_.conversations) {
        made->value = std::move(*snapshot);
        return made;
    }
    made->value = snapshot->scoped(deps_.conversations->taskBoard().drafts(sessionID));
    cachedQuerySnapshots_.insert(sessionID, made);
    return made;
}

ConversationToolResult AppConversationToolHost::queryTasks(const ConversationToolCall& call)
{
    // The frozen references (the whole set, handed back on every next page) are decoded only when
    // they are not the set this session paged last.
    ConversationToolCall rest = call;
    std::optional<ConversationJSON> frozenJSON;
    if (std::optional<ConversationJSON::Object> object = call.arguments.objectValue()) {
        const auto found = object->constFind(QStringLiteral("frozenRefs"));
        if (found != object->constEnd()) {
            if (!found->isNull())
                frozenJSON = *found;
            object->remove(QStringLiteral("frozenRefs"));
            rest.arguments = ConversationJSON(std::move(*object));
        }
    }
    const std::optional<ConversationQueryTasksArguments> args = appHostDecoded<ConversationQueryTasksArguments>(rest);
    if (!args)
        return ConversationToolResult::failed(call.callID, undecodable());

    QSet<WorkItemReference> excluded;
    if (args->excludeResultSetID) {
        for (const WorkItemReference& ref : toolResultSets_.value(*args->excludeResultSetID))
            excluded.insert(ref);
    }
    for (const WorkItemReference& ref : args->excludeRefs.value_or(QList<WorkItemReference>()))
        excluded.insert(ref);

    const auto kept = keptResultSets_.constFind(call.sessionID);
    const bool keptSet = frozenJSON && kept != keptResultSets_.constEnd() && kept->excluded == excluded
        && kept->encoded == *frozenJSON;
    std::optional<QList<WorkItemReference>> frozenRefs;
    if (keptSet) {
        frozenRefs = kept->refs;
    } else if (frozenJSON) {
        try {
            frozenRefs = WorkItemReference::listFromJson(frozenJSON->toJsonValue());
        } catch (const std::exception&) {
            return ConversationToolResult::failed(call.callID, undecodable());
        }
    }

    // Only a call that names both the set and its frozen references continues a result set; either
    // alone starts a new one.
    QString resultSetID;
    if (args->resultSetID && frozenRefs)
        resultSetID = *args->resultSetID;
    else
        resultSetID = QStringLiteral("rs-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();

    const std::shared_ptr<CachedSnapshot> facts = scopedSnapshot(call.sessionID);
    ConversationTaskToolMapping::QueryCandidates candidates;
    if (keptSet) {
        candidates.refs = kept->refs;
        candidates.frozen = true;
    } else {
        candidates = ConversationTaskToolMapping::queryCandidates(facts->value, args->scope, excluded, frozenRefs);
    }
    if (candidates.frozen && !facts->lookup)
        facts->lookup = ConversationTaskToolMapping::frozenLookup(facts->value);
    if (!facts->revision)
        facts->revision = facts->value.revision();
    const ConversationQueryTasksResultData data = ConversationTaskToolMapping::queryPage(
        facts->value, args->scope, candidates, facts->lookup ? *facts->lookup : ConversationTaskToolMapping::FrozenLookup(),
        args->cursor, args->limit, resultSetID, *facts->revision);

    QList<WorkItemReference>& shown = toolResultSets_[resultSetID];
    for (const ConversationTaskSummary& item : data.items)
        shown.append(item.ref);
    if (!keptSet)
        keptResultSets_.insert(call.sessionID,
                               KeptResultSet{excluded, candidates.refs, ConversationQueryTasksResultData::encodedRefs(candidates.refs)});
    return data.toolResult(call.callID, keptResultSets_.value(call.sessionID).encoded);
}

ConversationToolResult AppConversationToolHost::dispatchStatus(const ConversationToolCall& call)
{
    const std::optional<ConversationQueryDispatchStatusRequest> request =
        appHostDecoded<ConversationQueryDispatchStatusRequest>(call);
    if (!request)
        return ConversationToolResult::failed(call.callID, undecodable());
    return ConversationTaskToolMapping::dispatchStatus(executionRuns(), request->refs, request->runIDs).toolResult(call.callID);
}

ConversationToolResult AppConversationToolHost::readExecutionResult(const ConversationToolCall& call)
{
    const std::optional<ConversationReadExecutionResultRequest> request =
        appHostDecoded<ConversationReadExecutionResultRequest>(call);
    if (!request)
        return ConversationToolResult::failed(call.callID, undecodable());
    const std::optional<WorkContextSnapshot> facts = deps_.snapshot ? deps_.snapshot() : std::nullopt;
    const auto titleOf = [&facts](const QString& taskID) -> std::optional<QString> {
        if (!facts)
            return std::nullopt;
        const std::optional<WorkContextItem> item = facts->item(WorkItemReference{WorkItemReference::Source::timeline, taskID});
        return item ? std::optional<QString>(item->title) : std::nullopt;
    };
    return ConversationExecutionResultReader::read(call.callID, executionRuns(), *request, titleOf);
}

ConversationToolResult AppConversationToolHost::prepareDispatch(const ConversationToolCall& call)
{
    const std::optional<ConversationPrepareDispatchRequest> request = appHostDecoded<ConversationPrepareDispatchRequest>(call);
    if (!request)
        return ConversationToolResult::failed(call.callID, undecodable());
    // The engine builds the review from the references alone; drafts in the request play no part.
    ConversationEngine& engine = *deps_.conversations;
    const std::optional<QString> agent = request->targetAgent;
    if (std::optional<ConversationPrepareDispatchResultData> review =
            ChatActions::attach(engine).dispatchReview().prepareDispatchReview(call.sessionID, request->refs, agent))
        return review->toolResult(call.callID);
    return ConversationToolResult::failed(call.callID,
                                          ChatActions::attach(engine).dispatchReview().prepareDispatchFailureReason(
                                              call.sessionID, request->refs, agent));
}

ConversationToolExecution AppConversationToolHost::dispatchConfirmed(const ConversationToolCall& call)
{
    const std::optional<ConversationDispatchArguments> arguments = appHostDecoded<ConversationDispatchArguments>(call);
    if (!arguments || !deps_.dispatchConfirmed)
        return ConversationToolExecution::done(ConversationToolResult::failed(call.callID, undecodable()));
    // Nothing is handed over until the caller awaits the producer.
    return ConversationToolExecution::pending(
        [send = deps_.dispatchConfirmed, callID = call.callID, sessionID = call.sessionID, arguments = *arguments] {
            return appHostDispatched(send, callID, sessionID, arguments);
        });
}

// --- The other host operations ---

std::optional<WorkContextSnapshot> AppConversationToolHost::workContextSnapshot()
{
    assertMainThread();
    return deps_.snapshot ? deps_.snapshot() : std::nullopt;
}

std::optional<QList<WorkContextItem>> AppConversationToolHost::workContextItems(const QList<WorkItemReference>& refs)
{
    assertMainThread();
    if (!storesAlive())
        return std::nullopt;
    TimelineStore& timeline = *deps_.timeline;
    SessionStore& sessions = *deps_.sessions;
    ConversationEngine& engine = *deps_.conversations;

    QList<WorkItemReference> resolved;
    resolved.reserve(refs.size());
    const std::shared_ptr<TaskMergeLedger> ledger = engine.mergeLedger();
    for (const WorkItemReference& ref : refs)
        resolved.append({ref.source, ledger ? ledger->primaryID(ref.id) : ref.id});

    // One index of the runs and one set-based fetch per store, not one lookup per reference.
    const QList<AgentExecutionRun> runList = executionRuns();
    QHash<QString, const AgentExecutionRun*> runs;
    for (const AgentExecutionRun& run : runList)
        runs.insert(run.id(), &run);
    QSet<QString> planIDs;
    QSet<QString> suggestionIDs;
    for (const WorkItemReference& ref : resolved) {
        if (ref.source == WorkItemReference::Source::timeline)
            planIDs.insert(ref.id);
        else if (ref.source == WorkItemReference::Source::suggestion)
            suggestionIDs.insert(ref.id);
        else if (ref.source == WorkItemReference::Source::execution && runs.contains(ref.id))
            planIDs.insert(runs.value(ref.id)->taskID());
    }
    const QHash<QString, TimelineItem> planItems = timeline.workItems(planIDs);
    const QHash<QString, PendingAction> suggestions = sessions.pendingActions(suggestionIDs);

    QList<WorkContextItem> items;
    for (const WorkItemReference& ref : resolved) {
        switch (ref.source) {
        case WorkItemReference::Source::timeline: {
            const auto item = planItems.constFind(ref.id);
            if (item != planItems.constEnd()
                && (item->status == TimelineItemStatus::planned || item->status == TimelineItemStatus::active))
                items.append(workContextItem(*item));
            break;
        }
        case WorkItemReference::Source::suggestion:
            if (const auto action = suggestions.constFind(ref.id); action != suggestions.constEnd())
                items.append(workContextItem(*action));
            break;
        case WorkItemReference::Source::sessionDraft: {
            const QUuid id = QUuid::fromString(ref.id);
            if (id.isNull())
                break;
            if (const auto draft = engine.taskBoard().drafts().constFind(id); draft != engine.taskBoard().drafts().constEnd())
                items.append(draftItem(*draft));
            break;
        }
        case WorkItemReference::Source::execution: {
            const auto run = runs.constFind(ref.id);
            if (run == runs.constEnd())
                break;
            const auto task = planItems.constFind((*run)->taskID());
            items.append(workContextItem(**run, task != planItems.constEnd() ? std::optional<QString>(task->title)
                                                                            : std::nullopt));
            break;
        }
        }
    }
    return items;
}

QList<AgentTarget> AppConversationToolHost::installedAgentTargets()
{
    assertMainThread();
    if (!deps_.discovery)
        return {};
    deps_.discovery->refresh();
    return deps_.discovery->installedTargets();
}

QList<AgentExecutionRun> AppConversationToolHost::executionRuns()
{
    return deps_.agentExecutions ? deps_.agentExecutions->runs() : QList<AgentExecutionRun>();
}

QString AppConversationToolHost::contextBrief(const QUuid&)
{
    return deps_.brief ? deps_.brief() : QString();
}

} // namespace vesk
