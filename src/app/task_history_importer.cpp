#include "app/task_history_importer.h"

#include "core/base/heap.h"
#include "core/base/json.h"
#include "core/base/json_tree.h"
#include "core/base/log.h"
#include "core/segmentation/session_analysis_summary.h"
#include "core/sessions/frame_feedback.h"
#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_persistence.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>

namespace vesk::TaskHistoryImporter {

namespace {

constexpr qsizetype importSliceSize = 200;

std::optional<QJsonDocument> readJson(const QString& path)
{
    const std::optional<QByteArray> bytes = JsonFile::readFile(path);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

// Every decision of the day logs ("analysis/decisions_*.json"), in listing order.
QList<SuggestionDecision> loadStandaloneDecisions(const QString& analysisFolder)
{
    QList<SuggestionDecision> decisions;
    const QDir folder(analysisFolder);
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(QStringLiteral("decisions_")) || QFileInfo(name).suffix() != QStringLiteral("json"))
            continue;
        // Over the tree: a year of day logs is read at every start.
        const std::optional<QByteArray> bytes = JsonFile::readFile(folder.filePath(name));
        if (!bytes)
            continue;
        try {
            const jsontree::Tree tree(*bytes);
            if (tree.root().isArray())
                decisions.append(SuggestionDecision::listFromJson(tree.root(), DateEncoding::iso8601));
        } catch (const DecodeError&) {
        }
    }
    return decisions;
}

// The plan items of the timeline and its archive, one per id, the archive's copy winning.
QList<TimelineItem> loadPersistedTimelineItems(const QString& dataDirectory)
{
    const QDir folder(dataDirectory);
    QList<TimelineItem> ordered;
    if (const auto bytes = JsonFile::readFile(folder.filePath(TimelinePersistence::fileName))) {
        try {
            for (const TimelineDay& day : TimelineSnapshot::fromJsonText(*bytes).days)
                ordered.append(day.items);
        } catch (const DecodeError&) {
        }
    }
    if (const auto bytes = JsonFile::readFile(folder.filePath(TimelineArchive::fileName))) {
        try {
            ordered.append(TimelineArchive::decode(*bytes));
        } catch (const DecodeError&) {
        }
    }
    QHash<QString, qsizetype> position;
    QList<TimelineItem> items;
    for (TimelineItem& item : ordered) {
        if (const auto it = position.constFind(item.id); it != position.constEnd()) {
            items[*it] = std::move(item);
        } else {
            position.insert(item.id, items.size());
            items.append(std::move(item));
        }
    }
    return items;
}

// One decision per card: the later timestamp wins, on a tie the one met later.
void keepLatest(QHash<QString, SuggestionDecision>& byAction, const SuggestionDecision& decision)
{
    const auto it = byAction.find(decision.actionId);
    if (it == byAction.end())
        byAction.insert(decision.actionId, decision);
    else if (decision.timestamp >= it->timestamp)
        *it = decision;
}

std::optional<TaskEpisodeOutcome> decisionOutcome(DecisionType decision)
{
    switch (decision) {
    case DecisionType::accepted:
        return TaskEpisodeOutcome::accepted;
    case DecisionType::skipped:
        return TaskEpisodeOutcome::rejected;
    case DecisionType::draftOnly:
        return std::nullopt;
    case DecisionType::completed:
        return TaskEpisodeOutcome::completed;
    }
    return std::nullopt;
}

TaskEpisodeOutcome reviewOutcome(AgentExecutionReviewOutcome outcome)
{
    switch (outcome) {
    case AgentExecutionReviewOutcome::accepted:
        return TaskEpisodeOutcome::accepted;
    case AgentExecutionReviewOutcome::rejected:
        return TaskEpisodeOutcome::rejected;
    case AgentExecutionReviewOutcome::partial:
    case AgentExecutionReviewOutcome::continueWork:
        return TaskEpisodeOutcome::unknown;
    case AgentExecutionReviewOutcome::manualTakeover:
        return TaskEpisodeOutcome::manualTakeover;
    }
    return TaskEpisodeOutcome::unknown;
}


QStringList feedbackLines(const SessionFeedback& feedback)
{
    QStringList lines;
    for (const FrameFeedback& entry : feedback.feedbacks) {
        QStringList issues;
        for (FeedbackIssue issue : entry.issues)
            issues.append(toRaw(issue));
        QStringList parts{entry.isCorrect ? QStringLiteral("correct") : QStringLiteral("incorrect"),
                          issues.join(QLatin1Char(','))};
        if (entry.comment)
            parts.append(*entry.comment);
        lines.append(parts.join(QLatin1Char(':')));
    }
    return lines;
}

// The applications of a session, most used first, so that the most telling ones survive when the
// task memory keeps only a few.
QStringList applicationsByUse(const QMap<QString, qint64>& usage)
{
    QStringList names = usage.keys();
    std::stable_sort(names.begin(), names.end(),
                     [&usage](const QString& a, const QString& b) { return usage.value(a) > usage.value(b); });
    return names;
}

void appendSessionRecords(QList<HistoricalTaskRecord>& records, const SessionAnalysisSummary& analysis,
                          const QHash<QString, SuggestionDecision>& logged, const std::optional<SessionFeedback>& feedback)
{
    if (!analysis.pendingActions || analysis.pendingActions->isEmpty())
        return;
    QHash<QString, SuggestionDecision> own;
    for (const SuggestionDecision& decision : analysis.decisions.value_or(QList<SuggestionDecision>()))
        keepLatest(own, decision);

    QStringList lines;
    std::optional<QDateTime> feedbackAt;
    if (feedback) {
        lines = feedbackLines(*feedback);
        for (const FrameFeedback& entry : feedback->feedbacks) {
            if (!feedbackAt || entry.timestamp > *feedbackAt)
                feedbackAt = entry.timestamp;
        }
    }
    const QStringList applications = applicationsByUse(analysis.appUsage);

    for (const PendingAction& suggestion : *analysis.pendingActions) {
        std::optional<SuggestionDecision> decision;
        if (const auto it = own.constFind(suggestion.id); it != own.constEnd())
            decision = *it;
        if (const auto it = logged.constFind(suggestion.id); it != logged.constEnd()) {
            if (!decision || it->timestamp >= decision->timestamp)
                decision = *it;
        }
        const std::optional<TaskEpisodeOutcome> outcome =
            decision ? decisionOutcome(decision->decision) : std::nullopt;

        HistoricalTaskRecord record;
        record.taskID = suggestion.id;
        record.isUserConfirmed = false;
        record.outcome = outcome;
        record.source.kind = QStringLiteral("session-analysis");
        record.source.reference = QStringLiteral("session:") + analysis.sessionId;
        record.source.authority = TaskEpisodeAuthority::modelInferred;
        record.source.observedAt = decision ? decision->timestamp : analysis.analyzedAt;
        record.source.outcome = outcome;
        if (decision)
            record.source.summary = QStringLiteral("建议决策：") + toRaw(decision->decision);
        record.task.title = suggestion.title;
        record.task.detail = suggestion.detail;
        record.task.deliverable = suggestion.deliverable;
        record.task.category = episodeCategory(suggestion.actionType);
        record.task.priority = suggestion.priority;
        record.context.project = suggestion.projectID ? suggestion.projectID : analysis.projectID;
        if (suggestion.recipientName)
            record.context.people = {*suggestion.recipientName};
        record.context.applications = applications;
        record.context.currentState = analysis.sessionNarrative;
        if (analysis.sessionCoreGoal)
            record.context.goalClues = {*analysis.sessionCoreGoal};
        if (suggestion.detail)
            record.context.evidenceExcerpts = {*suggestion.detail};
        records.append(record);

        if (!feedback)
            continue;
        HistoricalTaskRecord judged;
        judged.taskID = suggestion.id;
        judged.source.kind = QStringLiteral("session-feedback");
        judged.source.reference = QStringLiteral("feedback:") + analysis.sessionId;
        judged.source.authority = TaskEpisodeAuthority::userConfirmed;
        judged.source.observedAt = feedbackAt;
        judged.source.summary = lines.join(QStringLiteral(" | "));
        judged.task.title = suggestion.title;
        judged.context.evidenceExcerpts = lines;
        records.append(judged);
    }
}

HistoricalTaskRecord planItemRecord(const TimelineItem& item)
{
    HistoricalTaskRecord record;
    record.taskID = item.id;
    record.isUserConfirmed = true;
    if (item.status == TimelineItemStatus::done)
        record.outcome = TaskEpisodeOutcome::completed;
    record.source.kind = item.source == TimelineItemSource::migration ? QStringLiteral("timeline-migration")
                                                                      : QStringLiteral("timeline");
    record.source.reference = QStringLiteral("timeline:") + item.id;
    record.source.authority = TaskEpisodeAuthority::userConfirmed;
    record.source.observedAt = item.createdAt;
    record.source.outcome = record.outcome;
    record.task.title = item.title;
    record.task.detail = item.detail;
    record.task.deliverable = item.deliverable;
    record.task.scheduledAt = item.scheduledDate;
    if (const std::optional<int> minutes = item.shownMinutes())
        record.task.estimatedMinutes = *minutes;
    record.task.category = toRaw(item.category);
    if (item.priority)
        record.task.priority = toRaw(*item.priority);
    record.context.project = item.projectID;
    if (item.recipientName)
        record.context.people = {*item.recipientName};
    return record;
}

HistoricalTaskRecord runRecord(const AgentExecutionRun& run)
{
    HistoricalTaskRecord record;
    record.taskID = run.taskID();
    record.outcome = executionOutcome(run);
    const QString status = toRaw(run.status());
    record.source.kind = QStringLiteral("agent-execution:") + status;
    record.source.reference = QStringLiteral("execution-run:") + run.id();
    record.source.authority = run.review() ? TaskEpisodeAuthority::userConfirmed : TaskEpisodeAuthority::toolVerified;
    record.source.observedAt = run.updatedAt;
    record.source.outcome = record.outcome;
    if (run.review() && run.review()->note)
        record.source.summary = *run.review()->note;
    else if (run.result())
        record.source.summary = run.result()->summary;
    else
        record.source.summary = status;
    record.task.title = title(run.executionPackage().renderedPrompt(), run.taskID());
    if (run.result())
        record.context.currentState = run.result()->summary;
    for (const AgentExecutionEvent& event : run.events()) {
        if (event.note)
            record.context.evidenceExcerpts.append(*event.note);
    }
    return record;
}

HistoricalTaskRecord memoryRecord(const AgentToolMemory& memory)
{
    HistoricalTaskRecord record;
    record.taskID = memory.taskID;
    record.outcome = reviewOutcome(memory.outcome);
    record.source.kind = QStringLiteral("agent-tool-memory:") + toRaw(memory.target);
    record.source.reference = QStringLiteral("tool-memory:") + memory.id;
    record.source.authority = memory.authority == AgentMemoryAuthority::userConfirmed
                                  ? TaskEpisodeAuthority::userConfirmed
                                  : TaskEpisodeAuthority::toolVerified;
    record.source.observedAt = memory.createdAt;
    record.source.outcome = record.outcome;
    record.source.summary = memory.summary;
    record.task.title = memory.summary;
    record.context.project = memory.projectKey;
    record.context.currentState = memory.summary;
    record.context.evidenceExcerpts = memory.evidence;
    return record;
}

} // namespace

