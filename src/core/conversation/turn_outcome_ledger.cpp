#include "core/conversation/turn_outcome_ledger.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

QJsonObject TurnOutcomeLedger::toJson() const
{
    QJsonObject countObject;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        countObject.insert(it.key().rawValue(), it.value());
    return QJsonObject{{QStringLiteral("lines"), stringArray(lines)}, {QStringLiteral("counts"), countObject}};
}

TurnOutcomeLedger TurnOutcomeLedger::fromJson(const QJsonObject& object)
{
    TurnOutcomeLedger ledger;
    ledger.lines = requiredStringList(object, "lines");
    const QJsonObject countObject = requiredObject(object, "counts");
    for (auto it = countObject.constBegin(); it != countObject.constEnd(); ++it) {
        const QJsonObject single{{QStringLiteral("n"), it.value()}};
        ledger.counts.insert(ConversationResultCode::fromRaw(it.key()), requiredInt(single, "n"));
    }
    return ledger;
}

} // namespace vesk
