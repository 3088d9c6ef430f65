#include "core/tools/conversation_tool_name.h"

#include <QHash>

namespace vesk {

QString ConversationToolName::displayName(const QString& name)
{
    static const QHash<QString, QString> names{
        {queryTasks, QStringLiteral("查询任务")},
        {scheduleTasks, QStringLiteral("安排日程")},
        {unscheduleTasks, QStringLiteral("撤回待排期")},
        {adoptTasks, QStringLiteral("采纳建议")},
        {ignoreSuggestions, QStringLiteral("忽略建议")},
        {editTasks, QStringLiteral("编辑任务")},
        {createTaskInstance, QStringLiteral("新建任务")},
        {deleteTasks, QStringLiteral("删除任务")},
        {completeTasks, QStringLiteral("完成任务")},
        {prepareDispatch, QStringLiteral("准备核对")},
        {dispatchConfirmedDrafts, QStringLiteral("派发")},
        {cancelReview, QStringLiteral("取消核对")},
        {undoOperation, QStringLiteral("撤销操作")},
        {queryDispatchStatus, QStringLiteral("查询派发状态")},
        {readExecutionResult, QStringLiteral("读取执行结果")},
        {searchHistory, QStringLiteral("搜索历史")},
        {memory, QStringLiteral("整理记忆")},
        {queryRelationships, QStringLiteral("查询关系库")},
        {updateRelationships, QStringLiteral("整理关系库")},
        {readSkill, QStringLiteral("读取技能")},
        {patchSkill, QStringLiteral("修补技能")},
    };
    return names.value(name, name);
}

ConversationToolCategory conversation_tool_category::of(const QString& name)
{
    using namespace ConversationToolName;
    for (QLatin1String write : {scheduleTasks, adoptTasks, editTasks, unscheduleTasks, createTaskInstance, cancelReview,
                                undoOperation, ignoreSuggestions, deleteTasks, completeTasks}) {
        if (name == write)
            return ConversationToolCategory::write;
    }
    for (QLatin1String logged : {memory, updateRelationships, patchSkill}) {
        if (name == logged)
            return ConversationToolCategory::loggedSideEffect;
    }
    return ConversationToolCategory::readOnly;
}

} // namespace vesk
