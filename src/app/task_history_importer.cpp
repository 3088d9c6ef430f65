#include "app/task_history_importer.h"

#include "app/task_history_coverage.h"
#include "core/base/file_stamp.h"
#include "core/base/heap.h"
#include "core/base/json.h"
#include "core/base/json_tree.h"
#include "core/base/log.h"
#include "core/segmentation/session_analysis_summary.h"
#include "core/sessions/frame_feedback.h"
#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_persistence.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>

namespace vesk::TaskHistoryImporter {

namespace {

constexpr qsizetype importSliceSize = 200;
// Slices whose episodes are written together (one flush of the disk): a first import of a year
// writes some 9,500 episodes.
constexpr int slicesPerCommit = 10;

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

// The day logs of decisions ("analysis/decisions_*.json"), in listing order.
QStringList decisionLogNames(const QDir& folder)
{
    QStringList names;
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (name.startsWith(QStringLiteral("decisions_")) && QFileInfo(name).suffix() == QStringLiteral("json"))
            names.append(name);
    }
    return names;
}

// Every decision of the day logs `names`, in their order. `unreadable` is set when a log could not
// be read (one that does not decode counts as read: it decodes no better next time).
QList<SuggestionDecision> loadStandaloneDecisions(const QDir& folder, const QStringList& names, bool* unreadable)
{
    QList<SuggestionDecision> decisions;
    for (const QString& name : names) {
        // Over the tree: a year of day logs is read at every start.
        const std::optional<QByteArray> bytes = JsonFile::readFile(folder.filePath(name));
        if (!bytes) {
            *unreadable = *unreadable || QFileInfo::exists(folder.filePath(name));
            continue;
        }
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
// `unreadable` is set when a file is there but could not be read.
QList<TimelineItem> loadPersistedTimelineItems(const QString& dataDirectory, bool* unreadable)
{
    const QDir folder(dataDirectory);
    QList<TimelineItem> ordered;
    const auto read = [&](const QString& name) {
        std::optional<QByteArray> bytes = JsonFile::readFile(folder.filePath(name));
        if (!bytes && QFileInfo::exists(folder.filePath(name)))
            *unreadable = true;
        return bytes;
    };
    if (const auto bytes = read(TimelinePersistence::fileName)) {
        try {
            for (const TimelineDay& day : TimelineSnapshot::fromJsonText(*bytes).days)
                ordered.append(day.items);
        } catch (const DecodeError&) {
        }
    }
    if (const auto bytes = read(TimelineArchive::fileName)) {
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

// One unit of history as the import hands it to the memory and the coverage notes it: the facts of
// one recording (its suggestions and their feedback), plan item, run or lesson.
struct Unit {
    QString key;                           // the unit's source reference ("session:<id>", ...)
    QList<HistoricalTaskRecord> records;
    QByteArray sources;                    // digest of the stamps of the files it was read from
    bool unread = false;                   // its files are as the coverage noted: not read again
};

// Takes each unit as it is read; false stops the reading.
using UnitSink = std::function<bool(Unit&&)>;

const QString sessionKeyPrefix = QStringLiteral("session:");
const QString planKeyPrefix = QStringLiteral("timeline:");

// The digest of the facts of one unit, as the memory would take them in.
QByteArray factsDigest(const QList<HistoricalTaskRecord>& records)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const HistoricalTaskRecord& record : records) {
        QJsonObject fact{{QStringLiteral("taskID"), record.taskID},
                         {QStringLiteral("source"), record.source.toJson()},
                         {QStringLiteral("context"), record.context.toJson()},
                         {QStringLiteral("task"), record.task.toJson()},
                         {QStringLiteral("confirmed"), record.isUserConfirmed}};
        // The stored forms keep whole seconds; the merge compares the instants themselves.
        if (record.source.observedAt)
            fact.insert(QStringLiteral("observedMs"), QString::number(record.source.observedAt->toMSecsSinceEpoch()));
        if (record.task.scheduledAt)
            fact.insert(QStringLiteral("scheduledMs"), QString::number(record.task.scheduledAt->toMSecsSinceEpoch()));
        if (record.outcome)
            fact.insert(QStringLiteral("outcome"), toRaw(*record.outcome));
        hash.addData(QJsonDocument(fact).toJson(QJsonDocument::Compact));
        hash.addData(QByteArrayView("\n", 1));
    }
    return hash.result().left(16);
}

// Produces the units in the order records() lists their facts. With `previous`, a recording whose
// files (its analysis, its feedback, the day logs of decisions) and the plan whose two files are
// as it noted are not read: such units come unread. `planSources` receives the digest of the plan
// files' stamps (empty when they must be read again next time). Summaries made from analyses are
// written in batches as the reading goes, and at its end however it ends.
void produceUnits(const QString& dataDirectory, const QList<RecordingSession>& sessions,
                  const QList<AgentExecutionRun>& runs, const QList<AgentToolMemory>& memories,
                  const TaskHistoryCoverage* previous, QByteArray* planSources, const UnitSink& sink)
{
    const qint64 tick = FileStamp::coarseNow();
    const QString analysisFolder = QDir(dataDirectory).filePath(QStringLiteral("analysis"));
    const QDir folder(analysisFolder);
    const QStringList logNames = decisionLogNames(folder);
    FileStampDigest logDigest(tick);
    for (const QString& name : logNames)
        logDigest.add(folder.filePath(name));
    QByteArray logStamps = logDigest.result();
    // Read when the first recording must be read.
    std::optional<QHash<QString, SuggestionDecision>> logged;

    // Summaries made from analyses (none, or a stale one, was beside them) are written as a batch.
    constexpr qsizetype madeBatch = 64;
    struct Made {
        QList<std::pair<QString, QByteArray>> files;
        void write() { SessionAnalysisSummaries::writeMade(std::exchange(files, {})); }
        ~Made() { write(); }
    } made;

    for (const RecordingSession& session : sessions) {
        // Only ids of the recording-name form become file names: a crafted id names no other file.
        if (!session.hasAnalysis || !RecordingSession::isRecordingName(session.sessionId))
            continue;
        const QString key = sessionKeyPrefix + session.sessionId;
        const QString feedbackPath = folder.filePath(QStringLiteral("feedback_") + session.sessionId + QStringLiteral(".json"));
        FileStampDigest stamps(tick);
        stamps.addDigest(logStamps);
        stamps.add(SessionAnalysisSummaries::analysisPath(analysisFolder, session.sessionId).value_or(QString()));
        stamps.add(feedbackPath);
        Unit unit{key, {}, stamps.result(), false};
        if (previous && !unit.sources.isEmpty()) {
            if (const auto it = previous->units.constFind(key); it != previous->units.cend() && it->sources == unit.sources) {
                unit.unread = true;
                if (!sink(std::move(unit)))
                    return;
                continue;
            }
        }
        if (!logged) {
            bool unreadable = false;
            logged.emplace();
            for (const SuggestionDecision& decision : loadStandaloneDecisions(folder, logNames, &unreadable))
                keepLatest(*logged, decision);
            // A log that could not be read now may read next time: no recording counts as read.
            if (unreadable)
                logStamps.clear();
        }
        if (logStamps.isEmpty())
            unit.sources.clear();
        // The cards, decisions and context of a recording are in the summary beside its analysis.
        SessionAnalysisSummaries::Read read = SessionAnalysisSummaries::read(analysisFolder, session.sessionId);
        if (read.made)
            made.files.append(std::move(*read.made));
        if (made.files.size() >= madeBatch)
            made.write();
        if (read.status == SessionAnalysisSummaries::Read::Status::ok) {
            const SessionAnalysisSummary& analysis = *read.summary;
            // The feedback of the id the analysis names, as the analysis names it.
            if (analysis.sessionId != session.sessionId)
                unit.sources.clear();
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
            appendSessionRecords(unit.records, analysis, *logged, feedback);
        } else {
            // Missing or unreadable now: looked at again next time.
            unit.sources.clear();
        }
        if (!sink(std::move(unit)))
            return;
    }
    made.write();

    // Read once the recordings are done: the plan and its archive (some 9 MB decoded) are not held
    // through the long read of a year of analyses.
    FileStampDigest planDigest(tick);
    planDigest.add(QDir(dataDirectory).filePath(TimelinePersistence::fileName));
    planDigest.add(QDir(dataDirectory).filePath(TimelineArchive::fileName));
    QByteArray planStamps = planDigest.result();
    if (previous && !planStamps.isEmpty() && planStamps == previous->planSources) {
        for (auto it = previous->units.cbegin(); it != previous->units.cend(); ++it) {
            if (it.key().startsWith(planKeyPrefix) && !sink(Unit{it.key(), {}, {}, true}))
                return;
        }
    } else {
        bool unreadable = false;
        const QList<TimelineItem> items = loadPersistedTimelineItems(dataDirectory, &unreadable);
        if (unreadable)
            planStamps.clear();
        for (const TimelineItem& item : items) {
            if (item.source == TimelineItemSource::calendar)
                continue;
            HistoricalTaskRecord record = planItemRecord(item);
            const QString key = record.source.reference;
            if (!sink(Unit{key, {std::move(record)}, {}, false}))
                return;
        }
    }
    if (planSources)
        *planSources = planStamps;
    for (const AgentExecutionRun& run : runs) {
        HistoricalTaskRecord record = runRecord(run);
        const QString key = record.source.reference;
        if (!sink(Unit{key, {std::move(record)}, {}, false}))
            return;
    }
    for (const AgentToolMemory& memory : memories) {
        HistoricalTaskRecord record = memoryRecord(memory);
        const QString key = record.source.reference;
        if (!sink(Unit{key, {std::move(record)}, {}, false}))
            return;
    }
}

// What one import hands to the memory: the facts of the units that changed since the coverage,
// in slices of importSliceSize, a unit counting as covered once every fact of it was imported
// without a failure.
class SlicedImport {
public:
    // `noting`: whether the coverage is kept (else no digest is made).
    SlicedImport(TaskEpisodeLoop& memory, const TaskHistoryCoverage& previous, bool noting, const std::atomic_bool* stop)
        : memory_(memory)
        , previous_(previous)
        , noting_(noting)
        , stop_(stop)
    {
    }

    // False once the import is to stop.
    bool take(Unit&& unit)
    {
        if (reached_.contains(unit.key)) {
            // A second unit of one key (two runs of one id): never noted as covered, so that both
            // are imported every time.
            duplicates_.insert(unit.key);
        }
        reached_.insert(unit.key);
        if (unit.unread) {
            if (const auto it = previous_.units.constFind(unit.key); it != previous_.units.cend())
                covered_.insert(unit.key, *it);
            ++unchanged_;
            return true;
        }
        const QByteArray facts = noting_ ? factsDigest(unit.records) : QByteArray();
        const auto before = previous_.units.constFind(unit.key);
        if (unit.records.isEmpty() || (before != previous_.units.cend() && before->facts == facts)) {
            covered_.insert(unit.key, {facts, unit.sources});
            unchanged_ += unit.records.isEmpty() ? 0 : 1;
            return true;
        }
        const qsizetype id = nextFlight_++;
        Flight flight{unit.key, facts, unit.sources, unit.records.size(), false, {}};
        for (const HistoricalTaskRecord& record : std::as_const(unit.records))
            flight.tasks.insert(record.taskID);
        flights_.insert(id, std::move(flight));
        for (HistoricalTaskRecord& record : unit.records) {
            pending_.append(std::move(record));
            owners_.append(id);
        }
        while (pending_.size() >= importSliceSize) {
            if (!importSlice(importSliceSize))
                return false;
        }
        return true;
    }

    // The rest, unless the import is to stop. False when it stopped.
    bool finish()
    {
        while (!pending_.isEmpty()) {
            if (!importSlice(std::min(importSliceSize, pending_.size())))
                return false;
        }
        return true;
    }

    // Writes what the slices staged; the units whose facts are all written count as covered.
    void commit()
    {
        QSet<QString> failedTasks;
        memory_.commitHistory(&failedTasks);
        for (Flight& flight : awaitingCommit_) {
            if (flight.tasks.intersects(failedTasks))
                failed_.insert(flight.key);
            else
                covered_.insert(flight.key, {flight.facts, flight.sources});
        }
        awaitingCommit_.clear();
        slicesStaged_ = 0;
    }

    // What the memory now holds of each unit: the units covered in this import, and where it
    // stopped early those it did not reach as they were.
    TaskHistoryCoverage coverage(bool finished, const QByteArray& planSources) const
    {
        TaskHistoryCoverage next;
        next.units = covered_;
        if (!finished) {
            for (auto it = previous_.units.cbegin(); it != previous_.units.cend(); ++it) {
                if (!reached_.contains(it.key()))
                    next.units.insert(it.key(), *it);
            }
        }
        for (const QString& key : duplicates_)
            next.units.remove(key);
        // The plan's files count as read only when every item of them is covered.
        bool planCovered = finished;
        for (const Flight& flight : flights_)
            planCovered = planCovered && !flight.key.startsWith(planKeyPrefix);
        for (const QString& key : failed_)
            planCovered = planCovered && !key.startsWith(planKeyPrefix);
        next.planSources = planCovered ? planSources : previous_.planSources;
        return next;
    }

    const TaskHistoryImportReport& report() const { return report_; }
    int unchanged() const { return unchanged_; }

private:
    struct Flight {
        QString key;
        QByteArray facts;
        QByteArray sources;
        qsizetype left = 0;
        bool failed = false;
        QSet<QString> tasks;
    };

    bool importSlice(qsizetype size)
    {
        if (stop_ && stop_->load())
            return false;
        const QList<HistoricalTaskRecord> slice(std::make_move_iterator(pending_.begin()),
                                                std::make_move_iterator(pending_.begin() + size));
        pending_.remove(0, size);
        const QList<qsizetype> owners = owners_.first(size);
        owners_.remove(0, size);
        QSet<QString> failedTasks;
        const TaskHistoryImportReport part = memory_.importHistory(slice, &failedTasks, TaskEpisodeLoop::Writes::held);
        report_.imported += part.imported;
        report_.updated += part.updated;
        report_.skipped += part.skipped;
        for (qsizetype i = 0; i < size; ++i) {
            const auto flight = flights_.find(owners[i]);
            if (flight == flights_.end())
                continue;
            flight->failed = flight->failed || failedTasks.contains(slice[i].taskID);
            if (--flight->left > 0)
                continue;
            if (flight->failed)
                failed_.insert(flight->key);
            else
                awaitingCommit_.append(std::move(*flight));
            flights_.erase(flight);
        }
        // Many slices reach the disk together: one flush of it for thousands of episodes.
        if (++slicesStaged_ >= slicesPerCommit)
            commit();
        return true;
    }

    TaskEpisodeLoop& memory_;
    const TaskHistoryCoverage& previous_;
    bool noting_;
    const std::atomic_bool* stop_;
    QList<HistoricalTaskRecord> pending_;
    QList<qsizetype> owners_; // the flight of each pending fact
    QHash<qsizetype, Flight> flights_;
    qsizetype nextFlight_ = 0;
    QList<Flight> awaitingCommit_; // units whose facts are all staged, not yet written
    int slicesStaged_ = 0;
    QHash<QString, TaskHistoryCoverage::Unit> covered_;
    QSet<QString> reached_;
    QSet<QString> duplicates_;
    QSet<QString> failed_;
    TaskHistoryImportReport report_;
    int unchanged_ = 0;
};

} // namespace

QList<HistoricalTaskRecord> records(const QString& dataDirectory, const QList<RecordingSession>& sessions,
                                    const QList<AgentExecutionRun>& runs, const QList<AgentToolMemory>& memories)
{
    QList<HistoricalTaskRecord> all;
    produceUnits(dataDirectory, sessions, runs, memories, nullptr, nullptr, [&all](Unit&& unit) {
        all.append(std::move(unit.records));
        return true;
    });
    return all;
}

TaskHistoryImportReport importExisting(TaskEpisodeLoop& memory, const QString& dataDirectory,
                                       const QList<RecordingSession>& sessions, const QList<AgentExecutionRun>& runs,
                                       const QList<AgentToolMemory>& memories, const std::atomic_bool* stop,
                                       const QString& coverageFolder)
{
    const TaskHistoryCoverage previous =
        coverageFolder.isEmpty() ? TaskHistoryCoverage() : TaskHistoryCoverage::load(coverageFolder);
    // In slices, so that a quitting application waits for one slice at most and a proposal on the
    // main thread is not held up by the whole import; the slices are imported while the history is
    // read, so only one is held at a time.
    SlicedImport import(memory, previous, !coverageFolder.isEmpty(), stop);
    bool finished = true;
    QByteArray planSources;
    produceUnits(dataDirectory, sessions, runs, memories, coverageFolder.isEmpty() ? nullptr : &previous, &planSources,
                 [&](Unit&& unit) {
                     finished = import.take(std::move(unit));
                     return finished;
                 });
    finished = finished && import.finish();
    // However it ended, what was staged is written before the coverage says so.
    import.commit();
    if (!coverageFolder.isEmpty()) {
        // Noted only once the facts are in the memory's files: a kill before this imports them again.
        const TaskHistoryCoverage next = import.coverage(finished, planSources);
        if (next != previous)
            next.save(coverageFolder);
    }
    // The analyses and plan files read to find the facts are freed: give their pages back.
    releaseFreedHeap();
    const TaskHistoryImportReport& report = import.report();
    logLine(QStringLiteral("TaskMemory"), QStringLiteral("history import: new=%1 updated=%2 skipped=%3 unchanged=%4")
                                              .arg(report.imported)
                                              .arg(report.updated)
                                              .arg(report.skipped)
                                              .arg(import.unchanged()));
    return report;
}

} // namespace vesk::TaskHistoryImporter
