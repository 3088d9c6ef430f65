// The questions about tasks the user already decided, and what their answers settle.
#include "core/reconcile/task_reconciliation_run.h"

#include "core/base/text_units.h"
#include "core/identity/action_text_similarity.h"
#include "core/identity/task_identity_rules.h"
#include "core/reconcile/task_relation_classifier.h"

#include <algorithm>

namespace vesk {

namespace {

using Action = TaskReconciliationAction;
using Basis = TaskReconciliationBasis;

using text::u;

// Whether a decided task shares something with the observation besides its wording: the project or
// the source task, the recipient, an account or environment, or a token of the title or the source
// task (a file or product name stays the same in either language).
bool mayRepeat(const TaskIdentityFields& observation, const TaskIdentityFields& decided)
{
    if (TaskRelationClassifier::sameContext(observation, decided, false, false))
        return true;
    const auto recipient = ActionTextSimilarity::dedupNormalized(observation.recipientName);
    if (recipient && recipient == ActionTextSimilarity::dedupNormalized(decided.recipientName))
        return true;
    if (observation.accounts.intersects(decided.accounts) || observation.environments.intersects(decided.environments))
        return true;
    return !TaskRelationClassifier::sharedTokens(observation, decided).isEmpty();
}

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
        // The prompt stays within `limit` questions per observation: the decided tasks it may repeat
        // go first, the most recently active of the others fill what is left. By recency alone, a
        // few later decisions about other work would keep the twin out of the question.
        QList<const TaskCatalogItem*> matching;
        QList<const TaskCatalogItem*> others;
        for (const qsizetype position : decidedSuggestions()) {
            const TaskCatalogItem& decided = catalog_.items[position];
            if (decided.id == o.id || TaskRelationClassifier::writtenWithHan(decided.title) == han)
                continue;
            auto cached = decidedFields_.find(position);
            if (cached == decidedFields_.end())
                cached = decidedFields_.insert(position, itemFields(decided));
            const TaskIdentityFields& fields = *cached;
            if (TaskIdentityRules::assess(admittedFields_[index], fields).isHardConflict())
                continue;
            (mayRepeat(admittedFields_[index], fields) ? matching : others).append(&decided);
            if (matching.size() >= limit)
                break;
        }
        matching += others;
        for (qsizetype asked = 0; asked < std::min<qsizetype>(limit, matching.size()); ++asked)
            addDecidedQuestion(o, *matching[asked]);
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
