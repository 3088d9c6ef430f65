#include "ui/plan/history_organizer_model.h"

#include "core/base/clock.h"
#include "core/config/l10n.h"
#include "core/sessions/history_organizer_text.h"
#include "core/sessions/session_store.h"

#include <algorithm>

namespace vesk {

namespace {

using Candidate = TaskHistoryCandidateFinder::Candidate;
using Workstream = TaskHistoryWorkstreamCandidate;
using Report = TaskHistoryOrganizer::Report;

bool present(const std::optional<QStringList>& list)
{
    return list && !list->isEmpty();
}

// {id, primaryTitle, memberCount, reason, titles}
QVariantMap candidateEntry(const Candidate& candidate)
{
    return {{QStringLiteral("id"), candidate.id},
            {QStringLiteral("primaryTitle"), candidate.primaryTitle},
            {QStringLiteral("memberCount"), int(candidate.memberIDs.size())},
            {QStringLiteral("reason"), HistoryOrganizerText::reason(candidate.reason)},
            {QStringLiteral("titles"), candidate.titles}};
}

// {id, title, memberCount, sameCount, relatedCount, independentCount, reason}
QVariantMap workstreamEntry(const Workstream& workstream)
{
    return {{QStringLiteral("id"), workstream.id},
            {QStringLiteral("title"), workstream.title},
            {QStringLiteral("memberCount"), int(workstream.members.size())},
            {QStringLiteral("sameCount"), int(workstream.sameCount())},
            {QStringLiteral("relatedCount"), int(workstream.relatedCount())},
            {QStringLiteral("independentCount"), int(workstream.independentCount())},
            {QStringLiteral("reason"), HistoryOrganizerText::reason(workstream.reason)}};
}

// {title (empty: none), summaryLine, groupedTitles, independentTitles (joined by "、"; empty: none),
//  removedCount, sources [{id, title, detail, deliverable}], held [{id, title, reason}]}
QVariantMap reportEntry(const Report& report)
{
    QVariantList sources;
    for (const auto& source : report.sources) {
        sources.append(QVariantMap{{QStringLiteral("id"), source.id},
                                   {QStringLiteral("title"), source.title},
                                   {QStringLiteral("detail"), source.detail.value_or(QString())},
                                   {QStringLiteral("deliverable"), source.deliverable.value_or(QString())}});
    }
    QVariantList held;
    for (const auto& h : report.held) {
        held.append(QVariantMap{{QStringLiteral("id"), h.id},
                                {QStringLiteral("title"), h.title},
                                {QStringLiteral("reason"), HistoryOrganizerText::reason(h.reason)}});
    }
    const QString joiner = P(QStringLiteral("、"), QStringLiteral(", "));
    return {{QStringLiteral("title"), report.primaryTitle.value_or(QString())},
            {QStringLiteral("summaryLine"), HistoryOrganizerText::summaryLine(report)},
            {QStringLiteral("groupedTitles"), present(report.groupedTitles) ? report.groupedTitles->join(joiner) : QString()},
            {QStringLiteral("independentTitles"),
             present(report.independentTitles) ? report.independentTitles->join(joiner) : QString()},
            {QStringLiteral("removedCount"), present(report.removedScheduleIDs) ? int(report.removedScheduleIDs->size()) : 0},
            {QStringLiteral("sources"), sources},
            {QStringLiteral("held"), held}};
}

// The ticked ids in list order, then the ticked ids the list no longer holds, sorted.
template <class Entry>
QStringList orderedTicks(const QList<Entry>& listed, const QSet<QString>& ticked)
{
    QStringList ids;
    QSet<QString> seen;
    for (const Entry& entry : listed) {
        if (ticked.contains(entry.id) && !seen.contains(entry.id)) {
            ids.append(entry.id);
            seen.insert(entry.id);
        }
    }
    QStringList gone;
    for (const QString& id : ticked) {
        if (!seen.contains(id))
            gone.append(id);
    }
    std::sort(gone.begin(), gone.end());
    return ids + gone;
}

} // namespace

HistoryOrganizerModel::HistoryOrganizerModel(SessionStore* sessions, Clock* clock, QObject* parent)
    : QObject(parent)
    , sessions_(sessions)
    , clock_(clock)
{
    connect(sessions_, &SessionStore::historyOrganizerChanged, this, &HistoryOrganizerModel::changed);
    connect(this, &HistoryOrganizerModel::changed, this, &HistoryOrganizerModel::refreshRows);
    refreshRows();
}

void HistoryOrganizerModel::refreshRows()
{
    const auto keyed = [](const QVariantList& rows) {
        QStringList keys;
        for (const QVariant& row : rows)
            keys.append(row.toMap().value(QStringLiteral("id")).toString());
        return keys;
    };
    const QVariantList candidates = allCandidates();
    allCandidateRows_.setRows(keyed(candidates), candidates);
    const QVariantList workstreams = allWorkstreams();
    allWorkstreamRows_.setRows(keyed(workstreams), workstreams);
}

QVariantList HistoryOrganizerModel::candidates() const
{
    QVariantList list;
    for (const auto& candidate : sessions_->historyOrganizer().candidates)
        list.append(candidateEntry(candidate));
    return list;
}

QVariantList HistoryOrganizerModel::workstreams() const
{
    QVariantList list;
    for (const auto& workstream : sessions_->historyOrganizer().workstreams)
        list.append(workstreamEntry(workstream));
    return list;
}

QVariantList HistoryOrganizerModel::reports() const
{
    QVariantList list;
    for (const auto& report : sessions_->historyOrganizer().reports)
        list.append(reportEntry(report));
    return list;
}

int HistoryOrganizerModel::candidateOverflow() const { return int(sessions_->historyOrganizer().candidateOverflow); }
int HistoryOrganizerModel::candidateTotal() const { return int(sessions_->historyOrganizer().candidateTotal); }
int HistoryOrganizerModel::workstreamOverflow() const { return int(sessions_->historyOrganizer().workstreamOverflow); }
int HistoryOrganizerModel::workstreamTotal() const { return int(sessions_->historyOrganizer().workstreamTotal); }

QVariantList HistoryOrganizerModel::allCandidates() const
{
    QVariantList list;
    for (const auto& candidate : sessions_->historyOrganizer().allCandidates) {
        QVariantMap entry = candidateEntry(candidate);
        entry.insert(QStringLiteral("ticked"), tickedCandidates_.contains(candidate.id));
        list.append(entry);
    }
    return list;
}

QVariantList HistoryOrganizerModel::allWorkstreams() const
{
    QVariantList list;
    for (const auto& workstream : sessions_->historyOrganizer().allWorkstreams) {
        QVariantMap entry = workstreamEntry(workstream);
        entry.insert(QStringLiteral("ticked"), tickedWorkstreams_.contains(workstream.id));
        list.append(entry);
    }
    return list;
}

QStringList HistoryOrganizerModel::batchReportParts() const
{
    const auto& report = sessions_->historyOrganizer().batchReport;
    if (!report)
        return {};
    const QString held = report->held.isEmpty()
                             ? QString()
                             : L10n::format(QStringLiteral("；%lld 条保留待人工确认"), qint64(report->held.size()));
    const QString failed = report->failedClusterIDs.isEmpty()
                               ? QString()
                               : L10n::format(QStringLiteral("；%lld 簇因数据变化未应用"),
                                              qint64(report->failedClusterIDs.size()));
    return {HistoryOrganizerText::summaryLine(*report), held, failed};
}

bool HistoryOrganizerModel::canUndo() const { return sessions_->historyOrganizer().canUndoHistoryOrganizer; }
bool HistoryOrganizerModel::isOrganizing() const { return sessions_->historyOrganizer().isOrganizingHistory; }

QStringList HistoryOrganizerModel::batchCandidateIDs() const
{
    return orderedTicks(sessions_->historyOrganizer().allCandidates, tickedCandidates_);
}

QStringList HistoryOrganizerModel::batchWorkstreamIDs() const
{
    return orderedTicks(sessions_->historyOrganizer().allWorkstreams, tickedWorkstreams_);
}

void HistoryOrganizerModel::scan()
{
    sessions_->findHistoryCandidates();
    clearSelection();
}

void HistoryOrganizerModel::setCandidateTicked(const QString& id, bool ticked)
{
    if (ticked == tickedCandidates_.contains(id))
        return;
    if (ticked)
        tickedCandidates_.insert(id);
    else
        tickedCandidates_.remove(id);
    emit changed();
}

void HistoryOrganizerModel::setWorkstreamTicked(const QString& id, bool ticked)
{
    if (ticked == tickedWorkstreams_.contains(id))
        return;
    if (ticked)
        tickedWorkstreams_.insert(id);
    else
        tickedWorkstreams_.remove(id);
    emit changed();
}

void HistoryOrganizerModel::clearSelection()
{
    if (tickedCandidates_.isEmpty() && tickedWorkstreams_.isEmpty())
        return;
    tickedCandidates_.clear();
    tickedWorkstreams_.clear();
    emit changed();
}

void HistoryOrganizerModel::organizeSelected()
{
    if (selectionCount() == 0 || isOrganizing())
        return;
    const QStringList candidateIDs = batchCandidateIDs();
    const QStringList workstreamIDs = batchWorkstreamIDs();
    sessions_->confirmHistoryBatch(candidateIDs, workstreamIDs, clock_->now());
    clearSelection();
}

void HistoryOrganizerModel::confirmCandidate(const QString& id)
{
    if (!isOrganizing())
        sessions_->confirmHistoryCandidate(id, clock_->now());
}

void HistoryOrganizerModel::confirmWorkstream(const QString& id)
{
    if (!isOrganizing())
        sessions_->confirmHistoryWorkstream(id, clock_->now());
}

void HistoryOrganizerModel::undoLatest()
{
    if (!isOrganizing())
        sessions_->undoHistoryOrganizerCluster(clock_->now());
}

} // namespace vesk
