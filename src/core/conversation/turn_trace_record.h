#pragma once

#include "core/tools/conversation_json.h"
#include "core/tools/conversation_tool_result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vesk {

// The audit trace of one agent turn. Its JSON is the body of the trace store's rows;
// `modelOutputAttachment` has no key and is kept by the store in a column of its own.
struct TurnTraceRecord {
    // One traced tool call; status one of "replayed", "refused", "ok", "partial", "failed",
    // "awaiting_review".
    struct ToolCall {
        QString callID;
        QString name;
        QString arguments;
        QString status;
        std::optional<QString> failureReason;
        std::optional<qint64> cursor;

        // The trace entry of one handled call: arguments summarised with secrets masked, status
        // "replayed" before "refused" (not executed) before the result's status, the failure reason
        // masked and cut to 200 characters, and for an executed query_tasks call the cursor of its
        // answer. Defined with the redactor (turn_trace_redactor.cpp).
        static ToolCall make(const QString& callID, const QString& name, const ConversationJSON& arguments,
                             const ConversationToolResult& result, bool executed, bool replayed);

        bool operator==(const ToolCall&) const = default;
        QJsonObject toJson() const;
        static ToolCall fromJson(const QJsonObject& object);
    };

    // One traced task query (mirrors one query evidence entry).
    struct Query {
        QString callID;
        QString scope;
        QString status; // "succeeded" or "failed"
        std::optional<QString> resultSetID;
        std::optional<QString> snapshotRevision;
        std::optional<qint64> totalCount;
        std::optional<qint64> pageCount;
        std::optional<qint64> remainingCount;
        std::optional<qint64> sessionDraftCount;

        bool operator==(const Query&) const = default;
        QJsonObject toJson() const;
        static Query fromJson(const QJsonObject& object);
    };

    struct Budget {
        qint64 modelRounds = 0;
        qint64 toolAttempts = 0;
        qint64 hostExecutions = 0;
        qint64 maxToolAttempts = 0;

        bool operator==(const Budget&) const = default;
        QJsonObject toJson() const;
        static Budget fromJson(const QJsonObject& object);
    };

    QString turnID;
    QUuid sessionID;
    QDateTime createdAt;
    QStringList requestedScope;
    QString toolCatalogVersion;
    QList<ToolCall> toolCalls;
    QList<Query> queries;
    Budget budget;
    QString stopReason;
    std::optional<QString> stopExplanation;
    QStringList evidenceRefs;
    QString modelOutputAttachment; // never in the JSON; "" after decoding

    bool operator==(const TurnTraceRecord&) const = default;

    // Every non-optional key required; dates as seconds since 2001, the session id upper-case.
    QJsonObject toJson() const;
    static TurnTraceRecord fromJson(const QJsonObject& object);
};

} // namespace vesk
