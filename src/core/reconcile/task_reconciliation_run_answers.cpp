// The judge's answers folded into the run, the live cards a final synthesis restates, the same-task
// decisions, and what is left over for grouping.
#include "core/reconcile/task_reconciliation_run.h"

#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/identity/action_text_similarity.h"

#include <algorithm>

namespace vesk {

namespace {

using Action = TaskReconciliationAction;
using Basis = TaskReconciliationBasis;

using text::u;

} // namespace

// --- the judge's answers, one per question, or a judge failure ---

void TaskReconciliationRun::takeJudgeAnswers()
{
    if (judgeAnswers_) {
        try {
            if (judgeAnswers_->size() != judgeQuestions_.size())
                throw TaskReconciler::JudgeError(TaskReconciler::JudgeError::Kind::countMismatch);
            for (qsizetype i = 0; i < judgeQuestions_.size(); ++i) {
                const TaskRelationQuery& query = judgeQuestions_[i];
                const TaskRelationDecision& answer = (*judgeAnswers_)[i];
                reconciler_.cacheRelation(answer.relation, query.observation, query.candidate);
                applyJudgment(query, answer);
            }
            return;
        } catch (const TaskReconciler::JudgeError&) {
            logLine(TaskReconciler::logTag, QStringLiteral("relation judge answered %1 of %2 questions")
                                .arg(judgeAnswers_->size())
                                .arg(judgeQuestions_.size()));
            judgeFailed_ = true;
        }
    }
    if (judgeFailed_) {
        for (const TaskRelationQuery& query : judgeQuestions_)
            recordJudgeFailure(query);
    }
}

void TaskReconciliationRun::applyJudgment(const TaskRelationQuery& query, const TaskRelationDecision& answer)
{
    const TaskObservation& o = query.observation;
    const TaskCatalogItem& c = query.candidate;
    const QString key = TaskReconciler::pairKey(o.id, c.id);
    const std::optional<QString> current = liveID(o.id);

    if (takeDecidedAnswer(query, answer))
        return;

    bool liveCandidateAnswer = false;
    if (const auto it = liveCandidateLists_.constFind(o.id); it != liveCandidateLists_.constEnd()) {
        liveCandidateAnswer = std::any_of(it->begin(), it->end(), [&](const TaskCatalogItem& item) { return item.id == c.id; });
        if (liveCandidateAnswer)
            liveCandidateRelations_[o.id].append(answer.relation);
    }
    basisByObservation_.insert(o.id, Basis::model);

    switch (answer.relation) {
    case TaskRelation::same: {
        if (!sameItemPairKeys_.contains(key) && !fullMergeApproved_)
            break;
        const TaskCatalogItem* target = catalogItem(c.id);
        if (!target)
            break;
        const auto held = judgedSameTargets_.constFind(o.id);
        if (held == judgedSameTargets_.constEnd()
            || ActionTextSimilarity::titleSimilarity(o.title, target->title)
                > ActionTextSimilarity::titleSimilarity(o.title, held->title))
            judgedSameTargets_.insert(o.id, *target);
        break;
    }
    case TaskRelation::related:
        if (liveCandidateAnswer || (current && c.id == *current)) {
            relatedLiveTargets_.insert(o.id, c);
        } else {
            judgedRelatedPairKeys_.insert(key);
            judgeEdges_.append({o.id, c.id, answer.groupHint ? answer.groupHint : query.groupHint});
        }
        break;
    case TaskRelation::different:
        if (!liveCandidateAnswer && current && c.id == *current)
            liveTargets_.remove(o.id);
        break;
    case TaskRelation::unsure:
        unsureObservationIDs_.insert(o.id);
        break;
    }
}

void TaskReconciliationRun::recordJudgeFailure(const TaskRelationQuery& query)
{
    const TaskObservation& o = query.observation;
    // Without an answer about a decided task the observation stays as the local rules left it.
    if (decidedPairKeys_.contains(TaskReconciler::pairKey(o.id, query.candidate.id)))
        return;
    judgeFailedObservationIDs_.insert(o.id);
    basisByObservation_.insert(o.id, Basis::failure);
    const TaskCatalogItem* target = catalogItem(query.candidate.id);
    if (!target)
        return;
    const auto live = liveID(o.id);
    if (live && *live == target->id) {
        suspects_.append(SuspectedRelation(o.id, target->id, target->title,
                                           u("最终综合重述与「") + target->title + u("」的关系判定失败：保留实时卡片并记疑似重复"),
                                           now_, sourceKey_, target->id));
    } else {
        suspects_.append(SuspectedRelation(o.id, target->id, target->title,
                                           u("关系判定失败：与「") + target->title + u("」的依据不足"), now_, sourceKey_,
                                           std::nullopt));
    }
}

void TaskReconciliationRun::recordSuspect(const TaskObservation& observation, const TaskCatalogItem& target,
                                          const QString& reason)
{
    const auto live = liveID(observation.id);
    suspects_.append(SuspectedRelation(observation.id, live ? *live : target.id, target.title, reason, now_, sourceKey_,
                                       live));
}

TaskReconciliationDecision TaskReconciliationRun::recorded(const TaskReconciliationDecision& decision,
                                                           const std::optional<QString>& liveID)
{
    if (liveID && decision.targetID && *liveID == *decision.targetID)
        return decision.carrying(*liveID);
    return decision;
}

// --- which live card a final-synthesis observation restates ---

void TaskReconciliationRun::resolveLiveTargets()
{
    for (auto it = liveCandidateLists_.constBegin(); it != liveCandidateLists_.constEnd(); ++it) {
        const QString& id = it.key();
        if (const auto same = judgedSameTargets_.constFind(id); same != judgedSameTargets_.constEnd()) {
            liveTargets_.insert(id, *same);
            continue;
        }
        if (relatedLiveTargets_.contains(id))
            continue;
        const QList<TaskRelation> answers = liveCandidateRelations_.value(id);
        if (!it->isEmpty() && answers.size() >= it->size()
            && std::all_of(answers.begin(), answers.end(), [](TaskRelation r) { return r == TaskRelation::different; }))
            liveTargets_.remove(id);
    }
}

// --- observations with a same-task target: merge gate, then the content update checks ---

void TaskReconciliationRun::decideSameTasks()
{
    for (qsizetype index = 0; index < admitted_.size(); ++index) {
        const TaskObservation& o = admitted_[index];
        const bool local = updateTargets_.contains(o.id);
        if (!local && !judgedSameTargets_.contains(o.id))
            continue;
        const TaskCatalogItem target = local ? updateTargets_.value(o.id) : judgedSameTargets_.value(o.id);
        const Basis basis = local ? Basis::local : Basis::model;
        const QStringList shared = sharedTokens(index, target);
        const auto live = liveID(o.id);
        const QString key = TaskReconciler::pairKey(o.id, target.id);

        TaskReconciliationDecision d;
        const bool passes = basis == Basis::local || fullMergeApproved_
            || (narrowMergeApproved_ && sameItemPairKeys_.contains(key));
        if (!passes) {
            // A same answer outside the narrow scope only gets here with full approval, which passes.
            const QString reason = sameItemPairKeys_.contains(key)
                ? u("模型判为同一项，但 30 对窄条件放行报告无效/缺失：保留独立建议并记疑似重复，不合并、不通知")
                : u("模型判为跨来源同一项，但 300 对全量放行报告无效/缺失：保留独立建议并记疑似重复，不合并、不通知");
            recordSuspect(o, target, reason);
            d = decision(o.id, Action::unsure, target.id, reason, basis, shared);
        } else if (target.isHandled()) {
            d = decision(o.id, Action::none, target.id,
                         u("目标已不是待确认（") + target.status + u("）：只记录来源，不改正文、不通知、不刷新活动时间"), basis,
                         shared);
        } else if (target.userEdited && o.userEdited && TaskReconciler::updateBodiesConflict(o, target)) {
            // Both versions stay; not tied to any live card.
            sameTaskDecisions_.insert(o.id, decision(o.id, Action::add, std::nullopt,
                                                     u("双方都手改过且正文冲突：保留两条，系统不替用户选择"), basis, shared));
            continue;
        } else if (target.userEdited) {
            d = decision(o.id, Action::none, target.id, u("目标正文已被用户手改：不覆盖，只记录来源、不通知、不刷新活动时间"),
                         basis, shared);
        } else if (patchedTargetIDs_.contains(target.id)) {
            d = decision(o.id, Action::none, target.id, u("同一批已有一条观察补到该任务：本条只记来源，不重复改正文"), basis,
                         shared);
        } else {
            const auto outcome = TaskReconciler::makeUpdatePatch(o, target, now_);
            switch (outcome.kind) {
            case TaskReconciler::UpdateOutcome::Kind::update:
                patchedTargetIDs_.insert(target.id);
                d = decision(o.id, Action::update, target.id,
                             u("同一来源的同一项有新增信息：只补说明/交付物/完成标准，保留 ID 与标题，不通知"), basis, shared);
                d.contentPatch = outcome.patch;
                break;
            case TaskReconciler::UpdateOutcome::Kind::none:
                d = decision(o.id, Action::none, target.id, outcome.reason, basis, shared);
                break;
            case TaskReconciler::UpdateOutcome::Kind::unsure:
                recordSuspect(o, target, outcome.reason);
                d = decision(o.id, Action::unsure, target.id, outcome.reason, basis, shared);
                break;
            }
        }
        sameTaskDecisions_.insert(o.id, recorded(d, live));
    }
}

// --- what is left for grouping ---

void TaskReconciliationRun::collectUndecided()
{
    for (const qsizetype index : openObservations_) {
        if (sameTaskDecisions_.contains(admitted_[index].id) || judgedDecidedTargets_.contains(admitted_[index].id))
            continue;
        undecided_.append(index);
        undecidedIDs_.insert(admitted_[index].id);
    }
    for (const RelatedPair& pair : relatedPairs_) {
        if (undecidedIDs_.contains(pair.first) && undecidedIDs_.contains(pair.second))
            localRelatedPairs_.append(pair);
    }
}

void TaskReconciliationRun::collectCatalogEdges()
{
    for (const qsizetype index : undecided_) {
        const TaskObservation& o = admitted_[index];
        QList<TaskReconciler::CatalogEdge> edges;
        for (const TaskCatalogItem& item : ranked(index)) {
            if (item.isHandled())
                continue;
            const bool sameSession = TaskRelationClassifier::isSameLiveSession(batch_.source, item.sourceKey);
            const bool sameWindow = item.sourceKey && *item.sourceKey == sourceKey_;
            const auto assessment = TaskRelationClassifier::classify(admittedFields_[index], itemFields(item), sameWindow,
                                                                     sameSession);
            if (assessment.relation == TaskRelation::related) {
                edges.append({item, assessment});
                localRelatedPairKeys_.insert(TaskReconciler::pairKey(o.id, item.id));
            }
        }
        edgesByObservation_.insert(o.id, edges);
    }
    for (const RelatedPair& pair : localRelatedPairs_)
        localRelatedPairKeys_.insert(TaskReconciler::pairKey(pair.first, pair.second));
}

} // namespace vesk
