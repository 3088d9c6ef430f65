#include "core/runner/conversation_agent_runner.h"
#include "core/config/vesk_language.h"
#include "core/runner/execution_read_collecting.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

using namespace vesk;

namespace {

ConversationToolItemResult item(const char* code, bool failed = false, std::optional<WorkItemReference> ref = std::nullopt,
                                std::optional<QString> reason = std::nullopt)
{
    ConversationToolItemResult result;
    result.code = QString::fromLatin1(code);
    result.status = failed ? ConversationToolItemResult::Status::failed : ConversationToolItemResult::Status::ok;
    result.ref = ref;
    result.reason = reason;
    return result;
}

TEST(RunnerTexts, OperationSummaryCountsInItsOrderAndListsFailures)
{
    EXPECT_EQ(ConversationAgentRunner::operationSummary({item("updated"), item("added"), item("added")}),
              QStringLiteral("本轮真实操作：新增 2 项，更新 1 项。"));
    EXPECT_EQ(ConversationAgentRunner::operationSummary(
                  {item("not_found", true, WorkItemReference{WorkItemReference::Source::timeline, QStringLiteral("abc")},
                        QStringLiteral("R")),
                   item("not_found")}),
              QStringLiteral("本轮真实操作：失败 1 项。\n失败明细：timeline:abc（R）"));
    EXPECT_FALSE(ConversationAgentRunner::operationSummary({item("found")}));
    QList<ConversationToolItemResult> failures(12, item("failed", true));
    const QString many = ConversationAgentRunner::operationSummary(failures).value();
    EXPECT_TRUE(many.startsWith(QStringLiteral("本轮真实操作：失败 12 项。")));
    EXPECT_EQ(many.count(QStringLiteral("该操作（failed）")), 10);
}

TEST(RunnerTexts, TextToolCallsArgumentsAndChangeQuestions)
{
    const QStringList offered{QStringLiteral("query_tasks")};
    EXPECT_TRUE(ConversationAgentRunner::looksLikeTextToolCall(QStringLiteral(" query_tasks({})"), offered));
    EXPECT_TRUE(ConversationAgentRunner::looksLikeTextToolCall(QStringLiteral("“query_tasks”"), offered));
    EXPECT_TRUE(ConversationAgentRunner::looksLikeTextToolCall(QStringLiteral("<tool_call>"), {}));
    EXPECT_FALSE(ConversationAgentRunner::looksLikeTextToolCall(QStringLiteral("我会用 query_tasks 查"), offered));
    EXPECT_FALSE(ConversationAgentRunner::looksLikeTextToolCall(QStringLiteral("“query_tasks\""), offered));

    EXPECT_EQ(ConversationAgentRunner::parseArguments(QStringLiteral("  ")), ConversationJSON(ConversationJSON::Object{}));
    EXPECT_FALSE(ConversationAgentRunner::parseArguments(QStringLiteral("{\"a\":")));
    EXPECT_EQ(ConversationAgentRunner::parseArguments(QStringLiteral("[1]"))->kind(), ConversationJSON::Kind::array);

    EXPECT_TRUE(ConversationAgentRunner::asksWhetherChanged(QStringLiteral("你改了吗")));
    EXPECT_FALSE(ConversationAgentRunner::asksWhetherChanged(QStringLiteral("改了")));
    EXPECT_TRUE(ConversationAgentRunner::asksWhetherChanged(QStringLiteral("动了哪些?")));

    const QString id = ConversationAgentRunner::writeStepID(QStringLiteral("t"), QStringLiteral("n"), QStringLiteral("{}"));
    EXPECT_EQ(id.size(), 35);
    EXPECT_TRUE(id.startsWith(QStringLiteral("ws_")));
    EXPECT_NE(id, ConversationAgentRunner::writeStepID(QStringLiteral("t"), QStringLiteral("n"), QStringLiteral("{ }")));
    EXPECT_EQ(ConversationAgentRunner::withAvailableTools(std::nullopt, {}),
              QStringLiteral("没有这个工具。当前没有可用的工具。请改用其中之一，本次没有执行任何操作"));
    EXPECT_EQ(ConversationAgentRunner::writeTools().size(), 10);
    EXPECT_EQ(turnBadgeTitle(ConversationAgentStopReason::budgetExceeded), QStringLiteral("预算耗尽"));
    EXPECT_FALSE(turnBadgeTitle(ConversationAgentStopReason::awaitingReview));
}

ConversationToolResult executionRead(const QList<ConversationExecutionResultItem>& runs, const QStringList& missing)
{
    ConversationExecutionResultData data;
    data.runs = runs;
    data.missing = missing;
    ConversationToolResult result;
    result.status = runs.isEmpty() ? ConversationToolStatus::failed : ConversationToolStatus::ok;
    result.failureReason = QStringLiteral("没有找到对应的派发记录");
    result.data = ConversationJSON::encoding(data);
    return result;
}

TEST(ExecutionReads, RecordRenderAndTheSelfReportCaveat)
{
    ConversationExecutionResultItem run;
    run.runID = QStringLiteral("r1");
    run.taskTitle = QStringLiteral("修复登录");
    run.targetAgent = QStringLiteral("Codex");
    run.state = ExecutionResultState::completed;
    run.statusText = displayName(ExecutionResultState::completed);
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines.append(QStringLiteral("第%1行").arg(i));
    run.finalResponse = lines.join(u'\n');
    run.finalResponseLength = run.finalResponse->size();
    run.selfReported = ExecutionSelfReport::make({QStringLiteral("login.cpp")}, {});
    ConversationExecutionResultItem newer = run;
    newer.note = QStringLiteral("备注");

    ConversationExecutionReadCollector collector;
    ExecutionReadCollecting::record(collector, executionRead({run}, {QStringLiteral("任务 x")}));
    ExecutionReadCollecting::record(collector, executionRead({newer}, {QStringLiteral("任务 x")}));
    ExecutionReadCollecting::record(collector, ConversationToolResult::failed(QStringLiteral("c"), QStringLiteral("读不到")));
    ExecutionReadCollecting::record(collector, ConversationToolResult::failed(QStringLiteral("c"), QStringLiteral("读不到")));
    ASSERT_EQ(collector.items.size(), 1);
    EXPECT_EQ(collector.failures, (QStringList{QStringLiteral("没有找到任务 x的执行记录，暂时无法得知结果。"), QStringLiteral("读不到")}));

    const QString rendered = ExecutionReadCollecting::render(collector);
    EXPECT_TRUE(rendered.startsWith(QStringLiteral("【执行结果 · 由 Vesk 读取，不是模型转述】\n1. 「修复登录」→ Codex：")));
    EXPECT_EQ(rendered.count(QStringLiteral("   > ")), 14);
    EXPECT_TRUE(rendered.contains(QStringLiteral("   （原文共 ") + QString::number(run.finalResponseLength)));
    EXPECT_TRUE(rendered.contains(QStringLiteral("\n   备注\n")));

    const QString caveat = QStringLiteral("\n（上文提到的改动文件与测试均为对方自述，Vesk 未核实。）");
    EXPECT_TRUE(ExecutionReadCollecting::finalReply(collector, QStringLiteral("改了 login.cpp"), std::nullopt)
                    .startsWith(QStringLiteral("改了 login.cpp") + caveat + u'\n'));
    EXPECT_FALSE(ExecutionReadCollecting::finalReply(collector, QStringLiteral("对方自述改了 login.cpp"), std::nullopt).contains(caveat));
    EXPECT_EQ(ExecutionReadCollecting::finalReply(collector, QStringLiteral("（本轮没有改动任何任务或日程。）"), QStringLiteral("答")),
              rendered + QStringLiteral("\n答"));
}

// The block is Vesk's part of the reply: in English it is English, the tool's own words and the
// titles as they were written.
TEST(ExecutionReads, TheBlockSpeaksTheRunningLanguage)
{
    ConversationExecutionResultItem run;
    run.runID = QStringLiteral("r1");
    run.taskTitle = QStringLiteral("Fix the login");
    run.targetAgent = QStringLiteral("Codex");
    run.state = ExecutionResultState::completed;
    run.statusText = QStringLiteral("执行完成");
    run.finalResponse = QStringLiteral("已处理");
    run.finalResponseLength = 3;
    run.error = QStringLiteral("timeout");
    run.incompleteItems = {QStringLiteral("docs")};
    run.selfReported = ExecutionSelfReport::make({QStringLiteral("a.cpp"), QStringLiteral("b.cpp")}, {QStringLiteral("unit")});
    ConversationExecutionResultItem waiting;
    waiting.runID = QStringLiteral("r2");
    waiting.taskTitle = QStringLiteral("Notes");
    waiting.targetAgent = QStringLiteral("Qoder");
    waiting.state = ExecutionResultState::unknown;
    waiting.statusText = displayName(ExecutionResultState::unknown);
    waiting.note = QStringLiteral("暂时无法得知结果：对方还在处理（执行中）");
    ConversationExecutionReadCollector collector;
    ExecutionReadCollecting::record(collector, executionRead({run, waiting}, {QStringLiteral("Report")}));

    VeskLanguage::setCurrent(VeskLanguage::en);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    EXPECT_EQ(ExecutionReadCollecting::render(collector).toStdString(),
              "[Run results · read by Vesk, not retold by the model]\n"
              "1. \u201CFix the login\u201D \u2192 Codex: Done\n"
              "   The tool's final reply, as written:\n"
              "   > 已处理\n"
              "   Error the tool reported: timeout\n"
              "   Not done yet (from the tool's reply):\n"
              "   · docs\n"
              "   What the tool says it did (not checked by Vesk):\n"
              "   · Changed files: a.cpp; b.cpp\n"
              "   · Tests: unit\n"
              "2. \u201CNotes\u201D \u2192 Qoder: Unknown\n"
              "   The result is not known yet: the tool is still working on it (Running)\n"
              "No run was found for Report; the result is not known yet.");
    EXPECT_NE(ExecutionReadCollecting::finalReply(collector, QStringLiteral("changed a.cpp"), std::nullopt)
                  .indexOf(QStringLiteral("Vesk did not check them.")),
              -1);
}

} // namespace
