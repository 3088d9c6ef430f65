#include "core/base/date_coding.h"
#include "core/tools/conversation_create_instance.h"
#include "core/tools/conversation_dispatch_status.h"
#include "core/tools/conversation_edit_result.h"
#include "core/tools/conversation_query_tasks_result_data.h"
#include "core/tools/conversation_task_tool_arguments.h"
#include "core/tools/conversation_tool_call.h"
#include "core/tools/conversation_tool_execution.h"

#include "support/test_helpers.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vesk;
using vesk::test::jsonObject;

namespace {

WorkItemReference timelineRef(const char* id)
{
    return {WorkItemReference::Source::timeline, QString::fromUtf8(id)};
}

ConversationToolItemResult itemOf(std::optional<WorkItemReference> ref, ConversationToolItemResult::Status status,
                                  const QString& code)
{
    ConversationToolItemResult item;
    item.ref = std::move(ref);
    item.status = status;
    item.code = code;
    return item;
}

OperationReceipt receiptWith(OperationReceiptStatus status, std::optional<QString> reason = std::nullopt)
{
    OperationReceipt receipt;
    receipt.id = QUuid::createUuid();
    receipt.sessionID = QUuid::createUuid();
    receipt.kind = OperationReceipt::Kind::dispatch;
    receipt.itemTitle = QStringLiteral("写周报");
    receipt.itemID = QStringLiteral("t1");
    receipt.status = status;
    receipt.failureReason = std::move(reason);
    receipt.createdAt = dates::referenceDate();
    return receipt;
}

} // namespace

TEST(ConversationToolResults, EditOutcomesRoundTripThroughTheResult)
{
    const QList<ConversationEditResult> outcomes{
        {timelineRef("a"), ConversationEditResult::Outcome::updated(QStringLiteral("a2"))},
        {timelineRef("b"), ConversationEditResult::Outcome::conflict(QStringLiteral("标题已被手动修改为「X」"))},
        {timelineRef("c"), ConversationEditResult::Outcome::failed(QStringLiteral("不在窗口内"))},
    };
    const ConversationToolResult result = ConversationEditResult::toolResult(QStringLiteral("c1"), outcomes);
    EXPECT_EQ(result.status, ConversationToolStatus::partial);
    EXPECT_EQ(result.entityRefs, QList<WorkItemReference>{timelineRef("a")}); // the outcome's own reference
    EXPECT_EQ(*result.items.at(1).reason, QStringLiteral("任务发生冲突：标题已被手动修改为「X」"));
    EXPECT_EQ(*result.items.at(1).latestFact, QStringLiteral("标题已被手动修改为「X」"));
    EXPECT_EQ(ConversationEditResult::fromToolResult(result), outcomes);

    // Missing facts fall back to the result's reason, then to fixed texts; items without a reference are skipped.
    ConversationToolResult bare;
    bare.items = {itemOf(timelineRef("d"), ConversationToolItemResult::Status::failed, QStringLiteral("conflict")),
                  itemOf(timelineRef("e"), ConversationToolItemResult::Status::ok, QStringLiteral("updated")),
                  itemOf(std::nullopt, ConversationToolItemResult::Status::ok, QStringLiteral("updated")),
                  itemOf(timelineRef("f"), ConversationToolItemResult::Status::ok, QStringLiteral("odd"))};
    const QList<ConversationEditResult> read = ConversationEditResult::fromToolResult(bare);
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read.at(0).outcome, ConversationEditResult::Outcome::conflict(QStringLiteral("任务内容在核对期间发生变化")));
    EXPECT_EQ(read.at(1).outcome, ConversationEditResult::Outcome::updated(QStringLiteral("e")));
    EXPECT_EQ(read.at(2).outcome, ConversationEditResult::Outcome::failed(QStringLiteral("没有收到操作结果")));
}

