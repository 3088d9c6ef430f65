#pragma once

#include "core/identity/relation_review.h"
#include "core/identity/task_catalog_item.h"
#include "core/identity/task_observation.h"
#include "core/identity/task_reconciliation_persistence.h"
#include "core/identity/task_reconciliation_receipt.h"
#include "core/identity/task_relation.h"
#include "core/identity/task_update_patch.h"
#include "core/reconcile/task_reconciler_policy.h"
#include "core/reconcile/task_relation_classifier.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThreadPool;

namespace vesk {

class TaskRankingFeatureCache;
class TaskReconciliationRun;

// Reconciles observed tasks against the catalog of tasks the user already has: the application's
// one engine, shared by reference. It holds the policy, the store for receipts, groups and suspected
// duplicates, the optional model judge with its model name, and a bounded cache of relations the
// judge decided. Any thread: one lock guards the judge, the model name and the relation cache, held
// only for copies and map operations, never while the judge runs, the store is called or a
// coroutine is suspended.
class TaskReconciler {
public:
    using Policy = TaskReconcilerPolicy;
    // One decision per query, in query order; may fail. Called from the awaiting thread of an ingest.
    using Judge = std::function<QCoro::Task<QList<TaskRelationDecision>>(QList<TaskRelationQuery>)>;

    // A ranked candidate of an observation with its local assessment.
    struct CatalogEdge {
        TaskCatalogItem item;
        TaskRelationAssessment assessment;
        bool operator==(const CatalogEdge&) const = default;
    };

    // A pair the judge called related, with the group title the answer or the question suggested.
    struct JudgeEdge {
        QString observationID;
        QString candidateID;
        std::optional<QString> groupHint;
        bool operator==(const JudgeEdge&) const = default;
    };

    // Raised inside an ingest when the judge answers another number of questions than it was asked,
    // and caught there at once: every question of that call counts as failed.
    class JudgeError : public std::exception {
    public:
        enum class Kind { countMismatch };
        explicit JudgeError(Kind kind = Kind::countMismatch) : kind(kind) {}
        const char* what() const noexcept override { return "judge answer count mismatch"; }
        Kind kind;
    };

    // What new content of an observation does to a pending task.
    struct UpdateOutcome {
        enum class Kind { update, none, unsure };
        Kind kind = Kind::none;
        std::optional<TaskUpdatePatch> patch; // exactly with update
        QString reason;                       // with none and unsure

        bool operator==(const UpdateOutcome&) const = default;
        static UpdateOutcome update(TaskUpdatePatch patch) { return {Kind::update, std::move(patch), {}}; }
        static UpdateOutcome none(QString reason) { return {Kind::none, std::nullopt, std::move(reason)}; }
        static UpdateOutcome unsure(QString reason) { return {Kind::unsure, std::nullopt, std::move(reason)}; }
    };

    // What the members of a task group have in common: a stable key and a title.
    struct GroupDescriptor {
        QString key;
        QString title;
        bool operator==(const GroupDescriptor&) const = default;
    };

    // `persistence` must not be null. The relation cache starts empty, the model name empty.
    TaskReconciler(Judge judge, std::shared_ptr<TaskReconciliationPersistence> persistence, Policy policy);
    ~TaskReconciler();
    TaskReconciler(const TaskReconciler&) = delete;
    TaskReconciler& operator=(const TaskReconciler&) = delete;

    const Policy& policy() const { return policy_; }
    TaskReconciliationPersistence& persistence() const { return *persistence_; }

    // A copy of the installed judge (empty when none); call it outside any lock.
    Judge judge() const;
    // Replaces the judge; the relation cache stays.
    void setJudge(Judge judge);
    QString judgeModel() const;
    // Another name empties the relation cache in the same lock hold; the same name changes nothing.
    void setJudgeModel(const QString& model);

    // --- Relation cache (at most 512 entries, emptied whole when full) ---

    qsizetype cachedRelationCount() const;
    void clearRelationCache();
    // SHA-256 of the prompt and rules versions and the model name, then both identity signatures
    // (title, detail, deliverable, project, recipient, source task, instance kind) sorted. The same
    // for either order of the pair and for any identifiers.
    QString relationCacheKey(const TaskObservation& observation, const TaskCatalogItem& candidate) const;
    // Stores a judged relation for the pair; `unsure` is never stored.
    void cacheRelation(TaskRelation relation, const TaskObservation& observation, const TaskCatalogItem& candidate);
    // The stored relation for the pair under the current model name.
    std::optional<TaskRelation> cachedRelation(const TaskObservation& observation, const TaskCatalogItem& candidate) const;

    // Exactly TaskRelationClassifier::rankedCandidates.
    static QList<TaskCatalogItem> rankedCandidates(const TaskObservation& observation, const TaskCatalogSnapshot& catalog,
                                                   const std::optional<QString>& sourceKey, qint64 limit);

