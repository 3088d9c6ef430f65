#pragma once

#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

namespace vesk {

// What one agent turn has seen of its tool results, so that the runner can tell when the turn gets
// nowhere; saved with every checkpoint. Observing results comes with the agent turn runner.
struct TurnProgressTracker {
    QMap<QString, QString> lastFingerprint;         // request key -> fingerprint of the last result
    QMap<QString, QSet<WorkItemReference>> covered; // query scope -> references returned so far
    QMap<QString, QDateTime> lastPollAt;             // request key -> last poll of a status tool
    qint64 noProgressStreak = 0;
    qint64 unknownToolCount = 0;
    qint64 argumentErrorCount = 0;
    bool unknownThisRound = false;
    bool argumentErrorThisRound = false;

    bool operator==(const TurnProgressTracker&) const = default;

    // All eight keys required; dates as seconds since 2001.
    QJsonObject toJson() const;
    static TurnProgressTracker fromJson(const QJsonObject& object);
};

} // namespace vesk
