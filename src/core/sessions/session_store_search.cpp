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
    struct Candidate {
        qsizetype index = 0;
        QString lookup;
        std::optional<QString> person;
        std::optional<QString> project;
    };
    QList<Candidate> candidates;
    for (qsizetype index = 0; index < currentPendingActions_.size(); ++index) {
        const PendingAction& action = currentPendingActions_.at(index);
        if (action.status != ActionStatus::pending)
            continue;
        Candidate candidate{index, action.title + QLatin1Char(' ') + action.detail.value_or(QString()), {}, {}};
        if (action.recipientName)
            candidate.person = relationships.personNamed(*action.recipientName);
        candidates.append(std::move(candidate));
    }
    const auto lookUp = [&](auto missing, auto answer, auto ask) {
        QList<Candidate*> asking;
        QStringList texts;
        for (Candidate& candidate : candidates) {
            if (missing(candidate)) {
                asking.append(&candidate);
                texts.append(candidate.lookup);
            }
        }
        if (texts.isEmpty())
            return;
        const QList<std::optional<QString>> found = (relationships.*ask)(texts);
        for (qsizetype i = 0; i < asking.size() && i < found.size(); ++i)
            answer(*asking[i]) = found[i];
    };
    lookUp([](const Candidate& c) { return !c.person; }, [](Candidate& c) -> auto& { return c.person; },
           &RelationshipBoundary::peopleMentionedIn);
    for (Candidate& candidate : candidates) {
        const PendingAction& action = currentPendingActions_.at(candidate.index);
        if (candidate.person && action.projectID)
            candidate.project = relationships.projectWithID(*action.projectID);
    }
    lookUp([](const Candidate& c) { return c.person && !c.project; }, [](Candidate& c) -> auto& { return c.project; },
           &RelationshipBoundary::projectsMatching);

    qsizetype count = 0;
    for (const Candidate& candidate : std::as_const(candidates)) {
        if (!candidate.person || !candidate.project)
            continue;
        const RecipientPolicyDecision decision =
            relationships.evaluateRecipient(*candidate.person, candidate.project, RelationshipAction::report);
        if (decision.kind == RecipientPolicyDecision::Kind::allowed)
            continue;
        const PendingAction action = currentPendingActions_.at(candidate.index);
        changeInbox(candidate.index, [](PendingAction& a) { a.status = ActionStatus::skipped; });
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
