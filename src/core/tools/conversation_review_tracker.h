#pragma once

#include "core/tools/conversation_dispatch_status.h"

#include <QList>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

namespace vesk {

// Guards the step before tasks are handed to an external agent tool: holds the one open review,
// composes its text, remembers exactly what was shown, and confirms it only while the tasks and the
// target are unchanged and it was not dispatched before. Any thread: every operation holds the lock
// for its whole duration. Nothing is persisted.
class ConversationReviewTracker {
public:
    struct Task {
        QString id;
        QString title;
        QString detail;
    };

    struct ConfirmResult {
        enum class Case { invalidated, success, alreadyDispatched, reviewNotFound };
        Case kind = Case::reviewNotFound;
        QString reason; // for invalidated only

        bool operator==(const ConfirmResult&) const = default;
    };

    // Composes the review, makes it the open one (replacing any other) and returns it.
    ConversationPrepareDispatchResultData createReview(const QString& reviewID, const QString& targetAgent,
                                                       const QList<Task>& tasks, bool supportsAutoSubmit);
    // Checks in order: already dispatched, not the open review, changed since it was shown; else
    // records the review as dispatched. The open review stays open either way.
    ConfirmResult confirmReview(const QString& reviewID, const QList<Task>& currentTasks, const QString& currentTargetAgent);

    // "id:title:detail" per task joined by "|", then "@" and the agent; nothing escaped or trimmed.
    static QString fingerprint(const QList<Task>& tasks, const QString& targetAgent);

private:
    std::mutex lock_;
    std::optional<ConversationPrepareDispatchResultData> activeReview_;
    std::optional<QString> activeFingerprint_;
    QSet<QString> dispatchedReviewIDs_;
};

} // namespace vesk
