// The JSON columns of the agent database as a damaged or foreign database could hold them: the
// bodies of drafts, panel states, result sets, turn checkpoints, tool results and traces, and the
// lists of recommended references and draft ids. Whatever a column holds, its decoder gives a
// record or refuses it with DecodeError, and a record survives the store's own encoding (compact
// JSON text) and a second decode unchanged.
#include "core/agentdb/agent_sql.h"
#include "core/agentdb/json_body.h"
#include "core/agentdb/turn_checkpoint_store.h"
#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/conversation/conversation_draft_task.h"
#include "core/conversation/conversation_panel_state.h"
#include "core/conversation/turn_trace_record.h"
#include "core/tools/conversation_result_set_record.h"
#include "core/tools/conversation_tool_result.h"
#include "core/tools/work_item_reference.h"
#include "fuzz/fuzz_support.h"

#include <QJsonArray>

using namespace vesk;

namespace {

// The body column as the stores read it (TEXT, or a BLOB where they accept one).
std::optional<QJsonObject> bodyOf(const AgentSQLValue& value)
{
    static const auto columns = std::make_shared<const AgentSQLRow::Columns>(
        AgentSQLRow::Columns{{QStringLiteral("body")}, {{QStringLiteral("body"), 0}}});
    return jsonbody::object(AgentSQLRow(columns, {value}), QStringLiteral("body"), true);
}

std::optional<QJsonObject> written(const QJsonObject& object)
{
    return bodyOf(AgentSQLValue(jsonbody::text(object)));
}

// Decodes the body, writes what it got and decodes that again; `same` compares the two.
template <class Decode, class Same>
void roundTrip(const QJsonObject& body, Decode decode, Same same, const char* what)
{
    try {
        const auto first = decode(body);
        const std::optional<QJsonObject> again = written(first.toJson());
        fuzz::require(again.has_value(), what);
        fuzz::require(same(decode(*again), first), what);
    } catch (const DecodeError&) {
    }
}

template <class Record>
void roundTrip(const QJsonObject& body, const char* what)
{
    roundTrip(body, [](const QJsonObject& o) { return Record::fromJson(o); }, std::equal_to<Record>(), what);
}

bool samePanel(const ConversationPanelState& a, const ConversationPanelState& b)
{
    return a.refs == b.refs && a.ordinalRefs == b.ordinalRefs && a.selectedKeys == b.selectedKeys
        && a.lastHandledRefs == b.lastHandledRefs && a.lastQuery == b.lastQuery && a.agentNames == b.agentNames;
}

// A list column (JSON text of an array).
void lists(const QJsonArray& array)
{
    try {
        const auto refs = json::strict::listOf<WorkItemReference>(array, WorkItemReference::fromJsonValue);
        const QJsonArray encoded = json::strict::arrayOf(refs, [](const WorkItemReference& r) { return r.toJson(); });
        const QJsonArray again = fuzz::jsonOf(QJsonDocument(encoded).toJson(QJsonDocument::Compact)).array();
        fuzz::require(json::strict::listOf<WorkItemReference>(again, WorkItemReference::fromJsonValue) == refs,
                      "recommended references read back as they were read");
    } catch (const DecodeError&) {
    }
    try {
        const QList<QUuid> ids = json::strict::asUUIDList(array, "draft_task_ids");
        const QJsonArray again =
            fuzz::jsonOf(QJsonDocument(json::strict::uuidArray(ids)).toJson(QJsonDocument::Compact)).array();
        fuzz::require(json::strict::asUUIDList(again, "draft_task_ids") == ids, "draft ids read back as they were read");
    } catch (const DecodeError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QJsonDocument document = fuzz::jsonOf(bytes);
    if (document.isArray())
        lists(document.array());
    const std::optional<QJsonObject> body = bodyOf(AgentSQLValue::blob(bytes));
    if (!body)
        return 0;
    roundTrip(
        *body, [](const QJsonObject& o) { return ConversationDraftTask::fromJson(o, DateEncoding::referenceSeconds); },
        std::equal_to<ConversationDraftTask>(), "a draft reads back as it was read");
    roundTrip(*body, [](const QJsonObject& o) { return ConversationPanelState::fromJson(o); }, samePanel,
              "a panel state reads back as it was read");
    roundTrip<ConversationResultSetRecord>(*body, "a result set reads back as it was read");
    roundTrip<ConversationToolResult>(*body, "a tool result reads back as it was read");
    roundTrip<TurnTraceRecord>(*body, "a trace reads back as it was read");
    roundTrip(
        *body, [](const QJsonObject& o) { return TurnCheckpointRecord::fromJson(o); },
        [](const TurnCheckpointRecord& a, const TurnCheckpointRecord& b) {
            return a.info == b.info && jsonbody::text(a.toJson()) == jsonbody::text(b.toJson());
        },
        "a checkpoint reads back as it was read");
    return 0;
}
