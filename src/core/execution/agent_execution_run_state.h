#pragma once

#include "core/execution/agent_execution_run.h"

#include <QString>
#include <QStringList>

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
    // The hand-off fell back to the clipboard and waits for the user: the tool was opened with the
    // prompt on the clipboard, nothing was filled in or submitted, and the user is to paste it. The
    // run's statuses stay delivered and awaitingUser (what recovery reads); only the words shown
    // for them change.
    bool awaitingPaste = false;
    // The status in a word as the hand-off left it, whether under way or settled: the status's
    // own text ("已填入", "已完成"), "待你粘贴" while awaitingPaste.
    QString statusLabel;
    // The state in a word: while the run is under way, statusLabel ("等待确认", "已填入");
    // once settled, its bucket ("待处理" for a result with open items).
    QString label;
    QString icon;  // the symbol drawn beside `label`

    static AgentExecutionRunState of(const AgentExecutionRun& run);
    // The status in a word for each of the run's events, oldest first: the status's own text,
    // except on a clipboard hand-off, whose "delivered" is "已打开" and whose wait is "待你粘贴":
    // "已提交" and "已填入" there would tell of a prompt submitted or filled in that only lies on
    // the clipboard. Keys of the string table (Chinese).
    static QStringList eventLabels(const AgentExecutionRun& run);
};

} // namespace vesk
