#include "core/reconcile/task_catalog_index.h"

#include "core/identity/action_text_rules.h"
#include "core/identity/action_text_similarity.h"
#include "core/reconcile/task_relation_classifier.h"
#include "core/reconcile/text_order.h"

#include <algorithm>
#include <queue>

namespace vesk {

namespace {

// Past this many distinct grams (and 32 per cached text) the numbering starts afresh, so that a
// long-running process does not keep the grams of every text it ever saw.
constexpr qsizetype gramFloor = 262144;

QString optionalPart(const std::optional<QString>& text)
{
    return text ? QStringLiteral("1") + *text : QStringLiteral("0");
}

QString entryKey(const QString& title, const std::optional<QString>& sourceTaskName, const std::optional<QString>& projectID)
{
    return title + QChar(0x0001) + optionalPart(sourceTaskName) + QChar(0x0001) + optionalPart(projectID);
}

// Whether the two sorted lists share an element, and how many.
qsizetype intersectionSize(const std::vector<quint32>& a, const std::vector<quint32>& b)
{
    qsizetype shared = 0;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    return shared;
}

// ActionTextSimilarity::dice over the numbered bigrams; the same expression, so the same number.
double dice(const std::vector<quint32>& a, const std::vector<quint32>& b)
{
    if (a.empty() || b.empty())
        return 0;
    const qsizetype shared = intersectionSize(a, b);
    const qsizetype sizeA = static_cast<qsizetype>(a.size());
    const qsizetype sizeB = static_cast<qsizetype>(b.size());
    return 2.0 * static_cast<double>(shared) / static_cast<double>(sizeA + sizeB);
}

// The length of TaskRelationClassifier::sharedTokens.
qsizetype sharedTokenCount(const TaskRankingFeatures& a, const TaskRankingFeatures& b)
{
    const qsizetype latin = intersectionSize(a.latinKeys, b.latinKeys);
    const qsizetype longGrams = intersectionSize(a.longGrams, b.longGrams);
    const qsizetype bigrams = intersectionSize(a.hanBigrams, b.hanBigrams);
    if (latin == 0 && longGrams == 0 && bigrams < 2)
        return 0;
    return latin + longGrams + bigrams;
}

std::optional<QString> liveSessionOf(const std::optional<QString>& key)
{
    if (!key || !key->startsWith(QLatin1String("live:")))
        return std::nullopt;
    return TaskObservationSource::liveSessionID(key);
}

} // namespace

// --- TaskRankingFeatureCache ---

TaskRankingFeatureCache::Features TaskRankingFeatureCache::features(const QList<TaskCatalogItem>& items,
                                                                    const QList<TaskObservation>& observations)
{
    std::lock_guard guard(lock_);
    if (gramIDs_.size() > std::max(gramFloor, 32 * entries_.size())) {
        gramIDs_.clear();
        entries_.clear();
    }
    const quint64 use = ++use_;

    const auto number = [&](const QString& gram) {
        const auto it = gramIDs_.constFind(gram);
        if (it != gramIDs_.constEnd())
            return *it;
        const auto id = static_cast<quint32>(gramIDs_.size());
        gramIDs_.insert(gram, id);
        return id;
    };
    const auto numbered = [&](const auto& grams) {
        std::vector<quint32> ids;
        ids.reserve(static_cast<std::size_t>(grams.size()));
        for (const QString& gram : grams)
            ids.push_back(number(gram));
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    };
    const auto lookUp = [&](const QString& title, const std::optional<QString>& sourceTaskName,
                            const std::optional<QString>& projectID) {
        const QString key = entryKey(title, sourceTaskName, projectID);
        auto it = entries_.find(key);
        if (it != entries_.end()) {
            it->lastUse = use;
            return it->features;
        }
        auto made = std::make_shared<TaskRankingFeatures>();
        made->titleBigrams = numbered(ActionTextSimilarity::bigrams(ActionTextSimilarity::compact(title)));
        const TaskRelationTokenSet tokens =
            TaskRelationClassifier::tokenSet(TaskRelationClassifier::tokenText(title, sourceTaskName));
        made->latinKeys = numbered(tokens.latin.keys());
        made->hanBigrams = numbered(tokens.hanBigrams);
        made->longGrams = numbered(tokens.hanLongGrams);
        made->allGrams = made->titleBigrams;
        for (const auto* list : {&made->latinKeys, &made->hanBigrams, &made->longGrams})
            made->allGrams.insert(made->allGrams.end(), list->begin(), list->end());
        std::sort(made->allGrams.begin(), made->allGrams.end());
        made->allGrams.erase(std::unique(made->allGrams.begin(), made->allGrams.end()), made->allGrams.end());
        made->project = ActionTextSimilarity::dedupNormalized(projectID);
        if (sourceTaskName)
            made->sourceTaskKey = ActionTextRules::dedupKey(*sourceTaskName);
        std::shared_ptr<const TaskRankingFeatures> shared = std::move(made);
        entries_.insert(key, Entry{shared, use});
        return shared;
    };

    Features out;
    out.items.reserve(static_cast<std::size_t>(items.size()));
    for (const auto& item : items)
        out.items.push_back(lookUp(item.title, item.sourceTaskName, item.projectID));
    out.observations.reserve(static_cast<std::size_t>(observations.size()));
    for (const auto& observation : observations)
        out.observations.push_back(lookUp(observation.title, observation.sourceTaskName, observation.projectID));

    const qsizetype used = items.size() + observations.size();
    if (entries_.size() > 2 * used + 1024)
        entries_.removeIf([use](const auto& entry) { return entry.value().lastUse != use; });
    return out;
}

qsizetype TaskRankingFeatureCache::entryCount() const
{
    std::lock_guard guard(lock_);
    return entries_.size();
}

// --- TaskCatalogIndex ---

TaskCatalogIndex::TaskCatalogIndex(const QList<TaskCatalogItem>& items, const QList<TaskObservation>& observations,
                                   TaskRankingFeatureCache& cache)
    : items_(items)
    , observations_(observations)
    , features_(cache.features(items, observations))
{
    quint32 gramCount = 0;
    for (const auto& features : features_.items) {
        if (!features->allGrams.empty())
            gramCount = std::max(gramCount, features->allGrams.back() + 1);
    }
    gramStart_.assign(static_cast<std::size_t>(gramCount) + 1, 0);
    for (const auto& features : features_.items) {
        for (const quint32 gram : features->allGrams)
            ++gramStart_[gram + 1];
    }
    for (std::size_t g = 1; g < gramStart_.size(); ++g)
        gramStart_[g] += gramStart_[g - 1];
    postings_.resize(gramStart_.back());
    std::vector<quint32> fill(gramStart_.begin(), gramStart_.end() - 1);
    liveSessions_.resize(static_cast<std::size_t>(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const auto& features = *features_.items[static_cast<std::size_t>(i)];
        for (const quint32 gram : features.allGrams)
            postings_[fill[gram]++] = static_cast<quint32>(i);
        const TaskCatalogItem& item = items[i];
        liveSessions_[static_cast<std::size_t>(i)] = liveSessionOf(item.sourceKey);
        if (const auto& session = liveSessions_[static_cast<std::size_t>(i)])
            byLiveSession_[*session].push_back(i);
        if (features.project)
            byProject_[*features.project].push_back(i);
        if (!features.sourceTaskKey.isEmpty())
            bySourceTask_[features.sourceTaskKey].push_back(i);
        if (item.sourceKey)
            bySourceKey_[*item.sourceKey].push_back(i);
    }
    marks_.assign(static_cast<std::size_t>(items.size()), 0);
}

QList<qsizetype> TaskCatalogIndex::rankedPositions(qsizetype observationIndex, const std::optional<QString>& sourceKey,
                                                   qint64 limit) const
{
    if (limit < 1)
        return {};
    const TaskObservation& observation = observations_[observationIndex];
    const TaskRankingFeatures& own = *features_.observations[static_cast<std::size_t>(observationIndex)];
    const std::optional<QString> ownSession = sourceKey ? TaskObservationSource::liveSessionID(sourceKey) : std::nullopt;

    // Every item that shares a gram or a context key; all others score zero.
    const quint32 candidateMark = nextMark();
    std::vector<qsizetype> candidates;
    const auto take = [&](qsizetype position) {
        auto& mark = marks_[static_cast<std::size_t>(position)];
        if (mark != candidateMark) {
            mark = candidateMark;
            candidates.push_back(position);
        }
    };
    for (const quint32 gram : own.allGrams) {
        if (gram + 1 >= gramStart_.size())
            continue;
        for (quint32 p = gramStart_[gram]; p < gramStart_[gram + 1]; ++p)
            take(postings_[p]);
    }
    const auto takeAll = [&](const QHash<QString, std::vector<qsizetype>>& map, const QString& key) {
        const auto it = map.constFind(key);
        if (it != map.constEnd()) {
            for (const qsizetype position : *it)
                take(position);
        }
    };
    if (ownSession)
        takeAll(byLiveSession_, *ownSession);
    if (own.project)
        takeAll(byProject_, *own.project);
    if (!own.sourceTaskKey.isEmpty())
        takeAll(bySourceTask_, own.sourceTaskKey);
    if (sourceKey)
        takeAll(bySourceKey_, *sourceKey);

    struct Scored {
        double score;
        qsizetype position;
    };
    std::vector<Scored> scored;
    for (const qsizetype position : candidates) {
        const TaskCatalogItem& item = items_[position];
        if (item.id == observation.id)
            continue;
        const TaskRankingFeatures& other = *features_.items[static_cast<std::size_t>(position)];
        const auto& session = liveSessions_[static_cast<std::size_t>(position)];
        const bool context = (ownSession && session && *ownSession == *session)
            || (own.project && other.project && *own.project == *other.project)
            || (!own.sourceTaskKey.isEmpty() && own.sourceTaskKey == other.sourceTaskKey);
        const bool sameKey = sourceKey && item.sourceKey && *sourceKey == *item.sourceKey;
        const double score = TaskRelationClassifier::rankingScore(dice(own.titleBigrams, other.titleBigrams),
                                                                  sharedTokenCount(own, other), context, sameKey);
        if (score > 0)
            scored.push_back({score, position});
    }
    const auto before = [&](qsizetype a, qsizetype b) {
        const QString& idA = items_[a].id;
        const QString& idB = items_[b].id;
        if (idA != idB)
            return reconcile::scalarLess(idA, idB);
        return a < b;
    };
    std::sort(scored.begin(), scored.end(), [&](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return before(a.position, b.position);
    });

    QList<qsizetype> out;
    for (const auto& entry : scored) {
        if (out.size() == limit)
            return out;
        out.append(entry.position);
    }

    // Too few scored: the rest of the list are zero-score items in id order.
    const quint32 scoredMark = nextMark();
    for (const auto& entry : scored)
        marks_[static_cast<std::size_t>(entry.position)] = scoredMark;
    const auto wanted = static_cast<std::size_t>(limit - out.size());
    std::priority_queue<qsizetype, std::vector<qsizetype>, decltype(before)> largestFirst(before);
    for (qsizetype position = 0; position < items_.size(); ++position) {
        if (marks_[static_cast<std::size_t>(position)] == scoredMark || items_[position].id == observation.id)
            continue;
        if (largestFirst.size() < wanted) {
            largestFirst.push(position);
        } else if (before(position, largestFirst.top())) {
            largestFirst.pop();
            largestFirst.push(position);
        }
    }
    std::vector<qsizetype> fillers;
    while (!largestFirst.empty()) {
        fillers.push_back(largestFirst.top());
        largestFirst.pop();
    }
    for (auto it = fillers.rbegin(); it != fillers.rend(); ++it)
        out.append(*it);
    return out;
}

quint32 TaskCatalogIndex::nextMark() const
{
    if (++stamp_ == 0) {
        std::fill(marks_.begin(), marks_.end(), 0);
        stamp_ = 1;
    }
    return stamp_;
}

QList<TaskCatalogItem> TaskCatalogIndex::rankedCandidates(qsizetype observationIndex,
                                                          const std::optional<QString>& sourceKey, qint64 limit) const
{
    QList<TaskCatalogItem> out;
    for (const qsizetype position : rankedPositions(observationIndex, sourceKey, limit))
        out.append(items_[position]);
    return out;
}

} // namespace vesk
