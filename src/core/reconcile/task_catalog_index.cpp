#include "core/reconcile/task_catalog_index.h"

#include "core/identity/action_text_rules.h"
#include "core/identity/action_text_similarity.h"
#include "core/reconcile/task_relation_classifier.h"
#include "core/reconcile/text_order.h"

#include <algorithm>
#include <queue>

namespace vesk {

namespace {

using GramKind = TaskRankingFeatures::Kind;

// Past this many serials (and 64 per cached entry) the numbering starts afresh, so that a
// long-running process does not keep the grams of every text it ever saw.
constexpr qsizetype serialFloor = 262144;

constexpr quint32 serialOf(quint32 code)
{
    return code >> TaskRankingFeatures::kindBits;
}

constexpr GramKind kindOf(quint32 code)
{
    return static_cast<GramKind>(code & ((1u << TaskRankingFeatures::kindBits) - 1));
}

std::optional<QString> liveSessionOf(const std::optional<QString>& key)
{
    if (!key || !key->startsWith(QLatin1String("live:")))
        return std::nullopt;
    return TaskObservationSource::liveSessionID(key);
}

} // namespace

// --- TaskRankingFeatureCache ---

quint32 TaskRankingFeatureCache::code(GramKind kind, const QString& text)
{
    const QString key = QChar(u'a' + kind) + text;
    auto it = serials_.constFind(key);
    if (it == serials_.constEnd())
        it = serials_.insert(key, static_cast<quint32>(serials_.size()));
    return (*it << TaskRankingFeatures::kindBits) | kind;
}

std::shared_ptr<const TaskRankingFeatures> TaskRankingFeatureCache::lookUp(QHash<QString, Entry>& entries, const QString& id,
                                                                           const QString& title,
                                                                           const std::optional<QString>& sourceTaskName,
                                                                           const std::optional<QString>& projectID,
                                                                           const std::optional<QString>& sourceKey)
{
    auto it = entries.find(id);
    if (it != entries.end() && it->title == title && it->sourceTaskName == sourceTaskName && it->projectID == projectID
        && it->sourceKey == sourceKey) {
        it->lastUse = use_;
        return it->features;
    }

    auto made = std::make_shared<TaskRankingFeatures>();
    auto& grams = made->grams;
    const QSet<QString> titleBigrams = ActionTextSimilarity::bigrams(ActionTextSimilarity::compact(title));
    made->titleBigramCount = titleBigrams.size();
    for (const QString& gram : titleBigrams)
        grams.push_back(code(GramKind::titleBigram, gram));
    const TaskRelationTokenSet tokens =
        TaskRelationClassifier::tokenSet(TaskRelationClassifier::tokenText(title, sourceTaskName));
    for (auto key = tokens.latin.keyBegin(); key != tokens.latin.keyEnd(); ++key)
        grams.push_back(code(GramKind::latinKey, *key));
    for (const QString& gram : tokens.hanBigrams)
        grams.push_back(code(GramKind::hanBigram, gram));
    for (const QString& gram : tokens.hanLongGrams)
        grams.push_back(code(GramKind::longGram, gram));
    if (const auto project = ActionTextSimilarity::dedupNormalized(projectID))
        grams.push_back(code(GramKind::project, *project));
    if (sourceTaskName) {
        if (const QString key = ActionTextRules::dedupKey(*sourceTaskName); !key.isEmpty())
            grams.push_back(code(GramKind::sourceTask, key));
    }
    if (const auto session = liveSessionOf(sourceKey))
        grams.push_back(code(GramKind::liveSession, *session));
    if (sourceKey)
        grams.push_back(code(GramKind::sourceKey, *sourceKey));
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());

    std::shared_ptr<const TaskRankingFeatures> features = std::move(made);
    entries.insert(id, Entry{title, sourceTaskName, projectID, sourceKey, features, use_});
    return features;
}

