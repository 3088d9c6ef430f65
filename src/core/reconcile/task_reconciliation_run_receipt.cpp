// One final decision per observation, the overflow, and the receipt as assembled and stored.
#include "core/reconcile/task_reconciliation_run.h"

#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/reconcile/text_order.h"

#include <algorithm>

namespace vesk {

namespace {

using Action = TaskReconciliationAction;
using Basis = TaskReconciliationBasis;

using text::u;

} // namespace

// --- one final decision per admitted observation, in batch order ---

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

// --- the observations past the batch's limit ---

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

} // namespace vesk