TEST(ConversationToolResults, CreateInstanceBothWaysAndItsFallbacks)
{
    using Result = ConversationCreateInstanceResult;
    const Result created{Result::Outcome::created(QStringLiteral("n1"))};
    const ConversationToolResult ok = created.toolResult(QStringLiteral("c"));
    EXPECT_EQ(ok.status, ConversationToolStatus::ok);
    EXPECT_EQ(ok.entityRefs, QList<WorkItemReference>{timelineRef("n1")});
    EXPECT_EQ(Result::fromToolResult(ok), created);

    const Result failed{Result::Outcome::failed(QStringLiteral("标题为空"))};
    const ConversationToolResult refused = failed.toolResult(QStringLiteral("c"));
    EXPECT_EQ(refused.status, ConversationToolStatus::failed);
    EXPECT_EQ(refused.failureReason, QStringLiteral("标题为空"));
    EXPECT_TRUE(refused.entityRefs.isEmpty());
    EXPECT_EQ(Result::fromToolResult(refused), failed);
    EXPECT_EQ(Result::fromToolResult(ConversationToolResult{}), Result{Result::Outcome::failed(QStringLiteral("没有收到操作结果"))});
    EXPECT_EQ(Result::fromToolResult(ConversationToolResult::failed(QStringLiteral("c"), QStringLiteral("暂不可用"))),
              Result{Result::Outcome::failed(QStringLiteral("暂不可用"))});
}

TEST(ConversationToolResults, DispatchItemsCarryReceiptStatusNames)
{
    const QList<OperationReceipt> receipts{receiptWith(OperationReceiptStatus::pendingUserSubmit),
                                           receiptWith(OperationReceiptStatus::cancelled, QStringLiteral("用户取消"))};
    const ConversationToolResult result = ConversationToolResult::dispatch(QStringLiteral("d"), receipts);
    EXPECT_EQ(result.status, ConversationToolStatus::partial);
    EXPECT_EQ(result.items.at(0).code, QStringLiteral("pendingUserSubmit"));
    EXPECT_EQ(result.items.at(0).status, ConversationToolItemResult::Status::ok);
    EXPECT_EQ(result.items.at(1).code, QStringLiteral("cancelled"));
    EXPECT_EQ(result.items.at(1).status, ConversationToolItemResult::Status::failed);
    EXPECT_EQ(result.items.at(1).reason, QStringLiteral("用户取消"));
    EXPECT_EQ(result.items.at(1).entityID, QStringLiteral("t1"));
    EXPECT_EQ(result.receipts, receipts);
    EXPECT_EQ(result.receiptRefs(), (QList<QUuid>{receipts.at(0).id, receipts.at(1).id}));
    EXPECT_TRUE(result.entityRefs.isEmpty());

    // mappingItems replaces items but never re-derives the status.
    const auto mapped = result.mappingItems([](qsizetype, const ConversationToolItemResult& item) {
        ConversationToolItemResult copy = item;
        copy.status = ConversationToolItemResult::Status::failed;
        return copy;
    });
    EXPECT_EQ(mapped.status, ConversationToolStatus::partial);
    EXPECT_EQ(mapped.items.at(0).status, ConversationToolItemResult::Status::failed);
}

