#pragma once

#include "core/base/date_coding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// Outcome of one plan action the chat carried out; the raw value is the case name.
enum class OperationReceiptStatus {
    scheduled,
    updated,
    created,
    sourceGone,
    unscheduled,
    handoffPending,
    filledIn,
    pendingUserSubmit,
    submitted,
    running,
    completed,
    partiallyCompleted,
    failed,
    cancelled,
    resultUnknown,
};

QString toRaw(OperationReceiptStatus status);
std::optional<OperationReceiptStatus> operationReceiptStatusFromRaw(const QString& raw);
// The Chinese text shown for the state ("已加入日程", ..., "结果未知，需要核对").
QString displayName(OperationReceiptStatus status);

// The hand-off stage at which a dispatch stopped; the raw value is the case name.
enum class AgentDispatchStage { accessibilityCheck, activateApp, newSession, findComposer, paste, readback, submit };

QString toRaw(AgentDispatchStage stage);
std::optional<AgentDispatchStage> agentDispatchStageFromRaw(const QString& raw);

// What became of one plan action of the chat (schedule, edit, create, dispatch).
struct OperationReceipt {
    enum class Kind { schedule, edit, createInstance, dispatch };

    QUuid id;
    QUuid sessionID;
    Kind kind = Kind::schedule;
    QString itemTitle;
    std::optional<QString> itemID;
    std::optional<qint64> turn;
    OperationReceiptStatus status = OperationReceiptStatus::scheduled;
    std::optional<QString> failureReason;
    std::optional<AgentDispatchStage> failureStage;
    std::optional<QString> failureCode;
    std::optional<QString> runID;
    QDateTime createdAt;

    static QString toRaw(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString& raw);

    bool operator==(const OperationReceipt&) const = default;

    // One Chinese line for the chat and the model: 「title」status[：reason]。
    QString text() const;

    // Strict: "id", "sessionID", "kind", "itemTitle", "status" and "createdAt" required; unknown
    // kind, status or stage fails. Dates in the form of the carrying document.
    QJsonObject toJson(DateEncoding encoding = DateEncoding::referenceSeconds) const;
    static OperationReceipt fromJson(const QJsonObject& object,
                                     DateEncoding encoding = DateEncoding::referenceSeconds);
};

} // namespace vesk
