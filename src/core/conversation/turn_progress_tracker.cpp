#include "core/conversation/turn_progress_tracker.h"

#include "core/base/json_strict.h"

namespace vesk {

using namespace json::strict;

QJsonObject TurnProgressTracker::toJson() const
{
    QJsonObject fingerprints;
    for (auto it = lastFingerprint.constBegin(); it != lastFingerprint.constEnd(); ++it)
        fingerprints.insert(it.key(), it.value());
    QJsonObject coveredObject;
    for (auto it = covered.constBegin(); it != covered.constEnd(); ++it) {
        QJsonArray refs;
        for (const WorkItemReference& ref : it.value())
            refs.append(ref.toJson());
        coveredObject.insert(it.key(), refs);
    }
    QJsonObject polls;
    for (auto it = lastPollAt.constBegin(); it != lastPollAt.constEnd(); ++it)
        polls.insert(it.key(), dates::toJson(it.value(), DateEncoding::referenceSeconds));
    return QJsonObject{{QStringLiteral("lastFingerprint"), fingerprints},
                       {QStringLiteral("covered"), coveredObject},
                       {QStringLiteral("lastPollAt"), polls},
                       {QStringLiteral("noProgressStreak"), noProgressStreak},
                       {QStringLiteral("unknownToolCount"), unknownToolCount},
                       {QStringLiteral("argumentErrorCount"), argumentErrorCount},
                       {QStringLiteral("unknownThisRound"), unknownThisRound},
                       {QStringLiteral("argumentErrorThisRound"), argumentErrorThisRound}};
}

TurnProgressTracker TurnProgressTracker::fromJson(const QJsonObject& object)
{
    TurnProgressTracker tracker;
    tracker.lastFingerprint = requiredStringMap(object, "lastFingerprint");
    const QJsonObject coveredObject = requiredObject(object, "covered");
    for (auto it = coveredObject.constBegin(); it != coveredObject.constEnd(); ++it) {
        QSet<WorkItemReference> refs;
        if (!it.value().isArray())
            throw DecodeError("expected a list in \"covered\"");
        for (const QJsonValue& ref : it.value().toArray())
            refs.insert(WorkItemReference::fromJsonValue(ref));
        tracker.covered.insert(it.key(), refs);
    }
    const QJsonObject polls = requiredObject(object, "lastPollAt");
    for (auto it = polls.constBegin(); it != polls.constEnd(); ++it) {
        const std::optional<QDateTime> at = dates::fromJson(it.value(), DateEncoding::referenceSeconds);
        if (!at)
            throw DecodeError("expected a date in \"lastPollAt\"");
        tracker.lastPollAt.insert(it.key(), *at);
    }
    tracker.noProgressStreak = requiredInt(object, "noProgressStreak");
    tracker.unknownToolCount = requiredInt(object, "unknownToolCount");
    tracker.argumentErrorCount = requiredInt(object, "argumentErrorCount");
    tracker.unknownThisRound = requiredBool(object, "unknownThisRound");
    tracker.argumentErrorThisRound = requiredBool(object, "argumentErrorThisRound");
    return tracker;
}

} // namespace vesk
