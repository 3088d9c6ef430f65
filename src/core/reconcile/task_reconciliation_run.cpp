#include "core/reconcile/task_reconciliation_run.h"

#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/identity/action_text_rules.h"
#include "core/identity/action_text_similarity.h"
#include "core/identity/task_identity_rules.h"
#include "core/reconcile/text_order.h"

#include <algorithm>

namespace vesk {

namespace {

using Action = TaskReconciliationAction;
using Basis = TaskReconciliationBasis;

using text::u;

} // namespace

TaskReconciliationRun::TaskReconciliationRun(TaskReconciler& reconciler, TaskObservationBatch batch,
                                             TaskCatalogSnapshot catalog, QDateTime now, bool narrowMergeApproved,
                                             bool fullMergeApproved, QStringList carriedObservationIDs)
    : reconciler_(reconciler)
    , batch_(std::move(batch))
    , catalog_(std::move(catalog))
    , now_(std::move(now))
    , narrowMergeApproved_(narrowMergeApproved)
    , fullMergeApproved_(fullMergeApproved)
    , carriedArgument_(std::move(carriedObservationIDs))
{
}

bool TaskReconciliationRun::prepare()
{
    if (checkIdempotence())
        return true;
    prepareBatch();
    if (!admitted_.isEmpty())
        localRelationPass();
    buildJudgeQuestions();
    consultRelationCache();
    return false;
}

void TaskReconciliationRun::setJudgeAnswers(QList<TaskRelationDecision> answers)
{
    judgeAnswers_ = std::move(answers);
}

void TaskReconciliationRun::setJudgeFailed()
{
    judgeFailed_ = true;
}

TaskReconciliationReceipt TaskReconciliationRun::finish()
{
    takeJudgeAnswers();
    resolveLiveTargets();
    decideSameTasks();
    collectUndecided();
    collectCatalogEdges();
    connectRelatedTasks();
    formTaskGroups();
    settleFinalDecisions();
    decideOverflow();
    return storeReceipt(assembleReceipt());
}

// --- A0: the same content from the same source comes back: its stored receipt, nothing else ---

bool TaskReconciliationRun::checkIdempotence()
{
    sourceKey_ = batch_.source.key();
    contentFingerprint_ = TaskReconciler::contentFingerprint(batch_);
    receiptKey_ = TaskReconciler::receiptKey(sourceKey_, contentFingerprint_);
    try {
        storedReceipt_ = reconciler_.persistence().reconciliationReceipt(receiptKey_);
    } catch (const std::exception& error) {
        // Nothing stored can be read: reconcile afresh, as for a batch never seen.
        logLine(TaskReconciler::logTag, QStringLiteral("reading the receipt %1 failed: %2").arg(receiptKey_, QString::fromUtf8(error.what())));
    }
    return storedReceipt_.has_value();
}

// --- A1 ---

void TaskReconciliationRun::prepareBatch()
{
    cap_ = std::max<qint64>(reconciler_.policy().maximumObservationsPerBatch, 1);
    const QList<TaskObservation>& observations = batch_.observations;
    admitted_ = observations.mid(0, cap_);
    overflow_ = observations.mid(admitted_.size());
    for (qsizetype i = 0; i < admitted_.size(); ++i) {
        admittedFields_.append(admitted_[i].identityFields());
        observationsByID_.insert(admitted_[i].id, observationsByID_.value(admitted_[i].id, i));
    }
    catalogByID_.reserve(catalog_.items.size());
    for (qsizetype i = 0; i < catalog_.items.size(); ++i) {
        if (!catalogByID_.contains(catalog_.items[i].id))
            catalogByID_.insert(catalog_.items[i].id, i);
    }
    for (const auto& group : catalog_.groups) {
        if (!groupsByID_.contains(group.id))
            groupsByID_.insert(group.id, group);
    }
    carriedIDs_ = TaskReconciler::orderedUnique(batch_.carriedObservationIDs + carriedArgument_);
    carriedIDSet_ = QSet<QString>(carriedIDs_.begin(), carriedIDs_.end());
    for (const QString& id : carriedIDs_) {
        if (const auto* item = catalogItem(id))
            carriedItems_.append(*item);
    }
}

// --- A2: what the local rules settle ---

void TaskReconciliationRun::localRelationPass()
{
    for (qsizetype i = 0; i < admitted_.size(); ++i) {
        if (matchSameTaskID(i) || matchCarriedCards(i) || matchHandledTasks(i, false))
            continue;
        openObservations_.append(i);
    }
}

bool TaskReconciliationRun::matchSameTaskID(qsizetype index)
{
    const TaskObservation& o = admitted_[index];
    const TaskCatalogItem* item = catalogItem(o.id);
    if (!item)
        return false;
    if (item->isHandled()) {
        TaskReconciliationDecision d =
            decision(o.id, Action::none, item->id,
                     u("同一任务的当前状态是「") + item->status + u("」：只记录来源，不新增、不通知、不刷新活动时间"), Basis::local);
        if (carriedIDSet_.contains(o.id))
            d = d.carrying(o.id);
        decisions_.insert(o.id, d);
        return true;
    }
    if (carriedIDSet_.contains(item->id)) {
        exactLiveTargets_.insert(o.id, *item);
        liveTargets_.insert(o.id, *item);
        return true;
    }
    return false;
}

bool TaskReconciliationRun::matchCarriedCards(qsizetype index)
{
    if (carriedItems_.isEmpty())
        return false;
    const TaskObservation& o = admitted_[index];
    const TaskIdentityFields& fields = admittedFields_[index];

    struct Candidate {
        TaskCatalogItem item;
        bool exact = false;
        bool related = false;
        std::optional<TaskRelationAssessment> assessment;
    };
    std::optional<Candidate> best;
    for (const TaskCatalogItem& card : carriedItems_) {
        if (card.id == o.id)
            continue;
        const TaskIdentityFields cardFields = itemFields(card);
        const auto assessment = TaskIdentityRules::assess(fields, cardFields);
        if (assessment.isHardConflict())
            continue;
        if (assessment.verdict == TaskIdentityRules::Verdict::same) {
            best = Candidate{card, true, false, std::nullopt};
            break;
        }
        if (TaskRelationClassifier::titleSharedTokens(fields, cardFields).isEmpty())
            continue;
        const auto classified = TaskRelationClassifier::classify(fields, cardFields, false, true);
        const Candidate candidate{card, false, classified.relation == TaskRelation::related, classified};
        if (!best || (candidate.related && !best->related))
            best = candidate;
    }

    if (best) {
        const TaskCatalogItem& card = best->item;
        if (card.isHandled()) {
            const auto d = decision(o.id, Action::none, card.id,
                                    u("已处理目标「") + card.title + u("」：最终综合重述同一项，只记录来源，不新增、不通知"),
                                    Basis::local, sharedTokens(index, card));
            decisions_.insert(o.id, d.carrying(card.id));
        } else if (best->exact) {
            exactLiveTargets_.insert(o.id, card);
            liveTargets_.insert(o.id, card);
        } else if (best->related) {
            relatedLiveTargets_.insert(o.id, card);
        } else {
            liveTargets_.insert(o.id, card);
        }
        return true;
    }

    if (!reconciler_.judge())
        return false;
    // A restatement of a task the user has already accepted or rejected stays with that task. Put
    // to the judge against the live cards alone, it would be judged different from each of them
    // and added anew: the decided suggestion would come back.
    if (matchHandledTasks(index, true))
        return true;
    const QList<TaskCatalogItem> candidates = openCandidates(index, carriedItems_);
    if (candidates.isEmpty())
        return false;
    liveCandidateLists_.insert(o.id, candidates);
    liveTargets_.insert(o.id, candidates.first());
    return true;
}

bool TaskReconciliationRun::matchHandledTasks(qsizetype index, bool sameOnly)
{
    const TaskObservation& o = admitted_[index];
    std::optional<std::pair<TaskCatalogItem, TaskRelationAssessment>> held;
    for (const TaskCatalogItem& item : ranked(index)) {
        if (!item.isHandled())
            continue;
        const bool sameSession = TaskRelationClassifier::isSameLiveSession(batch_.source, item.sourceKey);
        const auto match = TaskRelationClassifier::handledMatch(o, item, reconciler_.policy(), sameSession);
        if (!match)
            continue;
        // The best-ranked match is held; only a same match displaces it. A later one ranks lower:
        // holding it would name a less similar task as the one this may repeat.
        if (!held || (match->relation == TaskRelation::same && held->second.relation != TaskRelation::same))
            held = std::make_pair(item, *match);
    }
    if (!held)
        return false;
    if (held->second.relation != TaskRelation::same)
        decidedSuspectTargets_.insert(o.id, held->first);
    if (sameOnly && held->second.relation != TaskRelation::same)
        return false;
    const auto& [item, match] = *held;
    if (match.relation == TaskRelation::same) {
        decisions_.insert(o.id, decision(o.id, Action::none, item.id,
                                         u("已处理目标「") + item.title + u("」：") + match.reason
                                             + u("，只记录来源，不新增、不通知、不刷新活动时间"),
                                         Basis::local, match.sharedTokens));
        return true;
    }
    suspects_.append(SuspectedRelation(o.id, item.id, item.title, match.reason, now_, sourceKey_, std::nullopt));
    decisions_.insert(o.id, decision(o.id, Action::unsure, item.id,
                                     u("依据不足：") + match.reason + u("，保留独立建议并记疑似重复"), Basis::local,
                                     match.sharedTokens));
    return true;
}

// --- A3: the pairs that need a semantic answer ---

void TaskReconciliationRun::buildJudgeQuestions()
{
    updateTargets_ = exactLiveTargets_;

    // Observation ids in batch order, each once: the order in which the maps are visited.
    QStringList observationIDs;
    for (const auto& o : admitted_)
        observationIDs.append(o.id);
    observationIDs = TaskReconciler::orderedUnique(observationIDs);

    // Loose restatements of carried cards, then the carried candidate lists.
    for (const QString& id : observationIDs) {
        if (!liveTargets_.contains(id) || exactLiveTargets_.contains(id))
            continue;
        const TaskCatalogItem card = liveTargets_.value(id);
        sameItemPairKeys_.insert(TaskReconciler::pairKey(id, card.id));
        addQuestion(admitted_[observationsByID_.value(id)], card);
    }
    for (const QString& id : observationIDs) {
        const auto it = liveCandidateLists_.constFind(id);
        if (it == liveCandidateLists_.constEnd())
            continue;
        for (const TaskCatalogItem& card : *it) {
            sameItemPairKeys_.insert(TaskReconciler::pairKey(id, card.id));
            addQuestion(admitted_[observationsByID_.value(id)], card);
        }
    }

    // Open observations against the open tasks of their ranking.
    for (const qsizetype index : openObservations_) {
        const TaskObservation& o = admitted_[index];
        const TaskIdentityFields& fields = admittedFields_[index];
        for (const TaskCatalogItem& item : ranked(index)) {
            if (item.isHandled())
                continue;
            const bool sameSource = TaskRelationClassifier::isSameSource(o, item, batch_.source);
            const TaskIdentityFields candidateFields = itemFields(item);
            const auto assessment = TaskIdentityRules::assess(fields, candidateFields);
            if (sameSource && assessment.verdict == TaskIdentityRules::Verdict::needsSemantic) {
                sameItemPairKeys_.insert(TaskReconciler::pairKey(o.id, item.id));
                addQuestion(o, item);
                continue;
            }
            if (sameSource && assessment.verdict == TaskIdentityRules::Verdict::same) {
                if (!updateTargets_.contains(o.id))
                    updateTargets_.insert(o.id, item);
                continue;
            }
            const bool sameWindow = item.sourceKey && *item.sourceKey == sourceKey_;
            const bool sameSession = TaskRelationClassifier::isSameLiveSession(batch_.source, item.sourceKey);
            if (TaskRelationClassifier::classify(fields, candidateFields, sameWindow, sameSession).relation
                == TaskRelation::unsure)
                addQuestion(o, item);
            if (fullMergeApproved_ && !sameSource && !assessment.isHardConflict())
                addQuestion(o, item);
        }
    }

    // Pairs of open observations of this batch.
    for (qsizetype i = 0; i < openObservations_.size(); ++i) {
        for (qsizetype j = i + 1; j < openObservations_.size(); ++j) {
            const qsizetype a = openObservations_[i];
            const qsizetype b = openObservations_[j];
            const auto assessment = TaskRelationClassifier::classify(admittedFields_[a], admittedFields_[b], true, false);
            if (assessment.relation == TaskRelation::unsure) {
                const TaskCatalogItem asItem = TaskCatalogItem::fromObservation(
                    admitted_[b], QStringLiteral("pending"), std::nullopt, sourceKey_, TaskCatalogProvenance::openPending,
                    std::nullopt);
                addQuestion(admitted_[a], asItem, admitted_[b].sourceTaskName);
            } else if (assessment.relation == TaskRelation::related) {
                relatedPairs_.append({admitted_[a].id, admitted_[b].id, assessment});
            }
        }
    }
    askAboutDecidedTasks();
}

// --- A4: answers the cache already holds are applied before the judge is asked ---

void TaskReconciliationRun::consultRelationCache()
{
    for (const TaskRelationQuery& query : questions_) {
        if (const auto relation = reconciler_.cachedRelation(query.observation, query.candidate))
            cachedAnswers_.append({query, TaskRelationDecision{*relation, std::nullopt, u("判定缓存命中")}});
        else
            judgeQuestions_.append(query);
    }
    for (const auto& [query, answer] : cachedAnswers_)
        applyJudgment(query, answer);
}

// --- B1 ---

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

// --- B2: which live card a final-synthesis observation restates ---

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

// --- B3: observations with a same-task target: merge gate, then the content update checks ---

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

// --- B4, B5: what is left for grouping ---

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

// --- C1: connected sets of related observations and tasks ---

QString TaskReconciliationRun::find(const QString& id)
{
    if (!groupParents_.contains(id))
        groupParents_.insert(id, id);
    QString root = id;
    while (true) {
        const auto it = groupParents_.constFind(root);
        if (it == groupParents_.constEnd() || *it == root)
            break;
        root = *it;
    }
    QString node = id;
    while (node != root) {
        const QString next = groupParents_.value(node);
        groupParents_.insert(node, root);
        node = next;
    }
    return root;
}

void TaskReconciliationRun::unite(const QString& a, const QString& b)
{
    const QString rootA = find(a);
    const QString rootB = find(b);
    if (rootA == rootB)
        return;
    // The smaller id stays the root, so a root is always the smallest id of its set.
    if (reconcile::scalarLess(rootA, rootB))
        groupParents_.insert(rootB, rootA);
    else
        groupParents_.insert(rootA, rootB);
}

void TaskReconciliationRun::connectRelatedTasks()
{
    groupNodes_ = undecidedIDs_;
    for (auto it = edgesByObservation_.constBegin(); it != edgesByObservation_.constEnd(); ++it) {
        for (const auto& edge : *it) {
            groupNodes_.insert(edge.item.id);
            unite(it.key(), edge.item.id);
        }
    }
    for (const RelatedPair& pair : localRelatedPairs_) {
        groupNodes_.insert(pair.first);
        groupNodes_.insert(pair.second);
        unite(pair.first, pair.second);
    }
    for (const auto& edge : judgeEdges_) {
        const bool known = catalogByID_.contains(edge.candidateID) || undecidedIDs_.contains(edge.candidateID);
        if (!undecidedIDs_.contains(edge.observationID) || !known)
            continue;
        groupNodes_.insert(edge.observationID);
        groupNodes_.insert(edge.candidateID);
        unite(edge.observationID, edge.candidateID);
    }

    QStringList nodes(groupNodes_.begin(), groupNodes_.end());
    std::sort(nodes.begin(), nodes.end(), reconcile::scalarLess);
    QHash<QString, qsizetype> componentOf;
    for (const QString& id : nodes) {
        const QString root = find(id);
        auto it = componentOf.constFind(root);
        if (it == componentOf.constEnd()) {
            it = componentOf.insert(root, components_.size());
            components_.append({root, {}});
        }
        components_[*it].second.append(id);
    }
    std::sort(components_.begin(), components_.end(),
              [](const auto& a, const auto& b) { return reconcile::scalarLess(a.first, b.first); });
}

bool TaskReconciliationRun::pairInside(const QString& pairKey, const QSet<QString>& ids)
{
    const qsizetype separator = pairKey.indexOf(QChar(0x0001));
    if (separator < 0)
        return false;
    const QString first = pairKey.left(separator);
    const QString second = pairKey.mid(separator + 1);
    return !first.isEmpty() && !second.isEmpty() && ids.contains(first) && ids.contains(second);
}

std::optional<QString> TaskReconciliationRun::currentGroupID(const QString& taskID) const
{
    if (const auto group = catalog_.groupContaining(taskID))
        return group->id;
    if (const auto* item = catalogItem(taskID))
        return item->groupID;
    return std::nullopt;
}

// --- C2: a group for every component large enough, joining an existing one where there is one ---

void TaskReconciliationRun::formTaskGroups()
{
    const auto& policy = reconciler_.policy();
    for (const auto& [root, members] : components_) {
        const QSet<QString> memberSet(members.begin(), members.end());
        QStringList obsMembers;
        for (const qsizetype index : undecided_) {
            if (memberSet.contains(admitted_[index].id))
                obsMembers.append(admitted_[index].id);
        }
        if (obsMembers.isEmpty())
            continue;
        QList<std::pair<qsizetype, QString>> itemPositions;
        for (const QString& id : members) {
            if (const auto it = catalogByID_.constFind(id); it != catalogByID_.constEnd())
                itemPositions.append({*it, id});
        }
        std::sort(itemPositions.begin(), itemPositions.end());
        QStringList itemMembers;
        for (const auto& entry : itemPositions)
            itemMembers.append(entry.second);

        QSet<QString> tokens;
        for (const QString& id : obsMembers) {
            for (const auto& edge : edgesByObservation_.value(id)) {
                if (memberSet.contains(edge.item.id)) {
                    for (const QString& token : edge.assessment.sharedTokens)
                        tokens.insert(token);
                }
            }
        }
        for (const RelatedPair& pair : localRelatedPairs_) {
            if (memberSet.contains(pair.first) && memberSet.contains(pair.second)) {
                for (const QString& token : pair.assessment.sharedTokens)
                    tokens.insert(token);
            }
        }
        QStringList sortedTokens(tokens.begin(), tokens.end());
        std::sort(sortedTokens.begin(), sortedTokens.end(), reconcile::scalarLess);
        componentTokens_.insert(root, sortedTokens);

        const auto anyInside = [&](const QSet<QString>& keys) {
            return std::any_of(keys.begin(), keys.end(), [&](const QString& key) { return pairInside(key, memberSet); });
        };
        Basis basis = Basis::local;
        if (anyInside(localRelatedPairKeys_))
            basis = Basis::local;
        else if (anyInside(judgedRelatedPairKeys_))
            basis = Basis::model;
        else if (std::any_of(obsMembers.begin(), obsMembers.end(),
                             [&](const QString& id) { return judgeFailedObservationIDs_.contains(id); }))
            basis = Basis::failure;
        componentBasis_.insert(root, basis);

        QStringList hints;
        for (const auto& edge : judgeEdges_) {
            if (!memberSet.contains(edge.observationID) || !memberSet.contains(edge.candidateID) || !edge.groupHint)
                continue;
            const QString hint = text::trimmed(*edge.groupHint);
            if (!hint.isEmpty())
                hints.append(hint);
        }

        QSet<QString> existingIDs;
        for (const QString& id : itemMembers) {
            if (const auto* item = catalogItem(id); item && item->groupID)
                existingIDs.insert(*item->groupID);
            if (const auto group = catalog_.groupContaining(id))
                existingIDs.insert(group->id);
        }
        for (const QString& hint : hints) {
            const auto it = std::find_if(catalog_.groups.begin(), catalog_.groups.end(),
                                         [&](const TaskGroupRecord& group) { return group.title == hint; });
            if (it != catalog_.groups.end())
                existingIDs.insert(it->id);
        }
        std::optional<TaskGroupRecord> existing;
        for (const QString& id : existingIDs) {
            const auto it = groupsByID_.constFind(id);
            if (it == groupsByID_.constEnd())
                continue;
            if (!existing || it->createdAt < existing->createdAt
                || (it->createdAt == existing->createdAt && reconcile::scalarLess(it->id, existing->id)))
                existing = *it;
        }

        QStringList eligibleItems;
        for (const QString& id : itemMembers) {
            const auto current = currentGroupID(id);
            if (!current || (existing && existing->id == *current))
                eligibleItems.append(id);
        }
        if (obsMembers.size() + eligibleItems.size() < policy.minimumGroupMembers)
            continue;

        const auto extended = [&](TaskGroupRecord record) {
            for (const QString& id : obsMembers + eligibleItems) {
                if (!record.memberIDs.contains(id))
                    record.memberIDs.append(id);
            }
            record.updatedAt = now_;
            return record;
        };
        TaskGroupRecord record;
        if (existing) {
            record = extended(*existing);
        } else {
            QList<TaskObservation> observations;
            for (const QString& id : obsMembers)
                observations.append(admitted_[observationsByID_.value(id)]);
            QList<TaskCatalogItem> items;
            for (const QString& id : eligibleItems)
                items.append(*catalogItem(id));
            auto descriptor = TaskReconciler::groupDescriptor(observations, items, batch_.source);
            if (!hints.isEmpty())
                descriptor = {QStringLiteral("hint:") + ActionTextRules::dedupKey(hints.first()), hints.first()};
            const QString id = TaskReconciler::groupID(descriptor.key);
            if (const auto it = groupsByID_.constFind(id); it != groupsByID_.constEnd())
                record = extended(*it);
            else
                record = TaskGroupRecord(id, descriptor.title, obsMembers + eligibleItems, TaskGroupRecord::Source::model,
                                         now_, now_);
        }
        groupsByID_.insert(record.id, record);
        touchedGroupIDs_.insert(record.id);
        for (const QString& id : obsMembers) {
            groupIDByObservation_.insert(id, record.id);
            componentRootByObservation_.insert(id, root);
        }
    }
}

// --- C3: one final decision per admitted observation, in batch order ---

void TaskReconciliationRun::settleFinalDecisions()
{
    for (qsizetype index = 0; index < admitted_.size(); ++index) {
        const TaskObservation& o = admitted_[index];
        const TaskReconciliationDecision* earlier = nullptr;
        if (const auto it = decisions_.constFind(o.id); it != decisions_.constEnd())
            earlier = &*it;
        else if (const auto same = sameTaskDecisions_.constFind(o.id); same != sameTaskDecisions_.constEnd())
            earlier = &*same;
        if (!earlier || earlier->action == Action::unsure) {
            if (std::optional<TaskReconciliationDecision> repeat = decidedRepeat(index)) {
                finalDecisions_.append(*repeat);
                continue;
            }
        }
        if (earlier) {
            finalDecisions_.append(*earlier);
            continue;
        }
        // How the observation was judged; not judged at all counts as local.
        const Basis judged = basisByObservation_.value(o.id, Basis::local);

        if (const auto it = relatedLiveTargets_.constFind(o.id); it != relatedLiveTargets_.constEnd()) {
            const TaskCatalogItem& card = *it;
            auto d = decision(o.id, Action::related, card.id,
                              u("最终综合重述「") + card.title + u("」：同一工作主题，保留实时卡片，不追加重复卡，不改正文/状态/日程"),
                              judged, sharedTokens(index, card));
            d.groupID = card.groupID;
            if (!d.groupID) {
                if (const auto group = catalog_.groupContaining(card.id))
                    d.groupID = group->id;
            }
            d.relatedCandidateIDs = {card.id};
            finalDecisions_.append(d.carrying(card.id));
            continue;
        }

        if (const auto it = liveTargets_.constFind(o.id); it != liveTargets_.constEnd()) {
            const TaskCatalogItem& card = *it;
            QString reason;
            Basis basis = Basis::local;
            if (judged == Basis::local) {
                reason = u("没有关系判定器：最终综合重述与「") + card.title + u("」依据不足，保留实时卡片并记疑似重复，不追加重复卡、不通知");
            } else if (judged == Basis::model) {
                reason = u("最终综合重述与「") + card.title + u("」依据不足：保留实时卡片并记疑似重复，不追加重复卡、不通知");
                basis = Basis::model;
            } else {
                reason = u("最终综合重述与「") + card.title + u("」的关系判定失败：保留实时卡片并记疑似重复，不追加重复卡、不通知");
                basis = Basis::failure;
            }
            const bool alreadySuspected = std::any_of(suspects_.begin(), suspects_.end(), [&](const SuspectedRelation& s) {
                return s.candidateID == o.id && s.carriedLiveID == card.id;
            });
            if (!alreadySuspected)
                suspects_.append(SuspectedRelation(o.id, card.id, card.title, reason, now_, sourceKey_, card.id));
            const auto d = decision(o.id, Action::unsure, card.id, reason, basis, sharedTokens(index, card));
            finalDecisions_.append(d.carrying(card.id));
            continue;
        }

        if (const auto groupIt = groupIDByObservation_.constFind(o.id); groupIt != groupIDByObservation_.constEnd()) {
            if (const auto recordIt = groupsByID_.constFind(*groupIt); recordIt != groupsByID_.constEnd()) {
                const QString root = componentRootByObservation_.value(o.id);
                const QStringList tokens = componentTokens_.value(root);
                const QString shown = TaskRelationClassifier::shownTokens(tokens);
                const QString reason = shown.isEmpty()
                    ? u("同一工作主题、交付物不同：归入任务组，不改正文/状态/日程")
                    : u("同一工作主题（") + shown + u("）、交付物不同：归入任务组，不改正文/状态/日程");
                QStringList others = recordIt->memberIDs;
                others.removeAll(o.id);
                auto d = decision(o.id, Action::related,
                                  others.isEmpty() ? std::nullopt : std::optional<QString>(others.first()), reason,
                                  componentBasis_.value(root, Basis::local), tokens);
                d.groupID = *groupIt;
                d.relatedCandidateIDs = others;
                finalDecisions_.append(d);
                continue;
            }
        }

        switch (judged) {
        case Basis::local:
            finalDecisions_.append(decision(o.id, Action::add, std::nullopt, u("没有可归组的相关任务，作为独立建议新增"), Basis::local));
            break;
        case Basis::model:
            if (unsureObservationIDs_.contains(o.id))
                finalDecisions_.append(decision(o.id, Action::unsure, std::nullopt,
                                                u("依据不足：保留独立建议，不归组、不合并、不通知"), Basis::model));
            else if (liveCandidateLists_.contains(o.id))
                finalDecisions_.append(decision(o.id, Action::add, std::nullopt, u("判定器判为不同：作为独立新增"), Basis::model));
            else
                finalDecisions_.append(decision(o.id, Action::add, std::nullopt, u("关系判定未确认归组，保留独立建议"), Basis::model));
            break;
        case Basis::failure:
            finalDecisions_.append(decision(o.id, Action::unsure, std::nullopt,
                                            u("关系判定失败：保留未判定的独立建议，不新增确认任务、不通知、不建组"), Basis::failure));
            break;
        }
    }
}

// --- C4 ---

void TaskReconciliationRun::decideOverflow()
{
    const QString reason = u("超过单批 ") + QString::number(cap_) + u(" 条观察上限，保留独立建议（下一批再判定）");
    for (const TaskObservation& o : overflow_)
        finalDecisions_.append(decision(o.id, Action::add, std::nullopt, reason, Basis::local));
}

// --- The receipt ---

TaskReconciliationReceipt TaskReconciliationRun::assembleReceipt() const
{
    TaskReconciliationReceipt receipt;
    receipt.receiptKey = receiptKey_;
    receipt.batchID = sourceKey_;
    receipt.sourceKey = sourceKey_;
    receipt.contentFingerprint = contentFingerprint_;
    receipt.createdAt = now_;
    receipt.decisions = finalDecisions_;

    QStringList touched(touchedGroupIDs_.begin(), touchedGroupIDs_.end());
    std::sort(touched.begin(), touched.end(), reconcile::scalarLess);
    for (const QString& id : touched) {
        if (const auto it = groupsByID_.constFind(id); it != groupsByID_.constEnd())
            receipt.groups.append(*it);
    }
    QSet<QString> unsureIDs;
    for (const auto& d : finalDecisions_) {
        receipt.sourceLinks.append({d.observationID, d.sourceRef, d.targetID, d.groupID, d.action});
        if (d.action == Action::unsure)
            unsureIDs.insert(d.observationID);
    }
    for (const auto& o : admitted_)
        receipt.judgedObservationIDs.append(o.id);
    QSet<QString> keptSuspects;
    for (const auto& suspect : suspects_) {
        if (unsureIDs.contains(suspect.candidateID) && !keptSuspects.contains(suspect.id)) {
            keptSuspects.insert(suspect.id);
            receipt.suspectedRelations.append(suspect);
        }
    }
    for (const auto& group : catalog_.groups) {
        if (touchedGroupIDs_.contains(group.id))
            receipt.groupsBefore.append(group);
    }
    return receipt;
}

TaskReconciliationReceipt TaskReconciliationRun::storeReceipt(const TaskReconciliationReceipt& receipt)
{
    QString failure;
    try {
        reconciler_.persistence().persist(receipt, receipt.groups, receipt.suspectedRelations);
        return receipt;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = u("未知错误");
    }
    logLine(TaskReconciler::logTag, QStringLiteral("storing the receipt %1 failed: %2").arg(receipt.receiptKey, failure));
    return receipt.degradedForPersistenceFailure(failure);
}

// --- Rules ---

QList<TaskCatalogItem> TaskReconciliationRun::ranked(qsizetype index)
{
    if (const auto it = rankedByIndex_.constFind(index); it != rankedByIndex_.constEnd())
        return *it;
    if (!index_)
        index_.emplace(catalog_.items, admitted_, sourceKey_, *reconciler_.rankingFeatures_);
    return *rankedByIndex_.insert(index, index_->rankedCandidates(index, reconciler_.policy().maximumCandidates));
}

QList<TaskCatalogItem> TaskReconciliationRun::openCandidates(qsizetype index, const QList<TaskCatalogItem>& cards) const
{
    const TaskObservation& o = admitted_[index];
    const TaskIdentityFields& fields = admittedFields_[index];
    struct Candidate {
        TaskCatalogItem item;
        double similarity;
        qsizetype shared;
    };
    QList<Candidate> candidates;
    for (const TaskCatalogItem& card : cards) {
        if (card.isHandled() || card.id == o.id)
            continue;
        const TaskIdentityFields cardFields = itemFields(card);
        if (TaskIdentityRules::assess(fields, cardFields).isHardConflict())
            continue;
        candidates.append({card, ActionTextSimilarity::titleSimilarity(o.title, card.title),
                           TaskRelationClassifier::sharedTokens(fields, cardFields).size()});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.similarity != b.similarity)
            return a.similarity > b.similarity;
        if (a.shared != b.shared)
            return a.shared > b.shared;
        return reconcile::scalarLess(a.item.id, b.item.id);
    });
    QList<TaskCatalogItem> out;
    const qint64 limit = std::max<qint64>(reconciler_.policy().maximumCandidates, 0);
    for (qsizetype i = 0; i < candidates.size() && i < limit; ++i)
        out.append(candidates[i].item);
    return out;
}

