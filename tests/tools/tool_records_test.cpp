#include "core/base/uuid.h"
#include "core/base/date_coding.h"
#include "core/tools/conversation_edit_request.h"
#include "core/tools/conversation_json.h"
#include "core/tools/conversation_query_tasks_result_data.h"
#include "core/tools/task_query_scope.h"
#include "core/tools/conversation_result_code.h"
#include "core/tools/conversation_result_set_record.h"
#include "core/tools/conversation_tool_result.h"
#include "core/tools/execution_result_records.h"
#include "core/tools/work_context_item.h"

#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;

namespace {

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A record that carries an integer, to check the bridge from values to records.
struct Counted {
    qint64 count = 0;
    bool operator==(const Counted&) const = default;
    QJsonObject toJson() const { return QJsonObject{{QStringLiteral("count"), count}}; }
    static Counted fromJson(const QJsonObject& o) { return Counted{json::integer(o, QStringLiteral("count")).required()}; }
};

} // namespace

TEST(ConversationJSON, ReadsEveryKindAndKeepsStructure)
{
    EXPECT_EQ(ConversationJSON::fromJsonText("1"), ConversationJSON(1));
    EXPECT_EQ(ConversationJSON::fromJsonText("true"), ConversationJSON(true));
    EXPECT_EQ(ConversationJSON::fromJsonText("\"12\""), ConversationJSON(QStringLiteral("12")));
    EXPECT_TRUE(ConversationJSON::fromJsonText("null").isNull());
    EXPECT_THROW(ConversationJSON::fromJsonText("1, 2"), DecodeError);
    EXPECT_THROW(ConversationJSON::fromJsonText(""), DecodeError);

    const ConversationJSON nested = ConversationJSON::fromJsonText(R"({"a":[1,"s",null,{"b":false}]})");
    const auto members = nested.objectValue();
    ASSERT_TRUE(members);
    const auto list = members->value(QStringLiteral("a")).arrayValue();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 4);
    EXPECT_EQ(list->at(0).kind(), ConversationJSON::Kind::number);
    EXPECT_EQ(list->at(1).kind(), ConversationJSON::Kind::string);
    EXPECT_EQ(list->at(2).kind(), ConversationJSON::Kind::null);
    EXPECT_EQ(list->at(3).kind(), ConversationJSON::Kind::object);
    EXPECT_EQ(ConversationJSON(12.0).toJsonText(), QByteArray("12"));
}

TEST(ConversationJSON, StructuralEquality)
{
    const ConversationJSON a = ConversationJSON::object({{QStringLiteral("x"), 1}, {QStringLiteral("y"), "s"}});
    const ConversationJSON b = ConversationJSON::object({{QStringLiteral("y"), "s"}, {QStringLiteral("x"), 1}});
    EXPECT_EQ(a, b);
    EXPECT_NE(ConversationJSON(std::nan("")), ConversationJSON(std::nan("")));
    EXPECT_NE(ConversationJSON(true), ConversationJSON(1));
    EXPECT_EQ(ConversationJSON::object({{QStringLiteral("k"), 1}, {QStringLiteral("k"), 2}}).objectValue()->value(QStringLiteral("k")),
              ConversationJSON(2));
    EXPECT_FALSE(ConversationJSON("s").objectValue());
    EXPECT_FALSE(ConversationJSON(3).stringValue());
    EXPECT_TRUE(ConversationJSON::array({}).arrayValue()->isEmpty());
    EXPECT_THROW(ConversationJSON(std::nan("")).toJsonText(), EncodeError);
}

TEST(ConversationJSON, BridgesRecordsBothWays)
{
    EXPECT_EQ(ConversationJSON::object({{QStringLiteral("count"), 20}}).decoded<Counted>(), Counted{20});
    EXPECT_THROW(ConversationJSON::object({{QStringLiteral("count"), 2.5}}).decoded<Counted>(), DecodeError);
    EXPECT_EQ(ConversationJSON::encoding(Counted{7}).decoded<Counted>(), Counted{7});
}

