#include "core/execution/agent_execution_run_state.h"

#include "core/execution/dispatch_verification_copy.h"

#include <algorithm>

namespace vesk {

namespace {

using S = AgentExecutionStatus;

// Statuses a run reaches only once its prompt got past every delivery step: the tool works on it
// or has answered.
bool pastDelivery(S status)
{
    return status == S::running || status == S::completed || status == S::partiallyCompleted || status == S::verified;
}

bool beforeSending(S status)
{
    return status == S::preparing || status == S::awaitingConfirmation || status == S::cancelled;
}

} // namespace

AgentExecutionRunState AgentExecutionRunState::of(const AgentExecutionRun& run)
{
    AgentExecutionRunState state;
    state.status = run.status();
    state.displayState = run.displayState();
    state.settled = isTerminal(state.status);
    const QList<AgentExecutionEvent>& events = run.events();
    state.withdrawn = state.status == S::cancelled
                      && std::all_of(events.cbegin(), events.cend(),
                                     [](const AgentExecutionEvent& event) { return beforeSending(event.status); });

    if (run.failureStage && run.failureCode) {
        // The failure is told by the event that carries its step and code; a record without one
        // (written before events carried them) counts from its start.
        qsizetype from = 0;
        for (qsizetype i = events.size() - 1; i >= 0; --i) {
            if (events.at(i).stage == run.failureStage && events.at(i).code == run.failureCode) {
                from = i + 1;
                break;
            }
        }
        const bool movedOn = std::any_of(events.cbegin() + from, events.cend(),
                                         [](const AgentExecutionEvent& event) { return pastDelivery(event.status); });
        if (!movedOn && !run.result()) {
            state.stuckStage = run.failureStage;
            state.stuckCode = run.failureCode;
        }
    }

    if (state.settled) {
        state.label = title(state.displayState);
        state.icon = systemImage(state.displayState);
    } else {
        state.label = DispatchVerificationCopy::executionStatusText(state.status, run.target());
        state.icon = systemImage(state.status);
    }
    return state;
}

} // namespace vesk
