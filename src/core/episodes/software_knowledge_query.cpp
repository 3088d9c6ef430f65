#include "core/episodes/software_knowledge_query.h"

#include "core/base/text_units.h"
#include "core/episodes/software_knowledge_store.h"

#include <QVarLengthArray>

#include <algorithm>

namespace vesk::SoftwareKnowledgeQuery {

namespace {

using text::u;

bool separatesTokens(char32_t c)
{
    return QChar::isSpace(c) || QChar::isPunct(c) || QChar::isSymbol(c);
}

QStringList tokens(const QString& query)
{
    QStringList out;
    QString current;
    for (qsizetype i = 0; i < query.size(); ++i) {
        const QChar c = query.at(i);
        char32_t point = c.unicode();
        qsizetype length = 1;
        if (c.isHighSurrogate() && i + 1 < query.size() && query.at(i + 1).isLowSurrogate()) {
            point = QChar::surrogateToUcs4(c, query.at(i + 1));
            length = 2;
        }
        if (separatesTokens(point)) {
            if (!current.isEmpty())
                out.append(std::exchange(current, QString()));
        } else {
            current.append(query.constData() + i, length);
        }
        i += length - 1;
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

quint64 pairKey(const QChar* units)
{
    return quint64(units[0].unicode()) * 65536u + units[1].unicode();
}

quint64 tripleKey(const QChar* units)
{
    return (quint64(units[0].unicode()) << 32) + quint64(units[1].unicode()) * 65536u + units[2].unicode();
}

bool newerFirst(const SoftwareCapabilityObservation& a, const SoftwareCapabilityObservation& b)
{
    return a.observedAt > b.observedAt;
}

struct Ranked {
    const SoftwareCapabilityProfile* profile;
    qint64 total = 0;
    qsizetype inputOrder = 0;
    QList<const SoftwareCapabilityObservation*> observations; // newest first, at most 8
};

QString summaryOf(const SoftwareCapabilityObservation& o)
{
    if (o.goal) {
        const QString goal = text::trimmed(*o.goal);
        if (!goal.isEmpty())
            return goal;
    }
    const QString task = text::trimmed(o.taskName);
    return task.isEmpty() ? o.currentStep : task;
}

} // namespace

Matcher::Matcher(const QString& query)
{
    for (const QString& token : tokens(query)) {
        const QString lower = token.toLower();
        const qsizetype n = lower.size();
        const QChar* units = lower.constData();
        for (qsizetype i = 0; i + 1 < n; ++i)
            pairs_.insert(pairKey(units + i));
        for (qsizetype i = 0; i + 2 < n; ++i)
            triples_.insert(tripleKey(units + i));
        if (n >= 4) {
            terms_.append(lower);
            termLengths_.append(text::graphemeCount(lower));
        }
    }
}

qint64 Matcher::score(const SoftwareCapabilityObservation& observation) const
{
    const QString text = normalized(searchableText(observation));
    const qsizetype m = text.size();
    if (m == 0)
        return 0;
    const QChar* units = text.constData();
    qint64 score = 0;
    // The query's keys found so far; few, so a flat list beats a hash set made per observation.
    QVarLengthArray<quint64, 32> counted;
    const auto countOnce = [&counted](quint64 key) {
        if (std::find(counted.begin(), counted.end(), key) != counted.end())
            return false;
        counted.append(key);
        return true;
    };
    for (qsizetype i = 0; i + 1 < m; ++i) {
        const quint64 key = pairKey(units + i);
        if (pairs_.contains(key) && countOnce(key))
            score += 2;
    }
    for (qsizetype i = 0; i + 2 < m; ++i) {
        const quint64 key = tripleKey(units + i);
        if (triples_.contains(key) && countOnce(key))
            score += 3;
    }
    for (qsizetype t = 0; t < terms_.size(); ++t) {
        if (text.contains(terms_.at(t)))
            score += termLengths_.at(t);
    }
    return score;
}

QString searchableText(const SoftwareCapabilityObservation& o)
{
    const QChar space(u' ');
    QString out;
    out.reserve(o.appName.size() + o.windowTitle.size() + o.taskName.size() + o.currentStep.size() + 64);
    out += o.appName;
    out += space;
    out += o.windowTitle;
    out += space;
    out += o.taskName;
    out += space;
    out += o.currentStep;
    out += space;
    out += o.topic.value_or(QString());
    out += space;
    out += o.goal.value_or(QString());
    out += space;
    out += o.intent.value_or(QString());
    out += space;
    out += o.evidence.join(space);
    out += space;
    out += o.contacts.join(space);
    return out;
}

QString normalized(const QString& text)
{
    return SoftwareKnowledgeCatalog::normalized(text);
}

std::optional<QString> context(const QList<SoftwareCapabilityProfile>& profiles, const QString& query,
                               qsizetype maxCharacters)
{
    const Matcher matcher(query);
    if (matcher.isEmpty())
        return std::nullopt;
    QList<Ranked> ranked;
    for (qsizetype p = 0; p < profiles.size(); ++p) {
        const SoftwareCapabilityProfile& profile = profiles.at(p);
        // The window of the latest observations; a profile is normally kept newest first already.
        QList<const SoftwareCapabilityObservation*> candidates;
        candidates.reserve(std::min(profile.observations.size(), observationWindow));
        if (profile.observations.size() <= observationWindow
            || std::is_sorted(profile.observations.begin(), profile.observations.end(), newerFirst)) {
            for (qsizetype i = 0; i < std::min(profile.observations.size(), observationWindow); ++i)
                candidates.append(&profile.observations.at(i));
        } else {
            for (const SoftwareCapabilityObservation& o : profile.observations)
                candidates.append(&o);
            std::stable_sort(candidates.begin(), candidates.end(),
                             [](const auto* a, const auto* b) { return newerFirst(*a, *b); });
            candidates.resize(observationWindow);
        }
        Ranked entry{&profile, 0, p, {}};
        QList<const SoftwareCapabilityObservation*> kept;
        for (const SoftwareCapabilityObservation* o : candidates) {
            const qint64 score = matcher.score(*o);
            if (score >= 1) {
                entry.total += score;
                kept.append(o);
            }
        }
        if (kept.isEmpty())
            continue;
        std::stable_sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) { return newerFirst(*a, *b); });
        kept.resize(std::min(kept.size(), keptObservations));
        entry.observations = std::move(kept);
        ranked.append(std::move(entry));
    }
    if (ranked.isEmpty())
        return std::nullopt;
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.total != b.total)
            return a.total > b.total;
        return a.profile->updatedAt > b.profile->updatedAt;
    });

    QStringList lines{u("【软件功能与信息位置（来自真实使用记录）】")};
    for (qsizetype p = 0; p < std::min(ranked.size(), renderedProfiles); ++p) {
        const Ranked& entry = ranked.at(p);
        lines.append(u("\n软件：") + entry.profile->displayName);
        lines.append(u("观察到的作用："));
        for (qsizetype i = 0; i < std::min(entry.observations.size(), renderedObservations); ++i) {
            const SoftwareCapabilityObservation& o = *entry.observations.at(i);
            lines.append(QStringLiteral("- ") + summaryOf(o));
            if (o.topic)
                lines.append(u("  信息类型：") + *o.topic);
            if (!o.contacts.isEmpty())
                lines.append(u("  涉及人物：") + o.contacts.join(u("、")));
            if (!o.evidence.isEmpty())
                lines.append(u("  证据：") + o.evidence.mid(0, 2).join(u("；")));
        }
    }
    return text::graphemePrefix(lines.join(QLatin1Char('\n')), maxCharacters);
}

} // namespace vesk::SoftwareKnowledgeQuery
