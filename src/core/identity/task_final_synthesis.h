#pragma once

#include "core/identity/task_observation.h"
#include "core/identity/task_reconciliation_receipt.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

namespace vesk {

// The bookkeeping between a recording's live results and its end-of-session reconciliation.
// Pure; any thread.
class TaskFinalSynthesis {
public:
    TaskFinalSynthesis() = delete;

    // The live ids, then the retained final ids, each once at its first position.
    static QStringList appliedObservationIDs(const QList<TaskObservation>& live, const QList<TaskObservation>& final,
                                             const TaskReconciliationReceipt& receipt);
    // The final receipt's uncarried add decisions, and every add decision of the live receipts.
    static QSet<QString> notifiableIDs(const TaskReconciliationReceipt& receipt,
                                       const QList<TaskReconciliationReceipt>& liveReceipts);
    // The group of the last decision that carries this live suggestion and names a group.
    static std::optional<QString> carriedGroupID(const QString& liveID, const TaskReconciliationReceipt& receipt);
};

} // namespace vesk
