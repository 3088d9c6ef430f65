// The history organizer's actions on the store's own data: the inbox, the merge ledger, the plan
// (through the hooks) and the organizer archive, with the observable organizer state and the
// notice line; and the launch repair against the archive.

#include "core/sessions/session_store.h"

#include "core/base/clock.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/config/write_failure_text.h"
#include "core/identity/task_identity_rules.h"
#include "core/organizer/task_history_candidate_scan.h"
#include "core/sessions/history_organizer_text.h"
#include "core/sessions/session_store_internal.h"

#include <QHash>
#include <QSet>

namespace vesk {

namespace {

using Report = TaskHistoryOrganizer::Report;

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// The notice's tail when the merge ledger could not store the change: the batch holds for this
// run, and without its records the next start would undo its merges (or keep an undone one).
QString unsavedMerges(const std::optional<QString>& unsaved)
{
    return unsaved ? L10n::listSeparator() + writeFailureText(QStringLiteral("合并记录没有保存：%@"), *unsaved) : QString();
}

// Runs `step`, dropping its error: a clean-up after a failure must not hide the first error.
template <class Step>
void swallowing(Step step)
{
    try {
        step();
    } catch (const std::exception&) {
    }
}

bool anyUsed(const QStringList& ids, const QSet<QString>& used)
{
    return std::any_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return used.contains(id); });
}

} // namespace

// Holds `isOrganizingHistory` for one cluster or workstream; every exit clears it last.
class SessionStore::OrganizingScope {
public:
    explicit OrganizingScope(SessionStore& store)
        : store_(store)
    {
        setFlag(true);
    }
    ~OrganizingScope() { setFlag(false); }
    OrganizingScope(const OrganizingScope&) = delete;
    OrganizingScope& operator=(const OrganizingScope&) = delete;

private:
    void setFlag(bool value)
    {
        OrganizerState state = store_.organizer_;
        state.isOrganizingHistory = value;
        store_.setHistoryOrganizer(state);
    }
    SessionStore& store_;
};

// --- Records and the scan ---

TaskHistoryRecord SessionStore::historyRecord(const PendingAction& action) const
{
    const PendingActionsSnapshotItem item = snapshotItems({action}).constFirst();
    const std::optional<TaskHistoryPlacement> placement = taskPlacement ? taskPlacement(action.id) : std::nullopt;
    const QStringList runs = executionRunIDsForTask ? executionRunIDsForTask(action.id) : QStringList();
    return TaskHistoryRecord(item, placement, runs);
}

namespace {

// The inbox records that `include` keeps, then the plan records whose id none of them has.
template <class Include>
QList<TaskHistoryRecord> historyOf(const SessionStore& store, const QList<PendingAction>& inbox, Include include)
{
    QList<TaskHistoryRecord> records;
    QSet<QString> ids;
    for (const PendingAction& action : inbox) {
        if (!include(action))
            continue;
        records.append(store.historyRecord(action));
        ids.insert(action.id);
    }
    if (store.historyTimelineRecords) {
        for (TaskHistoryRecord& record : store.historyTimelineRecords()) {
            if (!ids.contains(record.id()))
                records.append(std::move(record));
        }
    }
    return records;
}

} // namespace

QList<TaskHistoryRecord> SessionStore::allHistoryRecords() const
{
    return historyOf(*this, currentPendingActions_, [](const PendingAction&) { return true; });
}

QList<TaskHistoryRecord> SessionStore::allTerminalHistoryRecords() const
{
    return historyOf(*this, currentPendingActions_, [](const PendingAction& a) { return a.status != ActionStatus::pending; });
}

