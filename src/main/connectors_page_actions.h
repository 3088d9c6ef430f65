#pragma once

#include "ui/connectors/connectors_page_model.h"

#include <functional>

namespace vesk {

struct PlatformServices;

// What the connectors page asks about the agent tools, answered on this desktop: discovery of the
// installed tools (their desktop entries), what works with each, and the launch of a tool through
// the launcher, which waits for its first window. The services must outlive the actions.
// `installRunnerSkill` puts the task-runner skill into a tool's skills folder before the tool opens.
ConnectorsPageModel::Actions connectorsPageActions(PlatformServices& platform,
                                                   std::function<void(AgentTarget)> installRunnerSkill = {});

} // namespace vesk
