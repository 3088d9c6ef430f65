#pragma once

#include "core/execution/agent_execution_run.h"
#include "core/execution/agent_execution_status.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

struct NotificationCopy {
    QString title;
    QString body;

    bool operator==(const NotificationCopy&) const = default;
};

// Whether a settled run is announced, and the texts of the execution-result and new-pending
// notifications, in the running language (L10n). Pure; any thread. (Which inbox items are newly pending is
// PendingNotificationPlanner, in the inbox.)
class NotificationPolicy {
public:
    NotificationPolicy() = delete;

    // Never for a change the user caused or confirmed; always for failed, cancelled and unknown
    // results; for completed and partially completed runs only with a readable result that came
    // from the tool's own event stream or database.
    static bool shouldNotifyExecutionResult(AgentExecutionStatus status, AgentExecutionEvidenceSource source,
                                            bool hasResult);
    // Nothing for a status that is not announced.
    static std::optional<NotificationCopy> executionResultCopy(AgentExecutionStatus status, const QString& targetName,
                                                               const QString& headline);
    // Nothing when no non-empty title is left after trimming.
    static std::optional<NotificationCopy> pendingNotice(const QStringList& titles);

    // `text` trimmed, and cut to its first 60 user-perceived characters plus "…" when longer.
    static QString clipped(const QString& text);
};

} // namespace vesk