namespace {

// The records of `ids` in request order, from `inbox` first (the first item of an id wins), then
// from the plan for the ids the inbox does not hold; `record` makes an inbox item's record.
template <class Item, class Record>
QList<TaskHistoryRecord> recordsOf(const SessionStore& store, const QList<Item>& inbox, const QStringList& ids, Record record)
{
    // The position of each asked id's first item, -1 where the inbox holds none. A cluster asks
    // for a few ids of an inbox of thousands: comparing each item's id with them costs less than
    // hashing every item, and the scan ends once all are found.
    QList<qsizetype> positions(ids.size(), -1);
    if (ids.size() > 16) {
        QHash<QString, qsizetype> index;
        index.reserve(inbox.size());
        for (qsizetype k = 0; k < inbox.size(); ++k) {
            if (!index.contains(inbox[k].id))
                index.insert(inbox[k].id, k);
        }
        for (qsizetype j = 0; j < ids.size(); ++j)
            positions[j] = index.value(ids[j], -1);
    } else {
        qsizetype missing = ids.size();
        for (qsizetype k = 0; k < inbox.size() && missing > 0; ++k) {
            for (qsizetype j = 0; j < ids.size(); ++j) {
                if (positions[j] < 0 && inbox[k].id == ids[j]) {
                    positions[j] = k;
                    --missing;
                }
            }
        }
    }
    QSet<QString> elsewhere;
    for (qsizetype j = 0; j < ids.size(); ++j) {
        if (positions[j] < 0)
            elsewhere.insert(ids[j]);
    }
    QHash<QString, TaskHistoryRecord> planned;
    if (!elsewhere.isEmpty() && (store.historyTimelineRecordsOf || store.historyTimelineRecords)) {
        // Only the asked ids: building a record of every plan item per cluster was most of a batch.
        for (TaskHistoryRecord& r : store.historyTimelineRecordsOf ? store.historyTimelineRecordsOf(elsewhere) : store.historyTimelineRecords()) {
            if (elsewhere.contains(r.id()) && !planned.contains(r.id()))
                planned.insert(r.id(), std::move(r));
        }
    }
    QList<TaskHistoryRecord> found;
    for (qsizetype j = 0; j < ids.size(); ++j) {
        if (positions[j] >= 0)
            found.append(record(inbox[positions[j]]));
        else if (const auto planIt = planned.constFind(ids[j]); planIt != planned.cend())
            found.append(*planIt);
    }
    return found;
}

// The same over the inbox a confirmation is working on, before the store holds it.
QList<TaskHistoryRecord> recordsIn(const SessionStore& store, const QList<PendingActionsSnapshotItem>& inbox, const QStringList& ids)
{
    return recordsOf(store, inbox, ids, [&](const PendingActionsSnapshotItem& item) {
        const std::optional<TaskHistoryPlacement> placement = store.taskPlacement ? store.taskPlacement(item.id) : std::nullopt;
        const QStringList runs = store.executionRunIDsForTask ? store.executionRunIDsForTask(item.id) : QStringList();
        return TaskHistoryRecord(item, placement, runs);
    });
}

} // namespace

QList<TaskHistoryRecord> SessionStore::historyRecords(const QStringList& ids) const
{
    // The answer of indexing allHistoryRecords() by id, without building records nobody asked for.
    return recordsOf(*this, currentPendingActions_, ids, [&](const PendingAction& action) { return historyRecord(action); });
}

TaskIdentityVerdict SessionStore::historyOrganizerDecider(const TaskIdentityFields& a, const TaskIdentityFields& b)
{
    static const TaskHistoryCandidateFinder::Policy policy{0.5, 2, 0.55, 12};
    if (TaskHistoryCandidateFinder::areRelated(a, b, policy))
        return TaskIdentityVerdict::same;
    if (TaskIdentityRules::assess(a, b).isHardConflict())
        return TaskIdentityVerdict::different;
    return TaskIdentityVerdict::uncertain;
}

QList<TaskHistoryCandidateFinder::Candidate> SessionStore::findHistoryCandidates()
{
    const TaskHistoryCandidateScan scan = TaskHistoryCandidateScan::scan(allTerminalHistoryRecords(), 12);
    OrganizerState state = organizer_;
    state.candidates = scan.candidates;
    state.allCandidates = scan.allCandidates;
    state.candidateOverflow = scan.candidateOverflow;
    state.candidateTotal = scan.candidateTotal;
    state.workstreams = scan.workstreams;
    state.allWorkstreams = scan.allWorkstreams;
    state.workstreamOverflow = scan.workstreamOverflow;
    state.workstreamTotal = scan.workstreamTotal;
    state.batchReport.reset();
    setHistoryOrganizer(state);

    QStringList pieces;
    if (scan.candidateTotal >= 1)
        pieces.append(L10n::format(QStringLiteral("找到 %lld 个候选簇"), qint64(scan.candidateTotal)));
    if (scan.workstreamTotal >= 1)
        pieces.append(L10n::format(QStringLiteral("%lld 个工作流候选"), qint64(scan.workstreamTotal)));
    if (pieces.isEmpty()) {
        setBackfillNotice(L10n::string(QStringLiteral("没有找到疑似重复的历史记录")));
        return scan.candidates;
    }
    QString notice = L10n::format(QStringLiteral("%@，请确认后再整理"), pieces.join(P(QStringLiteral("，"), QStringLiteral(", "))));
    if (scan.candidateOverflow > 0 || scan.workstreamOverflow > 0)
        notice += L10n::format(QStringLiteral("（精简列表另有 %lld 个候选簇、%lld 个工作流未展示；批量列表仍可处理）"),
                               qint64(scan.candidateOverflow), qint64(scan.workstreamOverflow));
    setBackfillNotice(notice);
    return scan.candidates;
}

