#pragma once

#include "core/conversation/agent_stop_reason.h"
#include "core/conversation/turn_trace_record.h"
#include "core/tools/operation_receipt.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vesk {

// The readable summary of an agent turn that stopped before it was done: what was asked, why it
// stopped, which calls were handled and which still wait, and a sentence for the user.
struct ConversationTurnCheckpoint {
    // One handled (with its trace status and failure detail) or waiting tool call.
    struct Step {
        QString name;
        QString callID;
        std::optional<QString> resultCode;
        std::optional<QString> detail;

        bool operator==(const Step&) const = default;
        QJsonObject toJson() const;
        static Step fromJson(const QJsonObject& object);
    };

    QString id;
    QString turnID;
    QUuid sessionID;
    QString request;
    QDateTime createdAt;
    ConversationAgentStopReason stopReason = ConversationAgentStopReason::completed;
    std::optional<QString> stopExplanation;
    QStringList resultSetIDs;
    std::optional<QString> readRevision;
    TurnTraceRecord::Budget budget;
    QList<Step> completed;
    QList<Step> pending;
    QList<OperationReceipt> receipts;
    QString reason;

    bool operator==(const ConversationTurnCheckpoint&) const = default;

    // The four optional keys are left out when absent; every other key required. Dates as seconds
    // since 2001.
    QJsonObject toJson() const;
    static ConversationTurnCheckpoint fromJson(const QJsonObject& object);
};

} // namespace vesk
