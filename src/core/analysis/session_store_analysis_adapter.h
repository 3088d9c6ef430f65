#pragma once

#include "core/analysis/analysis_manager.h"
#include "core/sessions/session_store.h"

namespace vesk {

// The application's session store as the analysis pipeline reaches it. Holds the store, which must
// outlive it. Main thread.
class SessionStoreAnalysisAdapter final : public AnalysisSessionStore {
public:
    explicit SessionStoreAnalysisAdapter(SessionStore& store) : store_(store) {}

    FeedbackAdaptiveProfile adaptiveProfile(const std::optional<QString>& sessionID) override;
    void updateAppUsageFromCounts(const QMap<QString, int>& counts) override;
    bool saveAnalysis(const SessionAnalysis& analysis) override;
    void markSessionAnalyzed(const QString& sessionID, const std::optional<QString>& projectID,
                             bool hasAnalysis) override;
    void setHasAnalysis(const QString& sessionID, bool hasAnalysis) override;
    void selectSession(const QString& sessionID) override;
    QList<RecordingSession> recordingSessions() const override;
    int applyCompletionEvidence(const QList<CompletionEvidence>& evidence, const QDateTime& now) override;

    QList<SuggestionFeedbackRecord> feedbackRecords(qint64 days) const override;
    QList<SuggestionDecision> todayDecisions() const override;
    QCoro::Task<FinalReconciliationOutcome> reconcileFinalObservations(QList<PendingAction> finals, QString sessionID,
                                                                       TaskObservationSource source,
                                                                       bool narrowMergeApproved, bool fullMergeApproved,
                                                                       QDateTime now) override;
    QCoro::Task<bool> mergeInbox(QList<PendingAction> with, std::optional<TaskReconciliationReceipt> receipt,
                                 std::optional<QSet<QString>> notifyOnly, bool receiptOnly,
                                 std::optional<TaskObservationSource> source, std::optional<bool> narrowMergeApproved,
                                 std::optional<bool> fullMergeApproved) override;
    void endLiveSession(const QString& sessionID) override;

    std::optional<QString> selectedSessionId() const override;
    QList<TaskSegment> currentTasks() const override;
    QList<FrameAnalysis> currentFrameAnalyses() const override;
    std::optional<QString> currentSessionNarrative() const override;
    std::optional<QString> currentSessionCoreGoal() const override;
    void setCurrentTasks(const QList<TaskSegment>& tasks) override;
    void setCurrentStorylines(const QList<Storyline>& storylines) override;
    void setCurrentSessionNarrative(const std::optional<QString>& narrative) override;
    void setCurrentSessionCoreGoal(const std::optional<QString>& coreGoal) override;
    void setCurrentFrameAnalyses(const QList<FrameAnalysis>& frames) override;
    void showTimeline(const QList<FrameAnalysis>& frames, const QList<TaskSegment>& tasks,
                      const QString& sessionID) override;
    std::optional<SessionAnalysis> storedAnalysis(const QString& sessionID) const override;

    QList<PendingAction> livePendingActions(const QString& sessionID) const override;
    void updatePendingActionContent(const QString& id, const IncrementalSuggestionMerge::Content& content,
                                    const QString& sessionID) override;
    void appendLivePendingActions(const QList<PendingAction>& actions, const QString& sessionID) override;
    std::shared_ptr<TaskReconciler> taskReconciler() override;
    TaskCatalogSnapshot taskCatalogSnapshot() const override;
    void reloadAfterReconciliation() override;
    void applyReconciliationUpdates(const TaskReconciliationReceipt& receipt) override;

private:
    // Changes the first record of the session (when listed) and saves the index.
    void changeRecord(const QString& sessionID, const std::function<void(RecordingSession&)>& change);

    SessionStore& store_;
};

} // namespace vesk
