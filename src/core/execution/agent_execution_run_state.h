#pragma once

#include "core/execution/agent_execution_run.h"

#include <QString>

#include <optional>

namespace vesk {

// What a run's record says about it now, worked out in this one place for the dispatch history's
// list and the run's live and result views, so that none of them tells a story of its own. Pure; the texts are keys of the string table (Chinese).
struct AgentExecutionRunState {
    AgentExecutionStatus status = AgentExecutionStatus::preparing;
    // The history bucket (AgentExecutionRun::displayState).
    AgentExecutionDisplayState displayState = AgentExecutionDisplayState::inProgress;
    bool settled = false;  // one of the six settled statuses
    // Cancelled before anything reached the tool (the preview was closed, superseded or refused):
    // nothing ran, so nothing was kept, and there is nothing to undo, take over, retry or complete.
    bool withdrawn = false;
    // The delivery step that gave way, while no later event has settled it: once the tool moved on
    // (the user pressed Return and it ran or answered), the step is history, not a reason.
    std::optional<AgentDispatchStage> stuckStage;
    std::optional<QString> stuckCode;
    // The state in a word: while the run is under way, the step it is at ("等待确认", "已填入");
    // once settled, its bucket ("待处理" for a result with open items).
    QString label;
    QString icon;  // the symbol drawn beside `label`

    static AgentExecutionRunState of(const AgentExecutionRun& run);
};

} // namespace vesk
