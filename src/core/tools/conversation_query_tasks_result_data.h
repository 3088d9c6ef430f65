#pragma once

#include "core/tools/conversation_task_summary.h"
#include "core/tools/conversation_tool_result.h"
#include "core/tools/work_item_reference.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The `data` of a query_tasks result: one page of a result set.
struct ConversationQueryTasksResultData {
    QString resultSetID;
    QString scope;
    qint64 totalCount = 0;
    QList<ConversationTaskSummary> items;
    std::optional<qint64> cursor; // where the next page starts
    bool hasMore = false;
    qint64 remainingCount = 0;
    std::optional<QList<WorkItemReference>> allRefs; // the whole set; never shown to the model
    std::optional<QString> snapshotRevision;
    std::optional<qint64> sessionDraftCount;

    bool operator==(const ConversationQueryTasksResultData&) const = default;

    // Strict: "resultSetID", "scope", "totalCount", "items", "hasMore" and "remainingCount"
    // required; the optionals are left out when absent and read missing or null as absent.
    QJsonObject toJson() const;
    static ConversationQueryTasksResultData fromJson(const QJsonObject& object);

    // Status ok whatever the page holds: one item per summary (code "found", the summary's
    // reference and its id as entity), this page's references as entity references, this data.
    ConversationToolResult toolResult(const QString& callID) const;
    // The same with allRefs already encoded (as encodedRefs gives them): a set paged several times
    // is encoded once.
    ConversationToolResult toolResult(const QString& callID, const ConversationJSON& encodedAllRefs) const;
    // References as "allRefs" holds them in the data.
    static ConversationJSON encodedRefs(const QList<WorkItemReference>& refs);
};

} // namespace vesk
