#pragma once

#include "core/tools/conversation_result_code.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>

namespace vesk {

// What one agent turn changed: one line per recorded item result and a count per result code;
// saved with the turn's run state. Recording and rendering come with the agent turn runner.
struct TurnOutcomeLedger {
    QStringList lines;
    QHash<ConversationResultCode, qint64> counts;

    bool operator==(const TurnOutcomeLedger&) const = default;

    // {"lines": [...], "counts": {raw code: n}}; both required. A key that is no known code is
    // kept as an unknown code and written back under the same key.
    QJsonObject toJson() const;
    static TurnOutcomeLedger fromJson(const QJsonObject& object);
};

} // namespace vesk