TEST(WorkItemReference, StrictJsonAndCanonicalEquality)
{
    const WorkItemReference ref{WorkItemReference::Source::sessionDraft, QStringLiteral("é")}; // precomposed
    EXPECT_EQ(WorkItemReference::fromJson(ref.toJson()), ref);
    EXPECT_THROW(WorkItemReference::fromJson(object(R"({"source":"plan","id":"x"})")), DecodeError);
    EXPECT_THROW(WorkItemReference::fromJson(object(R"({"source":"timeline"})")), DecodeError);
    const WorkItemReference decomposed{WorkItemReference::Source::sessionDraft, QStringLiteral("e\u0301")};
    EXPECT_EQ(ref, decomposed);
    EXPECT_EQ(qHash(ref), qHash(decomposed));
    EXPECT_NE(ref, (WorkItemReference{WorkItemReference::Source::sessionDraft, QStringLiteral("É")}));
    EXPECT_NE(ref, (WorkItemReference{WorkItemReference::Source::timeline, QStringLiteral("é")}));
}

TEST(WorkContextItem, MissingOptionalKeysTakeTheirDefaults)
{
    const WorkContextItem item = WorkContextItem::fromJson(object(R"({"ref":{"source":"timeline","id":"a"},"title":"T"})"));
    EXPECT_FALSE(item.isScheduled);
    EXPECT_TRUE(item.statusText.isEmpty());
    EXPECT_FALSE(item.detail || item.date || item.priority || item.acceptanceCriteria);
    EXPECT_EQ(item.toJson().keys(), (QStringList{"isScheduled", "ref", "statusText", "title"}));
    EXPECT_THROW(WorkContextItem::fromJson(object(R"({"ref":{"source":"timeline","id":"a"},"title":"T","priority":"high"})")), DecodeError);

    WorkContextItem full = item;
    full.detail = QString();
    full.date = QDateTime::fromMSecsSinceEpoch(1'000'000, Qt::UTC);
    full.priority = 1;
    full.acceptanceCriteria = QStringList{};
    EXPECT_EQ(WorkContextItem::fromJson(full.toJson()), full);
    EXPECT_EQ(workContextQueryIntentFromRaw(QStringLiteral("queryAll")), WorkContextQueryIntent::queryAll);
    EXPECT_FALSE(workContextQueryIntentFromRaw(QStringLiteral("QueryAll")));
}

TEST(ConversationResultCode, RawStringsLedgerWordsAndWrites)
{
    const QStringList raws{"added", "already_scheduled", "source_gone", "unscheduled", "already_unscheduled", "updated",
                           "conflict", "created", "failed", "deleted", "completed", "already_done", "ignored",
                           "already_ignored", "not_pending", "not_suggestion", "ignore_conflict", "undone",
                           "undo_conflict", "undo_failed", "nothing_to_undo", "review_cancelled", "no_review", "found",
                           "awaiting_review", "not_found", "memory_updated", "memory_unchanged", "memory_rejected",
                           "memory_blocked", "relationship_updated", "relationship_unchanged", "relationship_rejected",
                           "skill_patched", "skill_patch_conflict", "skill_patch_rejected"};
    int writes = 0;
    for (const QString& raw : raws) {
        const ConversationResultCode code = ConversationResultCode::fromRaw(raw);
        EXPECT_NE(code.value(), ConversationResultCode::Case::unknown) << raw.toStdString();
        EXPECT_EQ(code.rawValue(), raw);
        writes += code.countsAsWrite() ? 1 : 0;
    }
    EXPECT_EQ(writes, 9);
    for (const QString& odd : {QStringLiteral("Added"), QStringLiteral("ADDED"), QStringLiteral(" added"), QString()}) {
        const ConversationResultCode code = ConversationResultCode::fromRaw(odd);
        EXPECT_EQ(code.value(), ConversationResultCode::Case::unknown);
        EXPECT_EQ(code.rawValue(), odd);
        EXPECT_FALSE(code.ledgerWord());
        EXPECT_FALSE(code.countsAsWrite());
    }
    EXPECT_NE(ConversationResultCode::unknown(QStringLiteral("added")), ConversationResultCode(ConversationResultCode::Case::added));
    const QSet<ConversationResultCode> keys{ConversationResultCode::unknown(QStringLiteral("added")), ConversationResultCode::Case::added};
    EXPECT_EQ(keys.size(), 2);

    const auto& order = ConversationResultCode::ledgerOrder();
    EXPECT_EQ(order.size(), 15);
    EXPECT_EQ(QSet<ConversationResultCode>(order.begin(), order.end()).size(), 15);
    for (const ConversationResultCode& code : order)
        EXPECT_TRUE(code.ledgerWord());
    EXPECT_EQ(order.at(6), ConversationResultCode(ConversationResultCode::Case::reviewCancelled));
    EXPECT_EQ(ConversationResultCode(ConversationResultCode::Case::alreadyDone).ledgerWord(), std::nullopt);
    EXPECT_FALSE(ConversationResultCode(ConversationResultCode::Case::conflict).countsAsWrite());
}

