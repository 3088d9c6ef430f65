#include "core/conversation/conversation_query_requirement.h"

#include <QStringList>

#include <algorithm>

namespace vesk {

namespace {

bool requirementMentions(const QString& text, std::initializer_list<const char16_t*> entries)
{
    return std::any_of(entries.begin(), entries.end(),
                       [&](const char16_t* entry) { return text.contains(QString::fromUtf16(entry)); });
}

QList<TaskQueryScope> requirementSortedScopes(const QSet<TaskQueryScope>& scopes)
{
    QList<TaskQueryScope> list(scopes.cbegin(), scopes.cend());
    std::sort(list.begin(), list.end(), [](TaskQueryScope a, TaskQueryScope b) {
        return task_query_scope::rawValue(a) < task_query_scope::rawValue(b);
    });
    return list;
}

} // namespace

std::optional<ConversationQueryRequirement> ConversationQueryRequirement::required(const QString& userText)
{
    const QString text = userText.toLower();
    if (text.isEmpty())
        return std::nullopt;
    QSet<TaskQueryScope> scopes;
    if (requirementMentions(text, {u"执行进度", u"执行结果", u"执行记录", u"执行到哪", u"处理结果", u"跑到哪"}))
        scopes.insert(TaskQueryScope::execution);
    if (requirementMentions(text, {u"待确认", u"未确认", u"还没确认", u"没有确认", u"待采纳"}))
        scopes.insert(TaskQueryScope::pending);
    if (requirementMentions(text, {u"待排期", u"未排期", u"没排期", u"还没排期"}))
        scopes.insert(TaskQueryScope::unscheduled);
    const bool taskWords = requirementMentions(text, {u"任务", u"安排", u"日程", u"待办", u"要做", u"要干", u"做什么"});
    if (taskWords && requirementMentions(text, {u"今日", u"今天"}))
        scopes.insert(TaskQueryScope::today);
    if (taskWords && requirementMentions(text, {u"明天", u"后天", u"未来", u"之后", u"后面", u"本周", u"这周", u"下周"}))
        scopes.insert(TaskQueryScope::future);
    if (taskWords && requirementMentions(text, {u"未完成", u"没完成", u"历史"}))
        scopes.insert(TaskQueryScope::uncompleted);
    if (!requirementMentions(text, {u"?", u"？", u"吗", u"呢", u"哪些", u"什么", u"多少", u"几项", u"几个", u"有没有", u"是否"}))
        return std::nullopt;
    if (!scopes.isEmpty())
        return ConversationQueryRequirement(scopes, Coverage::all);
    if (taskWords)
        return ConversationQueryRequirement(allTaskScopes(), Coverage::any);
    return std::nullopt;
}

const QSet<TaskQueryScope>& ConversationQueryRequirement::allTaskScopes()
{
    static const QSet<TaskQueryScope> scopes{TaskQueryScope::today, TaskQueryScope::pending, TaskQueryScope::uncompleted,
                                             TaskQueryScope::future, TaskQueryScope::unscheduled};
    return scopes;
}

QList<TaskQueryScope> ConversationQueryRequirement::requestedScopes() const
{
    return requirementSortedScopes(scopes_);
}

QList<TaskQueryScope> ConversationQueryRequirement::uncoveredScopes(const QList<QueryEvidence>& evidence) const
{
    QSet<TaskQueryScope> covered;
    for (const QueryEvidence& entry : evidence) {
        if (entry.status != QueryEvidence::Status::succeeded)
            continue;
        if (const std::optional<TaskQueryScope> scope = task_query_scope::fromRaw(entry.scope))
            covered.insert(*scope);
    }
    if (coverage_ == Coverage::all)
        return requirementSortedScopes(scopes_ - covered);
    if (scopes_.intersects(covered))
        return {};
    return requirementSortedScopes(scopes_);
}

QString ConversationQueryRequirement::correction() const
{
    QStringList names;
    QStringList raws;
    for (const TaskQueryScope scope : requestedScopes()) {
        names.append(task_query_scope::displayName(scope));
        raws.append(task_query_scope::rawValue(scope));
    }
    return correctionMarker() + names.join(QStringLiteral("、")) + QStringLiteral("，不能用对话历史里的旧状态作答。")
        + QStringLiteral("请先调用 query_tasks（scope：") + raws.join(QStringLiteral(" / "))
        + QStringLiteral("）拿到本轮真实结果再回答；查不到就明说没能查询，不要给出数量或“没有”。");
}

} // namespace vesk
