#include "core/organizer/task_history_candidate_finder.h"

#include "core/base/text_units.h"
#include "core/identity/action_text_rules.h"
#include "core/identity/action_text_similarity.h"
#include "core/identity/task_identity_rules.h"
#include "core/organizer/task_history_organizer.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace vesk {

namespace {
namespace clusterfinder {

const char* const fixCues[] = {"修复", "提交", "文件", "代码", "构建", "编译", "bug", "issue", "回归", "空行"};

// Gives every distinct character or bigram a small number, so that one record's sets are sorted
// number lists compared by a merge instead of hash lookups of strings: the scan compares every
// pair of eligible records.
class ClusterTextInterner {
public:
    std::vector<int> numbers(const QStringList& parts)
    {
        std::vector<int> out;
        out.reserve(size_t(parts.size()));
        for (const auto& part : parts) {
            auto it = numbers_.constFind(part);
            if (it == numbers_.constEnd())
                it = numbers_.insert(part, int(numbers_.size()));
            out.push_back(it.value());
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

private:
    QHash<QString, int> numbers_;
};

// A text in its compact form, as its bigrams and its characters.
struct CompactText {
    bool empty = true;
    std::vector<int> bigrams;
    std::vector<int> characters;
};

CompactText compactText(const QString& text, ClusterTextInterner& interner)
{
    const QStringList characters = text::graphemes(ActionTextSimilarity::compact(text));
    CompactText out;
    if (characters.isEmpty())
        return out;
    out.empty = false;
    QStringList bigrams;
    for (qsizetype i = 0; i + 1 < characters.size(); ++i)
        bigrams.append(characters[i] + characters[i + 1]);
    out.bigrams = interner.numbers(bigrams);
    out.characters = interner.numbers(characters);
    return out;
}

size_t sharedCount(const std::vector<int>& a, const std::vector<int>& b)
{
    size_t shared = 0;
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

// The larger of the bigram Dice and the character Jaccard, from the numbers of shared bigrams and
// characters; 0 when either text is empty.
double textSimilarity(const CompactText& x, const CompactText& y, size_t sharedBigrams, size_t sharedCharacters)
{
    if (x.empty || y.empty)
        return 0;
    double dice = 0;
    if (!x.bigrams.empty() && !y.bigrams.empty())
        dice = 2.0 * double(sharedBigrams) / double(x.bigrams.size() + y.bigrams.size());
    const double shared = double(sharedCharacters);
    const double jaccard = shared / (double(x.characters.size() + y.characters.size()) - shared);
    return std::max(dice, jaccard);
}

double textSimilarity(const CompactText& x, const CompactText& y)
{
    if (x.empty || y.empty)
        return 0;
    return textSimilarity(x, y, sharedCount(x.bigrams, y.bigrams), sharedCount(x.characters, y.characters));
}

// Everything the relation reads of one record, computed once per record.
struct Features {
    TaskIdentityFields fields;
    int idNumber = 0;       // equal ids, equal numbers
    int titleKeyNumber = -1; // equal non-empty title keys, equal numbers; -1 for an empty key
    CompactText title;
    CompactText detail;
    QString projectKey;
    QString sourceKey;
    QString deliverableKey;
    bool fixCue = false;
};

Features featuresOf(TaskIdentityFields fields, ClusterTextInterner& interner)
{
    Features out;
    out.idNumber = interner.numbers({QLatin1String("id:") + fields.id}).front();
    const QString titleKey = ActionTextRules::dedupKey(fields.title);
    if (!titleKey.isEmpty())
        out.titleKeyNumber = interner.numbers({QLatin1String("key:") + titleKey}).front();
    out.title = compactText(fields.title, interner);
    out.detail = compactText(fields.detail.value_or(QString()), interner);
    out.projectKey = ActionTextRules::dedupKey(fields.projectID.value_or(QString()));
    out.sourceKey = ActionTextRules::dedupKey(fields.sourceTaskName.value_or(QString()));
    out.deliverableKey = ActionTextRules::dedupKey(fields.deliverable.value_or(QString()));
    const QString cueText = (fields.title + QLatin1Char(' ') + fields.detail.value_or(QString()) + QLatin1Char(' ')
                             + fields.deliverable.value_or(QString()))
                                .toLower();
    for (const char* cue : fixCues) {
        if (cueText.contains(QString::fromUtf8(cue))) {
            out.fixCue = true;
            break;
        }
    }
    out.fields = std::move(fields);
    return out;
}

bool sameValue(const QString& firstKey, const QString& secondKey)
{
    return !firstKey.isEmpty() && firstKey == secondKey;
}

struct Similarity {
    double score = 0;
    double titleScore = 0;
    double detailScore = 0;
    bool sameProject = false;
    bool sameSource = false;
    bool sameDeliverable = false;
    bool bothFixCue = false;
};

Similarity similarityFrom(const Features& a, const Features& b, double titleScore, double detailScore,
                          const TaskHistoryCandidateFinder::Policy& policy)
{
    Similarity s;
    s.titleScore = titleScore;
    s.detailScore = detailScore;
    s.sameProject = sameValue(a.projectKey, b.projectKey);
    s.sameSource = sameValue(a.sourceKey, b.sourceKey);
    s.sameDeliverable = sameValue(a.deliverableKey, b.deliverableKey);
    if (s.titleScore < 0.12 && s.detailScore < 0.25)
        return s;
    double score = s.titleScore * 0.7 + s.detailScore * 0.3;
    if (s.sameProject)
        score += 0.15;
    if (s.sameSource)
        score += 0.05;
    if (s.sameDeliverable)
        score += 0.15;
    if (s.titleScore >= policy.strongTitleSimilarity)
        score += 0.05;
    s.score = std::min(score, 1.0);
    s.bothFixCue = a.fixCue && b.fixCue;
    return s;
}

Similarity similarity(const Features& a, const Features& b, const TaskHistoryCandidateFinder::Policy& policy)
{
    return similarityFrom(a, b, textSimilarity(a.title, b.title), textSimilarity(a.detail, b.detail), policy);
}

bool linked(const Similarity& s, const TaskHistoryCandidateFinder::Policy& policy)
{
    if (s.titleScore >= policy.strongTitleSimilarity)
        return true;
    if (s.titleScore >= 0.25 && s.detailScore >= 0.25 && (s.sameProject || s.sameSource || s.sameDeliverable))
        return true;
    if (s.titleScore >= 0.3 && s.sameProject && (s.sameDeliverable || s.bothFixCue))
        return true;
    if (s.sameProject && s.bothFixCue && s.detailScore >= 0.25)
        return true;
    if (s.titleScore >= 0.15 && s.detailScore >= 0.35 && s.sameProject && s.sameSource)
        return true;
    return s.score >= policy.minimumScore && (s.detailScore >= 0.2 || s.titleScore >= 0.4);
}

// The relation in the cheap order: the rules can only answer `same` for equal title keys, and a
// hard conflict matters only for a pair that would otherwise be related, so the identity rules run
// only for the few pairs that pass the text test.
bool relatedGiven(const Features& a, const Features& b, const Similarity& s, const TaskHistoryCandidateFinder::Policy& policy)
{
    if (a.idNumber == b.idNumber)
        return true;
    const bool sameTitle = a.titleKeyNumber >= 0 && a.titleKeyNumber == b.titleKeyNumber;
    if (!sameTitle && !linked(s, policy))
        return false;
    // Two different project keys are a hard conflict of the rules; knowing it spares the full
    // assessment for the many look-alike tasks of different projects.
    if (!a.projectKey.isEmpty() && !b.projectKey.isEmpty() && a.projectKey != b.projectKey)
        return false;
    return !TaskIdentityRules::assess(a.fields, b.fields).isHardConflict();
}

bool related(const Features& a, const Features& b, const TaskHistoryCandidateFinder::Policy& policy)
{
    return relatedGiven(a, b, similarity(a, b, policy), policy);
}

QString reasonText(const QList<Similarity>& similarities)
{
    const auto any = [&similarities](auto test) { return std::any_of(similarities.begin(), similarities.end(), test); };
    QStringList parts;
    if (any([](const Similarity& s) { return s.sameProject; }))
        parts.append(QStringLiteral("同一项目"));
    if (any([](const Similarity& s) { return s.titleScore >= 0.5; }))
        parts.append(QStringLiteral("标题相近"));
    if (any([](const Similarity& s) { return s.detailScore >= 0.5; }))
        parts.append(QStringLiteral("说明相近"));
    if (any([](const Similarity& s) { return s.sameSource; }))
        parts.append(QStringLiteral("同一来源"));
    if (any([](const Similarity& s) { return s.sameDeliverable; }))
        parts.append(QStringLiteral("同一交付物"));
    if (parts.isEmpty())
        return QStringLiteral("疑似同一项，需你确认");
    return QStringLiteral("疑似同一项：") + parts.join(QStringLiteral("、")) + QStringLiteral("，需你确认");
}

bool candidateBefore(const TaskHistoryCandidateFinder::Candidate& a, const TaskHistoryCandidateFinder::Candidate& b)
{
    if (a.memberIDs.size() != b.memberIDs.size())
        return a.memberIDs.size() > b.memberIDs.size();
    if (a.score != b.score)
        return a.score > b.score;
    return a.id < b.id;
}

// The relation's answers for the pairs i < j, one bit each, filled while counting supports.
class PairBits {
public:
    explicit PairBits(qsizetype n)
        : n_(n)
        , bits_(size_t(n) * size_t(n > 0 ? n - 1 : 0) / 2)
    {
    }
    void set(qsizetype i, qsizetype j, bool value) { bits_[index(i, j)] = value; }
    bool get(qsizetype i, qsizetype j) const { return bits_[index(i, j)]; }

private:
    size_t index(qsizetype i, qsizetype j) const
    {
        return size_t(i) * size_t(2 * n_ - i - 1) / 2 + size_t(j - i - 1);
    }
    qsizetype n_;
    std::vector<bool> bits_;
};

// The finder's own relation for every pair i < j. Shared bigrams and characters are counted through
// posting lists (each record's later holders of each of its bigrams and characters) rather than by
// comparing every pair's sets: common characters make those lists long, but a pair's count is
// then one increment per shared element instead of a walk over both sets.
PairBits relatedPairs(const std::vector<Features>& features, const TaskHistoryCandidateFinder::Policy& policy)
{
    const qsizetype n = qsizetype(features.size());
    PairBits bits(n);
    std::vector<std::vector<int>> titleBigrams;
    std::vector<std::vector<int>> titleCharacters;
    std::vector<std::vector<int>> detailBigrams;
    std::vector<std::vector<int>> detailCharacters;
    const auto post = [](std::vector<std::vector<int>>& postings, const std::vector<int>& elements, int record) {
        for (const int element : elements) {
            if (size_t(element) >= postings.size())
                postings.resize(size_t(element) + 1);
            postings[size_t(element)].push_back(record);
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        post(titleBigrams, features[size_t(i)].title.bigrams, int(i));
        post(titleCharacters, features[size_t(i)].title.characters, int(i));
        post(detailBigrams, features[size_t(i)].detail.bigrams, int(i));
        post(detailCharacters, features[size_t(i)].detail.characters, int(i));
    }
    std::vector<int> sharedTitleBigrams(static_cast<size_t>(n));
    std::vector<int> sharedTitleCharacters(static_cast<size_t>(n));
    std::vector<int> sharedDetailBigrams(static_cast<size_t>(n));
    std::vector<int> sharedDetailCharacters(static_cast<size_t>(n));
    const auto count = [](const std::vector<std::vector<int>>& postings, const std::vector<int>& elements, qsizetype after,
                          std::vector<int>& shared) {
        for (const int element : elements) {
            const auto& holders = postings[size_t(element)];
            for (auto it = std::upper_bound(holders.begin(), holders.end(), int(after)); it != holders.end(); ++it)
                ++shared[size_t(*it)];
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const Features& a = features[size_t(i)];
        for (auto* shared : {&sharedTitleBigrams, &sharedTitleCharacters, &sharedDetailBigrams, &sharedDetailCharacters})
            std::fill(shared->begin() + i + 1, shared->end(), 0);
        count(titleBigrams, a.title.bigrams, i, sharedTitleBigrams);
        count(titleCharacters, a.title.characters, i, sharedTitleCharacters);
        count(detailBigrams, a.detail.bigrams, i, sharedDetailBigrams);
        count(detailCharacters, a.detail.characters, i, sharedDetailCharacters);
        for (qsizetype j = i + 1; j < n; ++j) {
            const Features& b = features[size_t(j)];
            const double titleScore = textSimilarity(a.title, b.title, size_t(sharedTitleBigrams[size_t(j)]),
                                                     size_t(sharedTitleCharacters[size_t(j)]));
            const double detailScore = textSimilarity(a.detail, b.detail, size_t(sharedDetailBigrams[size_t(j)]),
                                                      size_t(sharedDetailCharacters[size_t(j)]));
            bits.set(i, j, relatedGiven(a, b, similarityFrom(a, b, titleScore, detailScore, policy), policy));
        }
    }
    return bits;
}

// The relation for every pair i < j, asked pair by pair.
PairBits askedPairs(qsizetype n, const std::function<bool(qsizetype, qsizetype)>& relation)
{
    PairBits bits(n);
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = i + 1; j < n; ++j)
            bits.set(i, j, relation(i, j));
    }
    return bits;
}

using IndexRelation = std::function<bool(qsizetype first, qsizetype second)>;

// Member sets already kept, found by member: only a set holding a candidate's first member can
// hold the whole candidate, so a search looks at those few sets, not at every kept one.
class MemberSets {
public:
    bool covers(const QStringList& members) const
    {
        if (members.isEmpty())
            return !sets_.isEmpty();
        const QSet<QString> wanted(members.begin(), members.end());
        for (const qsizetype index : holders_.value(members.front())) {
            if (sets_[index].size() >= wanted.size() && sets_[index].contains(wanted))
                return true;
        }
        return false;
    }

    void add(const QStringList& members)
    {
        sets_.append(QSet<QString>(members.begin(), members.end()));
        for (const auto& member : sets_.back())
            holders_[member].append(sets_.size() - 1);
    }

private:
    QList<QSet<QString>> sets_;
    QHash<QString, QList<qsizetype>> holders_;
};

// `forward` holds the relation of every pair i < j; the other direction is read from it for a
// symmetric relation and asked otherwise.
QList<TaskHistoryCandidateFinder::Candidate> search(const QList<TaskHistoryRecord>& records, const std::vector<Features>& features,
                                                    const PairBits& forward, const IndexRelation& relation, bool symmetric,
                                                    const TaskHistoryCandidateFinder::Policy& policy)
{
    using Candidate = TaskHistoryCandidateFinder::Candidate;
    const qsizetype n = records.size();
    if (n == 0 || n < policy.minimumMembers)
        return {};
    const qsizetype cap = std::max(policy.maximumMembers, policy.minimumMembers);

    std::vector<qsizetype> support(size_t(n), 0);
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = i + 1; j < n; ++j) {
            if (forward.get(i, j)) {
                ++support[size_t(i)];
                ++support[size_t(j)];
            }
        }
    }
    const auto holds = [&](qsizetype first, qsizetype second) {
        if (first < second)
            return forward.get(first, second);
        return symmetric ? forward.get(second, first) : relation(first, second);
    };

    struct Neighbour {
        qsizetype index;
        qsizetype support;
        double score;
    };
    QList<Candidate> found;
    QSet<QString> seenMemberSets;
    for (qsizetype seed = 0; seed < n; ++seed) {
        std::vector<Neighbour> neighbours;
        for (qsizetype j = 0; j < n; ++j) {
            if (j != seed && holds(seed, j))
                neighbours.push_back({j, support[size_t(j)], similarity(features[size_t(seed)], features[size_t(j)], policy).score});
        }
        std::stable_sort(neighbours.begin(), neighbours.end(), [&records](const Neighbour& a, const Neighbour& b) {
            if (a.support != b.support)
                return a.support > b.support;
            if (a.score != b.score)
                return a.score > b.score;
            return records[a.index].id() < records[b.index].id();
        });
        std::vector<qsizetype> cluster{seed};
        for (const auto& neighbour : neighbours) {
            if (qsizetype(cluster.size()) >= cap)
                break;
            const bool joins = std::all_of(cluster.begin(), cluster.end(),
                                           [&](qsizetype member) { return holds(member, neighbour.index); });
            if (joins)
                cluster.push_back(neighbour.index);
        }
        if (qsizetype(cluster.size()) < policy.minimumMembers || cluster.size() < 2)
            continue;
        bool cohesive = true;
        for (size_t a = 0; a < cluster.size() && cohesive; ++a) {
            for (size_t b = a + 1; b < cluster.size() && cohesive; ++b)
                cohesive = holds(cluster[a], cluster[b]);
        }
        if (!cohesive)
            continue;

        QStringList sortedIDs;
        for (const qsizetype member : cluster)
            sortedIDs.append(records[member].id());
        std::sort(sortedIDs.begin(), sortedIDs.end());
        const QString memberSet = sortedIDs.join(QLatin1Char('|'));
        if (seenMemberSets.contains(memberSet))
            continue;
        seenMemberSets.insert(memberSet);

        qsizetype primary = cluster.front();
        for (const qsizetype member : cluster) {
            if (TaskHistoryOrganizer::ranksBefore(records[member], records[primary]))
                primary = member;
        }
        QList<Similarity> compared;
        double total = 0;
        Candidate candidate;
        for (const qsizetype member : cluster) {
            candidate.memberIDs.append(records[member].id());
            candidate.titles.append(records[member].title());
            if (records[member].id() == records[primary].id())
                continue;
            compared.append(similarity(features[size_t(primary)], features[size_t(member)], policy));
            total += compared.back().score;
        }
        candidate.id = QStringLiteral("history:") + sortedIDs.join(QLatin1Char('+'));
        candidate.primaryID = records[primary].id();
        candidate.primaryTitle = records[primary].title();
        candidate.score = compared.isEmpty() ? 0 : total / double(compared.size());
        candidate.reason = reasonText(compared);
        found.append(std::move(candidate));
    }

    std::stable_sort(found.begin(), found.end(), candidateBefore);
    QList<Candidate> kept;
    MemberSets keptSets;
    for (const auto& candidate : found) {
        if (keptSets.covers(candidate.memberIDs))
            continue;
        kept.append(candidate);
        keptSets.add(candidate.memberIDs);
    }
    return kept;
}

} // namespace clusterfinder
} // namespace

QList<TaskHistoryCandidateFinder::Candidate> TaskHistoryCandidateFinder::candidates(const QList<TaskHistoryRecord>& records,
                                                                                    const Policy& policy)
{
    using namespace clusterfinder;
    QList<TaskHistoryRecord> eligible;
    for (const auto& record : records) {
        if (record.isInboxOnly() && record.status() != QLatin1String("pending") && !ActionTextRules::isUnusableTitle(record.title()))
            eligible.append(record);
    }
    if (eligible.size() < policy.minimumMembers || eligible.isEmpty())
        return {};
    ClusterTextInterner interner;
    std::vector<Features> features;
    features.reserve(size_t(eligible.size()));
    for (const auto& record : eligible)
        features.push_back(featuresOf(record.identityFields(), interner));
    return search(
        eligible, features, relatedPairs(features, policy),
        [&features, &policy](qsizetype first, qsizetype second) {
            return related(features[size_t(first)], features[size_t(second)], policy);
        },
        true, policy);
}

QList<TaskHistoryCandidateFinder::Candidate> TaskHistoryCandidateFinder::cohesiveCandidates(const QList<TaskHistoryRecord>& records,
                                                                                            const Relation& isRelated,
                                                                                            const Policy& policy)
{
    using namespace clusterfinder;
    if (records.isEmpty() || records.size() < policy.minimumMembers)
        return {};
    ClusterTextInterner interner;
    std::vector<Features> features;
    features.reserve(size_t(records.size()));
    for (const auto& record : records)
        features.push_back(featuresOf(record.identityFields(), interner));
    const IndexRelation relation = [&records, &isRelated](qsizetype first, qsizetype second) {
        return isRelated(records[first], records[second]);
    };
    return search(records, features, askedPairs(records.size(), relation), relation, false, policy);
}

bool TaskHistoryCandidateFinder::areRelated(const TaskIdentityFields& a, const TaskIdentityFields& b, const Policy& policy)
{
    using namespace clusterfinder;
    ClusterTextInterner interner;
    return related(featuresOf(a, interner), featuresOf(b, interner), policy);
}

bool TaskHistoryCandidateFinder::areRelated(const TaskHistoryRecord& a, const TaskHistoryRecord& b, const Policy& policy)
{
    return areRelated(a.identityFields(), b.identityFields(), policy);
}

TaskHistoryCandidateFinder::DisplayList TaskHistoryCandidateFinder::rankedForDisplay(const QList<Candidate>& candidates,
                                                                                     qsizetype limit, qsizetype pinnedMemberCount)
{
    DisplayList list;
    if (candidates.isEmpty())
        return list;
    list.total = candidates.size();
    const qsizetype cap = limit > 1 ? limit : 1;
    QList<Candidate> ranked = candidates;
    std::stable_sort(ranked.begin(), ranked.end(), clusterfinder::candidateBefore);
    QList<Candidate> shown = ranked.mid(0, cap);
    QSet<QString> initiallyShown;
    for (const auto& candidate : shown)
        initiallyShown.insert(candidate.id);
    for (const auto& candidate : ranked) {
        if (candidate.memberIDs.size() < pinnedMemberCount || initiallyShown.contains(candidate.id))
            continue;
        if (shown.size() >= cap)
            shown.removeLast();
        shown.append(candidate);
    }
    QHash<QString, qsizetype> position;
    for (qsizetype i = ranked.size() - 1; i >= 0; --i)
        position.insert(ranked[i].id, i);
    std::stable_sort(shown.begin(), shown.end(),
                     [&position](const Candidate& a, const Candidate& b) { return position.value(a.id) < position.value(b.id); });
    list.candidates = shown;
    list.overflow = std::max<qsizetype>(0, list.total - shown.size());
    return list;
}

} // namespace vesk
