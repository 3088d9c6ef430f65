#pragma once

#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The argument records of the task tools that need nothing beyond references. Each is a JSON object
// whose keys are the field names: a required field must be present and of its type, an optional one
// reads missing or null as absent and is left out when absent; other keys are ignored; any misfit
// throws DecodeError. Dates are seconds since 2001. Values are not range-checked: the readers decide.
namespace vesk {

// query_tasks.
struct ConversationQueryTasksArguments {
    QString scope;
    std::optional<qint64> cursor;
    std::optional<qint64> limit;
    std::optional<QString> excludeResultSetID;
    std::optional<QString> resultSetID;
    // Filled by the runner from the result set it names; a value the model sends is dropped.
    std::optional<QList<WorkItemReference>> frozenRefs;
    std::optional<QList<WorkItemReference>> excludeRefs;

    bool operator==(const ConversationQueryTasksArguments&) const = default;
    QJsonObject toJson() const;
    static ConversationQueryTasksArguments fromJson(const QJsonObject& object);
};

// adopt_tasks: every field optional; the adoption plan reads what is absent.
struct ConversationAdoptTasksArguments {
    std::optional<QList<WorkItemReference>> refs;
    std::optional<QString> resultSetID;
    std::optional<QDateTime> targetDate;
    std::optional<QDateTime> explicitTime;
    std::optional<bool> hasExplicitDate;

    bool operator==(const ConversationAdoptTasksArguments&) const = default;
    QJsonObject toJson() const;
    static ConversationAdoptTasksArguments fromJson(const QJsonObject& object);
};

// query_dispatch_status: the runs named, else the runs of the tasks named, else the latest ones.
struct ConversationQueryDispatchStatusRequest {
    std::optional<QList<WorkItemReference>> refs;
    std::optional<QStringList> runIDs;

    bool operator==(const ConversationQueryDispatchStatusRequest&) const = default;
    QJsonObject toJson() const;
    static ConversationQueryDispatchStatusRequest fromJson(const QJsonObject& object);
};

// read_execution_result: tasks, runs, and an agent tool to restrict them to.
struct ConversationReadExecutionResultRequest {
    std::optional<QList<WorkItemReference>> refs;
    std::optional<QStringList> runIDs;
    std::optional<QString> targetAgent;

    bool operator==(const ConversationReadExecutionResultRequest&) const = default;
    QJsonObject toJson() const;
    static ConversationReadExecutionResultRequest fromJson(const QJsonObject& object);
};

} // namespace vesk