TEST(ConversationToolResult, JsonIsStrictAndStatusFollowsItems)
{
    using Item = ConversationToolItemResult;
    Item ok;
    ok.code = QStringLiteral("added");
    Item failed;
    failed.status = Item::Status::failed;
    failed.code = QStringLiteral("failed");
    EXPECT_EQ(ConversationToolResult::derivedStatus({}), ConversationToolStatus::ok);
    EXPECT_EQ(ConversationToolResult::derivedStatus({ok, failed}), ConversationToolStatus::partial);
    EXPECT_EQ(ConversationToolResult::derivedStatus({failed, failed}), ConversationToolStatus::failed);

    OperationReceipt receipt;
    receipt.id = QUuid::createUuid();
    receipt.sessionID = QUuid::createUuid();
    receipt.kind = OperationReceipt::Kind::dispatch;
    receipt.itemTitle = QStringLiteral("写周报");
    receipt.status = OperationReceiptStatus::pendingUserSubmit;
    receipt.failureStage = AgentDispatchStage::paste;
    receipt.runID = QStringLiteral("run");
    receipt.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'500, Qt::UTC);
    OperationEffect effect{QStringLiteral("future_kind"), QStringLiteral("改时间"),
                           {{{QStringLiteral("timelineItem"), QStringLiteral("t1")},
                             {true, {{QStringLiteral("title"), "A"}}},
                             OperationState::absent()}}};
    ConversationToolResult result;
    result.callID = QStringLiteral("c1");
    result.status = ConversationToolStatus::awaitingReview;
    result.items = {ok.withEffect(effect), failed};
    result.items[0].receipt = receipt;
    result.items[0].ref = WorkItemReference{WorkItemReference::Source::timeline, QStringLiteral("t1")};
    result.entityRefs = {*result.items[0].ref};
    result.receipts = {receipt};
    result.data = ConversationJSON::object({{QStringLiteral("n"), 1}});
    EXPECT_EQ(ConversationToolResult::fromJson(result.toJson()), result);
    EXPECT_EQ(result.receiptRefs(), QList<QUuid>{receipt.id});

    QJsonObject withNullData = ConversationToolResult::failed(QStringLiteral("c"), QStringLiteral("no")).toJson();
    withNullData.insert(QStringLiteral("data"), QJsonValue::Null);
    const ConversationToolResult nullData = ConversationToolResult::fromJson(withNullData);
    EXPECT_FALSE(nullData.data);
    EXPECT_FALSE(nullData.toJson().contains(QStringLiteral("data")));
    for (const char* key : {"callID", "status", "items", "entityRefs", "receipts"}) {
        QJsonObject missing = result.toJson();
        missing.remove(QString::fromLatin1(key));
        EXPECT_THROW(ConversationToolResult::fromJson(missing), DecodeError) << key;
    }
    QJsonObject badStatus = result.toJson();
    badStatus.insert(QStringLiteral("status"), QStringLiteral("awaitingReview"));
    EXPECT_THROW(ConversationToolResult::fromJson(badStatus), DecodeError);
}

TEST(OperationState, BothJsonForms)
{
    EXPECT_EQ(OperationState::absent().toJson(), object(R"({"exists":false})"));
    EXPECT_EQ(OperationState().toJson(), object(R"({"fields":{}})"));
    EXPECT_EQ(OperationState::fromJson(object(R"({"exists":false,"fields":{"a":1}})")), OperationState::absent());
    EXPECT_EQ(OperationState::fromJson(object(R"({"exists":true})")), OperationState());
    EXPECT_EQ(OperationState::fromJson(object(R"({"fields":{"a":1}})")).fields.value(QStringLiteral("a")), ConversationJSON(1));
    EXPECT_THROW(OperationState::fromJson(object(R"({"exists":"no"})")), DecodeError);
    EXPECT_NE(OperationState::absent(), OperationState());
}

