#include "core/inbox/suggestion_backfill_planner.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/identity/action_text_rules.h"
#include "core/inbox/inbox_text.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace strict = json::strict;

SuggestionBackfillPlanner::State SuggestionBackfillPlanner::State::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    State state;
    state.succeededFingerprint = strict::optionalString(object, "succeededFingerprint");
    state.lastAttemptAt = strict::optionalDate(object, "lastAttemptAt", encoding);
    return state;
}

QJsonObject SuggestionBackfillPlanner::State::toJson(DateEncoding encoding) const
{
    QJsonObject object;
    json::insertIfPresent(object, QStringLiteral("succeededFingerprint"), succeededFingerprint);
    json::insertIfPresent(object, QStringLiteral("lastAttemptAt"), lastAttemptAt, encoding);
    return object;
}

QString SuggestionBackfillPlanner::fingerprint(const QStringList& salts, const QList<std::pair<QString, QString>>& items)
{
    // Each line with the form it sorts by: lines compare after canonical normalisation, but are
    // written with the identifier as it stands.
    QList<std::pair<QString, QString>> lines;
    lines.reserve(items.size());
    for (const auto& [id, title] : items) {
        const QString line = id + QChar(0x0001) + ActionTextRules::dedupKey(title);
        lines.append({line.normalized(QString::NormalizationForm_C), line});
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return inboxtext::codePointLess(a.first, b.first); });
    QStringList joined;
    joined.reserve(lines.size());
    for (const auto& line : lines)
        joined.append(line.second);
    QStringList parts = salts;
    parts.append(joined.join(QChar(0x0002)));
    return parts.join(QChar(0x0003));
}

bool SuggestionBackfillPlanner::shouldRun(Trigger trigger, const QString& fingerprint, const State& state,
                                          const QDateTime& now) const
{
    if (trigger == Trigger::manual)
        return true;
    if (state.succeededFingerprint && *state.succeededFingerprint == fingerprint)
        return false;
    if (!state.lastAttemptAt)
        return true;
    const double elapsed = state.lastAttemptAt->msecsTo(now) / 1000.0;
    if (elapsed < 0)
        return true;
    const double interval = trigger == Trigger::launch ? policy.launchRetryInterval : policy.afterMergeRetryInterval;
    return elapsed >= interval;
}

std::optional<QDateTime> SuggestionBackfillPlanner::retryAt(Trigger trigger, const QString& fingerprint,
                                                            const State& state, const QDateTime& now) const
{
    if (trigger == Trigger::manual || !state.lastAttemptAt || shouldRun(trigger, fingerprint, state, now))
        return std::nullopt;
    if (state.succeededFingerprint && *state.succeededFingerprint == fingerprint)
        return std::nullopt;
    const double interval = trigger == Trigger::launch ? policy.launchRetryInterval : policy.afterMergeRetryInterval;
    return state.lastAttemptAt->addMSecs(static_cast<qint64>(std::ceil(interval * 1000)));
}

SuggestionBackfillPlanner::State SuggestionBackfillPlanner::recorded(const State& state, const QString& fingerprint,
                                                                     bool succeeded, const QDateTime& now) const
{
    State next = state;
    next.lastAttemptAt = now;
    if (succeeded)
        next.succeededFingerprint = fingerprint;
    return next;
}

} // namespace vesk
