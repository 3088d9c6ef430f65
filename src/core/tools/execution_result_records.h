#pragma once

#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The structured result state of an external agent run.
enum class ExecutionResultState { completed, failed, cancelled, awaitingUser, unknown };

// "completed", "failed", "cancelled", "awaiting_user", "unknown".
QString toRaw(ExecutionResultState state);
// Exact; nothing for any other text.
std::optional<ExecutionResultState> executionResultStateFromRaw(const QString& raw);
QString displayName(ExecutionResultState state);

// What the outside tool says it changed and tested; never verified by Vesk.
struct ExecutionSelfReport {
    QString source = QStringLiteral("对方自述");
    bool verified = false;
    QStringList changedFiles;
    QStringList tests;

    static ExecutionSelfReport make(const QStringList& changedFiles, const QStringList& tests)
    {
        ExecutionSelfReport report;
        report.changedFiles = changedFiles;
        report.tests = tests;
        return report;
    }

    bool operator==(const ExecutionSelfReport&) const = default;
    // All four keys required.
    QJsonObject toJson() const;
    static ExecutionSelfReport fromJson(const QJsonObject& object);
};

// The reading of one execution run.
struct ConversationExecutionResultItem {
    QString runID;
    WorkItemReference ref;
    QString taskTitle;
    QString targetAgent;
    ExecutionResultState state = ExecutionResultState::unknown;
    QString statusText;
    bool resultAvailable = false;
    std::optional<QString> finalResponse;
    bool finalResponseTruncated = false;
    qint64 finalResponseLength = 0;
    QStringList incompleteItems;
    std::optional<QString> error;
    std::optional<ExecutionSelfReport> selfReported;
    std::optional<QString> note;
    QDateTime updatedAt;

    bool operator==(const ConversationExecutionResultItem&) const = default;

    // True when the item carries text written by the outside tool.
    bool quotesExternalText() const;

    // The four optionals are left out when absent; the rest required. Date as seconds since 2001.
    QJsonObject toJson() const;
    static ConversationExecutionResultItem fromJson(const QJsonObject& object);
};

// The data of a `read_execution_result` result.
struct ConversationExecutionResultData {
    QList<ConversationExecutionResultItem> runs;
    QStringList missing;

    bool operator==(const ConversationExecutionResultData&) const = default;
    QJsonObject toJson() const;
    static ConversationExecutionResultData fromJson(const QJsonObject& object);
};

} // namespace vesk
