#pragma once

#include "core/tools/execution_result_records.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace vesk {

// The execution results one turn read with `read_execution_result`: at most one reading per run,
// in order of first reading, and the lines saying what was not found. Saved with the turn's run
// state; recording and rendering come with the agent turn runner.
struct ConversationExecutionReadCollector {
    QList<ConversationExecutionResultItem> items;
    QStringList failures;

    bool isEmpty() const { return items.isEmpty() && failures.isEmpty(); }
    bool operator==(const ConversationExecutionReadCollector&) const = default;

    // Both keys required.
    QJsonObject toJson() const;
    static ConversationExecutionReadCollector fromJson(const QJsonObject& object);
};

} // namespace vesk
