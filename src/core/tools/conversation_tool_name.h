#pragma once

#include <QLatin1String>
#include <QString>

namespace vesk {

// The names of every tool the chat model can meet, as the model calls them.
namespace ConversationToolName {

inline constexpr QLatin1String queryTasks{"query_tasks"};
inline constexpr QLatin1String adoptTasks{"adopt_tasks"};
inline constexpr QLatin1String scheduleTasks{"schedule_tasks"};
inline constexpr QLatin1String editTasks{"edit_tasks"};
inline constexpr QLatin1String unscheduleTasks{"unschedule_tasks"};
inline constexpr QLatin1String createTaskInstance{"create_task_instance"};
inline constexpr QLatin1String dispatchConfirmedDrafts{"dispatch_confirmed_drafts"};
inline constexpr QLatin1String prepareDispatch{"prepare_dispatch"};
inline constexpr QLatin1String queryDispatchStatus{"query_dispatch_status"};
inline constexpr QLatin1String cancelReview{"cancel_review"};
inline constexpr QLatin1String undoOperation{"undo_operation"};
inline constexpr QLatin1String readExecutionResult{"read_execution_result"};
inline constexpr QLatin1String ignoreSuggestions{"ignore_suggestions"};
inline constexpr QLatin1String deleteTasks{"delete_tasks"};
inline constexpr QLatin1String completeTasks{"complete_tasks"};
inline constexpr QLatin1String memory{"memory"};
inline constexpr QLatin1String updateRelationships{"update_relationships"};
inline constexpr QLatin1String queryRelationships{"query_relationships"};
inline constexpr QLatin1String patchSkill{"patch_skill"};
inline constexpr QLatin1String readSkill{"read_skill"};
inline constexpr QLatin1String searchHistory{"search_history"};

// The Chinese name the chat's activity steps show for a tool, in every interface language; a
// name without one is shown as it is.
QString displayName(const QString& name);

} // namespace ConversationToolName

// How a tool's calls count: a write changes tasks or the plan, a logged side effect changes the
// assistant's own memory (journalled, but no task write), a read changes nothing.
enum class ConversationToolCategory { write, loggedSideEffect, readOnly };

namespace conversation_tool_category {
// Exact, case-sensitive; every name not listed as a write or a logged side effect reads as
// readOnly, unknown names and the empty text included.
ConversationToolCategory of(const QString& name);
} // namespace conversation_tool_category

} // namespace vesk