TEST(ConversationToolResults, QueryReviewAndStatusBuilders)
{
    ConversationQueryTasksResultData empty;
    empty.resultSetID = QStringLiteral("rs-1");
    empty.scope = QStringLiteral("today");
    const ConversationToolResult page = empty.toolResult(QStringLiteral("q"));
    EXPECT_EQ(page.status, ConversationToolStatus::ok);
    EXPECT_TRUE(page.items.isEmpty());
    EXPECT_EQ(page.data->decoded<ConversationQueryTasksResultData>(), empty);

    ConversationQueryTasksResultData one = empty;
    one.items = {ConversationTaskSummary{timelineRef("a"), QStringLiteral("写周报"), std::nullopt, QStringLiteral("pending"), std::nullopt}};
    one.allRefs = QList<WorkItemReference>{timelineRef("a"), timelineRef("b")};
    const ConversationToolResult found = one.toolResult(QStringLiteral("q"));
    EXPECT_EQ(found.items.at(0).code, QStringLiteral("found"));
    EXPECT_EQ(found.items.at(0).entityID, QStringLiteral("a"));
    EXPECT_EQ(found.entityRefs, QList<WorkItemReference>{timelineRef("a")}); // the page only, not allRefs

    const ConversationPrepareDispatchResultData review{QStringLiteral("r1"), QStringLiteral("Qoder"), QStringLiteral("…"), false, 0};
    const ConversationToolResult awaiting = review.toolResult(QStringLiteral("p"));
    EXPECT_EQ(awaiting.status, ConversationToolStatus::awaitingReview);
    ASSERT_EQ(awaiting.items.size(), 1);
    EXPECT_EQ(awaiting.items.at(0).code, QStringLiteral("awaiting_review"));
    EXPECT_EQ(awaiting.items.at(0).entityID, QStringLiteral("r1"));

    using Phase = ConversationDispatchStatusItem::Phase;
    ConversationDispatchStatusResultData statuses;
    statuses.items = {
        {timelineRef("a"), std::nullopt, QStringLiteral("A"), QStringLiteral("Qoder"), Phase::failed, QStringLiteral("失败"), true,
         QStringLiteral("找不到输入框")},
        {std::nullopt, QStringLiteral("run-2"), QStringLiteral("B"), QStringLiteral("Qoder"), Phase::executing,
         QStringLiteral("执行中"), false, std::nullopt},
        {std::nullopt, std::nullopt, QStringLiteral("C"), QStringLiteral("Qoder"), Phase::completed, QStringLiteral("执行完成"),
         false, std::nullopt},
    };
    const ConversationToolResult status = statuses.toolResult(QStringLiteral("s"));
    EXPECT_EQ(status.status, ConversationToolStatus::partial);
    EXPECT_EQ(status.items.at(0).code, QStringLiteral("失败"));
    EXPECT_EQ(status.items.at(0).entityID, QStringLiteral("a"));
    EXPECT_EQ(status.items.at(0).reason, QStringLiteral("找不到输入框"));
    EXPECT_EQ(status.items.at(1).code, QStringLiteral("执行"));
    EXPECT_EQ(status.items.at(1).entityID, QStringLiteral("run-2"));
    EXPECT_FALSE(status.items.at(2).entityID);
    EXPECT_EQ(status.data->decoded<ConversationDispatchStatusResultData>(), statuses);
}

