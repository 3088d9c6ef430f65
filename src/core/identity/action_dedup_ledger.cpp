#include "core/identity/action_dedup_ledger.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/text_units.h"
#include "core/identity/action_text_rules.h"

#include <algorithm>

namespace vesk {

namespace strict = json::strict;

namespace {

int rank(ActionDedupLedger::Stance stance)
{
    return static_cast<int>(stance);
}

} // namespace

QString toRaw(ActionDedupLedger::Stance stance)
{
    switch (stance) {
    case ActionDedupLedger::Stance::surfaced:
        return QStringLiteral("surfaced");
    case ActionDedupLedger::Stance::adopted:
        return QStringLiteral("adopted");
    case ActionDedupLedger::Stance::skipped:
        return QStringLiteral("skipped");
    }
    return {};
}

std::optional<ActionDedupLedger::Stance> actionDedupStanceFromRaw(const QString& raw)
{
    using S = ActionDedupLedger::Stance;
    for (const auto stance : {S::surfaced, S::adopted, S::skipped}) {
        if (toRaw(stance) == raw)
            return stance;
    }
    return std::nullopt;
}

ActionDedupLedger::Record ActionDedupLedger::Record::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    Record record;
    record.key = strict::requiredString(object, "key");
    record.taskID = strict::optionalString(object, "taskID");
    const auto stance = actionDedupStanceFromRaw(strict::requiredString(object, "stance"));
    if (!stance)
        throw DecodeError("unknown value for key \"stance\"");
    record.stance = *stance;
    record.at = strict::requiredDate(object, "at", encoding);
    return record;
}

QJsonObject ActionDedupLedger::Record::toJson(DateEncoding encoding) const
{
    QJsonObject object{{QStringLiteral("key"), key},
                       {QStringLiteral("stance"), toRaw(stance)},
                       {QStringLiteral("at"), dates::toJson(at, encoding)}};
    json::insertIfPresent(object, QStringLiteral("taskID"), taskID);
    return object;
}

ActionDedupLedger::ActionDedupLedger()
    : ActionDedupLedger({}, Policy{})
{
}

ActionDedupLedger::ActionDedupLedger(QList<Record> records)
    : ActionDedupLedger(std::move(records), Policy{})
{
}

ActionDedupLedger::ActionDedupLedger(QList<Record> records, Policy policy)
    : records_(std::move(records))
    , policy_(policy)
{
    std::stable_sort(records_.begin(), records_.end(), [](const Record& a, const Record& b) { return a.at < b.at; });
}

double ActionDedupLedger::window(Stance stance) const
{
    switch (stance) {
    case Stance::surfaced:
        return policy_.surfacedWindow;
    case Stance::adopted:
        return policy_.adoptedWindow;
    case Stance::skipped:
        return policy_.skippedWindow;
    }
    return 0;
}

bool ActionDedupLedger::isLive(const Record& record, const QDateTime& now) const
{
    const double elapsed = static_cast<double>(record.at.msecsTo(now)) / 1000.0;
    return elapsed < 0 || elapsed <= window(record.stance);
}

std::optional<ActionDedupLedger::Stance> ActionDedupLedger::suppressionStance(const QString& key, const QDateTime& now) const
{
    if (key.isEmpty() || records_.isEmpty())
        return std::nullopt;
    std::optional<qsizetype> keyLength; // counted once, on the first containment test
    std::optional<Stance> result;
    for (const auto& record : records_) {
        if (!isLive(record, now))
            continue;
        if (record.key == key) {
            result = record.stance;
            continue;
        }
        if (record.stance == Stance::surfaced)
            continue;
        if (!keyLength)
            keyLength = text::graphemeCount(key);
        const qsizetype recordLength = text::graphemeCount(record.key);
        const bool recordIsShorter = recordLength < *keyLength;
        const qsizetype shorterLength = recordIsShorter ? recordLength : *keyLength;
        if (shorterLength < policy_.containmentMinKeyLength)
            continue;
        const bool contains = recordIsShorter ? key.contains(record.key) : record.key.contains(key);
        if (contains && (!result || *result == Stance::surfaced))
            result = record.stance;
    }
    return result;
}

bool ActionDedupLedger::suppresses(const QString& key, const QDateTime& now) const
{
    return suppressionStance(key, now).has_value();
}

std::optional<ActionDedupLedger::Stance> ActionDedupLedger::suppressionStanceFor(const QString& title,
                                                                                    const QDateTime& now) const
{
    return suppressionStance(ActionTextRules::dedupKey(title), now);
}

bool ActionDedupLedger::suppressesTitle(const QString& title, const QDateTime& now) const
{
    return suppresses(ActionTextRules::dedupKey(title), now);
}

std::optional<ActionDedupLedger::Stance>
ActionDedupLedger::suppressionStance(const QString& taskID, const QString& title, const QDateTime& now,
                                     const std::function<QString(const QString&)>& resolveTaskID) const
{
    const QString wanted = resolveTaskID(taskID);
    std::optional<Stance> byTask;
    for (const auto& record : records_) {
        if (record.taskID && isLive(record, now) && resolveTaskID(*record.taskID) == wanted)
            byTask = record.stance;
    }
    if (byTask)
        return byTask;
    return suppressionStance(ActionTextRules::dedupKey(title), now);
}

void ActionDedupLedger::note(const QString& key, Stance stance, const QDateTime& now, const std::optional<QString>& taskID)
{
    if (key.isEmpty())
        return;
    const auto existing = std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.key == key; });
    if (existing == records_.end())
        records_.append(Record{key, taskID, stance, now});
    else if (rank(existing->stance) <= rank(stance))
        *existing = Record{key, taskID, stance, now};
    prune(now);
}

void ActionDedupLedger::noteTitle(const QString& title, Stance stance, const QDateTime& now,
                                  const std::optional<QString>& taskID)
{
    note(ActionTextRules::dedupKey(title), stance, now, taskID);
}

void ActionDedupLedger::prune(const QDateTime& now)
{
    records_.removeIf([&](const Record& record) { return !isLive(record, now); });
    if (records_.size() > policy_.maxRecords) {
        std::stable_sort(records_.begin(), records_.end(), [](const Record& a, const Record& b) { return a.at < b.at; });
        records_.remove(0, records_.size() - std::max<qsizetype>(policy_.maxRecords, 0));
    }
}

qsizetype ActionDedupLedger::liveRecordCount(const QDateTime& now) const
{
    return std::count_if(records_.begin(), records_.end(), [&](const Record& r) { return isLive(r, now); });
}

} // namespace vesk
