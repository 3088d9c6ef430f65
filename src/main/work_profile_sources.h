#pragma once

#include "ui/focus_goals/focus_goals_sheet_model.h"
#include "ui/work_profile/work_profile_page_model.h"

#include <functional>

namespace vesk {

class AppState;

// The goals sheet over the state's goal store, analysis, dictation and relationship memory.
FocusGoalsSheetModel::Dependencies focusGoalsSheetDependencies(AppState& state);

// The work profile page over the state's settings, goals, relationship memory and knowledge base;
// it opens folders through the desktop's workspace and shows the relationships with
// `showRelationships` (empty: the entry is hidden).
WorkProfilePageModel::Dependencies workProfilePageDependencies(AppState& state, std::function<void()> showRelationships);

} // namespace vesk