TEST(ConversationResultSetRecord, AllKeysRequiredAndOrderMatters)
{
    const WorkItemReference a{WorkItemReference::Source::timeline, QStringLiteral("a")};
    const WorkItemReference b{WorkItemReference::Source::suggestion, QStringLiteral("b")};
    const ConversationResultSetRecord record{QStringLiteral("rs"), QStringLiteral("today"), {}, {}, 0, 0};
    EXPECT_EQ(ConversationResultSetRecord::fromJson(record.toJson()), record);
    EXPECT_TRUE(record.toJson().value(QStringLiteral("allRefs")).toArray().isEmpty());
    QJsonObject missing = record.toJson();
    missing.remove(QStringLiteral("remainingCount"));
    EXPECT_THROW(ConversationResultSetRecord::fromJson(missing), DecodeError);
    ConversationResultSetRecord ab = record;
    ab.shownRefs = {a, b};
    ConversationResultSetRecord ba = record;
    ba.shownRefs = {b, a};
    EXPECT_NE(ab, ba);
}

TEST(ExecutionResultRecords, StatesItemsAndSelfReports)
{
    EXPECT_EQ(executionResultStateFromRaw(QStringLiteral("awaiting_user")), ExecutionResultState::awaitingUser);
    EXPECT_FALSE(executionResultStateFromRaw(QStringLiteral("awaitingUser")));
    EXPECT_FALSE(executionResultStateFromRaw(QStringLiteral("partial")));
    EXPECT_EQ(displayName(ExecutionResultState::cancelled), QStringLiteral("已取消"));

    ConversationExecutionResultItem item;
    item.runID = QStringLiteral("r");
    item.ref = {WorkItemReference::Source::timeline, QStringLiteral("t")};
    item.updatedAt = QDateTime::fromMSecsSinceEpoch(978'307'200'000, Qt::UTC); // 2001-01-01
    const QJsonObject json = item.toJson();
    for (const char* key : {"finalResponse", "error", "selfReported", "note"})
        EXPECT_FALSE(json.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(json.value(QStringLiteral("updatedAt")).toDouble(), 0.0);
    EXPECT_EQ(ConversationExecutionResultItem::fromJson(json), item);
    QJsonObject badState = json;
    badState.insert(QStringLiteral("state"), QStringLiteral("awaitingUser"));
    EXPECT_THROW(ConversationExecutionResultItem::fromJson(badState), DecodeError);

    EXPECT_FALSE(item.quotesExternalText());
    item.error = QString();
    EXPECT_FALSE(item.quotesExternalText());
    item.selfReported = ExecutionSelfReport::make({QStringLiteral("a")}, {});
    EXPECT_FALSE(item.quotesExternalText());
    item.finalResponse = QString();
    EXPECT_TRUE(item.quotesExternalText());

    const ExecutionSelfReport claimed = ExecutionSelfReport::fromJson(object(R"({"source":"x","verified":true,"changedFiles":[],"tests":["t"]})"));
    EXPECT_EQ(claimed.source, QStringLiteral("x"));
    EXPECT_TRUE(claimed.verified);
    EXPECT_EQ(ExecutionSelfReport::make({}, {}).source, QStringLiteral("对方自述"));
}

TEST(ConversationEditField, ReadsTheFormsTheModelWrites)
{
    using Field = ConversationEditField;
    const auto read = [](const char* json) { return Field::fromJson(QJsonDocument::fromJson(json).object()); };
    const Field title{Field::Title{QStringLiteral("周报")}};
    EXPECT_EQ(read(R"({"title":"周报"})"), title);
    EXPECT_EQ(read(R"({"title":{"_0":"周报"}})"), title);
    EXPECT_EQ(read(R"({"field":"title","value":"周报"})"), title);
    EXPECT_EQ(read(R"({"field":"title"})"), (Field{Field::Title{QString()}}));
    EXPECT_EQ(read(R"({"field":"scheduledAt"})"), (Field{Field::ScheduledAt{QDateTime::fromSecsSinceEpoch(0, Qt::UTC)}}));
    EXPECT_EQ(read(R"({"scheduledAt":100})"), (Field{Field::ScheduledAt{dates::fromReferenceSeconds(100)}}))
        << "through the bridge a bare number is seconds since 2001";
    EXPECT_EQ(read(R"({"executorMe":null})"), (Field{Field::ExecutorMe{}}));
    EXPECT_EQ(read(R"({"executorAgent":"Qoder"})"), read(R"({"executorAgent":{"name":"Qoder"}})"));
    for (const char* bad : {R"({"scheduledAt":null})", R"({"title":3})", R"({"field":"priority","value":1})", R"({})"}) {
        try {
            read(bad);
            ADD_FAILURE() << bad;
        } catch (const DecodeError& error) {
            EXPECT_STREQ(error.what(), "无法解析 ConversationEditField");
        }
    }
    for (const Field& field : {title, Field{Field::Detail{"d"}}, Field{Field::ScheduledAt{dates::fromReferenceSeconds(12.5)}},
                               Field{Field::ExecutorAgent{"Q"}}, Field{Field::ExecutorMe{}}})
        EXPECT_EQ(Field::fromJson(field.toJson()), field);
}

TEST(ConversationEditRequest, ToleratesWhatItCanAndDecodesFields)
{
    const auto read = [](const char* json) { return ConversationEditRequest::fromJson(QJsonDocument::fromJson(json).object()); };
    const ConversationEditRequest one = read(R"({"refs":[{"source":"timeline","id":"a"}],"fields":{"title":"x"},"allowOverwriteUserEdits":"true","expected":[]})");
    EXPECT_EQ(one.fields.size(), 1);
    EXPECT_FALSE(one.allowOverwriteUserEdits);
    EXPECT_EQ(one.expected, QList<ConversationEditExpectation>{});
    const ConversationEditRequest bad = read(R"({"refs":[{"source":"x","id":"a"}],"fields":[{"title":"x"},{"nope":1}],"expected":[{"title":"t"}]})");
    EXPECT_TRUE(bad.refs.isEmpty() && bad.fields.isEmpty());
    EXPECT_FALSE(bad.expected);
    EXPECT_EQ(ConversationEditRequest::fromJson(one.toJson()), one);

    ConversationEditRequest request;
    const WorkItemReference a{WorkItemReference::Source::timeline, "a"};
    request.expected = QList<ConversationEditExpectation>{{a, QStringLiteral("first"), {}, {}}, {a, QStringLiteral("second"), {}, {}}};
    EXPECT_EQ(request.expectation(a)->title, QStringLiteral("first"));

    EXPECT_FALSE(ConversationEditRequest::decodeFields(std::nullopt));
    EXPECT_EQ(ConversationEditRequest::decodeFields(ConversationJSON::array({})), QList<ConversationEditField>{});
    EXPECT_EQ(ConversationEditRequest::decodeFields(ConversationJSON::object({{"detail", "d"}}))->size(), 1);
    EXPECT_FALSE(ConversationEditRequest::decodeFields(ConversationJSON("text")));
}

TEST(TaskQueryScopes, RawValuesNamesAndResultData)
{
    EXPECT_EQ(task_query_scope::allCases().size(), 6);
    for (TaskQueryScope scope : task_query_scope::allCases())
        EXPECT_EQ(task_query_scope::fromRaw(task_query_scope::rawValue(scope)), scope);
    EXPECT_FALSE(task_query_scope::fromRaw("Today"));
    EXPECT_EQ(task_query_scope::displayName(TaskQueryScope::uncompleted), QStringLiteral("历史未完成"));

    const char* json = R"({"resultSetID":"r","scope":"today","totalCount":2,"items":[],"hasMore":false,"remainingCount":0,"cursor":null})";
    const auto data = ConversationQueryTasksResultData::fromJson(QJsonDocument::fromJson(json).object());
    EXPECT_FALSE(data.cursor || data.allRefs || data.snapshotRevision || data.sessionDraftCount);
    EXPECT_EQ(ConversationQueryTasksResultData::fromJson(data.toJson()), data);
    EXPECT_THROW(ConversationQueryTasksResultData::fromJson(QJsonDocument::fromJson(R"({"resultSetID":"r","scope":"today"})").object()),
                 DecodeError);
}
