#pragma once

#include "core/tools/conversation_edit_request.h"
#include "core/tools/conversation_tool_call.h"
#include "core/tools/conversation_tool_result.h"
#include "core/tools/operation_effect.h"
#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace vesk {

// The arguments of delete_tasks and complete_tasks, read tolerantly: an unreadable "refs" is empty,
// an unreadable "expected" absent; only arguments that are not an object fail (DecodeError).
struct ConversationTaskLifecycleRequest {
    QList<WorkItemReference> refs;
    std::optional<QList<ConversationEditExpectation>> expected;

    bool operator==(const ConversationTaskLifecycleRequest&) const = default;

    QJsonObject toJson() const;
    static ConversationTaskLifecycleRequest fromJson(const QJsonValue& value);
    // The first expectation whose reference has this source and exactly this id.
    std::optional<ConversationEditExpectation> expectation(const WorkItemReference& reference) const;
};

// What the lifecycle tools see of one plan item.
struct TaskLifecycleItem {
    QString id;
    QString title;
    std::optional<QString> detail;
    QDateTime scheduledDate;
    bool isDone = false;
    bool isExternalCalendar = false; // came from a synced external calendar

    bool operator==(const TaskLifecycleItem&) const = default;
};

// The plan store as the lifecycle tools use it; the application implements it over the plan
// store. Main thread.
class TaskLifecycleStoring {
public:
    virtual ~TaskLifecycleStoring() = default;
    // Nothing when no plan item answers to the id.
    virtual std::optional<TaskLifecycleItem> lifecycleItem(const QString& id) = 0;
    // Every recorded field of the item, or the absent state.
    virtual OperationState operationState(const QString& itemID) = 0;
    // True when the item went to the recycle bin.
    virtual bool softDelete(const QString& id) = 0;
    // True when the item's status became done.
    virtual bool markDone(const QString& id) = 0;
};

// delete_tasks and complete_tasks: one item result per distinct plan item, suggestions, drafts and
// runs refused with a text the model can pass on, a plan item changed since the model read it
// refused as a conflict naming the change. Never throws.
namespace TaskLifecycleService {

// Main thread. A name other than the two tools, arguments that are not an object, and no
// references fail the whole call; every other problem fails only its reference.
ConversationToolResult execute(const ConversationToolCall& call, TaskLifecycleStoring& store);
// What changed since the read, as the model is told ("读取后…，本次没有" + verb); nothing when
// nothing compared changed. Times differ at one second or more and are written "M月d日 HH:mm" in
// `timeZone`.
std::optional<QString> staleFact(const TaskLifecycleItem& current, const std::optional<ConversationEditExpectation>& expected,
                                 const QString& verb, const QTimeZone& timeZone = QTimeZone::systemTimeZone());

} // namespace TaskLifecycleService

} // namespace vesk