// --- Shared steps ---

void SessionStore::publishHistoryReport(const Report& report, const QString& confirmedID)
{
    OrganizerState state = organizer_;
    state.reports.removeIf([&](const Report& r) { return r.clusterID == confirmedID; });
    state.reports.prepend(report);
    setHistoryOrganizer(state);
}

void SessionStore::refreshHistoryUndo()
{
    OrganizerState state = organizer_;
    state.canUndoHistoryOrganizer = archive_->latestApplied().has_value();
    setHistoryOrganizer(state);
}

// --- One cluster ---

std::optional<Report> SessionStore::confirmHistoryCandidate(const QString& id, const QDateTime& at)
{
    const auto& shown = organizer_.candidates;
    const auto candidate = std::find_if(shown.cbegin(), shown.cend(), [&](const auto& c) { return c.id == id; });
    if (candidate == shown.cend() || historyRecords(candidate->memberIDs).size() < candidate->memberIDs.size()) {
        setBackfillNotice(L10n::string(QStringLiteral("候选簇已变化，请重新扫描")));
        return std::nullopt;
    }
    const ConfirmedHistoryCluster cluster{candidate->id, candidate->memberIDs};
    const std::optional<Report> report = organizeHistory(cluster, at);
    if (report) {
        OrganizerState state = organizer_;
        state.candidates.removeIf([&](const auto& c) { return c.id == id; });
        state.allCandidates.removeIf([&](const auto& c) { return c.id == id; });
        setHistoryOrganizer(state);
    }
    return report;
}

std::optional<Report> SessionStore::organizeHistory(const ConfirmedHistoryCluster& cluster, const QDateTime& at)
{
    if (organizer_.isOrganizingHistory)
        return std::nullopt;
    const OrganizingScope organizing(*this);

    const QList<PendingActionsSnapshotItem> original = snapshotItems(currentPendingActions_);
    QList<PendingActionsSnapshotItem> inbox = original;
    QList<StagedOrganizing> staged;
    bool failed = false;
    if (std::optional<Report> settled = stageHistoryCluster(cluster, at, inbox, staged, failed))
        return settled;
    std::optional<QString> unsaved;
    if (failed || !commitHistoryOrganizing(staged, inbox, original, at, unsaved))
        return std::nullopt;
    const HistoryOrganizerBatch& batch = staged.constFirst().batch;
    setBackfillNotice(L10n::format(QStringLiteral("已整理历史 1 簇：扫描 %lld 条，合并 %lld 条，保留 %lld 条；可撤销"),
                                   qint64(batch.report.scanned), qint64(batch.report.merged), qint64(batch.report.kept))
                      + unsavedMerges(unsaved));
    return batch.report;
}

// A report when the cluster needs no writes (applied before, nothing to merge); else the batch
// joins `staged` with `inbox` changed, or `failed` is set with the notice.
std::optional<Report> SessionStore::stageHistoryCluster(const ConfirmedHistoryCluster& cluster, const QDateTime& at,
                                                        QList<PendingActionsSnapshotItem>& inbox, QList<StagedOrganizing>& staged,
                                                        bool& failed)
{
    const QList<TaskHistoryRecord> records = recordsIn(*this, inbox, cluster.memberIDs);
    const TaskHistoryOrganizer::Plan plan = TaskHistoryOrganizer::plan(cluster, records, &historyOrganizerDecider, at);
    const QString fingerprint = TaskHistoryOrganizer::fingerprint(cluster.id, records);
    const auto alreadyApplied = [&](const HistoryOrganizerBatch& stored) {
        publishHistoryReport(stored.report, cluster.id);
        refreshHistoryUndo();
        setBackfillNotice(L10n::format(QStringLiteral("这批历史重复已经整理过：合并 %lld 条，保留 %lld 条"),
                                       qint64(stored.report.merged), qint64(stored.report.kept)));
        return stored.report;
    };
    if (const auto stored = archive_->appliedBatch(fingerprint))
        return alreadyApplied(*stored);
    if (!plan.primary || plan.absorbed.isEmpty()) {
        publishHistoryReport(plan.report, cluster.id);
        setBackfillNotice(plan.blockedReason ? HistoryOrganizerText::reason(*plan.blockedReason)
                                              : L10n::string(QStringLiteral("没有可自动整理的历史重复记录")));
        return plan.report;
    }

    QList<PendingActionsSnapshotItem> next = inbox;
    QList<TaskMergeRecord> mappings;
    TaskHistoryOrganizer::ApplyOutcome outcome = TaskHistoryOrganizer::apply(plan, next, mappings, newUUIDString(), at);
    if (!outcome.applied || !outcome.batch) {
        setBackfillNotice(outcome.blockedReason ? HistoryOrganizerText::reason(*outcome.blockedReason)
                                                 : L10n::string(QStringLiteral("历史整理未应用")));
        failed = true;
        return std::nullopt;
    }
    if (archive_->holdsFingerprint(outcome.batch->fingerprint)) {
        if (const auto stored = archive_->appliedBatch(outcome.batch->fingerprint))
            return alreadyApplied(*stored);
        setBackfillNotice(L10n::string(QStringLiteral("这批历史重复正在整理中，请稍后再试")));
        failed = true;
        return std::nullopt;
    }
    inbox = std::move(next);
    staged.append({std::move(*outcome.batch), cluster.id, false});
    return std::nullopt;
}

