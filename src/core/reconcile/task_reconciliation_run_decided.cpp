// The questions about tasks the user already decided, and what their answers settle.
#include "core/reconcile/task_reconciliation_run.h"

#include "core/base/text_units.h"
#include "core/identity/action_text_similarity.h"
#include "core/identity/task_identity_rules.h"

#include <algorithm>

namespace vesk {

namespace {

using Action = TaskReconciliationAction;
using Basis = TaskReconciliationBasis;

using text::u;

} // namespace

// A decided suggestion said again in other words, or in the other language after the user switched
// it, is out of reach of the local rules: they could only suspect the first and do not see the
// second at all, and the repeat would come back as a new card. The judge is asked about both; its
// same answer keeps the repeat with the decided task. Nothing is merged by that answer (the decided
// task stays as it is, the repeat only records its source), so it needs no merge approval.
void TaskReconciliationRun::askAboutDecidedTasks()
{
    if (!reconciler_.judge())
        return;
    for (auto it = decidedSuspectTargets_.constBegin(); it != decidedSuspectTargets_.constEnd(); ++it)
        addDecidedQuestion(admitted_[observationsByID_.value(it.key())], it.value());
    // The observations no local rule tied to a task: the open ones, and those of a final synthesis
    // that the judge compares with the recording's live cards.
    QList<qsizetype> untied = openObservations_;
    for (qsizetype index = 0; index < admitted_.size(); ++index) {
        if (liveCandidateLists_.contains(admitted_[index].id))
            untied.append(index);
    }
    const qint64 limit = std::max<qint64>(reconciler_.policy().maximumCandidates, 0);
    for (const qsizetype index : std::as_const(untied)) {
        const TaskObservation& o = admitted_[index];
        if (updateTargets_.contains(o.id))
            continue;
        const bool han = TaskRelationClassifier::writtenWithHan(o.title);
        qint64 asked = 0;
        for (const qsizetype position : decidedSuggestions()) {
            if (asked >= limit)
                break;
            const TaskCatalogItem& decided = catalog_.items[position];
            if (decided.id == o.id || TaskRelationClassifier::writtenWithHan(decided.title) == han
                || TaskIdentityRules::assess(admittedFields_[index], itemFields(decided)).isHardConflict())
                continue;
            addDecidedQuestion(o, decided);
            ++asked;
        }
    }
}

void TaskReconciliationRun::addDecidedQuestion(const TaskObservation& observation, const TaskCatalogItem& decided)
{
    decidedPairKeys_.insert(TaskReconciler::pairKey(observation.id, decided.id));
    addQuestion(observation, decided);
}

const QList<qsizetype>& TaskReconciliationRun::decidedSuggestions()
{
    if (decidedSuggestions_)
        return *decidedSuggestions_;
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < catalog_.items.size(); ++i) {
        const TaskCatalogProvenance provenance = catalog_.items[i].provenance;
        if (provenance == TaskCatalogProvenance::handledInbox || provenance == TaskCatalogProvenance::handledDecision)
            positions.append(i);
    }
    std::stable_sort(positions.begin(), positions.end(), [this](qsizetype a, qsizetype b) {
        const std::optional<QDateTime>& first = catalog_.items[a].lastActivityAt;
        const std::optional<QDateTime>& second = catalog_.items[b].lastActivityAt;
        return first && (!second || *first > *second);
    });
    return decidedSuggestions_.emplace(std::move(positions));
}

// Whether the answer was about a decided task (and taken: only a same answer counts).
bool TaskReconciliationRun::takeDecidedAnswer(const TaskRelationQuery& query, const TaskRelationDecision& answer)
{
    const TaskObservation& o = query.observation;
    if (!decidedPairKeys_.contains(TaskReconciler::pairKey(o.id, query.candidate.id)))
        return false;
    if (answer.relation != TaskRelation::same)
        return true;
    const TaskCatalogItem* target = catalogItem(query.candidate.id);
    const auto held = judgedDecidedTargets_.constFind(o.id);
    if (target
        && (held == judgedDecidedTargets_.constEnd()
            || ActionTextSimilarity::titleSimilarity(o.title, target->title)
                   > ActionTextSimilarity::titleSimilarity(o.title, held->title)))
        judgedDecidedTargets_.insert(o.id, *target);
    return true;
}

// The repeat of a decided task the judge recognised stays with it; the caller consults it where
// the observation would otherwise become a card of its own.
std::optional<TaskReconciliationDecision> TaskReconciliationRun::decidedRepeat(qsizetype index) const
{
    const TaskObservation& o = admitted_[index];
    const auto judged = judgedDecidedTargets_.constFind(o.id);
    if (judged == judgedDecidedTargets_.constEnd())
        return std::nullopt;
    return decision(o.id, Action::none, judged->id,
                    u("已处理目标「") + judged->title + u("」：判定器判为同一项，只记录来源，不新增、不通知、不刷新活动时间"),
                    Basis::model, sharedTokens(index, *judged));
}

} // namespace vesk
