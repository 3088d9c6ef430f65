// The launch-time boundary check of pending suggestions against the relationship memory, and the
// search of stored analyses for task segments that resemble a plan item.
#include "core/sessions/session_store.h"

#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/sessions/session_store_internal.h"

#include <algorithm>

namespace vesk {

using namespace sessionstore;

namespace {

QStringList keywords(const QString& query)
{
    const QString lower = query.toLower();
    QStringList pieces;
    QString piece;
    for (const QChar c : lower) {
        if (c.isSpace() || c.isPunct()) {
            pieces.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    pieces.append(piece);
    QStringList found;
    for (const QString& p : pieces) {
        const QString trimmed = p.trimmed();
        if (text::graphemeCount(trimmed) > 1)
            found.append(trimmed);
    }
    if (found.isEmpty() && !query.trimmed().isEmpty())
        found.append(query.trimmed().toLower());
    return found;
}

} // namespace

qsizetype SessionStore::invalidateUnsafeSuggestions(RelationshipBoundary& relationships)
{
    // The pending suggestions are checked against one reading of the memory: the people their texts
    // mention first, the projects only of those that mention someone.
    QList<qsizetype> indices;
    QList<RelationshipBoundary::Mention> candidates;
    for (qsizetype index = 0; index < currentPendingActions_.size(); ++index) {
        const PendingAction& action = currentPendingActions_.at(index);
        if (action.status != ActionStatus::pending)
            continue;
        indices.append(index);
        candidates.append({action.title + QLatin1Char(' ') + action.detail.value_or(QString()), action.recipientName,
                           action.projectID, {}, {}});
    }
    relationships.resolve(candidates);

    qsizetype count = 0;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const RelationshipBoundary::Mention& candidate = candidates.at(i);
        if (!candidate.person || !candidate.project)
            continue;
        const RecipientPolicyDecision decision =
            relationships.evaluateRecipient(*candidate.person, candidate.project, RelationshipAction::report);
        if (decision.kind == RecipientPolicyDecision::Kind::allowed)
            continue;
        const PendingAction action = currentPendingActions_.at(indices.at(i));
        changeInbox(indices.at(i), [](PendingAction& a) { a.status = ActionStatus::skipped; });
        relationships.add({newUUIDString(), QStringLiteral("pendingAction"), action.id, action.title,
                           QStringLiteral("人物与项目边界冲突"), clock().now()});
        ++count;
    }
    if (count > 0)
        persistCurrentAnalysis();
    return count;
}

QList<TaskSegment> SessionStore::searchRelevantHistory(const QString& query, qint64 limit)
{
    const QStringList words = keywords(query);
    QList<TaskSegment> candidates;
    if (!words.isEmpty()) {
        for (const RecordingSession& session : sessions_) {
            if (!session.hasAnalysis)
                continue;
            const ModernAnalysisLoad load = loadModernAnalysis(analysisDirectory(), session.sessionId);
            if (load.kind != ModernAnalysisLoad::Kind::loaded)
                continue;
            for (const TaskSegment& task : load.analysis->tasks) {
                const QString name = task.taskName.toLower();
                if (std::any_of(words.begin(), words.end(), [&](const QString& w) { return name.contains(w); }))
                    candidates.append(task);
            }
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TaskSegment& a, const TaskSegment& b) { return a.steps.size() > b.steps.size(); });
    const QList<TaskSegment> result = limit > 0 ? candidates.mid(0, limit) : QList<TaskSegment>{};
    logLine(storeLogTag, QStringLiteral("searchRelevantHistory: found %1 segments for '%2'").arg(result.size()).arg(query));
    return result;
}

} // namespace vesk