bool SessionStore::commitHistoryOrganizing(const QList<StagedOrganizing>& staged, const QList<PendingActionsSnapshotItem>& inbox,
                                           const QList<PendingActionsSnapshotItem>& original, const QDateTime& at,
                                           std::optional<QString>& unsaved)
{
    if (staged.isEmpty())
        return true;
    const bool onlyWorkstreams = std::all_of(staged.cbegin(), staged.cend(), [](const StagedOrganizing& s) { return s.workstream; });
    QList<HistoryOrganizerBatch> batches;
    QStringList batchIDs;
    QList<PlacedRecordSnapshot> placed;
    QList<TaskMergeRecord> mappings;
    for (const StagedOrganizing& s : staged) {
        batches.append(s.batch);
        batchIDs.append(s.batch.batchID);
        placed += s.batch.placedRecords();
        mappings += s.batch.mappings;
    }

    // The archive is where a start finds what was under way: every batch is recorded as prepared
    // before any other file changes, and marked applied in one write once all of them are on disk.
    // A crash before that mark leaves them all prepared, and the launch repair rolls them back;
    // after it, the repair replays their merges into the ledger and the inbox.
    bool prepared = false;
    try {
        prepared = archive_->prepareAll(batches);
    } catch (const std::exception& error) {
        setBackfillNotice(writeFailureText(onlyWorkstreams ? QStringLiteral("工作流整理快照保存失败：%@") : QStringLiteral("历史整理快照保存失败：%@"),
                                           errorText(error)));
        return false;
    }
    if (!prepared) {
        setBackfillNotice(onlyWorkstreams ? L10n::string(QStringLiteral("这个工作流正在整理中，请稍后再试"))
                                          : L10n::string(QStringLiteral("这批历史重复正在整理中，请稍后再试")));
        return false;
    }
    const auto putPlanBack = [&] {
        if (!placed.isEmpty() && restoreHistoryPlacedItems)
            restoreHistoryPlacedItems(placed);
    };
    const auto markUndone = [&] { swallowing([&] { archive_->markUndoneAll(batchIDs, at); }); };
    if (!placed.isEmpty() && (!removeHistoryPlacedItems || !removeHistoryPlacedItems(placed))) {
        putPlanBack();
        markUndone();
        setBackfillNotice(L10n::string(QStringLiteral("无法移除被合并成员的日程条目，本批未应用")));
        return false;
    }
    try {
        inboxPersistence_->save(inbox);
    } catch (const std::exception& error) {
        putPlanBack();
        markUndone();
        setBackfillNotice(writeFailureText(onlyWorkstreams ? QStringLiteral("工作流整理保存失败：%@") : QStringLiteral("历史整理保存失败：%@"),
                                           errorText(error)));
        return false;
    }
    try {
        if (!archive_->finishAll(batchIDs, at))
            throw TaskReconciliationPersistenceError(
                QStringLiteral("the organizer archive no longer holds batch %1").arg(batchIDs.join(QStringLiteral(", "))).toStdString());
    } catch (const std::exception& error) {
        swallowing([&] { inboxPersistence_->save(original); });
        putPlanBack();
        markUndone();
        setBackfillNotice(writeFailureText(onlyWorkstreams ? QStringLiteral("工作流整理保存失败：%@") : QStringLiteral("历史整理保存失败：%@"),
                                           errorText(error)));
        return false;
    }

    ledger()->recordAll(mappings);
    unsaved = ledger()->writeFailure();
    bool anyWorkstream = false;
    for (const StagedOrganizing& s : staged) {
        if (!s.workstream)
            continue;
        anyWorkstream = true;
        if (const QList<TaskGroupRecord> groups = s.batch.groupsCreated(); !groups.isEmpty() && assignHistoryGroup)
            assignHistoryGroup(groups.constFirst().id, groups.constFirst().memberIDs);
    }
    setCurrentPendingActions(pendingActions(inbox));
    persistCurrentAnalysis();
    OrganizerState state = organizer_;
    for (const StagedOrganizing& s : staged) {
        state.reports.removeIf([&](const Report& r) { return r.clusterID == s.confirmedID; });
        state.reports.prepend(s.batch.report);
        if (s.workstream)
            state.workstreams.removeIf([&](const auto& c) { return c.id == s.confirmedID; });
        else
            state.candidates.removeIf([&](const auto& c) { return c.id == s.confirmedID; });
    }
    setHistoryOrganizer(state);
    refreshHistoryUndo();
    if (anyWorkstream)
        reloadTaskGroups();
    return true;
}