// Records crossing the tool boundary: field names as keys, absent optionals left out, a missing
// required key or a wrong type refusing the whole record.
TEST(ConversationToolResults, ArgumentRecordsDecodeByTheirRules)
{
    const auto query = ConversationQueryTasksArguments::fromJson(jsonObject(R"({"scope":"today"})"));
    ConversationQueryTasksArguments onlyScope;
    onlyScope.scope = QStringLiteral("today");
    EXPECT_EQ(query, onlyScope);
    EXPECT_THROW(ConversationQueryTasksArguments::fromJson(jsonObject(R"({"cursor":1})")), DecodeError);
    EXPECT_THROW(ConversationQueryTasksArguments::fromJson(jsonObject(R"({"scope":"today","cursor":2.5})")), DecodeError);

    const auto adopt = ConversationAdoptTasksArguments::fromJson(QJsonObject());
    EXPECT_EQ(adopt, ConversationAdoptTasksArguments{});
    EXPECT_TRUE(adopt.toJson().isEmpty());
    const auto dated = ConversationAdoptTasksArguments::fromJson(jsonObject(R"({"targetDate":86400,"hasExplicitDate":null})"));
    EXPECT_EQ(dated.targetDate, dates::referenceDate().addDays(1));
    EXPECT_FALSE(dated.hasExplicitDate);

    EXPECT_EQ(ConversationReadExecutionResultRequest::fromJson(QJsonObject()), ConversationReadExecutionResultRequest{});
    EXPECT_TRUE(ConversationReadExecutionResultRequest{}.toJson().isEmpty());
    EXPECT_THROW(ConversationQueryDispatchStatusRequest::fromJson(jsonObject(R"({"refs":"a"})")), DecodeError);

    EXPECT_EQ(*ConversationDispatchStatusItem::phaseFromRaw(QStringLiteral("执行完成")), ConversationDispatchStatusItem::Phase::completed);
    EXPECT_FALSE(ConversationDispatchStatusItem::phaseFromRaw(QStringLiteral("completed")));
    EXPECT_THROW(ConversationDispatchStatusItem::fromJson(jsonObject(
                     R"({"taskTitle":"A","targetAgent":"Q","phase":"completed","statusText":"x","isFailure":false})")),
                 DecodeError);

    const auto create = ConversationCreateInstanceRequest::fromJson(jsonObject(R"({"title":"T","detail":"","scheduledAt":null})"));
    EXPECT_EQ(create, (ConversationCreateInstanceRequest{QStringLiteral("T"), QString(), std::nullopt, std::nullopt}));
    EXPECT_EQ(create.toJson(), jsonObject(R"({"title":"T","detail":""})"));
    EXPECT_THROW(ConversationCreateInstanceRequest::fromJson(jsonObject(R"({"title":"T"})")), DecodeError);
    EXPECT_THROW(ConversationCreateInstanceRequest::fromJson(jsonObject(R"({"title":"T","detail":"","scheduledAt":"x"})")),
                 DecodeError);
}

TEST(ConversationToolResults, CallsCarryTheirRequestAsArguments)
{
    const QUuid session = QUuid::createUuid();
    const ConversationCreateInstanceRequest request{QStringLiteral("T"), QStringLiteral("D"), dates::referenceDate(), std::nullopt};
    const ConversationToolCall call =
        ConversationToolCall::createInstance(request, session, ConversationToolOrigin::panel, QStringLiteral("k"));
    EXPECT_EQ(call.name, QStringLiteral("create_task_instance"));
    EXPECT_EQ(call.sessionID, session);
    EXPECT_EQ(call.decodeArguments<ConversationCreateInstanceRequest>(), request);
    const ConversationToolCall unschedule =
        ConversationToolCall::unschedule({{timelineRef("a")}}, session, ConversationToolOrigin::conversation, QStringLiteral("u"));
    EXPECT_EQ(unschedule.name, QStringLiteral("unschedule_tasks"));
    EXPECT_EQ(unschedule.arguments.toJsonText(), QByteArray(R"({"refs":[{"id":"a","source":"timeline"}]})"));
    EXPECT_EQ(ConversationUnscheduleRequest::fromJson(jsonObject(R"({"refs":[]})")), ConversationUnscheduleRequest{});
    EXPECT_THROW(ConversationUnscheduleRequest::fromJson(QJsonObject()), DecodeError);
    EXPECT_THROW(ConversationToolCall{}.decodeArguments<ConversationUnscheduleRequest>(), DecodeError); // null arguments
}

TEST(ConversationToolResults, PendingExecutionRunsItsProducerOnlyWhenAwaited)
{
    int runs = 0;
    const auto pending = ConversationToolExecution::pending([&runs]() -> QCoro::Task<ConversationToolResult> {
        ++runs;
        co_return ConversationToolResult::failed(QStringLiteral("late"), QStringLiteral("x"));
    });
    EXPECT_TRUE(pending.isPending());
    EXPECT_EQ(runs, 0);
    const ConversationToolResult result = QCoro::waitFor(ConversationToolExecution::completed(pending));
    EXPECT_EQ(result.callID, QStringLiteral("late"));
    EXPECT_EQ(runs, 1);
    const auto done = ConversationToolExecution::done(ConversationToolResult::failed(QStringLiteral("now"), QString()));
    EXPECT_EQ(QCoro::waitFor(ConversationToolExecution::completed(done)).callID, QStringLiteral("now"));
}
