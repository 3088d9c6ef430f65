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

// The larger of the bigram Dice and the character Jaccard; 0 when either text is empty.
double textSimilarity(const CompactText& x, const CompactText& y)
{
    if (x.empty || y.empty)
        return 0;
    double dice = 0;
    if (!x.bigrams.empty() && !y.bigrams.empty())
        dice = 2.0 * double(sharedCount(x.bigrams, y.bigrams)) / double(x.bigrams.size() + y.bigrams.size());
    const double shared = double(sharedCount(x.characters, y.characters));
    const double jaccard = shared / (double(x.characters.size() + y.characters.size()) - shared);
    return std::max(dice, jaccard);
}

// Everything the relation reads of one record, computed once per record.
struct Features {
    TaskIdentityFields fields;
    QString titleKey;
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
    out.titleKey = ActionTextRules::dedupKey(fields.title);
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

Similarity similarity(const Features& a, const Features& b, const TaskHistoryCandidateFinder::Policy& policy)
{
    Similarity s;
    s.titleScore = textSimilarity(a.title, b.title);
    s.detailScore = textSimilarity(a.detail, b.detail);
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
bool related(const Features& a, const Features& b, const TaskHistoryCandidateFinder::Policy& policy)
{
    if (a.fields.id == b.fields.id)
        return true;
    const bool sameTitle = !a.titleKey.isEmpty() && a.titleKey == b.titleKey;
    if (!sameTitle && !linked(similarity(a, b, policy), policy))
        return false;
    return !TaskIdentityRules::assess(a.fields, b.fields).isHardConflict();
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

using IndexRelation = std::function<bool(qsizetype first, qsizetype second)>;

QList<TaskHistoryCandidateFinder::Candidate> search(const QList<TaskHistoryRecord>& records, const std::vector<Features>& features,
                                                    const IndexRelation& relation, bool symmetric,
                                                    const TaskHistoryCandidateFinder::Policy& policy)
{
    using Candidate = TaskHistoryCandidateFinder::Candidate;
    const qsizetype n = records.size();
    if (n == 0 || n < policy.minimumMembers)
        return {};
    const qsizetype cap = std::max(policy.maximumMembers, policy.minimumMembers);

    PairBits forward(n);
    std::vector<qsizetype> support(size_t(n), 0);
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = i + 1; j < n; ++j) {
            const bool holds = relation(i, j);
            forward.set(i, j, holds);
            if (holds) {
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
    QList<QSet<QString>> keptSets;
    for (const auto& candidate : found) {
        const QSet<QString> members(candidate.memberIDs.begin(), candidate.memberIDs.end());
        const bool covered = std::any_of(keptSets.begin(), keptSets.end(), [&members](const QSet<QString>& set) {
            return members.size() <= set.size() && set.contains(members);
        });
        if (covered)
            continue;
        kept.append(candidate);
        keptSets.append(members);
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
        eligible, features,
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
    return search(
        records, features,
        [&records, &isRelated](qsizetype first, qsizetype second) { return isRelated(records[first], records[second]); },
        false, policy);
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
