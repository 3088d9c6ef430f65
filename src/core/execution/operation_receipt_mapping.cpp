#include "core/execution/operation_receipt_mapping.h"

namespace vesk {

namespace {

bool anyNoteContains(const AgentExecutionRun& run, const QString& text)
{
    for (const AgentExecutionEvent& event : run.events()) {
        if (event.note && event.note->contains(text))
            return true;
    }
    return false;
}

} // namespace

OperationReceiptStatus OperationReceiptMapping::dispatchStatus(const AgentExecutionRun& run)
{
    using S = OperationReceiptStatus;
    if (run.events().isEmpty())
        return S::handoffPending;
    switch (run.events().last().status) {
    case AgentExecutionStatus::preparing:
    case AgentExecutionStatus::awaitingConfirmation:
    case AgentExecutionStatus::openingTool:
    case AgentExecutionStatus::locatingSession:
        return S::handoffPending;
    case AgentExecutionStatus::delivered:
        return run.submitPhase == AgentSubmitPhase::submitted ? S::submitted : S::handoffPending;
    case AgentExecutionStatus::running:
        return S::running;
    case AgentExecutionStatus::awaitingUser:
        // A deep link fills the tool's composer itself: whatever step stopped after it (the
        // permission to check and submit), the prompt is in the composer, not waiting to be pasted.
        if (run.failureStage)
            return *run.failureStage == AgentDispatchStage::submit
                           || descriptor(run.target()).dispatchChannel == AgentDispatchChannel::deepLink
                       ? S::filledIn
                       : S::pendingUserSubmit;
        // A note about the clipboard wins over a note about filling in.
        if (anyNoteContains(run, QStringLiteral("复制到剪贴板")))
            return S::pendingUserSubmit;
        if (anyNoteContains(run, QStringLiteral("已填入")) || anyNoteContains(run, QStringLiteral("填进")))
            return S::filledIn;
        return S::pendingUserSubmit;
    case AgentExecutionStatus::completed:
    case AgentExecutionStatus::verified:
        return S::completed;
    case AgentExecutionStatus::partiallyCompleted:
        return S::partiallyCompleted;
    case AgentExecutionStatus::failed:
        return S::failed;
    case AgentExecutionStatus::cancelled:
        return S::cancelled;
    case AgentExecutionStatus::resultUnknown:
        return S::resultUnknown;
    }
    return S::handoffPending;
}

} // namespace vesk
