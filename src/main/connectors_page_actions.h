#pragma once

#include "ui/connectors/connectors_page_model.h"

namespace vesk {

struct PlatformServices;

// What the connectors page asks about the agent tools, answered on this desktop: discovery of the
// installed tools (their desktop entries), what works with each, and the launch of a tool through
// the launcher, which waits for its first window. The services must outlive the actions.
ConnectorsPageModel::Actions connectorsPageActions(PlatformServices& platform);

} // namespace vesk
