#pragma once

#include "core/tools/conversation_tool_result.h"
#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// One scheduling action of the chat: the items to plan, the day, an optional exact time, and
// whether the day was stated explicitly.
struct ConversationScheduleRequest {
    QList<WorkItemReference> refs;
    QDateTime targetDate;
    std::optional<QDateTime> explicitTime;
    bool hasExplicitDate = false;

    bool operator==(const ConversationScheduleRequest&) const = default;

    // Strict; dates as seconds since 2001 (the form of tool arguments).
    QJsonObject toJson() const;
    static ConversationScheduleRequest fromJson(const QJsonObject& object);
};

// The outcome of a schedule request for one item. Lives in memory only.
struct ConversationScheduleResult {
    struct Outcome {
        enum class Case { added, alreadyScheduled, unscheduled, alreadyUnscheduled, failed, sourceGone };
        Case kind = Case::failed;
        QString payload; // the plan item id, or the failure reason

        static Outcome added(const QString& itemID) { return {Case::added, itemID}; }
        static Outcome alreadyScheduled(const QString& itemID) { return {Case::alreadyScheduled, itemID}; }
        static Outcome unscheduled(const QString& itemID) { return {Case::unscheduled, itemID}; }
        static Outcome alreadyUnscheduled(const QString& itemID) { return {Case::alreadyUnscheduled, itemID}; }
        static Outcome failed(const QString& reason) { return {Case::failed, reason}; }
        static Outcome sourceGone() { return {Case::sourceGone, {}}; }

        bool operator==(const Outcome&) const = default;
    };

    WorkItemReference ref;
    Outcome outcome;

    // The result of schedule_tasks or adopt_tasks as the model reads it: one item per outcome, in
    // order ("added", "already_scheduled", "unscheduled", "already_unscheduled" with the plan item
    // as entity and among the entity references; "failed" with its reason; "source_gone" with
    // "来源已不在待处理列表，未执行本次操作"), the status derived from the items.
    static ConversationToolResult toolResult(const QString& callID, const QList<ConversationScheduleResult>& results);
    // The outcomes read back from such a result; items without a reference are skipped, an item id
    // falls back to the reference's own id, and any other code is a failure with the item's
    // reason, else the result's, else "没有收到操作结果".
    static QList<ConversationScheduleResult> fromToolResult(const ConversationToolResult& result);
};

} // namespace vesk
