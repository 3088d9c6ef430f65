#pragma once

#include "core/identity/task_catalog_item.h"
#include "core/identity/task_observation.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vesk {

// What the candidate ranking compares of one task text, every gram as a number that stands for
// exactly one text: the bigrams of the compact title (title similarity), the token set of title and
// source task (shared tokens), and the normalised project and source task (shared context).
struct TaskRankingFeatures {
    std::vector<quint32> titleBigrams; // each list sorted, no repeats
    std::vector<quint32> latinKeys;
    std::vector<quint32> hanBigrams;
    std::vector<quint32> longGrams;
    std::vector<quint32> allGrams;     // the four lists together: what the index looks up
    std::optional<QString> project;    // ActionTextSimilarity::dedupNormalized of the project
    QString sourceTaskKey;             // the key of the source task name; empty for none
};

// Ranking features of catalog texts, kept from one ingest to the next so that an unchanged task is
// not taken apart again. Holds the features of the texts of the latest catalogs seen (entries that
// a call no longer uses are dropped once there are more than twice as many as it used). Any thread.
class TaskRankingFeatureCache {
public:
    struct Features {
        std::vector<std::shared_ptr<const TaskRankingFeatures>> items;        // in catalog order
        std::vector<std::shared_ptr<const TaskRankingFeatures>> observations; // in the given order
    };

    // Features of every item and observation, numbered consistently with each other.
    Features features(const QList<TaskCatalogItem>& items, const QList<TaskObservation>& observations);
    qsizetype entryCount() const;

private:
    struct Entry {
        std::shared_ptr<const TaskRankingFeatures> features;
        quint64 lastUse = 0;
    };

    mutable std::mutex lock_;
    QHash<QString, quint32> gramIDs_;
    QHash<QString, Entry> entries_;
    quint64 use_ = 0;
};

// The ranking of TaskRelationClassifier::rankedCandidates over one catalog, through an index from
// each gram and each context key to the items that have it: only items that share something with
// the observation are scored; the rest all score zero and only fill the list, in id order. Gives
// the same items in the same order as the classifier. For one thread at a time.
class TaskCatalogIndex {
public:
    // `items` must outlive the index; `observations` are the ones that will be ranked.
    TaskCatalogIndex(const QList<TaskCatalogItem>& items, const QList<TaskObservation>& observations,
                     TaskRankingFeatureCache& cache);

    // Positions in `items`, best first, of the ranking for observations[observationIndex].
    QList<qsizetype> rankedPositions(qsizetype observationIndex, const std::optional<QString>& sourceKey,
                                     qint64 limit) const;
    QList<TaskCatalogItem> rankedCandidates(qsizetype observationIndex, const std::optional<QString>& sourceKey,
                                            qint64 limit) const;

private:
    // A mark no position holds yet.
    quint32 nextMark() const;

    const QList<TaskCatalogItem>& items_;
    QList<TaskObservation> observations_;
    TaskRankingFeatureCache::Features features_;
    // Postings of every gram: gramStart_[g] .. gramStart_[g + 1] in postings_.
    std::vector<quint32> gramStart_;
    std::vector<quint32> postings_;
    QHash<QString, std::vector<qsizetype>> byLiveSession_;
    QHash<QString, std::vector<qsizetype>> byProject_;
    QHash<QString, std::vector<qsizetype>> bySourceTask_;
    QHash<QString, std::vector<qsizetype>> bySourceKey_;
    std::vector<std::optional<QString>> liveSessions_;
    mutable std::vector<quint32> marks_;
    mutable quint32 stamp_ = 0;
};

} // namespace vesk