// --- One workstream ---

std::optional<Report> SessionStore::confirmHistoryWorkstream(const QString& id, const QDateTime& at)
{
    const auto& shown = organizer_.workstreams;
    const auto candidate = std::find_if(shown.cbegin(), shown.cend(), [&](const auto& c) { return c.id == id; });
    if (candidate == shown.cend() || historyRecords(candidate->memberIDs()).size() < candidate->memberIDs().size()) {
        setBackfillNotice(L10n::string(QStringLiteral("工作流候选已变化，请重新扫描")));
        return std::nullopt;
    }
    const std::optional<Report> report = organizeHistoryWorkstream(candidate->confirmedWorkstream(), at);
    if (report) {
        OrganizerState state = organizer_;
        state.workstreams.removeIf([&](const auto& c) { return c.id == id; });
        state.allWorkstreams.removeIf([&](const auto& c) { return c.id == id; });
        setHistoryOrganizer(state);
    }
    return report;
}

std::optional<Report> SessionStore::organizeHistoryWorkstream(const ConfirmedHistoryWorkstream& workstream, const QDateTime& at)
{
    if (organizer_.isOrganizingHistory)
        return std::nullopt;
    const OrganizingScope organizing(*this);

    const QList<PendingActionsSnapshotItem> original = snapshotItems(currentPendingActions_);
    QList<PendingActionsSnapshotItem> inbox = original;
    QList<StagedOrganizing> staged;
    bool failed = false;
    if (std::optional<Report> settled = stageHistoryWorkstream(workstream, at, inbox, staged, failed))
        return settled;
    std::optional<QString> unsaved;
    if (failed || !commitHistoryOrganizing(staged, inbox, original, at, unsaved))
        return std::nullopt;
    const HistoryOrganizerBatch& batch = staged.constFirst().batch;
    setBackfillNotice(L10n::format(QStringLiteral("已整理工作流：%@；可撤销"), HistoryOrganizerText::workstreamSummaryLine(batch.report))
                      + unsavedMerges(unsaved));
    return batch.report;
}