std::optional<QString> TaskReconciliationRun::groupHint(const TaskCatalogItem& candidate) const
{
    if (!candidate.groupID)
        return std::nullopt;
    const auto it = groupsByID_.constFind(*candidate.groupID);
    if (it == groupsByID_.constEnd())
        return std::nullopt;
    return it->title;
}

void TaskReconciliationRun::addQuestion(const TaskObservation& observation, const TaskCatalogItem& candidate,
                                        const std::optional<QString>& hint)
{
    const QString key = TaskReconciler::pairKey(observation.id, candidate.id);
    if (askedPairKeys_.contains(key))
        return;
    askedPairKeys_.insert(key);
    questions_.append({observation, candidate, hint});
}

void TaskReconciliationRun::addQuestion(const TaskObservation& observation, const TaskCatalogItem& candidate)
{
    addQuestion(observation, candidate, groupHint(candidate));
}

std::optional<QString> TaskReconciliationRun::liveID(const QString& observationID) const
{
    const auto it = liveTargets_.constFind(observationID);
    if (it == liveTargets_.constEnd())
        return std::nullopt;
    return it->id;
}

const TaskCatalogItem* TaskReconciliationRun::catalogItem(const QString& id) const
{
    const auto it = catalogByID_.constFind(id);
    return it == catalogByID_.constEnd() ? nullptr : &catalog_.items[*it];
}

TaskReconciliationDecision TaskReconciliationRun::decision(const QString& observationID, TaskReconciliationAction action,
                                                           std::optional<QString> targetID, QString reason,
                                                           TaskReconciliationBasis basis, QStringList sharedTokens) const
{
    TaskReconciliationDecision d;
    d.observationID = observationID;
    d.sourceRef = sourceKey_;
    d.action = action;
    d.targetID = std::move(targetID);
    d.reason = std::move(reason);
    d.basis = basis;
    d.sharedTokens = std::move(sharedTokens);
    return d;
}

QStringList TaskReconciliationRun::sharedTokens(qsizetype index, const TaskCatalogItem& item) const
{
    return TaskRelationClassifier::sharedTokens(admittedFields_[index], itemFields(item));
}

} // namespace vesk
