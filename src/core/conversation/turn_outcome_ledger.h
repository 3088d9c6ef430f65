#pragma once

#include "core/tools/conversation_json.h"
#include "core/tools/conversation_result_code.h"
#include "core/tools/conversation_tool_result.h"

#include <QDateTime>

#include <QHash>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

// What one agent turn changed in tasks, schedule, suggestions and reviews: one Chinese line per
// recorded item result and a count per result code, built from tool results alone (never from the
// model's text); saved with the turn's run state and only ever grown.
struct TurnOutcomeLedger {
    // The title under which the turn knows a work item, if any.
    using TitleOf = std::function<std::optional<QString>(const WorkItemReference&)>;
    // The date of the work item with this identifier, if any.
    using DateOf = std::function<std::optional<QDateTime>(const QString&)>;

    QStringList lines;
    QHash<ConversationResultCode, qint64> counts;

    // Records the result of one write-tool call: a call without items counts one failure; every
    // item gives a line and (most codes) a count. `arguments` are the resolved call arguments; only
    // an object is read. Dates are written in local time.
    void record(const QString& name, const ConversationJSON& arguments, const ConversationToolResult& result,
                const TitleOf& titleOf, const DateOf& dateOf);
    // "本轮实际结果：" with the counts in ledger order, then at most ten lines and a remainder line.
    QString render() const;

    bool operator==(const TurnOutcomeLedger&) const = default;

    // {"lines": [...], "counts": {raw code: n}}; both required. A key that is no known code is
    // kept as an unknown code and written back under the same key.
    QJsonObject toJson() const;
    static TurnOutcomeLedger fromJson(const QJsonObject& object);
};

} // namespace vesk
