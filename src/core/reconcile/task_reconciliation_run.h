#pragma once

#include "core/reconcile/task_catalog_index.h"
#include "core/reconcile/task_reconciler.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// One ingest of one batch: the working state, and the stages in the order the ingest runs them.
// Made and dropped by TaskReconciler::ingest; one thread at a time (the stages move between the
// pool and the awaiting thread, never overlapping).
//
//   prepare():  A0 idempotence, A1 batch preparation, A2 local relation pass, A3 judge questions,
//               A4 relation cache
//   (the judge call, awaited by the ingest itself)
//   finish():   B1 judge answers, B2 live targets, B3 same-task decisions, B4 undecided
//               observations, B5 catalog edges, C1 connected tasks, C2 task groups, C3 final
//               decisions, C4 overflow, receipt assembly and storage
class TaskReconciliationRun {
public:
    TaskReconciliationRun(TaskReconciler& reconciler, TaskObservationBatch batch, TaskCatalogSnapshot catalog,
                          QDateTime now, bool narrowMergeApproved, bool fullMergeApproved,
                          QStringList carriedObservationIDs);

    // Everything before the judge. True when the store already holds this batch's receipt.
    bool prepare();
    const std::optional<TaskReconciliationReceipt>& storedReceipt() const { return storedReceipt_; }
    // The questions the relation cache could not answer, for one judge call.
    const QList<TaskRelationQuery>& judgeQuestions() const { return judgeQuestions_; }

    // The outcome of the judge call, when there was one.
    void setJudgeAnswers(QList<TaskRelationDecision> answers);
    void setJudgeFailed();

    // Everything after the judge: the receipt as stored, or its degraded form.
    TaskReconciliationReceipt finish();

private:
    struct RelatedPair {
        QString first;
        QString second;
        TaskRelationAssessment assessment;
    };

    // --- Stages ---
    bool checkIdempotence();       // A0
    void prepareBatch();           // A1
    void localRelationPass();      // A2
    bool matchSameTaskID(qsizetype index);
    bool matchCarriedCards(qsizetype index);
    // Settles the observation against the handled tasks of its ranking (a `same` match only, when
    // `sameOnly`); false when nothing settled it.
    bool matchHandledTasks(qsizetype index, bool sameOnly);
    void buildJudgeQuestions();    // A3
    // Part of A3: what the judge is asked about tasks the user already decided.
    void askAboutDecidedTasks();
    void addDecidedQuestion(const TaskObservation& observation, const TaskCatalogItem& decided);
    // Suggestions the user decided (accepted, skipped, completed), most recently active first.
    const QList<qsizetype>& decidedSuggestions();
    bool takeDecidedAnswer(const TaskRelationQuery& query, const TaskRelationDecision& answer);
    std::optional<TaskReconciliationDecision> decidedRepeat(qsizetype index) const;
    void consultRelationCache();   // A4
    void takeJudgeAnswers();       // B1
    void resolveLiveTargets();     // B2
    void decideSameTasks();        // B3
    void collectUndecided();       // B4
    void collectCatalogEdges();    // B5
    void connectRelatedTasks();    // C1
    void formTaskGroups();         // C2
    void settleFinalDecisions();   // C3
    void decideOverflow();         // C4
    TaskReconciliationReceipt assembleReceipt() const;
    TaskReconciliationReceipt storeReceipt(const TaskReconciliationReceipt& receipt);

    // --- Folding answers and failures into the working state ---
    void applyJudgment(const TaskRelationQuery& query, const TaskRelationDecision& decision);
    void recordJudgeFailure(const TaskRelationQuery& query);
    void recordSuspect(const TaskObservation& observation, const TaskCatalogItem& target, const QString& reason);
    static TaskReconciliationDecision recorded(const TaskReconciliationDecision& decision,
                                               const std::optional<QString>& liveID);

    // --- Rules of the stages ---
    // The ranking of admitted_[index], computed once per run.
    QList<TaskCatalogItem> ranked(qsizetype index);
    QList<TaskCatalogItem> openCandidates(qsizetype index, const QList<TaskCatalogItem>& cards) const;
    std::optional<QString> groupHint(const TaskCatalogItem& candidate) const;
    void addQuestion(const TaskObservation& observation, const TaskCatalogItem& candidate,
                     const std::optional<QString>& hint);
    void addQuestion(const TaskObservation& observation, const TaskCatalogItem& candidate);
    QString find(const QString& id);
    void unite(const QString& a, const QString& b);
    static bool pairInside(const QString& pairKey, const QSet<QString>& ids);
    std::optional<QString> currentGroupID(const QString& taskID) const;
    std::optional<QString> liveID(const QString& observationID) const;
    const TaskCatalogItem* catalogItem(const QString& id) const;
    TaskReconciliationDecision decision(const QString& observationID, TaskReconciliationAction action,
                                        std::optional<QString> targetID, QString reason,
                                        TaskReconciliationBasis basis, QStringList sharedTokens = {}) const;
    QStringList sharedTokens(qsizetype index, const TaskCatalogItem& item) const;
    TaskIdentityFields itemFields(const TaskCatalogItem& item) const { return item.identityFields(); }

