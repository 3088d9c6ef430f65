#pragma once

#include "core/execution/agent_execution_run.h"
#include "core/tools/operation_receipt.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <mutex>
#include <optional>

namespace vesk {

// The receipts of the chat's plan actions, all of them in "operation-receipts.json". Any thread:
// every call holds the store's lock from its first read to its end, the file write included, and
// runs no callback under it. The list only grows; the file is rewritten whole after each change,
// and a failed write leaves the file as it was and the receipts in memory for the next one.
class OperationReceiptStore {
public:
    // Loads the file receipt by receipt: one that this build cannot read (a status of a newer
    // build) is skipped and logged, and the file is set aside before the first write so that it is
    // not lost. A missing file starts empty.
    explicit OperationReceiptStore(QString storeURL);

    // Each receipt replaces the first one with its id, or with its run id when both have one, in
    // place; otherwise it is appended. An empty list writes nothing. Why the file could not be
    // written (a full disk: the receipts would be gone at the next start); nothing once written.
    std::optional<QString> record(const OperationReceipt& receipt);
    std::optional<QString> record(const QList<OperationReceipt>& receipts);
    // Sets the status and the three failure fields (none clears) of the last receipt of the run.
    void updateDispatch(const QString& runID, OperationReceiptStatus status, const std::optional<QString>& failureReason,
                        std::optional<AgentDispatchStage> failureStage, const std::optional<QString>& failureCode);
    // Brings the dispatch receipts up to their runs; writes only when one changed.
    void refresh(const QList<AgentExecutionRun>& runs);

    // The last receipt with exactly this title (and session, when given).
    std::optional<OperationReceipt> latest(const QString& itemTitle, const std::optional<QUuid>& sessionID);
    // The session's receipts by creation time, stable for equal times.
    QList<OperationReceipt> receipts(const QUuid& sessionID);
    // The newest receipt per item (its id, or its title without one) and kind, oldest first, one
    // line each; none when the session has no receipt.
    std::optional<QString> summaryText(const QUuid& sessionID);

private:
    std::optional<QString> persistLocked();

    std::mutex mutex_;
    QList<OperationReceipt> values_;
    QString storeURL_;
    bool keepAsideBeforeWrite_ = false;
};

} // namespace vesk
