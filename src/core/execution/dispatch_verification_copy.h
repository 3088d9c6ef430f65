#pragma once

#include "core/execution/agent_execution_status.h"
#include "core/execution/agent_tool_registry.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The user-facing texts of a dispatch, worded once for every view that shows them. Pure.
class DispatchVerificationCopy {
public:
    DispatchVerificationCopy() = delete;

    static const QString fullPromptSectionTitle;
    static const QString autoSubmitNotice;

    // Which run mark the prompt carries; records without a run id get the old-record text. Kept
    // in Chinese; a view shows it through L10n::fromComposed with `submissionMarkKey` (the line
    // with %@ where the run id goes).
    static QString submissionMarkLine(const std::optional<QString>& runID);
    static const QString submissionMarkKey;
    static std::optional<QString> autoSubmitSideEffectSubmitLine(AgentTarget target);
    static std::optional<QString> dispatchPreviewSubmitHint(AgentTarget target);
    // The one-line receipt of a dispatch; only for runs awaiting the user or delivered.
    static std::optional<QString> dispatchReceipt(const QString& title, AgentTarget target, AgentExecutionStatus status,
                                                  const std::optional<QString>& fallbackReason, bool isClipboardFallback);
    // The receipts' sentences above and those of the application's hand-off receipt, as keys of
    // the string table (%@ where a title, a tool or a reason goes): the receipts are kept in
    // Chinese (their first line is read back) and shown through L10n::fromComposed with these.
    static const QStringList& receiptKeys();
    static QString autoSubmitNoAccessibilityNotice(AgentTarget target);
    static QString autoSubmitFillOnlyReceipt(AgentTarget target);
    static QString executionStatusText(AgentExecutionStatus status, AgentTarget target);
    // A short label for delivered, running, awaitingUser and resultUnknown only.
    static std::optional<QString> snapshotRunStatusText(AgentExecutionStatus status, AgentTarget target);
};

} // namespace vesk