    TaskReconciler& reconciler_;
    const TaskObservationBatch batch_;
    const TaskCatalogSnapshot catalog_;
    const QDateTime now_;
    const bool narrowMergeApproved_;
    const bool fullMergeApproved_;
    const QStringList carriedArgument_;

    // A0, A1
    QString contentFingerprint_;
    QString receiptKey_;
    QString sourceKey_;
    std::optional<TaskReconciliationReceipt> storedReceipt_;
    qint64 cap_ = 1;
    QList<TaskObservation> admitted_;
    QList<TaskIdentityFields> admittedFields_;
    QList<TaskObservation> overflow_;
    QHash<QString, qsizetype> observationsByID_; // into admitted_
    QHash<QString, qsizetype> catalogByID_;      // into catalog_.items
    QHash<QString, TaskGroupRecord> groupsByID_;
    QStringList carriedIDs_;
    QSet<QString> carriedIDSet_;
    QList<TaskCatalogItem> carriedItems_;
    QHash<QString, TaskReconciliationDecision> decisions_;
    QList<SuspectedRelation> suspects_;
    std::optional<TaskCatalogIndex> index_;
    QHash<qsizetype, QList<TaskCatalogItem>> rankedByIndex_;

    // A2, A3, A4
    QList<qsizetype> openObservations_;
    QHash<QString, TaskCatalogItem> exactLiveTargets_;
    QHash<QString, TaskCatalogItem> liveTargets_;
    QHash<QString, TaskCatalogItem> relatedLiveTargets_;
    QHash<QString, QList<TaskCatalogItem>> liveCandidateLists_;
    QHash<QString, TaskCatalogItem> updateTargets_;
    QList<TaskRelationQuery> questions_;
    QList<RelatedPair> relatedPairs_;
    QSet<QString> sameItemPairKeys_;
    QSet<QString> askedPairKeys_;
    QList<std::pair<TaskRelationQuery, TaskRelationDecision>> cachedAnswers_;
    QList<TaskRelationQuery> judgeQuestions_;
    // The decided task a local unsure match named, by observation.
    QHash<QString, TaskCatalogItem> decidedSuspectTargets_;
    // Pairs of an observation and a decided task put to the judge; only a same answer counts.
    QSet<QString> decidedPairKeys_;
    std::optional<QList<qsizetype>> decidedSuggestions_; // into catalog_.items
    QHash<qsizetype, TaskIdentityFields> decidedFields_;  // by position in catalog_.items, as read

    // Filled by the answers (cached ones first)
    QHash<QString, TaskCatalogItem> judgedSameTargets_;
    // The decided task the judge called the same as the observation.
    QHash<QString, TaskCatalogItem> judgedDecidedTargets_;
    QHash<QString, QList<TaskRelation>> liveCandidateRelations_;
    QHash<QString, TaskReconciliationBasis> basisByObservation_;
    QSet<QString> judgedRelatedPairKeys_;
    QList<TaskReconciler::JudgeEdge> judgeEdges_;
    QSet<QString> unsureObservationIDs_;
    QSet<QString> judgeFailedObservationIDs_;

    // The judge call
    std::optional<QList<TaskRelationDecision>> judgeAnswers_;
    bool judgeFailed_ = false;

    // B
    QHash<QString, TaskReconciliationDecision> sameTaskDecisions_;
    QSet<QString> patchedTargetIDs_;
    QList<qsizetype> undecided_;
    QSet<QString> undecidedIDs_;
    QList<RelatedPair> localRelatedPairs_;
    QHash<QString, QList<TaskReconciler::CatalogEdge>> edgesByObservation_;
    QSet<QString> localRelatedPairKeys_;

    // C
    QHash<QString, QString> groupParents_;
    QSet<QString> groupNodes_;
    QList<std::pair<QString, QStringList>> components_; // by ascending root
    QHash<QString, QStringList> componentTokens_;
    QHash<QString, TaskReconciliationBasis> componentBasis_;
    QHash<QString, QString> groupIDByObservation_;
    QHash<QString, QString> componentRootByObservation_;
    QSet<QString> touchedGroupIDs_;
    QList<TaskReconciliationDecision> finalDecisions_;
};

} // namespace vesk
