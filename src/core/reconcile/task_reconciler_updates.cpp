#include "core/reconcile/task_reconciler.h"

#include "core/base/text_units.h"
#include "core/identity/text_equality.h"

#include <QSet>

namespace vesk {

namespace {

using text::u;

bool isBlank(const std::optional<QString>& text)
{
    return !text || text::isBlank(*text);
}

QString composedTrimmed(const QString& text)
{
    return text::trimmed(text).normalized(QString::NormalizationForm_C);
}

// True when some text of `required` is not among `offered` (exact texts, as sets).
bool dropsAny(const QStringList& required, const QStringList& offered)
{
    const QSet<QString> set(offered.begin(), offered.end());
    for (const QString& text : required) {
        if (!set.contains(text))
            return true;
    }
    return false;
}

} // namespace

bool TaskReconciler::textDiffers(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (isBlank(a) || isBlank(b))
        return false;
    return !textequality::same(text::trimmed(*a), text::trimmed(*b));
}

bool TaskReconciler::addsInformation(const std::optional<QString>& incoming, const std::optional<QString>& current)
{
    if (isBlank(incoming))
        return false;
    if (isBlank(current))
        return true;
    const QString in = composedTrimmed(*incoming);
    const QString old = composedTrimmed(*current);
    if (in == old)
        return false;
    return in.contains(old);
}

std::optional<QString> TaskReconciler::preferredText(const std::optional<QString>& current,
                                                     const std::optional<QString>& incoming)
{
    if (!isBlank(incoming))
        return text::trimmed(*incoming);
    return current;
}

QStringList TaskReconciler::orderedUnion(const QStringList& old, const QStringList& added)
{
    return orderedUnique(old + added);
}

TaskReconciler::UpdateOutcome TaskReconciler::makeUpdatePatch(const TaskObservation& observation,
                                                              const TaskCatalogItem& target, const QDateTime& now)
{
    const QStringList oldCriteria = target.acceptanceCriteria.value_or(QStringList());
    if (observation.acceptanceCriteria && dropsAny(oldCriteria, *observation.acceptanceCriteria))
        return UpdateOutcome::unsure(u("补丁会删掉旧完成标准：旧项必须全部保留，整条不落盘"));

    const QStringList merged = orderedUnion(oldCriteria, observation.acceptanceCriteria.value_or(QStringList()));
    const QSet<QString> oldSet(oldCriteria.begin(), oldCriteria.end());
    QStringList added;
    for (const QString& criterion : merged) {
        if (!oldSet.contains(criterion))
            added.append(criterion);
    }
    if (added.isEmpty() && !addsInformation(observation.detail, target.detail)
        && !addsInformation(observation.deliverable, target.deliverable))
        return UpdateOutcome::none(u("纯改写/重复观察：没有新增信息，不刷新活动时间"));

    TaskUpdatePatch patch;
    patch.observationID = observation.id;
    patch.targetID = target.id;
    patch.before = target.body();
    patch.after.detail = preferredText(target.detail, observation.detail);
    patch.after.deliverable = preferredText(target.deliverable, observation.deliverable);
    if (!merged.isEmpty())
        patch.after.acceptanceCriteria = merged;
    patch.after.lastActivityAt = now;
    patch.addedAcceptanceCriteria = added;
    patch.appliedAt = now;
    return UpdateOutcome::update(patch);
}

bool TaskReconciler::updateBodiesConflict(const TaskObservation& observation, const TaskCatalogItem& target)
{
    if (textDiffers(observation.detail, target.detail) || textDiffers(observation.deliverable, target.deliverable))
        return true;
    return observation.acceptanceCriteria
        && dropsAny(target.acceptanceCriteria.value_or(QStringList()), *observation.acceptanceCriteria);
}

TaskUpdateRevalidation TaskReconciler::revalidate(const TaskUpdatePatch& patch, const TaskCatalogItem& target,
                                                  const std::optional<QString>& batchID, const QDateTime& now)
{
    using Outcome = TaskUpdateRevalidation::Outcome;
    if (target.userEdited)
        return {Outcome::none, std::nullopt, u("目标正文已被用户手改：不覆盖，只记录来源"), std::nullopt};
    if (target.isHandled())
        return {Outcome::none, std::nullopt, u("目标已不是待确认（") + target.status + u("）：只记录来源，不改正文"), std::nullopt};
    if (patch.matchesBefore(target.detail, target.deliverable, target.acceptanceCriteria, target.lastActivityAt))
        return {Outcome::applied, patch, u("目标正文仍是补丁应用前的样子"), std::nullopt};

    TaskObservation rebuilt;
    rebuilt.id = patch.observationID;
    rebuilt.title = target.title;
    rebuilt.sourceTaskName = target.sourceTaskName;
    rebuilt.projectID = target.projectID;
    rebuilt.recipientName = target.recipientName;
    rebuilt.detail = patch.after.detail;
    rebuilt.deliverable = patch.after.deliverable;
    rebuilt.acceptanceCriteria = patch.after.acceptanceCriteria;
    const UpdateOutcome outcome = makeUpdatePatch(rebuilt, target, now);
    switch (outcome.kind) {
    case UpdateOutcome::Kind::update:
        return {Outcome::applied, outcome.patch, u("目标已变化：按当前正文重新判定后生成新补丁（不应用旧补丁）"), std::nullopt};
    case UpdateOutcome::Kind::none:
        return {Outcome::none, std::nullopt, u("目标已变化：") + outcome.reason, std::nullopt};
    case UpdateOutcome::Kind::unsure:
        break;
    }
    SuspectedRelation suspect(patch.observationID, target.id, target.title, u("目标已变化，旧补丁不再安全：") + outcome.reason,
                              now, batchID, std::nullopt);
    return {Outcome::unsure, std::nullopt, u("目标已变化，旧补丁会覆盖新内容：") + outcome.reason, suspect};
}

} // namespace vesk