QString episodeCategory(ActionType type)
{
    switch (type) {
    case ActionType::communication:
    case ActionType::meeting:
        return QStringLiteral("communication");
    case ActionType::documentation:
        return QStringLiteral("review");
    case ActionType::action:
    case ActionType::attention:
        return QStringLiteral("routine");
    }
    return QStringLiteral("routine");
}

std::optional<TaskEpisodeOutcome> executionOutcome(const AgentExecutionRun& run)
{
    if (run.review())
        return reviewOutcome(run.review()->outcome);
    switch (run.status()) {
    case AgentExecutionStatus::completed:
    case AgentExecutionStatus::verified:
        return TaskEpisodeOutcome::completed;
    case AgentExecutionStatus::partiallyCompleted:
        return TaskEpisodeOutcome::unknown;
    case AgentExecutionStatus::failed:
        return TaskEpisodeOutcome::failed;
    case AgentExecutionStatus::cancelled:
        return TaskEpisodeOutcome::cancelled;
    default:
        return std::nullopt;
    }
}

QString title(const QString& prompt, const QString& fallback)
{
    const QStringList lines = prompt.split(QLatin1Char('\n'));
    const qsizetype heading = lines.indexOf(QStringLiteral("# 任务"));
    if (heading < 0 || heading + 1 >= lines.size())
        return fallback;
    const QString line = lines.at(heading + 1).trimmed();
    return line.isEmpty() ? fallback : line;
}

