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

// What the candidate ranking compares of one task, as numbered grams. A gram code is a serial
// number (one per distinct text of a kind) shifted left by three, and its kind in the low bits:
// the bigrams of the compact title (title similarity), the Latin keys, Han bigrams and Han 3- and
// 4-grams of title and source task (shared tokens), and the normalised project, source task key,
// live session and source key (shared context).
struct TaskRankingFeatures {
    enum Kind : quint32 { titleBigram, latinKey, hanBigram, longGram, project, sourceTask, liveSession, sourceKey };
    static constexpr quint32 kindBits = 3;

    std::vector<quint32> grams; // sorted, no repeats
    qsizetype titleBigramCount = 0;
};

// Ranking features of catalog items and observations, kept from one ingest to the next so that an
// unchanged task is not taken apart again: an item is looked up by id and its features reused
// while its title, source task, project and source key are unchanged. Entries a call does not use
// are dropped once there are more than twice as many as it used; the numbering starts afresh when
// it holds far more grams than the entries need. Any thread.
class TaskRankingFeatureCache {
public:
    struct Features {
        std::vector<std::shared_ptr<const TaskRankingFeatures>> items;        // in catalog order
        std::vector<std::shared_ptr<const TaskRankingFeatures>> observations; // in the given order
        std::vector<quint32> batchGrams; // the live session and source key of the batch
        quint32 serialCount = 0;         // every serial of the codes above is below it
    };

    // Features of every item and observation and of the batch's source key, numbered consistently.
    Features features(const QList<TaskCatalogItem>& items, const QList<TaskObservation>& observations,
                      const std::optional<QString>& sourceKey);
    qsizetype entryCount() const;

private:
    struct Entry {
        QString title;
        std::optional<QString> sourceTaskName;
        std::optional<QString> projectID;
        std::optional<QString> sourceKey;
        std::shared_ptr<const TaskRankingFeatures> features;
        quint64 lastUse = 0;
    };

    quint32 code(TaskRankingFeatures::Kind kind, const QString& text);
    std::shared_ptr<const TaskRankingFeatures> lookUp(QHash<QString, Entry>& entries, const QString& id, const QString& title,
                                                      const std::optional<QString>& sourceTaskName,
                                                      const std::optional<QString>& projectID,
                                                      const std::optional<QString>& sourceKey);

    mutable std::mutex lock_;
    QHash<QString, quint32> serials_; // the kind's letter and the text
    QHash<QString, Entry> itemEntries_;
    QHash<QString, Entry> observationEntries_;
    quint64 use_ = 0;
};

// The ranking of TaskRelationClassifier::rankedCandidates over one catalog for one batch source,
// through an index from every gram code to the items that have it: the observation's grams are
// looked up and their shared counts added up per item, so only items that share something are
// scored; all others score zero and only fill the list, in id order. Gives the same items in the
// same order as the classifier. For one thread at a time.
class TaskCatalogIndex {
public:
    // `items` must outlive the index; `observations` are the ones that will be ranked.
    TaskCatalogIndex(const QList<TaskCatalogItem>& items, const QList<TaskObservation>& observations,
                     const std::optional<QString>& sourceKey, TaskRankingFeatureCache& cache);

    // Positions in `items`, best first, of the ranking of observations[observationIndex].
    QList<qsizetype> rankedPositions(qsizetype observationIndex, qint64 limit) const;
    QList<TaskCatalogItem> rankedCandidates(qsizetype observationIndex, qint64 limit) const;

private:
    // What an item shares with the observation being ranked.
    struct Shared {
        quint32 title = 0;
        quint32 latin = 0;
        quint32 hanBigrams = 0;
        quint32 longGrams = 0;
        bool context = false;
        bool sameKey = false;
    };

    const QList<TaskCatalogItem>& items_;
    QList<TaskObservation> observations_;
    TaskRankingFeatureCache::Features features_;
    std::vector<quint32> serialStart_; // postings of serial s: postings_[serialStart_[s] .. serialStart_[s + 1])
    std::vector<quint32> postings_;
    std::vector<qsizetype> titleBigramCounts_;
    mutable std::vector<Shared> shared_;
    mutable std::vector<quint8> touched_;
};

} // namespace vesk
