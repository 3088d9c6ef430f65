// Planning a confirmed workstream and applying the plan as one organizer batch.

#include "core/identity/task_identity_rules.h"
#include "core/inbox/task_merge_policy.h"
#include "core/organizer/history_organizer_batch.h"
#include "core/organizer/task_history_organizer.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace vesk {

namespace {

QList<TaskHistoryRecord> workstreamRecordsOf(const QStringList& ids, const QHash<QString, const TaskHistoryRecord*>& byID)
{
    QList<TaskHistoryRecord> out;
    for (const auto& id : ids) {
        if (const auto* record = byID.value(id))
            out.append(*record);
    }
    return out;
}

QStringList titlesOf(const QList<TaskHistoryRecord>& records)
{
    QStringList titles;
    for (const auto& record : records)
        titles.append(record.title());
    return titles;
}

QList<TaskHistoryRecord> withoutIDs(const QList<TaskHistoryRecord>& records, const QSet<QString>& ids)
{
    QList<TaskHistoryRecord> out;
    for (const auto& record : records) {
        if (!ids.contains(record.id()))
            out.append(record);
    }
    return out;
}

} // namespace

qsizetype TaskHistoryOrganizer::WorkstreamPlan::keptCount() const
{
    return (primary ? 1 : 0) + related.size() + independent.size() + held.size();
}