std::optional<Report> SessionStore::stageHistoryWorkstream(const ConfirmedHistoryWorkstream& workstream, const QDateTime& at,
                                                           QList<PendingActionsSnapshotItem>& inbox, QList<StagedOrganizing>& staged,
                                                           bool& failed)
{
    const QList<TaskHistoryRecord> records = recordsIn(*this, inbox, workstream.memberIDs());
    const TaskHistoryOrganizer::WorkstreamPlan plan = TaskHistoryOrganizer::planWorkstream(workstream, records, at);
    const QString fingerprint = TaskHistoryOrganizer::workstreamFingerprint(workstream.id, records);
    const auto republish = [&](const HistoryOrganizerBatch& stored, const QString& notice) {
        publishHistoryReport(stored.report, workstream.id);
        refreshHistoryUndo();
        reloadTaskGroups();
        setBackfillNotice(notice);
        return stored.report;
    };
    if (const auto stored = archive_->appliedBatch(fingerprint))
        return republish(*stored, L10n::format(QStringLiteral("这个工作流已经整理过：合并 %lld 条，保留 %lld 条"),
                                               qint64(stored->report.merged), qint64(stored->report.kept)));
    if (!plan.isApplicable()) {
        publishHistoryReport(plan.report, workstream.id);
        setBackfillNotice(plan.blockedReason ? HistoryOrganizerText::reason(*plan.blockedReason)
                                              : L10n::string(QStringLiteral("没有可自动整理的工作流")));
        return plan.report;
    }

    QList<PendingActionsSnapshotItem> next = inbox;
    QList<TaskMergeRecord> mappings;
    TaskHistoryOrganizer::WorkstreamApplyOutcome outcome =
        TaskHistoryOrganizer::applyWorkstream(plan, next, mappings, newUUIDString(), at);
    if (!outcome.applied || !outcome.batch) {
        setBackfillNotice(outcome.blockedReason ? HistoryOrganizerText::reason(*outcome.blockedReason)
                                                 : L10n::string(QStringLiteral("工作流整理未应用")));
        failed = true;
        return std::nullopt;
    }
    if (archive_->holdsFingerprint(outcome.batch->fingerprint)) {
        // Only the merged count here: the stored report is another run's.
        if (const auto stored = archive_->appliedBatch(outcome.batch->fingerprint))
            return republish(*stored, L10n::format(QStringLiteral("这个工作流已经整理过：合并 %lld 条"), qint64(stored->report.merged)));
        setBackfillNotice(L10n::string(QStringLiteral("这个工作流正在整理中，请稍后再试")));
        failed = true;
        return std::nullopt;
    }
    inbox = std::move(next);
    staged.append({std::move(*outcome.batch), workstream.id, true});
    return std::nullopt;
}

// --- Several at once ---

