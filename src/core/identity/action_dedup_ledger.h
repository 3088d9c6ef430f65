#pragma once

#include "core/base/date_coding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Which suggestions the user was recently shown, took over or turned down, keyed by title key
// (ActionTextRules::dedupKey) and optionally by task ID, so the same suggestion does not come back
// too soon. A plain value that lives in memory for one merge pass; no locks.
class ActionDedupLedger {
public:
    // Ordered by strength: a weaker stance never downgrades a stronger record.
    enum class Stance { surfaced, adopted, skipped };

    struct Policy {
        double surfacedWindow = 1800;    // seconds
        double adoptedWindow = 604800;   // seconds (7 days)
        double skippedWindow = 1209600;  // seconds (14 days)
        qsizetype containmentMinKeyLength = 6; // characters of the shorter key
        qsizetype maxRecords = 512;
    };

    struct Record {
        QString key;
        std::optional<QString> taskID;
        Stance stance = Stance::surfaced;
        QDateTime at;

        bool operator==(const Record&) const = default;

        // "key", "stance" and "at" are required; "taskID" may be missing or null.
        static Record fromJson(const QJsonObject& object, DateEncoding encoding);
        QJsonObject toJson(DateEncoding encoding) const;
    };

    // The records sorted by `at`, oldest first (stable); nothing removed or merged.
    ActionDedupLedger();
    explicit ActionDedupLedger(QList<Record> records);
    ActionDedupLedger(QList<Record> records, Policy policy);

    const QList<Record>& records() const { return records_; }
    const Policy& policy() const { return policy_; }

    // The stance that suppresses this key now, or none. A later exact record overrides an
    // earlier one; adopted and skipped records also match by containment when the shorter key has
    // at least containmentMinKeyLength characters, but never override an adopted or skipped result.
    std::optional<Stance> suppressionStance(const QString& key, const QDateTime& now) const;
    bool suppresses(const QString& key, const QDateTime& now) const;
    std::optional<Stance> suppressionStanceFor(const QString& title, const QDateTime& now) const;
    bool suppressesTitle(const QString& title, const QDateTime& now) const;
    // By task identity first (the last live record whose resolved task ID matches), else by title.
    std::optional<Stance> suppressionStance(const QString& taskID, const QString& title, const QDateTime& now,
                                            const std::function<QString(const QString&)>& resolveTaskID) const;

    // Records the stance under the key, then prunes expired records (and the oldest past
    // maxRecords). An empty key changes nothing.
    void note(const QString& key, Stance stance, const QDateTime& now, const std::optional<QString>& taskID = std::nullopt);
    void noteTitle(const QString& title, Stance stance, const QDateTime& now,
                   const std::optional<QString>& taskID = std::nullopt);

    qsizetype liveRecordCount(const QDateTime& now) const;

private:
    bool isLive(const Record& record, const QDateTime& now) const;
    double window(Stance stance) const;
    void prune(const QDateTime& now);

    QList<Record> records_;
    Policy policy_;
};

QString toRaw(ActionDedupLedger::Stance stance);
std::optional<ActionDedupLedger::Stance> actionDedupStanceFromRaw(const QString& raw);

} // namespace vesk
