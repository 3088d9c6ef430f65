#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The six named cuts of the work-context snapshot that the chat's task queries read.
enum class TaskQueryScope { pending, today, uncompleted, future, unscheduled, execution };

namespace task_query_scope {
// Declaration order.
const QList<TaskQueryScope>& allCases();
// "pending", "today", "uncompleted", "future", "unscheduled", "execution".
QString rawValue(TaskQueryScope scope);
// Exact, case-sensitive; nothing for any other text.
std::optional<TaskQueryScope> fromRaw(const QString& raw);
// "建议", "今日安排", "历史未完成", "后续安排", "待排期", "执行记录".
QString displayName(TaskQueryScope scope);
} // namespace task_query_scope

} // namespace vesk
