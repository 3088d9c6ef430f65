#include "core/dispatch/task_lifecycle_service.h"

#include "core/base/json_strict.h"
#include "core/config/vesk_date_formatters.h"
#include "core/identity/task_merge_ledger.h"
#include "core/tools/conversation_tool_name.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSet>
#include <QThread>

#include <cmath>

namespace vesk {

QJsonObject ConversationTaskLifecycleRequest::toJson() const
{
    QJsonObject object{{QStringLiteral("refs"), WorkItemReference::toJsonArray(refs)}};
    if (expected)
        object.insert(QStringLiteral("expected"), json::strict::arrayOf(*expected, [](const ConversationEditExpectation& e) {
                          return e.toJson();
                      }));
    return object;
}

ConversationTaskLifecycleRequest ConversationTaskLifecycleRequest::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw DecodeError("task lifecycle arguments must be an object");
    const QJsonObject object = value.toObject();
    ConversationTaskLifecycleRequest request;
    try {
        request.refs = WorkItemReference::listFromJson(object.value(QStringLiteral("refs")));
    } catch (const DecodeError&) {
        request.refs.clear(); // tolerated: the call then names no tasks
    }
    const QJsonValue expected = object.value(QStringLiteral("expected"));
    try {
        if (expected.isArray())
            request.expected = json::strict::listOf<ConversationEditExpectation>(expected.toArray(), [](const QJsonValue& v) {
                return ConversationEditExpectation::fromJson(json::strict::asObject(v, "expected"));
            });
    } catch (const DecodeError&) {
        request.expected.reset(); // tolerated: no stale-read test
    }
    return request;
}

std::optional<ConversationEditExpectation> ConversationTaskLifecycleRequest::expectation(const WorkItemReference& reference) const
{
    if (!expected)
        return std::nullopt;
    for (const ConversationEditExpectation& expectation : *expected) {
        if (expectation.ref.source == reference.source && expectation.ref.id == reference.id)
            return expectation;
    }
    return std::nullopt;
}

namespace {

struct LifecycleAction {
    bool isDelete = true;
    QString verb;
    QString successCode;
    QString effectKind;
};

QString lifecycleDate(const QDateTime& date, const QTimeZone& timeZone)
{
    return VeskCoreDateFormatters::string(date, QStringLiteral("M月d日 HH:mm"), QLocale(QStringLiteral("zh_CN")), timeZone);
}

ConversationToolItemResult lifecycleFailure(const WorkItemReference& ref, const QString& reason)
{
    ConversationToolItemResult item;
    item.ref = ref;
    item.status = ConversationToolItemResult::Status::failed;
    item.code = QStringLiteral("failed");
    item.reason = reason;
    return item;
}

ConversationToolItemResult runLifecycleStep(const LifecycleAction& action, const WorkItemReference& ref, const QString& id,
                                            const ConversationTaskLifecycleRequest& request, TaskLifecycleStoring& store)
{
    switch (ref.source) {
    case WorkItemReference::Source::suggestion:
        return lifecycleFailure(ref, action.isDelete
                                         ? QStringLiteral("这是建议，不是日程里的任务；不想要它请说“忽略”，删除只用于已经在日程上的任务")
                                         : QStringLiteral("这是建议，还不是任务；先采纳它，做完之后再标为完成"));
    case WorkItemReference::Source::sessionDraft:
        return lifecycleFailure(ref, QStringLiteral("这是对话里的草案，不是日程里的任务，不能") + action.verb);
    case WorkItemReference::Source::execution:
        return lifecycleFailure(ref, QStringLiteral("执行记录不能") + action.verb);
    case WorkItemReference::Source::timeline:
        break;
    }
    const std::optional<TaskLifecycleItem> item = store.lifecycleItem(id);
    if (!item)
        return lifecycleFailure(ref, QStringLiteral("任务不存在或已删除"));
    // The expectation is looked up by the reference as the model gave it, not by the resolved id.
    if (const auto fact = TaskLifecycleService::staleFact(*item, request.expectation(ref), action.verb)) {
        ConversationToolItemResult conflict = lifecycleFailure(ref, QStringLiteral("任务发生冲突：") + *fact);
        conflict.code = QStringLiteral("conflict");
        conflict.latestFact = *fact;
        return conflict;
    }
    if (!action.isDelete && item->isDone) {
        ConversationToolItemResult done;
        done.ref = ref;
        done.code = QStringLiteral("already_done");
        done.entityID = id;
        return done;
    }
    if (action.isDelete && item->isExternalCalendar)
        return lifecycleFailure(ref, QStringLiteral("这是外部日历同步来的日程，在这里删除后下次同步会回来；请到原日历里删除"));
    const OperationState before = store.operationState(id);
    const bool changed = action.isDelete ? store.softDelete(id) : store.markDone(id);
    if (!changed)
        return lifecycleFailure(ref, QStringLiteral("没能") + action.verb + QStringLiteral("，任务没有改动"));
    const OperationState after = store.operationState(id);
    ConversationToolItemResult success;
    success.ref = ref;
    success.code = action.successCode;
    success.entityID = id;
    if (const auto change = OperationChange::diff({QStringLiteral("timelineItem"), id}, before, after))
        success.effect = OperationEffect{action.effectKind, item->title, {*change}};
    return success;
}

} // namespace

