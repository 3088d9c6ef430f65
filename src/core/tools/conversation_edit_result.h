#pragma once

#include "core/tools/conversation_tool_result.h"
#include "core/tools/work_item_reference.h"

#include <QList>
#include <QString>

namespace vesk {

// The outcome of an edit for one reference. Lives in memory only.
struct ConversationEditResult {
    struct Outcome {
        enum class Case { updated, conflict, failed };
        Case kind = Case::failed;
        QString payload; // the changed item's id, the latest fact, or why it failed

        static Outcome updated(const QString& itemID) { return {Case::updated, itemID}; }
        static Outcome conflict(const QString& latestFact) { return {Case::conflict, latestFact}; }
        static Outcome failed(const QString& reason) { return {Case::failed, reason}; }
        bool operator==(const Outcome&) const = default;
    };

    WorkItemReference ref;
    Outcome outcome;

    bool operator==(const ConversationEditResult&) const = default;

    // One item per outcome, in order: "updated" (ok, the item as entity, the outcome's own
    // reference among the entity references), "conflict" (failed, "任务发生冲突：" + fact, the fact
    // as latestFact), "failed" (failed, the reason); the status derived from the items.
    static ConversationToolResult toolResult(const QString& callID, const QList<ConversationEditResult>& results);
    // The outcomes read back (items with a reference only): an item id falls back to the
    // reference's id; a conflict's fact to the reason, the result's failure reason, then
    // "任务内容在核对期间发生变化"; any other code is a failure with the item's reason, else the
    // result's, else "没有收到操作结果".
    static QList<ConversationEditResult> fromToolResult(const ConversationToolResult& result);
};

} // namespace vesk
