#pragma once

#include "core/dispatch/execution_control_center.h"

namespace vesk::test {

// A control centre over the store and clock alone: every tool counts as installed and no
// hand-off seam is given, so nothing is sent anywhere.
inline ExecutionControlCenter::Dependencies controlOver(AgentExecutionStore& store, Clock& clock)
{
    ExecutionControlCenter::Dependencies dependencies;
    dependencies.store = &store;
    dependencies.clock = &clock;
    dependencies.isInstalled = [](AgentTarget) { return true; };
    return dependencies;
}

} // namespace vesk::test
