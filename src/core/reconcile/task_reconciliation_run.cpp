// One ingest of one batch: the stages up to the judge call, and the rules the stages share.
#include "core/reconcile/task_reconciliation_run.h"

#include "core/base/log.h"
#include "core/base/text_units.h"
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

// --- the same content from the same source comes back: its stored receipt, nothing else ---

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

// --- the batch prepared: admitted observations and their candidates ---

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

// --- what the local rules settle ---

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

// --- the pairs that need a semantic answer ---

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

// --- answers the cache already holds are applied before the judge is asked ---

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