TaskRankingFeatureCache::Features TaskRankingFeatureCache::features(const QList<TaskCatalogItem>& items,
                                                                    const QList<TaskObservation>& observations,
                                                                    const std::optional<QString>& sourceKey)
{
    std::lock_guard guard(lock_);
    if (serials_.size() > std::max(serialFloor, 64 * (itemEntries_.size() + observationEntries_.size()))) {
        serials_.clear();
        itemEntries_.clear();
        observationEntries_.clear();
    }
    ++use_;

    Features out;
    out.items.reserve(static_cast<std::size_t>(items.size()));
    for (const auto& item : items)
        out.items.push_back(lookUp(itemEntries_, item.id, item.title, item.sourceTaskName, item.projectID, item.sourceKey));
    out.observations.reserve(static_cast<std::size_t>(observations.size()));
    for (const auto& o : observations)
        out.observations.push_back(lookUp(observationEntries_, o.id, o.title, o.sourceTaskName, o.projectID, std::nullopt));
    if (const auto session = liveSessionOf(sourceKey))
        out.batchGrams.push_back(code(GramKind::liveSession, *session));
    if (sourceKey)
        out.batchGrams.push_back(code(GramKind::sourceKey, *sourceKey));
    out.serialCount = static_cast<quint32>(serials_.size());

    const quint64 use = use_;
    const auto prune = [use](QHash<QString, Entry>& entries, qsizetype used) {
        if (entries.size() > 2 * used + 1024)
            entries.removeIf([use](const auto& entry) { return entry.value().lastUse != use; });
    };
    prune(itemEntries_, items.size());
    prune(observationEntries_, observations.size());
    return out;
}

qsizetype TaskRankingFeatureCache::entryCount() const
{
    std::lock_guard guard(lock_);
    return itemEntries_.size() + observationEntries_.size();
}

// --- TaskCatalogIndex ---

TaskCatalogIndex::TaskCatalogIndex(const QList<TaskCatalogItem>& items, const QList<TaskObservation>& observations,
                                   const std::optional<QString>& sourceKey, TaskRankingFeatureCache& cache)
    : items_(items)
    , observations_(observations)
    , features_(cache.features(items, observations, sourceKey))
{
    serialStart_.assign(static_cast<std::size_t>(features_.serialCount) + 1, 0);
    for (const auto& features : features_.items) {
        for (const quint32 gram : features->grams)
            ++serialStart_[serialOf(gram) + 1];
    }
    for (std::size_t s = 1; s < serialStart_.size(); ++s)
        serialStart_[s] += serialStart_[s - 1];
    postings_.resize(serialStart_.back());
    std::vector<quint32> fill(serialStart_.begin(), serialStart_.end() - 1);
    titleBigramCounts_.resize(static_cast<std::size_t>(items.size()));
    for (std::size_t i = 0; i < features_.items.size(); ++i) {
        const auto& features = *features_.items[i];
        for (const quint32 gram : features.grams)
            postings_[fill[serialOf(gram)]++] = static_cast<quint32>(i);
        titleBigramCounts_[i] = features.titleBigramCount;
    }
    shared_.resize(static_cast<std::size_t>(items.size()));
    touched_.assign(static_cast<std::size_t>(items.size()), 0);
}

