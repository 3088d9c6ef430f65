#include "core/inbox/pending_state_authority.h"

#include <algorithm>

namespace vesk {

QString toRaw(PendingStateAuthority::State state)
{
    switch (state) {
    case PendingStateAuthority::State::pending:
        return QStringLiteral("pending");
    case PendingStateAuthority::State::adopted:
        return QStringLiteral("adopted");
    case PendingStateAuthority::State::skipped:
        return QStringLiteral("skipped");
    }
    return {};
}

std::optional<PendingStateAuthority::State> pendingStateFromRaw(const QString& raw)
{
    using S = PendingStateAuthority::State;
    for (const auto state : {S::pending, S::adopted, S::skipped}) {
        if (toRaw(state) == raw)
            return state;
    }
    return std::nullopt;
}

std::optional<PendingStateAuthority::State> pendingStateFromRecordedStatus(const QString& status)
{
    if (status == QLatin1String("done"))
        return PendingStateAuthority::State::adopted;
    if (status == QLatin1String("skipped"))
        return PendingStateAuthority::State::skipped;
    return std::nullopt;
}

QString recordedStatus(PendingStateAuthority::State state)
{
    switch (state) {
    case PendingStateAuthority::State::pending:
        return QStringLiteral("pending");
    case PendingStateAuthority::State::adopted:
        return QStringLiteral("done");
    case PendingStateAuthority::State::skipped:
        return QStringLiteral("skipped");
    }
    return {};
}

PendingStateAuthority::Facts::Facts(const QSet<QString>& scheduledIDs, const QSet<QString>& archivedIDs,
                                    const QList<Decision>& decisions, std::function<QString(const QString&)> primaryID)
    : canonical(std::move(primaryID))
{
    // Mostly no placed id was absorbed: the scheduled set is then shared as it is, not built again.
    if (archivedIDs.isEmpty()
        && std::all_of(scheduledIDs.begin(), scheduledIDs.end(), [this](const QString& id) { return canonical(id) == id; })) {
        placedCanonicalIDs = scheduledIDs;
    } else {
        for (const auto& set : {scheduledIDs, archivedIDs}) {
            for (const auto& id : set)
                placedCanonicalIDs.insert(canonical(id));
        }
    }
    QHash<QString, Decision> held;
    for (const auto& decision : decisions) {
        if (decision.kind == DecisionKind::draftOnly)
            continue;
        const QString c = canonical(decision.actionID);
        const auto it = held.constFind(c);
        if (it != held.constEnd() && it->at > decision.at)
            continue;
        held.insert(c, decision);
    }
    for (auto it = held.constBegin(); it != held.constEnd(); ++it)
        latestDecision.insert(it.key(), it->kind);
}

PendingStateAuthority::Facts::Facts(const QSet<QString>& scheduledIDs, const QSet<QString>& archivedIDs,
                                    const QList<Decision>& decisions, std::shared_ptr<const TaskMergeLedger> ledger)
    : Facts(scheduledIDs, archivedIDs, decisions,
            [resolver = ledger->resolver()](const QString& id) { return resolver.primaryID(id); })
{
    canonical = [ledger = std::move(ledger)](const QString& id) { return ledger->primaryID(id); };
}

PendingStateAuthority::State PendingStateAuthority::state(const QString& id, std::optional<State> recorded, const Facts& facts)
{
    const QString c = facts.canonical(id);
    if (facts.placedCanonicalIDs.contains(c))
        return State::adopted;
    const auto it = facts.latestDecision.constFind(c);
    if (it != facts.latestDecision.constEnd()) {
        switch (*it) {
        case DecisionKind::accepted:
        case DecisionKind::completed:
            return State::adopted;
        case DecisionKind::skipped:
            return State::skipped;
        case DecisionKind::draftOnly:
            break;
        }
    }
    return recorded.value_or(State::pending);
}

QHash<QString, PendingStateAuthority::State>
PendingStateAuthority::states(const QList<std::pair<QString, std::optional<State>>>& items, const Facts& facts)
{
    QHash<QString, State> out;
    for (const auto& [id, recorded] : items) {
        if (!out.contains(id))
            out.insert(id, state(id, recorded, facts));
    }
    return out;
}

bool PendingStateAuthority::isHandled(const QString& canonicalID, const Facts& facts)
{
    if (facts.placedCanonicalIDs.contains(canonicalID))
        return true;
    const auto it = facts.latestDecision.constFind(canonicalID);
    return it != facts.latestDecision.constEnd() && *it != DecisionKind::draftOnly;
}

QStringList PendingStateAuthority::pendingIDs(const QStringList& ids, const Facts& facts)
{
    QStringList out;
    for (const auto& id : ids) {
        if (!isHandled(facts.canonical(id), facts))
            out.append(id);
    }
    return out;
}

} // namespace vesk
