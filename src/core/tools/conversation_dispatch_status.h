#pragma once

#include "core/tools/conversation_tool_result.h"
#include "core/tools/work_item_reference.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The status of one handed-over task, as query_dispatch_status reports it.
struct ConversationDispatchStatusItem {
    // The stage as the user sees it; the Chinese raw values are what JSON carries.
    enum class Phase { dispatched, filledIn, submitted, executing, completed, failed, cancelled };

    std::optional<WorkItemReference> ref;
    std::optional<QString> runID;
    QString taskTitle;
    QString targetAgent;
    Phase phase = Phase::dispatched;
    QString statusText;
    bool isFailure = false;
    std::optional<QString> failureReason;

    // "派发", "填入", "提交", "执行", "执行完成", "失败", "已取消".
    static QString toRaw(Phase phase);
    static std::optional<Phase> phaseFromRaw(const QString& raw);

    bool operator==(const ConversationDispatchStatusItem&) const = default;
    // "taskTitle", "targetAgent", "phase", "statusText" and "isFailure" required; a phase word
    // outside the table fails.
    QJsonObject toJson() const;
    static ConversationDispatchStatusItem fromJson(const QJsonObject& object);
};

// The data of a query_dispatch_status result.
struct ConversationDispatchStatusResultData {
    QList<ConversationDispatchStatusItem> items;

    bool operator==(const ConversationDispatchStatusResultData&) const = default;
    QJsonObject toJson() const;
    static ConversationDispatchStatusResultData fromJson(const QJsonObject& object);

    // One item per status item (failed when it is a failure; the phase word as code; the run, else
    // the task, as entity; its failure reason), the status derived from the items, this data.
    ConversationToolResult toolResult(const QString& callID) const;
};

// The data of a prepare_dispatch result: the review the user must confirm before anything is handed
// over.
struct ConversationPrepareDispatchResultData {
    QString reviewID;
    QString targetAgent;
    QString fullContent;
    bool supportsAutoSubmit = false;
    qint64 tasksCount = 0;

    bool operator==(const ConversationPrepareDispatchResultData&) const = default;
    // All five keys required.
    QJsonObject toJson() const;
    static ConversationPrepareDispatchResultData fromJson(const QJsonObject& object);

    // Always status "awaiting_review" with one item (code "awaiting_review", the review as entity)
    // and this data; the turn stops there until the user confirms.
    ConversationToolResult toolResult(const QString& callID) const;
};

} // namespace vesk