std::optional<QString> TaskLifecycleService::staleFact(const TaskLifecycleItem& current,
                                                       const std::optional<ConversationEditExpectation>& expected,
                                                       const QString& verb, const QTimeZone& timeZone)
{
    if (!expected)
        return std::nullopt;
    const QString tail = QStringLiteral("，本次没有") + verb;
    if (expected->title && *expected->title != current.title)
        return QStringLiteral("读取后标题已被改为「") + current.title + QStringLiteral("」（读取时为「") + *expected->title
               + QStringLiteral("」）") + tail;
    if (expected->detail && *expected->detail != current.detail.value_or(QString()))
        return QStringLiteral("读取后说明已被改为「") + current.detail.value_or(QString()) + QStringLiteral("」") + tail;
    if (expected->scheduledAt && std::abs(expected->scheduledAt->msecsTo(current.scheduledDate)) >= 1000)
        return QStringLiteral("读取后时间已被改为 ") + lifecycleDate(current.scheduledDate, timeZone) + QStringLiteral("（读取时为 ")
               + lifecycleDate(*expected->scheduledAt, timeZone) + QStringLiteral("）") + tail;
    return std::nullopt;
}

ConversationToolResult TaskLifecycleService::execute(const ConversationToolCall& call, TaskLifecycleStoring& store)
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    LifecycleAction action;
    if (call.name == ConversationToolName::deleteTasks)
        action = {true, QStringLiteral("删除"), QStringLiteral("deleted"), QStringLiteral("delete")};
    else if (call.name == ConversationToolName::completeTasks)
        action = {false, QStringLiteral("标为完成"), QStringLiteral("completed"), QStringLiteral("complete")};
    else
        return ConversationToolResult::failed(call.callID, QStringLiteral("没有名为 ") + call.name + QStringLiteral(" 的工具"));

    ConversationTaskLifecycleRequest request;
    try {
        request = ConversationTaskLifecycleRequest::fromJson(call.arguments.toJsonValue());
    } catch (const DecodeError&) {
        return ConversationToolResult::failed(call.callID, QStringLiteral("参数无法解析"));
    } catch (const EncodeError&) {
        return ConversationToolResult::failed(call.callID, QStringLiteral("参数无法解析"));
    }
    if (request.refs.isEmpty())
        return ConversationToolResult::failed(call.callID, QStringLiteral("没有指定要") + action.verb
                                                               + QStringLiteral("的任务；请先 query_tasks，或用 refs / resultSetID / "
                                                                                "messageID / useSelection 指明范围"));

    ConversationToolResult result;
    result.callID = call.callID;
    QSet<QString> seen;
    const auto ledger = TaskMergeLedger::shared();
    for (const WorkItemReference& ref : request.refs) {
        QString id = ref.id;
        if (ref.source == WorkItemReference::Source::timeline && !id.isEmpty())
            id = ledger->primaryID(id);
        const QString key = WorkItemReference::toRaw(ref.source) + QLatin1Char('/') + id;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const ConversationToolItemResult item = runLifecycleStep(action, ref, id, request, store);
        if (item.status == ConversationToolItemResult::Status::ok)
            result.entityRefs.append(ref);
        result.items.append(item);
    }
    result.status = ConversationToolResult::derivedStatus(result.items);
    return result;
}

} // namespace vesk
