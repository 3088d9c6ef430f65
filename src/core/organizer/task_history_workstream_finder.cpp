#include "core/organizer/task_history_workstream_finder.h"

#include "core/base/text_units.h"
#include "core/identity/action_text_rules.h"
#include "core/identity/action_text_similarity.h"
#include "core/identity/action_text_tokens.h"
#include "core/identity/task_identity_rules.h"
#include "core/organizer/task_history_organizer.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace vesk {

namespace {
namespace workstreamfinder {

using Policy = TaskHistoryWorkstreamFinder::Policy;

struct FamilyCues {
    QString family;
    QStringList cues;
};

// Walked in order: the first family with a matching cue wins.
const QList<FamilyCues>& familyCues()
{
    static const QList<FamilyCues> table{
        {QStringLiteral("read"), text::uList({"阅读", "文档", "资料", "手册", "read", "doc", "guide"})},
        {QStringLiteral("config"), text::uList({"配置", "设置", "凭证", "密钥", "凭据", "credential", "config", "setup", "secret"})},
        {QStringLiteral("verify"), text::uList({"验证", "校验", "检查", "测试", "verify", "validate", "test", "check"})},
        {QStringLiteral("implement"), text::uList({"实现", "开发", "编写", "修复", "提交", "implement", "build", "fix", "code"})},
        {QStringLiteral("dispatch"), text::uList({"派发", "发布", "发送", "dispatch", "publish", "send"})},
        {QStringLiteral("review"), text::uList({"评审", "审查", "复盘", "review", "audit"})},
    };
    return table;
}

// Tested on the title alone, before the table: "fix the login and verify" is verification work.
const QStringList& verifyTitleCues()
{
    static const QStringList cues = text::uList({"并验证", "并校验", "并检查", "并测试", "验证连通", "验证通过", "verify", "validate"});
    return cues;
}

const QString otherFamily = QStringLiteral("other");

std::optional<QString> familyOf(const TaskHistoryRecord& record)
{
    const QString title = record.title().toLower();
    for (const auto& cue : verifyTitleCues()) {
        if (title.contains(cue))
            return QStringLiteral("verify");
    }
    const QString body = (title + QLatin1Char(' ') + record.item.detail.value_or(QString()) + QLatin1Char(' ')
                          + record.item.deliverable.value_or(QString()))
                             .toLower();
    for (const auto& row : familyCues()) {
        for (const auto& cue : row.cues) {
            if (body.contains(cue))
                return row.family;
        }
    }
    return std::nullopt;
}

QSet<QString> tokensIn(const QString& text, const Policy& policy)
{
    QSet<QString> out;
    if (text.isEmpty())
        return out;
    for (const auto& token : ActionTextTokens::latinTokens(text, policy.minimumTokenLength, true, {}))
        out.insert(token.token);
    return out;
}

QString candidateID(const QString& token, QStringList memberIDs)
{
    std::sort(memberIDs.begin(), memberIDs.end());
    const QByteArray digest =
        QCryptographicHash::hash((token + QLatin1Char('|') + memberIDs.join(QLatin1Char(','))).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("workstream:") + QString::fromLatin1(digest.toHex().left(16));
}

// What the classification reads of one eligible record, computed on first use and kept for the
// call: a record shares many tokens, so it is classified in many components.
class EligibleRecords {
public:
    explicit EligibleRecords(QList<TaskHistoryRecord> records)
        : records_(std::move(records))
        , facts_(size_t(records_.size()))
    {
    }

    qsizetype size() const { return records_.size(); }
    const TaskHistoryRecord& record(qsizetype i) const { return records_[i]; }
    const QList<TaskHistoryRecord>& all() const { return records_; }

    const std::optional<QString>& family(qsizetype i) { return facts(i).family; }
    QString familyKey(qsizetype i) { return family(i).value_or(otherFamily); }
    const QString& titleKey(qsizetype i) { return facts(i).titleKey; }

    // ActionTextSimilarity::titleSimilarity over the kept compact bigrams.
    double titleSimilarity(qsizetype a, qsizetype b)
    {
        const Facts& x = facts(a);
        const Facts& y = facts(b);
        if (x.compactEmpty || y.compactEmpty)
            return 0;
        return ActionTextSimilarity::dice(x.titleBigrams, y.titleBigrams);
    }

    // Symmetric, so kept per unordered pair.
    bool hardConflict(qsizetype a, qsizetype b)
    {
        const quint64 key = (quint64(std::min(a, b)) << 32) | quint64(std::max(a, b));
        auto it = conflicts_.constFind(key);
        if (it == conflicts_.constEnd())
            it = conflicts_.insert(key, TaskIdentityRules::assess(fields(a), fields(b)).isHardConflict());
        return it.value();
    }

private:
    struct Facts {
        bool ready = false;
        std::optional<QString> family;
        QString titleKey;
        bool compactEmpty = true;
        QSet<QString> titleBigrams;
        std::optional<TaskIdentityFields> fields;
    };

    Facts& facts(qsizetype i)
    {
        Facts& f = facts_[size_t(i)];
        if (!f.ready) {
            const auto& record = records_[i];
            f.family = familyOf(record);
            f.titleKey = ActionTextRules::dedupKey(record.title());
            const QString compact = ActionTextSimilarity::compact(record.title());
            f.compactEmpty = compact.isEmpty();
            f.titleBigrams = ActionTextSimilarity::bigrams(compact);
            f.ready = true;
        }
        return f;
    }

    const TaskIdentityFields& fields(qsizetype i)
    {
        Facts& f = facts_[size_t(i)];
        if (!f.fields)
            f.fields = records_[i].identityFields();
        return *f.fields;
    }

    QList<TaskHistoryRecord> records_;
    std::vector<Facts> facts_;
    QHash<quint64, bool> conflicts_;
};

// Token -> ascending positions of the records holding it, for the tokens that may seed a workstream.
std::map<QString, std::vector<qsizetype>> tokenIndex(const EligibleRecords& records, const Policy& policy)
{
    QHash<QString, std::vector<qsizetype>> occurrences;
    QHash<QString, qsizetype> titleHits;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const auto& item = records.record(i).item;
        const QSet<QString> titleTokens = tokensIn(item.title, policy);
        const QString body = QStringList{item.detail.value_or(QString()), item.deliverable.value_or(QString()),
                                         item.sourceTaskName.value_or(QString())}
                                 .join(QLatin1Char(' '));
        QSet<QString> all = tokensIn(body, policy);
        for (const auto& token : titleTokens) {
            ++titleHits[token];
            all.insert(token);
        }
        for (const auto& token : all)
            occurrences[token].push_back(i);
    }
    std::map<QString, std::vector<qsizetype>> index;
    for (auto it = occurrences.cbegin(); it != occurrences.cend(); ++it) {
        const auto& positions = it.value();
        const qsizetype count = qsizetype(positions.size());
        if (count < 2 || count > policy.maximumMembers)
            continue;
        const qsizetype hits = titleHits.value(it.key(), 0);
        const auto anyHas = [&](auto field) {
            return std::any_of(positions.begin(), positions.end(),
                               [&](qsizetype p) { return (records.record(p).item.*field).has_value(); });
        };
        bool stays;
        if (anyHas(&PendingActionsSnapshotItem::projectID))
            stays = hits >= 1 || policy.minimumTitleHits <= 0;
        else
            stays = hits >= policy.minimumTitleHits || (hits >= 1 && anyHas(&PendingActionsSnapshotItem::sourceTaskName));
        if (stays)
            index.emplace(it.key(), positions);
    }
    return index;
}

// Components of records without a hard conflict among them, built greedily in id order; a record
// set aside starts the next pass.
std::vector<std::vector<qsizetype>> compatibleComponents(std::vector<qsizetype> positions, EligibleRecords& records)
{
    std::stable_sort(positions.begin(), positions.end(),
                     [&records](qsizetype a, qsizetype b) { return records.record(a).id() < records.record(b).id(); });
    std::vector<std::vector<qsizetype>> components;
    while (!positions.empty()) {
        std::vector<qsizetype> component{positions.front()};
        std::vector<qsizetype> setAside;
        for (size_t k = 1; k < positions.size(); ++k) {
            const qsizetype candidate = positions[k];
            const bool conflicts = std::any_of(component.begin(), component.end(),
                                               [&](qsizetype member) { return records.hardConflict(member, candidate); });
            (conflicts ? setAside : component).push_back(candidate);
        }
        if (component.size() >= 2)
            components.push_back(std::move(component));
        positions = std::move(setAside);
    }
    return components;
}

bool peerRelated(qsizetype a, qsizetype b, EligibleRecords& records, const Policy& policy)
{
    if (records.hardConflict(a, b))
        return false;
    const auto& familyA = records.family(a);
    const auto& familyB = records.family(b);
    if (familyA && familyB)
        return *familyA == *familyB;
    if (!familyA && !familyB)
        return records.titleSimilarity(a, b) >= policy.peerTitleSimilarity;
    return false;
}

// Records grouped by key, each group in the component's order, keys ascending.
QMap<QString, std::vector<qsizetype>> groupedBy(const std::vector<qsizetype>& component, const std::function<QString(qsizetype)>& key)
{
    QMap<QString, std::vector<qsizetype>> groups;
    for (const qsizetype p : component)
        groups[key(p)].push_back(p);
    return groups;
}

std::optional<TaskHistoryWorkstreamCandidate> classify(const std::vector<qsizetype>& component, const QString& token,
                                                       qsizetype totalRecords, EligibleRecords& records, const Policy& policy)
{
    // Step A: the largest set of records that are the same task as their family group's anchor.
    std::vector<qsizetype> best;
    QString bestKey;
    const auto byFamily = groupedBy(component, [&records](qsizetype p) { return records.familyKey(p); });
    for (auto it = byFamily.cbegin(); it != byFamily.cend(); ++it) {
        const auto& group = it.value();
        if (group.size() < 2)
            continue;
        qsizetype anchor = group.front();
        for (const qsizetype p : group) {
            if (TaskHistoryOrganizer::ranksBefore(records.record(p), records.record(anchor)))
                anchor = p;
        }
        const double threshold = it.key() == otherFamily ? policy.sameTitleSimilarity : policy.sameFamilyTitleSimilarity;
        std::vector<qsizetype> same;
        for (const qsizetype p : group) {
            if (p == anchor || records.titleKey(p) == records.titleKey(anchor) || records.titleSimilarity(anchor, p) >= threshold)
                same.push_back(p);
        }
        if (same.size() > best.size()) {
            best = std::move(same);
            bestKey = it.key();
        }
    }
    // Step B: records whose titles differ only in case, spacing or punctuation.
    if (best.size() < 2) {
        const auto byTitle = groupedBy(component, [&records](qsizetype p) { return records.titleKey(p); });
        for (auto it = byTitle.cbegin(); it != byTitle.cend(); ++it) {
            if (it.key().isEmpty() || it.value().size() < 2 || it.value().size() <= best.size())
                continue;
            best = it.value();
            bestKey = records.familyKey(best.front());
        }
    }
    if (best.size() < 2)
        return std::nullopt;

    // Step C: the rest is related work or merely mentions the topic.
    QSet<QString> bestIDs;
    for (const qsizetype p : best)
        bestIDs.insert(records.record(p).id());
    std::vector<qsizetype> rest;
    for (const qsizetype p : component) {
        if (!bestIDs.contains(records.record(p).id()))
            rest.push_back(p);
    }
    const auto restByFamily = groupedBy(rest, [&records](qsizetype p) { return records.familyKey(p); });
    std::vector<qsizetype> related;
    std::vector<qsizetype> independent;
    for (const qsizetype r : rest) {
        const QString key = records.familyKey(r);
        bool isRelated = (bestKey != otherFamily && key == bestKey) || restByFamily.value(key).size() >= 2;
        for (size_t k = 0; k < rest.size() && !isRelated; ++k) {
            const qsizetype q = rest[k];
            isRelated = records.record(q).id() != records.record(r).id() && peerRelated(r, q, records, policy);
        }
        (isRelated ? related : independent).push_back(r);
    }
    if (related.size() == 1) {
        independent.push_back(related.front());
        related.clear();
    }

    TaskHistoryWorkstreamCandidate candidate;
    for (const qsizetype p : best)
        candidate.members.append({records.record(p).id(), TaskHistoryRelation::same});
    for (const qsizetype p : related)
        candidate.members.append({records.record(p).id(), TaskHistoryRelation::related});
    for (const qsizetype p : independent)
        candidate.members.append({records.record(p).id(), TaskHistoryRelation::independent});
    if (candidate.members.size() < policy.minimumMembers)
        return std::nullopt;

    const qsizetype n = qsizetype(component.size());
    const auto s = double(best.size());
    const auto r = double(related.size());
    const double tokenBonus = token.size() <= 30 ? 0.1 * double(token.size()) : 3.0;
    const double coverage = 5.0 * (1.0 - double(n) / double(std::max<qsizetype>(totalRecords, 1)));
    QSet<QString> projects;
    QSet<QString> sources;
    for (const qsizetype p : component) {
        const auto& item = records.record(p).item;
        if (item.projectID)
            projects.insert(*item.projectID);
        if (item.sourceTaskName)
            sources.insert(*item.sourceTaskName);
    }
    const double shared = (projects.size() == 1 ? 2.0 : 0.0) + (sources.size() == 1 ? 1.0 : 0.0);
    candidate.score = 10.0 * double(n) + 3.0 * s + 2.0 * r + tokenBonus + coverage + shared;
    candidate.id = candidateID(token, candidate.memberIDs());
    candidate.title = token;
    candidate.token = token;
    candidate.reason = QStringLiteral("共享主题信号「%1」：%2 条同一项、%3 条同组、%4 条独立")
                           .arg(token)
                           .arg(best.size())
                           .arg(related.size())
                           .arg(independent.size());
    return candidate;
}

} // namespace workstreamfinder
} // namespace