QList<qsizetype> TaskCatalogIndex::rankedPositions(qsizetype observationIndex, qint64 limit) const
{
    if (limit < 1)
        return {};
    const TaskObservation& observation = observations_[observationIndex];
    const TaskRankingFeatures& own = *features_.observations[static_cast<std::size_t>(observationIndex)];

    // Add up, per item, what it shares with the observation; items that share nothing score zero.
    std::vector<quint32> candidates;
    const auto visit = [&](quint32 gram) {
        const quint32 serial = serialOf(gram);
        const GramKind kind = kindOf(gram);
        for (quint32 p = serialStart_[serial]; p < serialStart_[serial + 1]; ++p) {
            const quint32 position = postings_[p];
            if (!touched_[position]) {
                touched_[position] = 1;
                shared_[position] = {};
                candidates.push_back(position);
            }
            Shared& shared = shared_[position];
            switch (kind) {
            case GramKind::titleBigram:
                ++shared.title;
                break;
            case GramKind::latinKey:
                ++shared.latin;
                break;
            case GramKind::hanBigram:
                ++shared.hanBigrams;
                break;
            case GramKind::longGram:
                ++shared.longGrams;
                break;
            case GramKind::project:
            case GramKind::sourceTask:
            case GramKind::liveSession:
                shared.context = true;
                break;
            case GramKind::sourceKey:
                shared.sameKey = true;
                break;
            }
        }
    };
    for (const quint32 gram : own.grams) {
        // The observation's own source key and session are not its context: the batch's are.
        if (kindOf(gram) != GramKind::liveSession && kindOf(gram) != GramKind::sourceKey)
            visit(gram);
    }
    for (const quint32 gram : features_.batchGrams)
        visit(gram);

    struct Scored {
        double score;
        quint32 position;
    };
    std::vector<Scored> scored;
    for (const quint32 position : candidates) {
        touched_[position] = 0;
        const Shared& shared = shared_[position];
        // ActionTextSimilarity::dice and the length of TaskRelationClassifier::sharedTokens, in the
        // same expressions, so the same numbers.
        const qsizetype sizeA = own.titleBigramCount;
        const qsizetype sizeB = titleBigramCounts_[position];
        const double similarity = (sizeA == 0 || sizeB == 0)
            ? 0
            : 2.0 * static_cast<double>(shared.title) / static_cast<double>(sizeA + sizeB);
        const qsizetype tokens = (shared.latin == 0 && shared.longGrams == 0 && shared.hanBigrams < 2)
            ? 0
            : qsizetype(shared.latin) + qsizetype(shared.longGrams) + qsizetype(shared.hanBigrams);
        const double score = TaskRelationClassifier::rankingScore(similarity, tokens, shared.context, shared.sameKey);
        if (score > 0 && items_[position].id != observation.id)
            scored.push_back({score, position});
    }

    const auto before = [&](quint32 a, quint32 b) {
        const QString& idA = items_[a].id;
        const QString& idB = items_[b].id;
        if (idA != idB)
            return reconcile::scalarLess(idA, idB);
        return a < b;
    };
    const auto better = [&](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return before(a.position, b.position);
    };
    const auto kept = static_cast<std::size_t>(std::min<qint64>(limit, static_cast<qint64>(scored.size())));
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(kept), scored.end(), better);
    QList<qsizetype> out;
    for (std::size_t i = 0; i < kept; ++i)
        out.append(scored[i].position);
    if (out.size() == limit)
        return out;

    // Too few scored: the rest of the list are zero-score items in id order.
    for (const auto& entry : scored)
        touched_[entry.position] = 1;
    const auto wanted = static_cast<std::size_t>(limit - out.size());
    std::priority_queue<quint32, std::vector<quint32>, decltype(before)> largestFirst(before);
    for (quint32 position = 0; position < static_cast<quint32>(items_.size()); ++position) {
        if (touched_[position] || items_[position].id == observation.id)
            continue;
        if (largestFirst.size() < wanted) {
            largestFirst.push(position);
        } else if (before(position, largestFirst.top())) {
            largestFirst.pop();
            largestFirst.push(position);
        }
    }
    for (const auto& entry : scored)
        touched_[entry.position] = 0;
    std::vector<quint32> fillers;
    while (!largestFirst.empty()) {
        fillers.push_back(largestFirst.top());
        largestFirst.pop();
    }
    for (auto it = fillers.rbegin(); it != fillers.rend(); ++it)
        out.append(*it);
    return out;
}

QList<TaskCatalogItem> TaskCatalogIndex::rankedCandidates(qsizetype observationIndex, qint64 limit) const
{
    QList<TaskCatalogItem> out;
    for (const qsizetype position : rankedPositions(observationIndex, limit))
        out.append(items_[position]);
    return out;
}

} // namespace vesk
