#include "core/tools/conversation_review_tracker.h"

#include <QStringList>

namespace vesk {

QString ConversationReviewTracker::fingerprint(const QList<Task>& tasks, const QString& targetAgent)
{
    QStringList parts;
    for (const Task& task : tasks)
        parts.append(task.id + QLatin1Char(':') + task.title + QLatin1Char(':') + task.detail);
    return parts.join(QLatin1Char('|')) + QLatin1Char('@') + targetAgent;
}

ConversationPrepareDispatchResultData ConversationReviewTracker::createReview(const QString& reviewID,
                                                                              const QString& targetAgent,
                                                                              const QList<Task>& tasks,
                                                                              bool supportsAutoSubmit)
{
    std::lock_guard guard(lock_);
    QStringList lines;
    for (const Task& task : tasks) {
        QString line = QStringLiteral("- ") + task.title;
        if (!task.detail.isEmpty())
            line += QStringLiteral("（") + task.detail + QStringLiteral("）");
        lines.append(line);
    }
    const QString fullContent = QStringLiteral("【目标 Agent】") + targetAgent + QStringLiteral("\n【任务列表】\n")
                                + lines.join(QLatin1Char('\n')) + QStringLiteral("\n【自动提交】")
                                + (supportsAutoSubmit ? QStringLiteral("支持") : QStringLiteral("需手动按回车"));
    ConversationPrepareDispatchResultData review{reviewID, targetAgent, fullContent, supportsAutoSubmit, tasks.size()};
    activeReview_ = review;
    activeFingerprint_ = fingerprint(tasks, targetAgent);
    return review;
}

ConversationReviewTracker::ConfirmResult ConversationReviewTracker::confirmReview(const QString& reviewID,
                                                                                  const QList<Task>& currentTasks,
                                                                                  const QString& currentTargetAgent)
{
    std::lock_guard guard(lock_);
    if (dispatchedReviewIDs_.contains(reviewID))
        return {ConfirmResult::Case::alreadyDispatched, {}};
    if (!activeReview_ || activeReview_->reviewID != reviewID)
        return {ConfirmResult::Case::reviewNotFound, {}};
    if (!activeFingerprint_ || *activeFingerprint_ != fingerprint(currentTasks, currentTargetAgent))
        return {ConfirmResult::Case::invalidated,
                QStringLiteral("核对期间任务内容或目标 Agent 发生变化，旧核对已失效，请重新核对。")};
    dispatchedReviewIDs_.insert(reviewID);
    return {ConfirmResult::Case::success, {}};
}

} // namespace vesk
