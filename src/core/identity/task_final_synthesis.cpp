#include "core/identity/task_final_synthesis.h"

#include "core/identity/task_group.h"

namespace vesk {

QStringList TaskFinalSynthesis::appliedObservationIDs(const QList<TaskObservation>& live, const QList<TaskObservation>& final,
                                                      const TaskReconciliationReceipt& receipt)
{
    QStringList ids;
    for (const auto& observation : live)
        ids.append(observation.id);
    const QSet<QString> retained = receipt.retainedObservationIDs();
    for (const auto& observation : final) {
        if (retained.contains(observation.id))
            ids.append(observation.id);
    }
    return orderedUnique(ids);
}

QSet<QString> TaskFinalSynthesis::notifiableIDs(const TaskReconciliationReceipt& receipt,
                                                const QList<TaskReconciliationReceipt>& liveReceipts)
{
    const QStringList finalIDs = receipt.finalNotificationObservationIDs();
    QSet<QString> out(finalIDs.begin(), finalIDs.end());
    for (const auto& live : liveReceipts) {
        for (const auto& decision : live.decisions) {
            if (decision.action == TaskReconciliationAction::add)
                out.insert(decision.observationID);
        }
    }
    return out;
}

std::optional<QString> TaskFinalSynthesis::carriedGroupID(const QString& liveID, const TaskReconciliationReceipt& receipt)
{
    for (auto it = receipt.decisions.crbegin(); it != receipt.decisions.crend(); ++it) {
        if (it->carriedLiveID == liveID && it->groupID)
            return it->groupID;
    }
    return std::nullopt;
}

} // namespace vesk
