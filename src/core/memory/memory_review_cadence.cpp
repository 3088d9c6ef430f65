#include "core/memory/memory_review_cadence.h"

#include "core/base/uuid.h"

namespace vesk {

std::optional<std::pair<qint64, qint64>> MemoryReviewCadence::turnFinished(const QUuid& session, qint64 turn)
{
    if (turn < 1 || turn % interval != 0)
        return std::nullopt;
    const QString key = uuidString(session) + QLatin1Char('#') + QString::number(turn);
    if (fired.contains(key))
        return std::nullopt;
    fired.insert(key);
    return std::pair{turn - (interval - 1), turn};
}

bool MemoryReviewState::startBatch(const QUuid& session, const QDateTime& now)
{
    const auto last = lastStarted.constFind(session);
    if (last != lastStarted.constEnd() && last->secsTo(now) < MemoryReviewCadence::minimumIntervalSeconds)
        return false;
    lastStarted.insert(session, now);
    return true;
}

} // namespace vesk
