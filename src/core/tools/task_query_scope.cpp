#include "core/tools/task_query_scope.h"

namespace vesk::task_query_scope {

namespace {

struct Entry {
    TaskQueryScope scope;
    const char* raw;
    const char* displayName;
};

constexpr Entry entries[] = {
    {TaskQueryScope::pending, "pending", "建议"},
    {TaskQueryScope::today, "today", "今日安排"},
    {TaskQueryScope::uncompleted, "uncompleted", "历史未完成"},
    {TaskQueryScope::future, "future", "后续安排"},
    {TaskQueryScope::unscheduled, "unscheduled", "待排期"},
    {TaskQueryScope::execution, "execution", "执行记录"},
};

const Entry& entry(TaskQueryScope scope)
{
    return entries[static_cast<int>(scope)];
}

} // namespace

const QList<TaskQueryScope>& allCases()
{
    static const QList<TaskQueryScope> cases = [] {
        QList<TaskQueryScope> list;
        for (const Entry& e : entries)
            list.append(e.scope);
        return list;
    }();
    return cases;
}

QString rawValue(TaskQueryScope scope)
{
    return QString::fromLatin1(entry(scope).raw);
}

std::optional<TaskQueryScope> fromRaw(const QString& raw)
{
    for (const Entry& e : entries) {
        if (raw == QLatin1String(e.raw))
            return e.scope;
    }
    return std::nullopt;
}

QString displayName(TaskQueryScope scope)
{
    return QString::fromUtf8(entry(scope).displayName);
}

} // namespace vesk::task_query_scope
