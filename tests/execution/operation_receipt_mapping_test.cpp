#include "core/execution/operation_receipt_mapping.h"

#include "execution/execution_test_support.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using RS = OperationReceiptStatus;

// A run walked to `status`, each step carrying `note` when given.
AgentExecutionRun mappingRun(AgentExecutionStatus status, const std::optional<QString>& note = std::nullopt,
                             AgentTarget target = AgentTarget::qoder)
{
    AgentExecutionPackage package;
    package.taskID = QStringLiteral("task");
    package.createdAt = t0;
    AgentExecutionRun run(QStringLiteral("RUN"), QStringLiteral("task"), target, std::nullopt, std::nullopt, package, t0);
    int minute = 0;
    for (const AgentExecutionStatus step : pathTo(status))
        run.transition(step, AgentExecutionEvidenceSource::adapter, note, std::nullopt, std::nullopt, t0.addSecs(60 * ++minute));
    return run;
}

} // namespace

TEST(OperationReceiptMapping, LastEventDecidesWithPhaseStageAndNotes)
{
    using S = AgentExecutionStatus;
    const std::pair<S, RS> plain[] = {
        {S::preparing, RS::handoffPending},  {S::awaitingConfirmation, RS::handoffPending},
        {S::openingTool, RS::handoffPending}, {S::locatingSession, RS::handoffPending},
        {S::delivered, RS::handoffPending},  {S::running, RS::running},
        {S::awaitingUser, RS::pendingUserSubmit}, {S::completed, RS::completed},
        {S::verified, RS::completed},        {S::partiallyCompleted, RS::partiallyCompleted},
        {S::failed, RS::failed},             {S::cancelled, RS::cancelled},
        {S::resultUnknown, RS::resultUnknown},
    };
    for (const auto& [status, expected] : plain)
        EXPECT_EQ(OperationReceiptMapping::dispatchStatus(mappingRun(status)), expected) << toRaw(status).toStdString();

    AgentExecutionRun submitted = mappingRun(S::delivered);
    submitted.submitPhase = AgentSubmitPhase::submitted;
    EXPECT_EQ(OperationReceiptMapping::dispatchStatus(submitted), RS::submitted);
    submitted.submitPhase = AgentSubmitPhase::fallback;
    EXPECT_EQ(OperationReceiptMapping::dispatchStatus(submitted), RS::handoffPending);

    EXPECT_EQ(OperationReceiptMapping::dispatchStatus(mappingRun(S::awaitingUser, QStringLiteral("已填入输入框"))), RS::filledIn);
    EXPECT_EQ(OperationReceiptMapping::dispatchStatus(mappingRun(S::awaitingUser, QStringLiteral("已填进去"))), RS::filledIn);
    AgentExecutionRun clipboard = mappingRun(S::awaitingUser, QStringLiteral("已填入"));
    clipboard.appendEvidence(AgentExecutionEvidenceSource::adapter, QStringLiteral("已复制到剪贴板"), std::nullopt, std::nullopt, t0);
    EXPECT_EQ(OperationReceiptMapping::dispatchStatus(clipboard), RS::pendingUserSubmit); // the clipboard note wins
    AgentExecutionRun staged = mappingRun(S::awaitingUser, QStringLiteral("复制到剪贴板"));
    staged.failureStage = AgentDispatchStage::submit;
    EXPECT_EQ(OperationReceiptMapping::dispatchStatus(staged), RS::filledIn); // a stage decides before notes
    staged.failureStage = AgentDispatchStage::paste;
    EXPECT_EQ(OperationReceiptMapping::dispatchStatus(staged), RS::pendingUserSubmit);
    // A deep link filled the composer; without the permission only the submit was left out.
    AgentExecutionRun linked = mappingRun(S::awaitingUser, QStringLiteral("等待你在目标工具提交"), AgentTarget::qoderWork);
    linked.failureStage = AgentDispatchStage::accessibilityCheck;
    EXPECT_EQ(OperationReceiptMapping::dispatchStatus(linked), RS::filledIn);

    QJsonObject noEvents = mappingRun(S::running).toJson();
    noEvents.insert(QStringLiteral("events"), QJsonArray());
    EXPECT_EQ(OperationReceiptMapping::dispatchStatus(AgentExecutionRun::fromJson(noEvents)), RS::handoffPending);
}

TEST(OperationReceiptMapping, ReceiptStatesHaveTheirChineseNames)
{
    EXPECT_EQ(displayName(RS::scheduled), QStringLiteral("已加入日程"));
    EXPECT_EQ(displayName(RS::pendingUserSubmit), QStringLiteral("待你在目标工具中粘贴并提交"));
    EXPECT_EQ(displayName(RS::resultUnknown), QStringLiteral("结果未知，需要核对"));
}

} // namespace vesk