std::optional<TaskHistoryBatchReport> SessionStore::confirmHistoryBatch(const QStringList& candidateIDs,
                                                                        const QStringList& workstreamIDs, const QDateTime& at)
{
    if (organizer_.isOrganizingHistory) {
        setBackfillNotice(L10n::string(QStringLiteral("正在整理历史，请稍后再试")));
        return std::nullopt;
    }
    QHash<QString, TaskHistoryCandidateFinder::Candidate> clusterIndex;
    for (const auto& candidate : organizer_.allCandidates) {
        if (!clusterIndex.contains(candidate.id))
            clusterIndex.insert(candidate.id, candidate);
    }
    QHash<QString, TaskHistoryWorkstreamCandidate> workstreamIndex;
    for (const auto& candidate : organizer_.allWorkstreams) {
        if (!workstreamIndex.contains(candidate.id))
            workstreamIndex.insert(candidate.id, candidate);
    }
    QList<ConfirmedHistoryCluster> clusters;
    for (const QString& id : candidateIDs) {
        if (const auto it = clusterIndex.constFind(id); it != clusterIndex.cend())
            clusters.append(it->confirmedCluster());
    }
    QList<ConfirmedHistoryCluster> workstreams;
    for (const QString& id : workstreamIDs) {
        if (const auto it = workstreamIndex.constFind(id); it != workstreamIndex.cend())
            workstreams.append({it->id, it->memberIDs()});
    }
    if (clusters.isEmpty() && workstreams.isEmpty()) {
        setBackfillNotice(L10n::string(QStringLiteral("请先勾选要整理的候选簇（未勾选的不动）")));
        return std::nullopt;
    }

    // Every cluster, then every workstream, is worked out on the inbox in memory; the files are
    // written once for all of them at the end, so a batch costs a few writes instead of several per
    // cluster, and a failed or interrupted write applies none of them.
    std::optional<TaskHistoryBatchReport> combinedReport;
    std::optional<QString> failure;
    {
        const OrganizingScope organizing(*this);
        const QList<PendingActionsSnapshotItem> original = snapshotItems(currentPendingActions_);
        QList<PendingActionsSnapshotItem> inbox = original;
        QList<StagedOrganizing> staged;
        QHash<QString, std::optional<Report>> settled; // by confirmed id; a staged one is filled after the commit
        QSet<QString> stagedIDs;
        QSet<QString> used; // one task is organised once per batch, clusters first
        const auto resolves = [&](const QStringList& ids) { return recordsIn(*this, inbox, ids).size() >= ids.size(); };
        const auto stage = [&](const QString& id, const QStringList& members, const auto& stageOne) {
            if (settled.contains(id) || stagedIDs.contains(id))
                return;
            settled.insert(id, std::nullopt);
            if (anyUsed(members, used) || !resolves(members))
                return;
            const qsizetype before = staged.size();
            bool failed = false;
            const std::optional<Report> report = stageOne(inbox, staged, failed);
            // The clusters after this one see the inbox as this one leaves it.
            if (staged.size() > before) {
                stagedIDs.insert(id);
            } else if (report) {
                settled.insert(id, report);
            }
            if (report || staged.size() > before)
                used.unite(QSet<QString>(members.cbegin(), members.cend()));
        };
        for (const ConfirmedHistoryCluster& cluster : clusters)
            stage(cluster.id, cluster.memberIDs, [&](auto& in, auto& st, bool& failed) {
                return stageHistoryCluster(cluster, at, in, st, failed);
            });
        for (const ConfirmedHistoryCluster& ticked : workstreams) {
            const auto it = workstreamIndex.constFind(ticked.id);
            if (it == workstreamIndex.cend())
                continue;
            const ConfirmedHistoryWorkstream workstream = it->confirmedWorkstream();
            stage(ticked.id, it->memberIDs(), [&](auto& in, auto& st, bool& failed) {
                return stageHistoryWorkstream(workstream, at, in, st, failed);
            });
        }
        std::optional<QString> unsaved;
        if (commitHistoryOrganizing(staged, inbox, original, at, unsaved)) {
            for (const StagedOrganizing& s : staged)
                settled.insert(s.confirmedID, s.batch.report);
            if (unsaved)
                failure = writeFailureText(QStringLiteral("合并记录没有保存：%@"), *unsaved);
        } else {
            failure = backfillNoticeText();
        }
        const auto outcome = [&](const ConfirmedHistoryCluster& c) { return settled.value(c.id); };
        combinedReport = TaskHistoryBatchReport::combining({TaskHistoryBatch::apply(clusters, outcome),
                                                            TaskHistoryBatch::apply(workstreams, outcome)});
    }
    const TaskHistoryBatchReport& combined = *combinedReport;

    OrganizerState state = organizer_;
    state.batchReport = combined;
    const QStringList appliedIDs = combined.appliedClusterIDs();
    const QSet<QString> applied(appliedIDs.cbegin(), appliedIDs.cend());
    state.candidates.removeIf([&](const auto& c) { return applied.contains(c.id); });
    state.allCandidates.removeIf([&](const auto& c) { return applied.contains(c.id); });
    state.workstreams.removeIf([&](const auto& c) { return applied.contains(c.id); });
    state.allWorkstreams.removeIf([&](const auto& c) { return applied.contains(c.id); });
    setHistoryOrganizer(state);

    QString notice = L10n::format(QStringLiteral("已批量整理 %lld 簇：%@"), qint64(combined.appliedCount()),
                                  HistoryOrganizerText::summaryLine(combined));
    if (!combined.held.isEmpty())
        notice += L10n::listSeparator() + L10n::format(QStringLiteral("%lld 条保留待人工确认"), qint64(combined.held.size()));
    if (!combined.failedClusterIDs.isEmpty())
        notice += L10n::listSeparator()
                  + L10n::format(QStringLiteral("%lld 簇因数据变化未应用，请重新扫描"), qint64(combined.failedClusterIDs.size()));
    if (failure)
        notice += L10n::listSeparator() + *failure;
    setBackfillNotice(notice);
    return combined;
}

// --- Undo and reports ---

