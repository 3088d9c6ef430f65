#include "core/conversation/turn_run_state.h"

#include "core/base/json_strict.h"
#include "core/base/uuid.h"
#include "core/conversation/conversation_agent_protocol.h"

#include <QSet>

#include <algorithm>

namespace vesk {

using namespace json::strict;

void TurnRunState::normalizeToolPairing()
{
    static const QString unexecuted = QStringLiteral("本轮暂停时该调用没有执行，继续时没有重放");
    QList<ConversationModelMessage> repaired;
    repaired.reserve(messages.size());
    qsizetype index = 0;
    while (index < messages.size()) {
        const ConversationModelMessage& message = messages.at(index);
        repaired.append(message);
        ++index;
        if (message.role != QLatin1String("assistant") || message.toolCalls.isEmpty())
            continue;
        QSet<QString> answered;
        while (index < messages.size() && messages.at(index).role == QLatin1String("tool")) {
            const ConversationModelMessage& reply = messages.at(index);
            if (reply.toolCallID)
                answered.insert(*reply.toolCallID);
            repaired.append(reply);
            ++index;
        }
        for (const ConversationModelToolCall& call : message.toolCalls) {
            if (answered.contains(call.id))
                continue;
            repaired.append(ConversationAgentProtocol::makeNativeToolMessage(
                call.id, call.name, ConversationToolResult::failed(call.id, unexecuted)));
        }
    }
    messages = repaired;
}

namespace {

bool referenceLess(const WorkItemReference& a, const WorkItemReference& b)
{
    if (a.source != b.source)
        return a.source < b.source;
    return a.id < b.id;
}

} // namespace

QJsonObject TurnRunState::toJson() const
{
    // Written in a fixed order so that the same state always gives the same text.
    QList<WorkItemReference> baselineKeys = baseline.keys();
    std::sort(baselineKeys.begin(), baselineKeys.end(), referenceLess);
    QJsonArray baselineArray;
    for (const WorkItemReference& ref : baselineKeys) {
        baselineArray.append(ref.toJson());
        baselineArray.append(baseline.value(ref).toJson(DateEncoding::referenceSeconds));
    }
    QJsonObject summaries;
    for (auto it = pairSummaries.constBegin(); it != pairSummaries.constEnd(); ++it)
        summaries.insert(it.key(), it.value());
    QJsonObject steps;
    for (auto it = completedWriteSteps.constBegin(); it != completedWriteSteps.constEnd(); ++it)
        steps.insert(it.key(), it.value().toJson());

    QJsonObject object{
        {QStringLiteral("userText"), userText},
        {QStringLiteral("sessionID"), uuidString(sessionID)},
        {QStringLiteral("turnID"), turnID},
        {QStringLiteral("messages"), arrayOf(messages, [](const ConversationModelMessage& m) { return m.toJson(); })},
        {QStringLiteral("budget"), budget.toJson()},
        {QStringLiteral("writesCount"), writesCount},
        {QStringLiteral("attemptedWriteCalls"), attemptedWriteCalls},
        {QStringLiteral("firstWasTextToolCall"), firstWasTextToolCall},
        {QStringLiteral("firstWasTruncation"), firstWasTruncation},
        {QStringLiteral("allReceipts"), arrayOf(allReceipts, [](const OperationReceipt& r) { return r.toJson(); })},
        {QStringLiteral("allItems"), arrayOf(allItems, [](const ConversationToolItemResult& i) { return i.toJson(); })},
        {QStringLiteral("executedToolNames"), stringArray(executedToolNames)},
        {QStringLiteral("ledger"), ledger.toJson()},
        {QStringLiteral("evidence"), evidence.toJson()},
        {QStringLiteral("traceCatalogVersion"), traceCatalogVersion},
        {QStringLiteral("traceModelOutputs"), stringArray(traceModelOutputs)},
        {QStringLiteral("traceCalls"), arrayOf(traceCalls, [](const TurnTraceRecord::ToolCall& c) { return c.toJson(); })},
        {QStringLiteral("progress"), progress.toJson()},
        {QStringLiteral("executionReads"), executionReads.toJson()},
        {QStringLiteral("sideEffectReceipts"), sideEffectReceipts.toJson()},
        {QStringLiteral("baseline"), baselineArray},
        {QStringLiteral("protectedFrom"), protectedFrom},
        {QStringLiteral("pairSummaries"), summaries},
        {QStringLiteral("completedWriteSteps"), steps},
        {QStringLiteral("resultSetIDs"), stringArray(resultSetIDs)},
        {QStringLiteral("pendingCalls"), arrayOf(pendingCalls, [](const ConversationModelToolCall& c) { return c.toJson(); })},
    };
    insertIfPresent(object, "frozenNow", frozenNow, DateEncoding::referenceSeconds);
    insertIfPresent(object, "frozenTimeZoneIdentifier", frozenTimeZoneIdentifier);
    return object;
}

TurnRunState TurnRunState::fromJson(const QJsonObject& object)
{
    TurnRunState state;
    state.userText = requiredString(object, "userText");
    state.sessionID = requiredUUID(object, "sessionID");
    state.turnID = requiredString(object, "turnID");
    state.messages = listOf<ConversationModelMessage>(requiredArray(object, "messages"), [](const QJsonValue& v) {
        return ConversationModelMessage::fromJson(asObject(v, "messages"));
    });
    state.budget = TurnBudgetState::fromJson(requiredObject(object, "budget"));
    state.writesCount = requiredInt(object, "writesCount");
    state.attemptedWriteCalls = requiredInt(object, "attemptedWriteCalls");
    state.firstWasTextToolCall = requiredBool(object, "firstWasTextToolCall");
    state.firstWasTruncation = requiredBool(object, "firstWasTruncation");
    state.allReceipts = listOf<OperationReceipt>(requiredArray(object, "allReceipts"), [](const QJsonValue& v) {
        return OperationReceipt::fromJson(asObject(v, "allReceipts"));
    });
    state.allItems = listOf<ConversationToolItemResult>(requiredArray(object, "allItems"), [](const QJsonValue& v) {
        return ConversationToolItemResult::fromJson(asObject(v, "allItems"));
    });
    state.executedToolNames = requiredStringList(object, "executedToolNames");
    state.ledger = TurnOutcomeLedger::fromJson(requiredObject(object, "ledger"));
    state.evidence = TurnEvidenceLedger::fromJson(requiredObject(object, "evidence"));
    state.traceCatalogVersion = requiredString(object, "traceCatalogVersion");
    state.traceModelOutputs = requiredStringList(object, "traceModelOutputs");
    state.traceCalls = listOf<TurnTraceRecord::ToolCall>(requiredArray(object, "traceCalls"), [](const QJsonValue& v) {
        return TurnTraceRecord::ToolCall::fromJson(asObject(v, "traceCalls"));
    });
    state.progress = TurnProgressTracker::fromJson(requiredObject(object, "progress"));
    state.executionReads = ConversationExecutionReadCollector::fromJson(requiredObject(object, "executionReads"));
    state.sideEffectReceipts = TurnReceiptCollector::fromJson(requiredObject(object, "sideEffectReceipts"));
    const QJsonArray baseline = requiredArray(object, "baseline");
    if (baseline.size() % 2 != 0)
        throw DecodeError("\"baseline\" must alternate keys and values");
    for (qsizetype i = 0; i < baseline.size(); i += 2) {
        state.baseline.insert(WorkItemReference::fromJsonValue(baseline.at(i)),
                              WorkContextItem::fromJson(asObject(baseline.at(i + 1), "baseline"),
                                                        DateEncoding::referenceSeconds));
    }
    state.protectedFrom = requiredInt(object, "protectedFrom");
    state.pairSummaries = requiredStringMap(object, "pairSummaries");
    const QJsonObject steps = requiredObject(object, "completedWriteSteps");
    for (auto it = steps.constBegin(); it != steps.constEnd(); ++it)
        state.completedWriteSteps.insert(it.key(), ConversationToolResult::fromJson(asObject(it.value(), "completedWriteSteps")));
    state.resultSetIDs = requiredStringList(object, "resultSetIDs");
    state.pendingCalls = listOf<ConversationModelToolCall>(requiredArray(object, "pendingCalls"), [](const QJsonValue& v) {
        return ConversationModelToolCall::fromJson(asObject(v, "pendingCalls"));
    });
    state.frozenNow = optionalDate(object, "frozenNow", DateEncoding::referenceSeconds);
    state.frozenTimeZoneIdentifier = optionalString(object, "frozenTimeZoneIdentifier");
    return state;
}

} // namespace vesk
