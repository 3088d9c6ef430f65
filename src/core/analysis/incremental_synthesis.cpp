#include "core/analysis/analysis_manager.h"

#include "core/base/log.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/identity/action_text_rules.h"
#include "core/inbox/incremental_evidence_gate.h"
#include "core/inbox/task_cross_session_merge.h"
#include "core/inbox/suggestion_feedback.h"

#include <QCoro/QCoroTask>

namespace vesk {

namespace {

const QString kSynthesisLogTag = QStringLiteral("Vesk][LIVE");

// How long the user's earlier decisions keep a suggestion out of a minute's proposals.
ActionDedupLedger::Policy feedbackLedgerPolicy()
{
    ActionDedupLedger::Policy policy;
    policy.surfacedWindow = 1800;
    policy.adoptedWindow = 604800;
    policy.skippedWindow = 1209600;
    policy.containmentMinKeyLength = 6;
    policy.maxRecords = 512;
    return policy;
}

// The counters of one window's log line; those not reached yet stay 0.
struct WindowLog {
    qint64 analyzed = 0;
    qint64 fresh = 0;
    qint64 tasks = 0;
    qint64 suggestions = 0;
    qint64 filtered = 0;
    qint64 gated = 0;
    qint64 direct = 0;
    qint64 published = 0;
};

} // namespace

QCoro::Task<void> AnalysisManager::runIncrementalSynthesis(ClosedIncrementalWindow window)
{
    QPointer<AnalysisManager> self(this);
    WindowLog counts;
    const auto log = [&](const QString& reason) {
        const int captured = liveFrameProgress_.targetCount(window.end) - liveFrameProgress_.targetCount(window.start);
        logLine(kSynthesisLogTag, QStringLiteral("session=%1 window=%2 captured=%3 analyzed=%4 fresh=%5 tasks=%6 suggestions=%7 "
                                      "filtered=%8 gated=%9 direct=%10 published=%11 reason=%12")
                           .arg(analyzingSessionId_.value_or(QString()))
                           .arg(window.index)
                           .arg(captured)
                           .arg(counts.analyzed)
                           .arg(counts.fresh)
                           .arg(counts.tasks)
                           .arg(counts.suggestions)
                           .arg(counts.filtered)
                           .arg(counts.gated)
                           .arg(counts.direct)
                           .arg(counts.published)
                           .arg(reason));
    };
    // The three "skipped" lines describe a regular minute; the tail window leaves the line as is.
    const auto skipStatus = [&](const QString& text) {
        if (!window.isTail)
            setStatus(incrementalStatusText_, text);
    };

    if (!pipelineVLM_) {
        setStatus(incrementalStatusText_, analysisFailure_ ? analysisFailure_->userMessage()
                                                           : L10n::string(QStringLiteral("AI 暂不可用，本分钟未综合")));
        log(QStringLiteral("pipeline_unavailable"));
        co_return;
    }
    QList<FrameAnalysis> frames;
    for (const FrameAnalysis& frame : frameAnalyses_.frames()) {
        if (frame.timestamp >= window.start && frame.timestamp < window.end)
            frames.append(frame);
    }
    if (analysisFailure_ && analysisFailure_->isFatalForRun()) {
        setStatus(incrementalStatusText_, analysisFailure_->userMessage());
        log(QStringLiteral("credential_failure"));
        co_return;
    }
    counts.analyzed = frames.size();
    if (frames.isEmpty()) {
        skipStatus(L10n::string(QStringLiteral("上一分钟无有效帧，已跳过")));
        log(QStringLiteral("empty"));
        co_return;
    }
    if (const std::optional<APIFailure> failure = deps_.keyFailure ? deps_.keyFailure() : std::nullopt) {
        setAnalysisFailure(failure);
        setAnalysisToast(failure->userMessage());
        setAnalysisToastIsError(true);
        setStatus(incrementalStatusText_, failure->userMessage());
        log(QStringLiteral("text_api_unavailable"));
        co_return;
    }
    counts.fresh = std::count_if(frames.cbegin(), frames.cend(), [&](const FrameAnalysis& f) {
        return freshIncrementalFrameIndices_.contains(f.frameIndex);
    });
    if (counts.fresh == 0) {
        skipStatus(L10n::string(QStringLiteral("上一分钟画面重复或空闲，没有新内容，已跳过")));
        log(QStringLiteral("no_fresh_analysis"));
        co_return;
    }

    // A segmenter of this window alone; the run's own analyzer keeps the whole recording.
    TaskAnalyzer analyzer(makeSemanticRefiner(pipelineVLM_));
    for (const FrameAnalysis& frame : frames)
        analyzer.addAnalysis(frame.frameIndex, frame.analysis, frame.appName, frame.windowTitle, frame.timestamp);
    co_await analyzer.finalize();
    if (!self)
        co_return;
    const QList<TaskSegment> tasks = analyzer.getDetectedTasks();
    counts.tasks = tasks.size();
    if (tasks.isEmpty()) {
        skipStatus(L10n::string(QStringLiteral("上一分钟无有效任务，已跳过")));
        log(QStringLiteral("no_tasks"));
        co_return;
    }

    const QString label = VeskDateFormatters::string(frames.first().timestamp, QStringLiteral("HH:mm")) + u'-'
                          + VeskDateFormatters::string(frames.last().timestamp, QStringLiteral("HH:mm"));
    const std::optional<QString> projectID = inferProjectID(tasks);
    ActionDedupLedger ledger =
        SuggestionFeedback::ledger(deps_.sessions->feedbackRecords(14), feedbackLedgerPolicy());
    const QDateTime now = deps_.clock->now();
    // Everything published earlier in this run counts as just surfaced.
    for (const QString& key : std::as_const(incrementalSurfacedKeys_))
        ledger.note(key, ActionDedupLedger::Stance::surfaced, now);
    PeriodSynthesis::Input input = synthesisInput(tasks, projectID, false);
    input.segments = {PendingActionGenerator::StreamSegmentInput{frames, tasks, label}};
    const PendingActionGenerator::SynthesisResult result = co_await PeriodSynthesis::run(std::move(input));
    if (!self)
        co_return;
    if (!result.synthesisSucceeded) {
        setStatus(incrementalStatusText_, L10n::string(QStringLiteral("上一分钟综合未成功，已有任务保持不变")));
        log(QStringLiteral("synthesis_failed"));
        co_return;
    }
    if (!analyzingSessionId_)
        co_return;
    const QString sessionID = *analyzingSessionId_;
    if (const std::shared_ptr<TaskReconciler> reconciler = deps_.sessions->taskReconciler())
        warmRelationJudge(*reconciler);

    QList<IncrementalSuggestionMerge::Existing> existing;
    for (const PendingAction& action : deps_.sessions->livePendingActions(sessionID))
        existing.append({action.id, action.title, SessionStore::snapshotItems({action}).first().content(),
                         action.status == ActionStatus::pending});
    QList<std::pair<IncrementalSuggestionMerge::Candidate, IncrementalSuggestionMerge::Content>> candidates;
    QHash<QString, double> confidence;
    for (const PendingAction& action : result.actions) {
        candidates.append({{action.id, action.title}, SessionStore::snapshotItems({action}).first().content()});
        if (!confidence.contains(action.id))
            confidence.insert(action.id, action.confidence);
    }
    const IncrementalSuggestionMerge::Selection selection =
        IncrementalSuggestionMerge::select(candidates, existing, ledger, now);
    for (const auto& [id, content] : selection.toUpdate)
        deps_.sessions->updatePendingActionContent(id, content, sessionID);
    QList<std::pair<IncrementalSuggestionMerge::Candidate, double>> gateInput;
    for (const IncrementalSuggestionMerge::Candidate& candidate : selection.toAppend)
        gateInput.append({candidate, confidence.value(candidate.id, 0.5)});
    const IncrementalEvidenceGate::Outcome outcome =
        IncrementalEvidenceGate::apply(gateInput, window.index, incrementalIntentFirstWindow_);

    counts.suggestions = result.suggestionCount;
    counts.filtered = result.filteredCount
                      + std::max<qint64>(0, result.actions.size() - selection.toAppend.size() - selection.toUpdate.size());
    counts.gated = outcome.gatedCount;
    counts.direct = outcome.directCount;
    counts.published = outcome.kept.size();
    log(QStringLiteral("completed"));

    if (outcome.kept.isEmpty()) {
        if (outcome.gatedCount >= 1)
            skipStatus(L10n::format(QStringLiteral("观察到 %lld 条线索，跨分钟确认后自动上榜"), qint64(outcome.gatedCount)));
        else if (!selection.toUpdate.isEmpty())
            skipStatus(L10n::format(QStringLiteral("上一分钟补全了 %lld 条待确认"), qint64(selection.toUpdate.size())));
        else
            skipStatus(L10n::string(QStringLiteral("上一分钟无新增待确认")));
        co_return;
    }

    QSet<QString> keptIDs;
    for (const IncrementalSuggestionMerge::Candidate& candidate : outcome.kept)
        keptIDs.insert(candidate.id);
    QList<PendingAction> published;
    for (const PendingAction& action : result.actions) {
        if (keptIDs.contains(action.id))
            published.append(action);
    }

    QList<PendingAction> list = published;
    qsizetype handled = 0;
    if (const std::shared_ptr<TaskReconciler> reconciler = deps_.sessions->taskReconciler()) {
        TaskObservationSource source;
        source.kind = TaskObservationSource::Kind::live;
        source.sessionID = sessionID;
        source.windowIndex = window.index;
        source.capturedAt = now;
        const bool narrow = approvedMergeGate(TaskIdentityEvaluation::MergeScope::narrow);
        const bool full = approvedMergeGate(TaskIdentityEvaluation::MergeScope::full);
        TaskObservationBatch batch;
        batch.source = source;
        for (const PendingActionsSnapshotItem& item : SessionStore::snapshotItems(published))
            batch.observations.append(taskObservation(item));
        const QStringList noCarriedObservations;
        const TaskReconciliationReceipt receipt = co_await reconciler->ingest(
            batch, deps_.sessions->taskCatalogSnapshot(), deps_.clock->now(), narrow, full, noCarriedObservations);
        if (!self)
            co_return;
        deps_.sessions->reloadAfterReconciliation();
        deps_.sessions->applyReconciliationUpdates(receipt);
        list = SessionStore::actionsCarrying(SessionStore::applyingReconciliation(receipt, published), receipt);
        handled = std::count_if(receipt.decisions.cbegin(), receipt.decisions.cend(), [](const auto& decision) {
            return decision.action == TaskReconciliationAction::none;
        });
    }
    deps_.sessions->appendLivePendingActions(list, sessionID);
    for (const PendingAction& action : list)
        incrementalSurfacedKeys_.append(ActionTextRules::dedupKey(action.title));

    // One sentence for each combination of the counts: the parts of a sentence are not put into
    // another language one by one.
    const qint64 added = list.size();
    const qint64 completed = selection.toUpdate.size();
    QString status;
    if (handled > 0 && completed > 0)
        status = L10n::format(QStringLiteral("本分钟新增 %lld 条待确认，%lld 条已处理，补全 %lld 条"), added, qint64(handled), completed);
    else if (handled > 0)
        status = L10n::format(QStringLiteral("本分钟新增 %lld 条待确认，%lld 条已处理"), added, qint64(handled));
    else if (completed > 0)
        status = L10n::format(QStringLiteral("本分钟新增 %lld 条待确认，补全 %lld 条"), added, completed);
    else
        status = L10n::format(QStringLiteral("本分钟新增 %lld 条待确认"), added);
    setStatus(incrementalStatusText_, status);
}

} // namespace vesk
