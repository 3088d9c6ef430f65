#include "core/analysis/session_store_analysis_adapter.h"

namespace vesk {

FeedbackAdaptiveProfile SessionStoreAnalysisAdapter::adaptiveProfile(const std::optional<QString>& sessionID)
{
    return store_.adaptiveProfile(sessionID);
}

void SessionStoreAnalysisAdapter::updateAppUsageFromCounts(const QMap<QString, int>& counts)
{
    QMap<QString, qint64> wide;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        wide.insert(it.key(), it.value());
    store_.updateAppUsageFromCounts(wide);
}

bool SessionStoreAnalysisAdapter::saveAnalysis(const SessionAnalysis& analysis)
{
    return store_.saveAnalysis(analysis);
}

void SessionStoreAnalysisAdapter::changeRecord(const QString& sessionID,
                                               const std::function<void(RecordingSession&)>& change)
{
    QList<RecordingSession> sessions = store_.sessions();
    const auto it = std::find_if(sessions.begin(), sessions.end(),
                                 [&](const RecordingSession& s) { return s.sessionId == sessionID; });
    if (it == sessions.end())
        return;
    change(*it);
    store_.setSessions(sessions);
    store_.saveSessions();
}

void SessionStoreAnalysisAdapter::markSessionAnalyzed(const QString& sessionID, const std::optional<QString>& projectID,
                                                      bool hasAnalysis)
{
    changeRecord(sessionID, [&](RecordingSession& s) {
        s.projectID = projectID;
        s.hasAnalysis = hasAnalysis;
    });
}

void SessionStoreAnalysisAdapter::setHasAnalysis(const QString& sessionID, bool hasAnalysis)
{
    changeRecord(sessionID, [&](RecordingSession& s) { s.hasAnalysis = hasAnalysis; });
}

void SessionStoreAnalysisAdapter::selectSession(const QString& sessionID)
{
    store_.setSelectedSessionId(sessionID);
}

QList<RecordingSession> SessionStoreAnalysisAdapter::recordingSessions() const { return store_.sessions(); }

int SessionStoreAnalysisAdapter::applyCompletionEvidence(const QList<CompletionEvidence>& evidence, const QDateTime& now)
{
    return static_cast<int>(store_.applyCompletionEvidence(evidence, now));
}

QList<SuggestionFeedbackRecord> SessionStoreAnalysisAdapter::feedbackRecords(qint64 days) const
{
    return store_.feedbackRecords(days);
}

QList<SuggestionDecision> SessionStoreAnalysisAdapter::todayDecisions() const { return store_.todayDecisions(); }

QCoro::Task<FinalReconciliationOutcome> SessionStoreAnalysisAdapter::reconcileFinalObservations(
    QList<PendingAction> finals, QString sessionID, TaskObservationSource source, bool narrowMergeApproved,
    bool fullMergeApproved, QDateTime now)
{
    return store_.reconcileFinalObservations(std::move(finals), std::move(sessionID), std::move(source),
                                             narrowMergeApproved, fullMergeApproved, std::move(now));
}

QCoro::Task<bool> SessionStoreAnalysisAdapter::mergeInbox(QList<PendingAction> with,
                                                          std::optional<TaskReconciliationReceipt> receipt,
                                                          std::optional<QSet<QString>> notifyOnly, bool receiptOnly,
                                                          std::optional<TaskObservationSource> source,
                                                          std::optional<bool> narrowMergeApproved,
                                                          std::optional<bool> fullMergeApproved)
{
    return store_.mergeInbox(std::move(with), std::move(receipt), std::move(notifyOnly), receiptOnly, std::move(source),
                             narrowMergeApproved, fullMergeApproved);
}

void SessionStoreAnalysisAdapter::endLiveSession(const QString& sessionID) { store_.endLiveSession(sessionID); }

std::optional<QString> SessionStoreAnalysisAdapter::selectedSessionId() const { return store_.selectedSessionId(); }
QList<TaskSegment> SessionStoreAnalysisAdapter::currentTasks() const { return store_.currentTasks(); }
QList<FrameAnalysis> SessionStoreAnalysisAdapter::currentFrameAnalyses() const { return store_.currentFrameAnalyses(); }
std::optional<QString> SessionStoreAnalysisAdapter::currentSessionNarrative() const
{
    return store_.currentSessionNarrative();
}
std::optional<QString> SessionStoreAnalysisAdapter::currentSessionCoreGoal() const
{
    return store_.currentSessionCoreGoal();
}
void SessionStoreAnalysisAdapter::setCurrentTasks(const QList<TaskSegment>& tasks) { store_.setCurrentTasks(tasks); }
void SessionStoreAnalysisAdapter::setCurrentStorylines(const QList<Storyline>& storylines)
{
    store_.setCurrentStorylines(storylines);
}
void SessionStoreAnalysisAdapter::setCurrentSessionNarrative(const std::optional<QString>& narrative)
{
    store_.setCurrentSessionNarrative(narrative);
}
void SessionStoreAnalysisAdapter::setCurrentSessionCoreGoal(const std::optional<QString>& coreGoal)
{
    store_.setCurrentSessionCoreGoal(coreGoal);
}
void SessionStoreAnalysisAdapter::setCurrentFrameAnalyses(const QList<FrameAnalysis>& frames)
{
    store_.setCurrentFrameAnalyses(frames);
}

void SessionStoreAnalysisAdapter::showTimeline(const QList<FrameAnalysis>& frames, const QList<TaskSegment>& tasks,
                                               const QString& sessionID)
{
    std::optional<RecordingSession> session;
    for (const RecordingSession& s : store_.sessions()) {
        if (s.sessionId == sessionID) {
            session = s;
            break;
        }
    }
    store_.setTimelineEntries(store_.makeTimelineEntries(frames, tasks, session));
}

std::optional<SessionAnalysis> SessionStoreAnalysisAdapter::storedAnalysis(const QString& sessionID) const
{
    return SessionStore::loadModernAnalysis(store_.analysisDirectory(), sessionID).analysis;
}

QList<PendingAction> SessionStoreAnalysisAdapter::livePendingActions(const QString& sessionID) const
{
    return store_.livePendingActionsBySession().value(sessionID);
}

void SessionStoreAnalysisAdapter::updatePendingActionContent(const QString& id,
                                                             const IncrementalSuggestionMerge::Content& content,
                                                             const QString& sessionID)
{
    store_.updatePendingActionContent(id, content, sessionID, false);
}

void SessionStoreAnalysisAdapter::appendLivePendingActions(const QList<PendingAction>& actions, const QString& sessionID)
{
    store_.appendLivePendingActions(actions, sessionID);
}

std::shared_ptr<TaskReconciler> SessionStoreAnalysisAdapter::taskReconciler() { return store_.reconcilerHandle(); }
TaskCatalogSnapshot SessionStoreAnalysisAdapter::taskCatalogSnapshot() const { return store_.taskCatalogSnapshot(); }

void SessionStoreAnalysisAdapter::reloadAfterReconciliation()
{
    store_.reloadTaskGroups();
    store_.reloadOpenSuspectedRelations();
    store_.reloadReconciliationUpdateUndo();
}

void SessionStoreAnalysisAdapter::applyReconciliationUpdates(const TaskReconciliationReceipt& receipt)
{
    store_.applyReconciliationUpdates(receipt);
}

} // namespace vesk
