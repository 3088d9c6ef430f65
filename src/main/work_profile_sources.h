#pragma once

#include "ui/focus_goals/focus_goals_sheet_model.h"
#include "ui/relationships/relationship_memory_model.h"
#include "ui/work_profile/work_profile_page_model.h"

#include <functional>

namespace vesk {

class AppState;

// The goals sheet over the state's goal store, analysis, dictation and relationship memory.
FocusGoalsSheetModel::Dependencies focusGoalsSheetDependencies(AppState& state);

// The relationship memory page over the state's store and clock; its export asks where to save.
RelationshipMemoryModel::Dependencies relationshipMemoryDependencies(AppState& state);

// The work profile page over the state's settings, goals, relationship memory and knowledge base;
// it opens folders through the desktop's workspace and the relationship memory in its sheet.
WorkProfilePageModel::Dependencies workProfilePageDependencies(AppState& state);

} // namespace vesk