namespace {

// Produces records() in order into `out` and hands it to `drain` whenever it holds `batch` records
// or more, and once more at the end (`last`); `drain` takes what it wants from the front and
// returns false to stop reading. So an import holds one slice and one recording's records at a
// time, not a year of them.
void produceRecords(const QString& dataDirectory, const QList<RecordingSession>& sessions,
                    const QList<AgentExecutionRun>& runs, const QList<AgentToolMemory>& memories, qsizetype batch,
                    const std::function<bool(QList<HistoricalTaskRecord>& out, bool last)>& drain)
{
    const QString analysisFolder = QDir(dataDirectory).filePath(QStringLiteral("analysis"));
    QHash<QString, SuggestionDecision> logged;
    for (const SuggestionDecision& decision : loadStandaloneDecisions(analysisFolder))
        keepLatest(logged, decision);

    QList<HistoricalTaskRecord> result;
    // Summaries made from analyses (none, or a stale one, was beside them) are written as a batch.
    QList<std::pair<QString, QByteArray>> made;
    const auto writeMade = [&] { SessionAnalysisSummaries::writeMade(std::exchange(made, {})); };
    const auto handOver = [&] {
        if (result.size() < batch)
            return true;
        writeMade();
        return drain(result, false);
    };
    const QDir folder(analysisFolder);
    for (const RecordingSession& session : sessions) {
        // Only ids of the recording-name form become file names: a crafted id names no other file.
        if (!session.hasAnalysis || !RecordingSession::isRecordingName(session.sessionId))
            continue;
        // The cards, decisions and context of a recording are in the summary beside its analysis.
        SessionAnalysisSummaries::Read read = SessionAnalysisSummaries::read(analysisFolder, session.sessionId);
        if (read.made)
            made.append(std::move(*read.made));
        if (read.status != SessionAnalysisSummaries::Read::Status::ok)
            continue;
        const SessionAnalysisSummary& analysis = *read.summary;
        std::optional<SessionFeedback> feedback;
        if (const auto feedbackDocument =
                RecordingSession::isRecordingName(analysis.sessionId)
                    ? readJson(folder.filePath(QStringLiteral("feedback_") + analysis.sessionId + QStringLiteral(".json")))
                    : std::nullopt;
            feedbackDocument && feedbackDocument->isObject()) {
            try {
                feedback = SessionFeedback::fromJson(feedbackDocument->object());
            } catch (const DecodeError&) {
            }
        }
        appendSessionRecords(result, analysis, logged, feedback);
        if (!handOver())
            return;
    }
    writeMade();
    // Read once the recordings are done: the plan and its archive (some 9 MB decoded) are not held
    // through the long read of a year of analyses.
    for (const TimelineItem& item : loadPersistedTimelineItems(dataDirectory)) {
        if (item.source != TimelineItemSource::calendar) {
            result.append(planItemRecord(item));
            if (!handOver())
                return;
        }
    }
    for (const AgentExecutionRun& run : runs) {
        result.append(runRecord(run));
        if (!handOver())
            return;
    }
    for (const AgentToolMemory& memory : memories) {
        result.append(memoryRecord(memory));
        if (!handOver())
            return;
    }
    drain(result, true);
}

} // namespace

