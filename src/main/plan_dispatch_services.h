#pragma once

#include "ui/plan/plan_dispatch_model.h"

namespace vesk {

class AppState;

// The plan screen's hand-off over the application's real dispatcher: the run store, the delivery
// of the dispatcher and accessibility bridge, the session search and context gathering off the
// main thread, the recovery's refresh, the tool memory and the screen automation loop. The state
// must outlive the services.
PlanDispatchModel::Services planDispatchServices(AppState& state);

} // namespace vesk