    // --- Keys, fingerprints and group descriptors (pure; any thread) ---

    // 64 lower-case hex digits.
    static QString sha256(const QString& text);
    // Over every observation of the batch, in any order: id, then the normalised content fields and
    // criteria, then "edited" or "system". Source, carried ids and the other fields do not enter.
    static QString contentFingerprint(const TaskObservationBatch& batch);
    // "receipt:" + 16 hex digits of (sourceKey U+0001 fingerprint).
    static QString receiptKey(const QString& sourceKey, const QString& fingerprint);
    static QStringList orderedUnique(const QStringList& texts);
    // The two texts in ascending order joined by U+0001; no hashing.
    static QString pairKey(const QString& a, const QString& b);
    // "group:live:" + 16 hex digits of the key.
    static QString groupID(const QString& key);
    // First rule that applies: one common source task, a shared Latin name, tokens every member
    // shares, one common project, the first catalog item, the batch source ("相关任务").
    static GroupDescriptor groupDescriptor(const QList<TaskObservation>& observations,
                                           const QList<TaskCatalogItem>& catalogItems, const TaskObservationSource& source);

    // --- Suspected duplicates kept by the persistence (no lock of the reconciler) ---

    // Every stored record by createdAt then id; only the open ones when asked.
    QList<SuspectedRelation> suspectedRelations(bool openOnly) const;
    // The stored record with this id (the last one when the store lists several).
    std::optional<SuspectedRelation> suspectedRelation(const QString& id) const;
    // Sets a stored record to merged or kept and stores it; nothing for `open` or an unknown id, and
    // no write when nothing changes. Throws what the store throws when it cannot write: the stored
    // record is then unchanged and the caller must not act as if it had been resolved.
    std::optional<SuspectedRelation> resolveSuspectedRelation(const QString& id, SuspectedRelation::Resolution resolution,
                                                              const QDateTime& at);
    // Sets a stored record back to open; as resolving otherwise, failures included.
    std::optional<SuspectedRelation> reopenSuspectedRelation(const QString& id, const QDateTime& at);

    // --- Content updates (pure; any thread) ---

    // A patch of detail, deliverable and criteria that brings something new to `target`; none when
    // nothing is new; unsure when it would drop one of the target's criteria.
    static UpdateOutcome makeUpdatePatch(const TaskObservation& observation, const TaskCatalogItem& target,
                                         const QDateTime& now);
    // The observation's body contradicts the target's (differing non-blank texts, or dropped criteria).
    static bool updateBodiesConflict(const TaskObservation& observation, const TaskCatalogItem& target);
    // Checks a stored patch against the target as it is now, before it is applied.
    static TaskUpdateRevalidation revalidate(const TaskUpdatePatch& patch, const TaskCatalogItem& target,
                                             const std::optional<QString>& batchID, const QDateTime& now);

    // --- Ingest ---

    // Reconciles one batch against the catalog and returns its receipt: the stored one when the same
    // content from the same source was reconciled before, else a new receipt, stored together with
    // its groups and suspects, or its degraded form when the store fails. `narrowMergeApproved` and
    // `fullMergeApproved` admit a model "same" inside the same-source scope and across sources.
    // Never throws. Its work runs on `pool` (the global pool when null); only the judge is awaited
    // on the calling thread, which needs an event loop. The reconciler must outlive the call.
    QCoro::Task<TaskReconciliationReceipt> ingest(TaskObservationBatch batch, TaskCatalogSnapshot catalog, QDateTime now,
                                                  bool narrowMergeApproved, bool fullMergeApproved,
                                                  QStringList carriedObservationIDs, QThreadPool* pool = nullptr);

private:
    friend class TaskReconciliationRun;

    static inline const QString logTag = QStringLiteral("TaskReconciler");

    static bool textDiffers(const std::optional<QString>& a, const std::optional<QString>& b);
    static bool addsInformation(const std::optional<QString>& incoming, const std::optional<QString>& current);
    static std::optional<QString> preferredText(const std::optional<QString>& current,
                                                const std::optional<QString>& incoming);
    static QStringList orderedUnion(const QStringList& old, const QStringList& added);

    QString relationCacheKey(const TaskObservation& observation, const TaskCatalogItem& candidate,
                             const QString& model) const;

    const Policy policy_;
    const std::shared_ptr<TaskReconciliationPersistence> persistence_;
    // Ranking features of catalog texts, kept between ingests (the catalog changes little between
    // them); guarded by its own lock.
    const std::unique_ptr<TaskRankingFeatureCache> rankingFeatures_;

    mutable std::mutex lock_;
    Judge judge_;
    QString judgeModel_;
    QHash<QString, TaskRelation> relationCache_;
};

} // namespace vesk
