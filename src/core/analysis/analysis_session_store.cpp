#include "core/analysis/analysis_manager.h"

namespace vesk {

// The defaults of a store that keeps no inbox, no live suggestions and no view.

QList<SuggestionFeedbackRecord> AnalysisSessionStore::feedbackRecords(qint64) const { return {}; }
QList<SuggestionDecision> AnalysisSessionStore::todayDecisions() const { return {}; }

QCoro::Task<FinalReconciliationOutcome> AnalysisSessionStore::reconcileFinalObservations(
    QList<PendingAction> finals, QString, TaskObservationSource, bool, bool, QDateTime)
{
    FinalReconciliationOutcome outcome;
    outcome.pendingActions = std::move(finals);
    co_return outcome;
}

QCoro::Task<bool> AnalysisSessionStore::mergeInbox(QList<PendingAction>, std::optional<TaskReconciliationReceipt>,
                                                   std::optional<QSet<QString>>, bool,
                                                   std::optional<TaskObservationSource>, std::optional<bool>,
                                                   std::optional<bool>)
{
    co_return false;
}

void AnalysisSessionStore::endLiveSession(const QString&) {}
std::optional<QString> AnalysisSessionStore::selectedSessionId() const { return std::nullopt; }
QList<TaskSegment> AnalysisSessionStore::currentTasks() const { return {}; }
QList<FrameAnalysis> AnalysisSessionStore::currentFrameAnalyses() const { return {}; }
std::optional<QString> AnalysisSessionStore::currentSessionNarrative() const { return std::nullopt; }
std::optional<QString> AnalysisSessionStore::currentSessionCoreGoal() const { return std::nullopt; }
void AnalysisSessionStore::setCurrentTasks(const QList<TaskSegment>&) {}
void AnalysisSessionStore::setCurrentStorylines(const QList<Storyline>&) {}
void AnalysisSessionStore::setCurrentSessionNarrative(const std::optional<QString>&) {}
void AnalysisSessionStore::setCurrentSessionCoreGoal(const std::optional<QString>&) {}
void AnalysisSessionStore::setCurrentFrameAnalyses(const QList<FrameAnalysis>&) {}
void AnalysisSessionStore::showTimeline(const QList<FrameAnalysis>&, const QList<TaskSegment>&, const QString&) {}
std::optional<SessionAnalysis> AnalysisSessionStore::storedAnalysis(const QString&) const { return std::nullopt; }
QList<PendingAction> AnalysisSessionStore::livePendingActions(const QString&) const { return {}; }
void AnalysisSessionStore::updatePendingActionContent(const QString&, const IncrementalSuggestionMerge::Content&,
                                                      const QString&)
{
}
void AnalysisSessionStore::appendLivePendingActions(const QList<PendingAction>&, const QString&) {}
std::shared_ptr<TaskReconciler> AnalysisSessionStore::taskReconciler() { return nullptr; }
TaskCatalogSnapshot AnalysisSessionStore::taskCatalogSnapshot() const { return {}; }
void AnalysisSessionStore::reloadAfterReconciliation() {}
void AnalysisSessionStore::applyReconciliationUpdates(const TaskReconciliationReceipt&) {}

} // namespace vesk
