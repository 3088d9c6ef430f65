#pragma once

#include "core/execution/agent_execution_run.h"

#include <optional>

namespace vesk {

// The run a view shows, as the view last drew it: a change of the store redraws the view only when
// it changed that run, so another run streaming its lines leaves the view alone. Main thread.
class ShownRun {
public:
    // Whether `now` differs from the run last drawn; remembers it either way.
    bool changedTo(std::optional<AgentExecutionRun> now)
    {
        if (now == drawn_)
            return false;
        drawn_ = std::move(now);
        return true;
    }
    // The view now draws `now` (another run chosen).
    void show(std::optional<AgentExecutionRun> now) { drawn_ = std::move(now); }

private:
    std::optional<AgentExecutionRun> drawn_;
};

} // namespace vesk
