#pragma once

#include "core/execution/agent_execution_run.h"
#include "core/execution/dispatch_verification.h"

#include <QDateTime>
#include <QList>

#include <QString>

#include <ostream>

// Readable failure messages for the texts and records the execution tests compare. Every test
// file of the area includes this: a printer seen by only some files would break the one
// definition rule of gtest's printer templates.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace vesk {

inline void PrintTo(const HighRiskAction& action, std::ostream* os)
{
    *os << action.id().toStdString();
}

// The moment the execution tests create their runs at.
inline const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// A path through the status table to every status.
inline QList<AgentExecutionStatus> pathTo(AgentExecutionStatus status)
{
    using S = AgentExecutionStatus;
    switch (status) {
    case S::preparing: return {};
    case S::awaitingConfirmation: return {S::awaitingConfirmation};
    case S::openingTool: return {S::awaitingConfirmation, S::openingTool};
    case S::locatingSession: return {S::awaitingConfirmation, S::openingTool, S::locatingSession};
    case S::delivered: return {S::awaitingConfirmation, S::openingTool, S::delivered};
    case S::running: return {S::awaitingConfirmation, S::openingTool, S::delivered, S::running};
    case S::awaitingUser: return {S::awaitingConfirmation, S::openingTool, S::delivered, S::awaitingUser};
    case S::completed: return {S::awaitingConfirmation, S::openingTool, S::delivered, S::completed};
    case S::partiallyCompleted: return {S::awaitingConfirmation, S::openingTool, S::delivered, S::partiallyCompleted};
    case S::failed: return {S::failed};
    case S::cancelled: return {S::cancelled};
    case S::resultUnknown: return {S::awaitingConfirmation, S::openingTool, S::delivered, S::resultUnknown};
    case S::verified: return {S::awaitingConfirmation, S::openingTool, S::delivered, S::completed, S::verified};
    }
    return {};
}

} // namespace vesk