QList<TaskHistoryWorkstreamCandidate> TaskHistoryWorkstreamFinder::candidates(const QList<TaskHistoryRecord>& records,
                                                                              const Policy& policy)
{
    using namespace workstreamfinder;
    QList<TaskHistoryRecord> eligible;
    for (const auto& record : records) {
        if (record.status() == QLatin1String("pending") || (record.schedule && record.schedule->isCalendarSource)
            || text::isBlank(record.title()))
            continue;
        eligible.append(record);
    }
    if (eligible.size() < policy.minimumMembers)
        return {};
    EligibleRecords facts(std::move(eligible));
    const qsizetype total = facts.size();

    QList<TaskHistoryWorkstreamCandidate> found;
    for (const auto& [token, positions] : tokenIndex(facts, policy)) {
        for (const auto& component : compatibleComponents(positions, facts)) {
            const qsizetype size = qsizetype(component.size());
            if (size < policy.minimumMembers || size > policy.maximumMembers)
                continue;
            if (auto candidate = classify(component, token, total, facts, policy))
                found.append(std::move(*candidate));
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const TaskHistoryWorkstreamCandidate& a, const TaskHistoryWorkstreamCandidate& b) {
        if (a.members.size() != b.members.size())
            return a.members.size() > b.members.size();
        if (a.score != b.score)
            return a.score > b.score;
        if (a.token.size() != b.token.size())
            return a.token.size() > b.token.size();
        return a.id < b.id;
    });
    QList<TaskHistoryWorkstreamCandidate> kept;
    QList<QSet<QString>> keptSets;
    for (const auto& candidate : found) {
        const QStringList ids = candidate.memberIDs();
        const QSet<QString> members(ids.begin(), ids.end());
        const bool covered = std::any_of(keptSets.begin(), keptSets.end(),
                                         [&members](const QSet<QString>& set) { return set.contains(members); });
        if (covered)
            continue;
        kept.append(candidate);
        keptSets.append(members);
    }
    return kept;
}

} // namespace vesk
