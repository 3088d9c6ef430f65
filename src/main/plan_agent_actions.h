#pragma once

namespace vesk {

class AppState;
class PlanHomeModel;

// Gives the plan screen its agent actions over the application's real components: AI
// decomposition with its preview, the run of a sub-step's action, and the screen automation
// card. The models are children of the plan screen's model.
void wirePlanAgentActions(AppState& state, PlanHomeModel& plan);

} // namespace vesk
