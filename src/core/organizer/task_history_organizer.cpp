#include "core/organizer/task_history_organizer.h"

#include "core/base/date_coding.h"
#include "core/identity/task_identity_rules.h"
#include "core/inbox/task_merge_policy.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace vesk {

namespace {

// Three-way comparison of the primary order: negative when `a` ranks first.
int primaryOrder(const TaskHistoryRecord& a, const TaskHistoryRecord& b)
{
    const bool runsA = !a.executionRunIDs.isEmpty();
    const bool runsB = !b.executionRunIDs.isEmpty();
    if (runsA != runsB)
        return runsA ? -1 : 1;
    if (a.schedule.has_value() != b.schedule.has_value())
        return a.schedule ? -1 : 1;
    if (a.schedule && a.schedule->scheduledDate != b.schedule->scheduledDate)
        return a.schedule->scheduledDate < b.schedule->scheduledDate ? -1 : 1;
    const auto keyDate = [](const PendingActionsSnapshotItem& item) {
        return item.createdAt ? item.createdAt : item.lastActivityAt ? item.lastActivityAt : item.archivedAt;
    };
    const auto dateA = keyDate(a.item);
    const auto dateB = keyDate(b.item);
    if (dateA.has_value() != dateB.has_value())
        return dateA ? -1 : 1;
    if (dateA && *dateA != *dateB)
        return *dateA < *dateB ? -1 : 1;
    return a.id().compare(b.id());
}

QString sortedStatusList(const QList<TaskHistoryRecord>& members)
{
    QStringList statuses;
    for (const auto& member : members) {
        if (!statuses.contains(member.status()))
            statuses.append(member.status());
    }
    std::sort(statuses.begin(), statuses.end());
    return statuses.join(QStringLiteral("、"));
}

qsizetype distinctStatusCount(const QList<TaskHistoryRecord>& members)
{
    QSet<QString> statuses;
    for (const auto& member : members)
        statuses.insert(member.status());
    return statuses.size();
}

TaskHistoryOrganizer::Plan blockedClusterPlan(const QString& clusterID, const QList<TaskHistoryRecord>& members,
                                              const QString& reason)
{
    TaskHistoryOrganizer::Plan plan;
    plan.clusterID = clusterID;
    plan.blockedReason = reason;
    for (const auto& member : members)
        plan.held.append({member.id(), member.title(), reason});
    plan.report.clusterID = clusterID;
    plan.report.scanned = members.size();
    plan.report.kept = members.size();
    plan.report.held = plan.held;
    return plan;
}

} // namespace

TaskIdentityVerdict TaskHistoryOrganizer::defaultDecider(const TaskIdentityFields& primary, const TaskIdentityFields& member)
{
    return TaskIdentityRules::assess(primary, member).verdict == TaskIdentityRules::Verdict::same ? TaskIdentityVerdict::same
                                                                                                 : TaskIdentityVerdict::uncertain;
}

bool TaskHistoryOrganizer::ranksBefore(const TaskHistoryRecord& a, const TaskHistoryRecord& b)
{
    return primaryOrder(a, b) < 0;
}

std::optional<TaskHistoryRecord> TaskHistoryOrganizer::selectPrimary(const QList<TaskHistoryRecord>& records)
{
    if (records.isEmpty())
        return std::nullopt;
    const TaskHistoryRecord* best = &records.front();
    for (const auto& record : records) {
        if (ranksBefore(record, *best))
            best = &record;
    }
    return *best;
}

std::optional<QString> TaskHistoryOrganizer::selectPrimaryID(const QList<TaskHistoryRecord>& records)
{
    const auto primary = selectPrimary(records);
    return primary ? std::optional<QString>(primary->id()) : std::nullopt;
}

QString TaskHistoryOrganizer::fingerprint(const QString& clusterID, const QList<TaskHistoryRecord>& records)
{
    const QChar fieldSeparator(0x0001);
    const QChar recordSeparator(0x0002);
    QStringList signatures;
    signatures.reserve(records.size());
    for (const auto& record : records) {
        const auto& item = record.item;
        signatures.append(QStringList{item.id, item.title, item.detail.value_or(QString()), item.deliverable.value_or(QString()),
                                      item.status, item.createdAt ? dates::toIso8601(*item.createdAt) : QString()}
                              .join(fieldSeparator));
    }
    std::sort(signatures.begin(), signatures.end());
    signatures.prepend(clusterID);
    return QString::fromLatin1(
        QCryptographicHash::hash(signatures.join(recordSeparator).toUtf8(), QCryptographicHash::Sha256).toHex());
}

