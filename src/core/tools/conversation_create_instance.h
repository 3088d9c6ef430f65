#pragma once

#include "core/tools/conversation_tool_result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// The arguments of create_task_instance: a new, independent plan item for a task the user wants to
// do again.
struct ConversationCreateInstanceRequest {
    QString title;
    QString detail; // empty means none
    std::optional<QDateTime> scheduledAt;
    std::optional<QString> agentName;

    bool operator==(const ConversationCreateInstanceRequest&) const = default;

    // "title" and "detail" required texts; "scheduledAt" (seconds since 2001) and "agentName" left
    // out when absent, read from missing or null as absent. DecodeError otherwise.
    QJsonObject toJson() const;
    static ConversationCreateInstanceRequest fromJson(const QJsonObject& object);
};

// The outcome of one creation. Lives in memory only.
struct ConversationCreateInstanceResult {
    struct Outcome {
        enum class Case { created, failed };
        Case kind = Case::failed;
        QString payload; // the new plan item's id, or why it failed

        static Outcome created(const QString& itemID) { return {Case::created, itemID}; }
        static Outcome failed(const QString& reason) { return {Case::failed, reason}; }
        bool operator==(const Outcome&) const = default;
    };

    Outcome outcome;

    bool operator==(const ConversationCreateInstanceResult&) const = default;

    // created: ok, one item "created" with the plan item as entity and entity reference; failed:
    // failed, one item "failed" with the reason, which is also the failure reason.
    ConversationToolResult toolResult(const QString& callID) const;
    // Read back from the first item: "created" with an entity id; else the item's reason; else the
    // result's failure reason, else "没有收到操作结果".
    static ConversationCreateInstanceResult fromToolResult(const ConversationToolResult& result);
};

} // namespace vesk