QString TaskHistoryOrganizer::groupID(const QString& workstreamID, const QStringList& memberIDs)
{
    QStringList sorted = memberIDs;
    std::sort(sorted.begin(), sorted.end());
    const QByteArray digest =
        QCryptographicHash::hash((workstreamID + QLatin1Char('|') + sorted.join(QLatin1Char(','))).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("group:") + QString::fromLatin1(digest.toHex().left(16));
}

QString TaskHistoryOrganizer::workstreamFingerprint(const QString& workstreamID, const QList<TaskHistoryRecord>& records)
{
    return fingerprint(workstreamID, records);
}

TaskHistoryOrganizer::WorkstreamPlan TaskHistoryOrganizer::planWorkstream(const ConfirmedHistoryWorkstream& workstream,
                                                                          const QList<TaskHistoryRecord>& records,
                                                                          const QDateTime& now)
{
    QHash<QString, const TaskHistoryRecord*> byID;
    for (const auto& record : records) {
        if (!byID.contains(record.id()))
            byID.insert(record.id(), &record);
    }
    QList<TaskHistoryRecord> members;
    QSet<QString> seen;
    for (const auto& member : workstream.members) {
        if (seen.contains(member.id) || !byID.contains(member.id))
            continue;
        seen.insert(member.id);
        members.append(*byID.value(member.id));
    }
    const auto partition = workstream.partitioned();
    QList<TaskHistoryRecord> sameRecords = workstreamRecordsOf(partition.same, byID);
    QList<TaskHistoryRecord> relatedRecords = workstreamRecordsOf(partition.related, byID);
    const QList<TaskHistoryRecord> independentRecords = workstreamRecordsOf(partition.independent, byID);

    WorkstreamPlan plan;
    plan.workstreamID = workstream.id;
    plan.groupTitle = workstream.title;
    Report& report = plan.report;
    report.clusterID = workstream.id;
    report.scanned = members.size();

    if (members.size() < 2) {
        const QString reason = QStringLiteral("工作流内不足两条记录");
        plan.related = relatedRecords;
        plan.independent = independentRecords;
        for (const auto& member : members)
            plan.held.append({member.id(), member.title(), reason});
        plan.blockedReason = reason;
        report.kept = members.size();
        report.held = plan.held;
        report.groupedTitles = titlesOf(relatedRecords);
        report.independentTitles = titlesOf(independentRecords);
        report.removedScheduleIDs = QStringList();
        return plan;
    }

    QSet<QString> calendarHeld;
    for (const auto& member : members) {
        if (member.schedule && member.schedule->isCalendarSource) {
            plan.held.append({member.id(), member.title(), QStringLiteral("成员「") + member.title() + QStringLiteral("」来自外部日历，保留原条目")});
            calendarHeld.insert(member.id());
        }
    }
    sameRecords = withoutIDs(sameRecords, calendarHeld);
    relatedRecords = withoutIDs(relatedRecords, calendarHeld);

    IncrementalSuggestionMerge::Content body;
    if (sameRecords.size() == 1) {
        plan.primary = sameRecords.front();
        body = plan.primary->content();
    } else if (sameRecords.size() >= 2) {
        QSet<QString> statuses;
        QStringList sortedStatuses;
        for (const auto& record : sameRecords) {
            if (!statuses.contains(record.status()))
                sortedStatuses.append(record.status());
            statuses.insert(record.status());
        }
        if (statuses.size() > 1) {
            std::sort(sortedStatuses.begin(), sortedStatuses.end());
            const QString reason = QStringLiteral("同一项成员状态不一致（") + sortedStatuses.join(QStringLiteral("、")) + QStringLiteral("），保留待人工确认");
            for (const auto& record : sameRecords)
                plan.held.append({record.id(), record.title(), reason});
        } else {
            plan.primary = selectPrimary(sameRecords);
            const TaskHistoryRecord& primary = *plan.primary;
            const TaskIdentityFields primaryFields = primary.identityFields();
            body = primary.content();
            for (const auto& member : sameRecords) {
                if (member.id() == primary.id())
                    continue;
                const auto assessment = TaskIdentityRules::assess(primaryFields, member.identityFields());
                if (assessment.isHardConflict()) {
                    plan.held.append({member.id(), member.title(), assessment.reason});
                    continue;
                }
                const TaskMergeOutcome outcome = TaskMergePolicy::merge(body, primary.userEdited(), member.content(), member.userEdited());
                if (const auto* conflict = outcome.conflict()) {
                    plan.held.append({member.id(), member.title(),
                                      QStringLiteral("字段冲突（") + conflict->fields.join(QStringLiteral("、")) + QStringLiteral("），保留待人工确认")});
                    continue;
                }
                body = *outcome.merged();
                body.title = primary.item.title;
                body.detail = primary.item.detail;
                body.deliverable = primary.item.deliverable;
                plan.absorbed.append({member, now});
            }
        }
    }
    if (plan.primary)
        plan.mergedContent = body;

    if (relatedRecords.size() < 2) {
        plan.related = relatedRecords;
    } else {
        const TaskHistoryRecord anchor = plan.primary ? *plan.primary : relatedRecords.front();
        const TaskIdentityFields anchorFields = anchor.identityFields();
        QList<TaskIdentityFields> fields;
        for (const auto& record : relatedRecords)
            fields.append(record.identityFields());
        QSet<QString> excluded;
        for (qsizetype i = 0; i < relatedRecords.size(); ++i) {
            const auto& record = relatedRecords[i];
            if (record.id() != anchor.id() && TaskIdentityRules::assess(anchorFields, fields[i]).isHardConflict()) {
                plan.held.append({record.id(), record.title(), QStringLiteral("与工作流其它成员存在硬实例冲突，不归入同一个任务组")});
                excluded.insert(record.id());
            }
        }
        for (qsizetype i = 0; i < relatedRecords.size(); ++i) {
            for (qsizetype j = i + 1; j < relatedRecords.size(); ++j) {
                if (TaskIdentityRules::assess(fields[i], fields[j]).isHardConflict()) {
                    plan.held.append({relatedRecords[j].id(), relatedRecords[j].title(),
                                      QStringLiteral("与组内成员「") + relatedRecords[i].title() + QStringLiteral("」存在硬实例冲突，不归入同一个任务组")});
                    excluded.insert(relatedRecords[j].id());
                }
            }
        }
        plan.related = withoutIDs(relatedRecords, excluded);
        if (plan.related.size() >= 2) {
            QStringList ids;
            for (const auto& record : plan.related)
                ids.append(record.id());
            plan.group = TaskGroupRecord(groupID(workstream.id, ids),
                                         workstream.title.isEmpty() ? QStringLiteral("任务组") : workstream.title, ids,
                                         TaskGroupRecord::Source::model, now, now);
        }
    }
    plan.independent = independentRecords;

    for (const auto& absorbed : plan.absorbed) {
        if (const auto snapshot = absorbed.record.placementSnapshot())
            plan.removals.append(*snapshot);
    }

    report.merged = plan.absorbed.size();
    report.kept = report.scanned - report.merged;
    if (plan.primary) {
        report.primaryID = plan.primary->id();
        report.primaryTitle = plan.primary->title();
    }
    for (const auto& absorbed : plan.absorbed) {
        report.absorbedTitles.append(absorbed.record.title());
        report.sources.append(MergedSource::of(absorbed.record));
    }
    report.held = plan.held;
    report.groupedTitles = titlesOf(plan.related);
    report.independentTitles = titlesOf(plan.independent);
    QStringList removedIDs;
    for (const auto& removal : plan.removals)
        removedIDs.append(removal.id);
    report.removedScheduleIDs = removedIDs;
    if (plan.group)
        report.createdGroupID = plan.group->id;
    if (plan.absorbed.isEmpty())
        plan.blockedReason = QStringLiteral("没有可合并的同一项成员");
    return plan;
}

TaskHistoryOrganizer::WorkstreamApplyOutcome TaskHistoryOrganizer::applyWorkstream(const WorkstreamPlan& plan,
                                                                                   QList<PendingActionsSnapshotItem>& inbox,
                                                                                   QList<TaskMergeRecord>& ledger,
                                                                                   const QString& batchID, const QDateTime& now)
{
    if (!plan.primary || !plan.mergedContent || !plan.isApplicable())
        return {false, plan.blockedReason.value_or(QStringLiteral("没有可应用的工作流整理")), std::nullopt};
    const TaskHistoryRecord& primary = *plan.primary;
    // A workstream has a few members and the inbox thousands of items: comparing an item's id
    // with each member's costs less than hashing it.
    QStringList absorbedIDs;
    for (const auto& absorbed : plan.absorbed)
        absorbedIDs.append(absorbed.record.id());
    QStringList memberIDs = absorbedIDs;
    for (const auto& record : plan.related)
        memberIDs.append(record.id());
    for (const auto& record : plan.independent)
        memberIDs.append(record.id());
    for (const auto& held : plan.held)
        memberIDs.append(held.id);
    memberIDs.append(primary.id());

    QList<PendingActionsSnapshotItem> inboxBefore;
    QStringList beforeIDs;
    for (const auto& item : inbox) {
        if (memberIDs.contains(item.id)) {
            inboxBefore.append(item);
            beforeIDs.append(item.id);
        }
    }
    if (inboxBefore.isEmpty() && plan.removals.isEmpty())
        return {false, QStringLiteral("工作流成员不在收件箱或日程里"), std::nullopt};

    const PendingActionsSnapshotItem merged = primary.item.applying(*plan.mergedContent, false);
    QList<PendingActionsSnapshotItem> next;
    next.reserve(inbox.size());
    for (const auto& item : inbox) {
        if (item.id == primary.id())
            next.append(merged);
        else if (!absorbedIDs.contains(item.id))
            next.append(item);
    }
    QList<PendingActionsSnapshotItem> inboxAfter;
    for (const auto& item : next) {
        if (beforeIDs.contains(item.id))
            inboxAfter.append(item);
    }

    const QString source = mergeSource(plan.workstreamID, batchID);
    const QList<TaskMergeRecord> mappings = mergeRecords(plan.absorbed, primary.id(), source, now);

    QList<TaskHistoryRecord> fingerprinted{primary};
    for (const auto& absorbed : plan.absorbed)
        fingerprinted.append(absorbed.record);
    fingerprinted += plan.related;
    fingerprinted += plan.independent;

    HistoryOrganizerBatch batch;
    batch.batchID = batchID;
    batch.clusterID = plan.workstreamID;
    batch.source = source;
    batch.fingerprint = workstreamFingerprint(plan.workstreamID, fingerprinted);
    batch.createdAt = now;
    batch.primaryID = primary.id();
    batch.primaryTitle = primary.title();
    batch.inboxBefore = inboxBefore;
    batch.inboxAfter = inboxAfter;
    batch.absorbed = plan.absorbed;
    batch.mappings = mappings;
    batch.report = plan.report;
    batch.placedBefore = plan.removals;
    if (plan.group) {
        batch.createdGroups = QList<TaskGroupRecord>{*plan.group};
        QMap<QString, QString> assignments;
        for (const auto& id : plan.group->memberIDs)
            assignments.insert(id, plan.group->id);
        batch.groupAssignments = assignments;
    }
    batch.applied = true;
    batch.appliedAt = now;

    inbox = std::move(next);
    replaceLedgerSource(ledger, source, mappings);
    return {true, std::nullopt, std::move(batch)};
}

} // namespace vesk