TaskHistoryOrganizer::Plan TaskHistoryOrganizer::plan(const ConfirmedHistoryCluster& cluster,
                                                      const QList<TaskHistoryRecord>& records, const Decider& decide,
                                                      const QDateTime& now)
{
    QHash<QString, const TaskHistoryRecord*> byID;
    for (const auto& record : records)
        byID.insert(record.id(), byID.value(record.id(), &record));
    QList<TaskHistoryRecord> members;
    QSet<QString> seen;
    for (const auto& id : cluster.memberIDs) {
        if (seen.contains(id) || !byID.contains(id))
            continue;
        seen.insert(id);
        members.append(*byID.value(id));
    }

    if (members.size() < 2)
        return blockedClusterPlan(cluster.id, members, QStringLiteral("簇内不足两条记录"));
    for (const auto& member : members) {
        if (member.schedule && member.schedule->isCalendarSource)
            return blockedClusterPlan(cluster.id, members,
                                      QStringLiteral("成员「") + member.title() + QStringLiteral("」来自外部日历，本批不处理"));
        if (member.location != TaskHistoryRecord::Location::inbox)
            return blockedClusterPlan(cluster.id, members,
                                      QStringLiteral("成员「") + member.title() + QStringLiteral("」已在日程或归档，本批不处理"));
    }
    if (distinctStatusCount(members) >= 2)
        return blockedClusterPlan(cluster.id, members,
                                  QStringLiteral("成员状态不一致（") + sortedStatusList(members) + QStringLiteral("），保留待人工确认"));
    const auto primary = selectPrimary(members);
    if (!primary)
        return blockedClusterPlan(cluster.id, members, QStringLiteral("没有可用的主任务"));

    Plan plan;
    plan.clusterID = cluster.id;
    plan.primary = primary;
    const TaskIdentityFields primaryFields = primary->identityFields();
    IncrementalSuggestionMerge::Content body = primary->content();
    for (const auto& member : members) {
        if (member.id() == primary->id())
            continue;
        const TaskIdentityFields memberFields = member.identityFields();
        const auto assessment = TaskIdentityRules::assess(primaryFields, memberFields);
        if (assessment.isHardConflict()) {
            plan.held.append({member.id(), member.title(), assessment.reason});
            continue;
        }
        const TaskIdentityVerdict verdict = decide(primaryFields, memberFields);
        if (verdict == TaskIdentityVerdict::different) {
            plan.held.append({member.id(), member.title(), QStringLiteral("身份规则判定不是同一项")});
            continue;
        }
        if (verdict == TaskIdentityVerdict::uncertain) {
            plan.held.append({member.id(), member.title(), QStringLiteral("身份判定不确定")});
            continue;
        }
        const TaskMergeOutcome outcome = TaskMergePolicy::merge(body, primary->userEdited(), member.content(), member.userEdited());
        if (const auto* conflict = outcome.conflict()) {
            plan.held.append({member.id(), member.title(),
                              QStringLiteral("字段冲突（") + conflict->fields.join(QStringLiteral("、")) + QStringLiteral("），保留待人工确认")});
            continue;
        }
        body = *outcome.merged();
        body.title = primary->item.title;
        body.detail = primary->item.detail;
        body.deliverable = primary->item.deliverable;
        plan.absorbed.append({member, now});
    }
    plan.mergedContent = body;

    Report& report = plan.report;
    report.clusterID = cluster.id;
    report.scanned = members.size();
    report.merged = plan.absorbed.size();
    report.kept = members.size() - plan.absorbed.size();
    report.primaryID = primary->id();
    report.primaryTitle = primary->title();
    for (const auto& absorbed : plan.absorbed) {
        report.absorbedTitles.append(absorbed.record.title());
        report.sources.append(MergedSource::of(absorbed.record));
    }
    report.held = plan.held;
    if (plan.absorbed.isEmpty())
        plan.blockedReason = QStringLiteral("没有可合并的成员");
    return plan;
}

QString TaskHistoryOrganizer::Report::summaryLine() const
{
    return QStringLiteral("扫描 %1 · 合并 %2 · 保留 %3").arg(scanned).arg(merged).arg(kept);
}

QString TaskHistoryOrganizer::Report::workstreamSummaryLine() const
{
    QStringList parts{QStringLiteral("扫描 %1").arg(scanned), QStringLiteral("合并 %1").arg(merged)};
    if (groupedTitles && !groupedTitles->isEmpty())
        parts.append(QStringLiteral("任务组 %1").arg(groupedTitles->size()));
    if (independentTitles && !independentTitles->isEmpty())
        parts.append(QStringLiteral("独立 %1").arg(independentTitles->size()));
    if (removedScheduleIDs && !removedScheduleIDs->isEmpty())
        parts.append(QStringLiteral("日程移除 %1").arg(removedScheduleIDs->size()));
    return parts.join(QStringLiteral(" · "));
}

} // namespace vesk