QList<HistoricalTaskRecord> records(const QString& dataDirectory, const QList<RecordingSession>& sessions,
                                    const QList<AgentExecutionRun>& runs, const QList<AgentToolMemory>& memories)
{
    QList<HistoricalTaskRecord> all;
    produceRecords(dataDirectory, sessions, runs, memories, std::numeric_limits<qsizetype>::max(),
                   [&all](QList<HistoricalTaskRecord>& out, bool) {
                       all = std::move(out);
                       return true;
                   });
    return all;
}

TaskHistoryImportReport importExisting(TaskEpisodeLoop& memory, const QString& dataDirectory,
                                       const QList<RecordingSession>& sessions, const QList<AgentExecutionRun>& runs,
                                       const QList<AgentToolMemory>& memories, const std::atomic_bool* stop)
{
    TaskHistoryImportReport report;
    // In slices, so that a quitting application waits for one slice at most and a proposal on the
    // main thread is not held up by the whole import; the slices are imported while the history is
    // read, so only one is held at a time.
    produceRecords(dataDirectory, sessions, runs, memories, importSliceSize,
                   [&](QList<HistoricalTaskRecord>& out, bool last) {
                       while (out.size() >= importSliceSize || (last && !out.isEmpty())) {
                           if (stop && stop->load())
                               return false;
                           const qsizetype size = std::min(importSliceSize, out.size());
                           const QList<HistoricalTaskRecord> slice(std::make_move_iterator(out.begin()),
                                                                   std::make_move_iterator(out.begin() + size));
                           out.remove(0, size);
                           const TaskHistoryImportReport part = memory.importHistory(slice);
                           report.imported += part.imported;
                           report.updated += part.updated;
                           report.skipped += part.skipped;
                       }
                       return true;
                   });
    // The analyses and plan files read to find the facts are freed: give their pages back.
    releaseFreedHeap();
    logLine(QStringLiteral("TaskMemory"), QStringLiteral("history import: new=%1 updated=%2 skipped=%3")
                                              .arg(report.imported)
                                              .arg(report.updated)
                                              .arg(report.skipped));
    return report;
}

} // namespace vesk::TaskHistoryImporter
