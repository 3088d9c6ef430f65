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

// Whether the event at `i` begins the wait of a clipboard hand-off: the move to awaitingUser that
// carries the step that gave way before anything was submitted. After a deep link the prompt is
// in the composer (only Return is left), and after a failed submit too; neither is a paste.
bool beginsPasteWait(const AgentExecutionRun& run, qsizetype i)
{
    const QList<AgentExecutionEvent>& events = run.events();
    const AgentExecutionEvent& event = events.at(i);
    return event.status == S::awaitingUser && (i == 0 || events.at(i - 1).status != S::awaitingUser) && event.stage
           && *event.stage != AgentDispatchStage::submit
           && descriptor(run.target()).dispatchChannel != AgentDispatchChannel::deepLink;
}

// What each event was on a clipboard hand-off: the tool opened, or the wait for the user to paste.
enum class PasteStep { none, opened, awaitingPaste };

QList<PasteStep> pasteSteps(const AgentExecutionRun& run)
{
    const QList<AgentExecutionEvent>& events = run.events();
    QList<PasteStep> steps(events.size(), PasteStep::none);
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (!beginsPasteWait(run, i))
            continue;
        // The wait lasts while the run stays there (the monitor's lines, the notice); the moves
        // before it that said the tool was reached said only that it was opened.
        for (qsizetype j = i; j < events.size() && events.at(j).status == S::awaitingUser; ++j)
            steps[j] = PasteStep::awaitingPaste;
        for (qsizetype j = i - 1; j >= 0 && events.at(j).status == S::delivered; --j)
            steps[j] = PasteStep::opened;
    }
    return steps;
}

QString labelOf(const AgentExecutionEvent& event, PasteStep step, AgentTarget target)
{
    switch (step) {
    case PasteStep::opened: return QStringLiteral("已打开");
    case PasteStep::awaitingPaste: return QStringLiteral("待你粘贴");
    case PasteStep::none: break;
    }
    return DispatchVerificationCopy::executionStatusText(event.status, target);
}

} // namespace

QStringList AgentExecutionRunState::eventLabels(const AgentExecutionRun& run)
{
    const QList<AgentExecutionEvent>& events = run.events();
    const QList<PasteStep> steps = pasteSteps(run);
    QStringList labels;
    labels.reserve(events.size());
    for (qsizetype i = 0; i < events.size(); ++i)
        labels.append(labelOf(events.at(i), steps.at(i), run.target()));
    return labels;
}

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

    const QList<PasteStep> steps = pasteSteps(run);
    state.awaitingPaste = !steps.isEmpty() && steps.constLast() == PasteStep::awaitingPaste;
    state.statusLabel = events.isEmpty() ? DispatchVerificationCopy::executionStatusText(state.status, run.target())
                                         : labelOf(events.constLast(), steps.constLast(), run.target());
    if (state.settled) {
        state.label = title(state.displayState);
        state.icon = systemImage(state.displayState);
    } else {
        state.label = state.statusLabel;
        state.icon = systemImage(state.status);
    }
    return state;
}

} // namespace vesk