bool SessionStore::undoHistoryOrganizerCluster(const QDateTime& at)
{
    std::optional<HistoryOrganizerBatch> latest = organizer_.isOrganizingHistory ? std::nullopt : archive_->latestApplied();
    if (!latest) {
        setBackfillNotice(L10n::string(QStringLiteral("没有可撤销的历史整理")));
        return false;
    }
    HistoryOrganizerBatch batch = *latest;
    const QList<PlacedRecordSnapshot> placed = batch.placedRecords();
    const auto takePlanOut = [&] {
        if (!placed.isEmpty() && removeHistoryPlacedItems)
            removeHistoryPlacedItems(placed);
    };

    // The plan first: if its items cannot all go back, nothing else changes.
    if (!placed.isEmpty()) {
        const qsizetype restored = restoreHistoryPlacedItems ? restoreHistoryPlacedItems(placed) : 0;
        if (restored != placed.size()) {
            takePlanOut();
            setBackfillNotice(L10n::format(QStringLiteral("撤销失败：无法把 %lld 个日程条目放回原位置"), qint64(placed.size() - restored)));
            return false;
        }
    }

    QList<PendingActionsSnapshotItem> inbox = snapshotItems(currentPendingActions_);
    QList<TaskMergeRecord> mappings;
    const TaskHistoryOrganizer::UndoOutcome outcome = TaskHistoryOrganizer::undo(batch, inbox, mappings, at);
    if (outcome.failedReason) {
        takePlanOut();
        setBackfillNotice(HistoryOrganizerText::reason(*outcome.failedReason));
        return false;
    }

    const QList<TaskGroupRecord> groups = batch.groupsCreated();
    bool inboxWritten = false;
    QStringList keptGroups;
    try {
        inboxPersistence_->save(inbox);
        inboxWritten = true;
        archive_->markUndone(batch.batchID, at, &keptGroups);
    } catch (const std::exception& error) {
        // The batch stays applied: the inbox file follows the inbox in memory again, so every
        // store still agrees with the archive.
        if (inboxWritten)
            swallowing([&] { inboxPersistence_->save(snapshotItems(currentPendingActions_)); });
        takePlanOut();
        setBackfillNotice(writeFailureText(QStringLiteral("撤销历史整理失败：%@"), errorText(error)));
        return false;
    }
    // A group changed since the batch stays, and so does its place on the plan items.
    if (!groups.isEmpty() && assignHistoryGroup && !keptGroups.contains(groups.constFirst().id))
        assignHistoryGroup(std::nullopt, groups.constFirst().memberIDs);

    const std::optional<QString> unsaved = ledger()->removeRecords(batch.source);
    setCurrentPendingActions(pendingActions(inbox));
    persistCurrentAnalysis();
    OrganizerState state = organizer_;
    state.reports.removeIf([&](const Report& r) { return r.clusterID == batch.clusterID; });
    setHistoryOrganizer(state);
    refreshHistoryUndo();
    reloadTaskGroups();

    QString notice = outcome.restoredSchedules > 0
                         ? L10n::format(QStringLiteral("已撤销历史整理：恢复 %lld 条记录、%lld 个日程"),
                                        qint64(outcome.restoredRecords), qint64(outcome.restoredSchedules))
                         : L10n::format(QStringLiteral("已撤销历史整理：恢复 %lld 条记录"), qint64(outcome.restoredRecords));
    if (outcome.preservedUserEdits >= 1)
        notice += L10n::format(QStringLiteral("，保留你后来的 %lld 处修改"), qint64(outcome.preservedUserEdits));
    if (!keptGroups.isEmpty())
        notice += L10n::listSeparator() + L10n::format(QStringLiteral("%lld 个任务组此后已被改动，保持原样"), qint64(keptGroups.size()));
    setBackfillNotice(notice + unsavedMerges(unsaved));
    return true;
}

void SessionStore::loadHistoryOrganizerReports()
{
    OrganizerState state = organizer_;
    state.reports.clear();
    for (const HistoryOrganizerBatch& batch : archive_->batches()) {
        if (batch.applied && !batch.undoneAt)
            state.reports.append(batch.report);
    }
    setHistoryOrganizer(state);
    refreshHistoryUndo();
}

void SessionStore::reconcileHistoryOrganizer()
{
    QList<PendingActionsSnapshotItem> inbox = snapshotItems(currentPendingActions_);
    const QList<PendingActionsSnapshotItem> before = inbox;
    const HistoryOrganizerArchive::Recovery recovery = archive_->reconcile(inbox, *ledger(), clock().now());

    for (const QString& batchID : recovery.rolledBackBatchIDs) {
        const std::optional<HistoryOrganizerBatch> batch = archive_->batch(batchID);
        if (!batch)
            continue;
        if (const QList<PlacedRecordSnapshot> placed = batch->placedRecords(); !placed.isEmpty() && restoreHistoryPlacedItems)
            restoreHistoryPlacedItems(placed);
        if (const QList<TaskGroupRecord> groups = batch->groupsCreated(); !groups.isEmpty() && assignHistoryGroup)
            assignHistoryGroup(std::nullopt, groups.constFirst().memberIDs);
    }
    if (inbox != before) {
        setCurrentPendingActions(pendingActions(inbox));
        try {
            inboxPersistence_->save(inbox);
        } catch (const PendingInboxError& error) {
            // The repair stands in memory and is made again at the next launch.
            warn(QStringLiteral("history organizer repair: the inbox could not be saved: ") + errorText(error));
        }
    }
    if (!recovery.rolledBackBatchIDs.isEmpty())
        setBackfillNotice(L10n::string(QStringLiteral("上次历史整理未完成，已恢复原记录与日程")));

    loadHistoryOrganizerReports();
    reloadTaskGroups();
    reloadOpenSuspectedRelations();
    reloadReconciliationUpdateUndo();
}

} // namespace vesk
