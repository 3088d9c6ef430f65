#include "app/recognition_history_feeder.h"

#include "app/background_priority.h"
#include "core/agentdb/agent_sql.h"
#include "core/base/heap.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/worker_pool.h"
#include "core/oplog/history_search_index.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThreadPool>

#include <algorithm>

namespace vesk::RecognitionHistoryFeeder {

namespace {

const QString feederLogTag = QStringLiteral("HistorySearch");

// One thread, so the writes run one at a time in the order they were queued; low priority, so the
// back-fill of a long history never competes with the window.
QThreadPool& writeQueue()
{
    static WorkerPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        pool.setThreadPriority(QThread::LowPriority);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

QString errorText(const std::exception& error)
{
    if (const auto* database = dynamic_cast<const AgentDatabaseError*>(&error))
        return database->description();
    return QString::fromUtf8(error.what());
}

// Writes one session's records; the error's text when the index refused them.
std::optional<QString> replace(HistorySearchIndex& index, const QString& key,
                               const QList<HistoryRecognitionDocument>& documents)
{
    try {
        index.replaceRecognition(key, documents);
        return std::nullopt;
    } catch (const std::exception& error) {
        return errorText(error);
    }
}

// The key the pass skips an analysis file by: its name without any "session_".
QString sessionKeyOf(const QString& path)
{
    return QFileInfo(path).completeBaseName().remove(QStringLiteral("session_"));
}

void writeMarker(const QString& markerPath)
{
    // Private like every other file of the data folder.
    QString error;
    if (!JsonFile::writeBytes(markerPath, QByteArray(), &error))
        logLine(feederLogTag, QStringLiteral("cannot mark the back-fill done: ") + error);
}

bool isIdleState(const std::optional<FrameState>& state)
{
    return state == FrameState::systemIdle || state == FrameState::transition;
}

} // namespace

QList<HistoryRecognitionFrame> recognitionFrames(const SessionAnalysis& analysis)
{
    QList<HistoryRecognitionFrame> frames;
    frames.reserve(analysis.frameAnalyses.size());
    for (const FrameAnalysis& frame : analysis.frameAnalyses) {
        const VLMAnalysis& seen = frame.analysis;
        HistoryRecognitionFrame item;
        item.timestamp = frame.timestamp;
        item.appName = seen.actualAppName.value_or(frame.appName);
        item.windowTitle = frame.windowTitle;
        item.currentStep = seen.currentStep;
        item.taskName = seen.taskName;
        item.topic = seen.topic;
        item.contacts = seen.contacts.value_or(QStringList());
        item.isIdle = isIdleState(frame.frameState);
        frames.append(std::move(item));
    }
    return frames;
}

HistoryRecognitionSummary recognitionSummary(const SessionAnalysis& analysis,
                                             const QList<HistoryRecognitionFrame>& frames)
{
    HistoryRecognitionSummary summary;
    if (frames.isEmpty()) {
        summary.occurredAt = analysis.analyzedAt;
    } else {
        summary.occurredAt = std::min_element(frames.cbegin(), frames.cend(), [](const auto& a, const auto& b) {
                                 return a.timestamp < b.timestamp;
                             })->timestamp;
    }
    summary.narrative = analysis.sessionNarrative;
    summary.coreGoal = analysis.sessionCoreGoal;
    for (const TaskSegment& task : analysis.tasks)
        summary.taskNames.append(task.taskName);
    return summary;
}

QList<HistoryRecognitionDocument> documents(const SessionAnalysis& analysis)
{
    const QList<HistoryRecognitionFrame> frames = recognitionFrames(analysis);
    return HistoryRecognitionBuilder::documents(analysis.sessionId, frames, recognitionSummary(analysis, frames));
}

void feed(const SessionAnalysis& analysis, const std::shared_ptr<HistorySearchIndex>& index)
{
    if (!index)
        return;
    // Built now: a later change of the analysis must not reach the queued write.
    QList<HistoryRecognitionDocument> built = documents(analysis);
    const QString key = analysis.sessionId;
    writeQueue().start([index, key, built = std::move(built)] {
        if (const auto failure = replace(*index, key, built))
            logLine(feederLogTag, QStringLiteral("识别记录入索引失败（") + key + QStringLiteral("）：") + *failure);
    });
}

void remove(const QString& sessionKey, const std::shared_ptr<HistorySearchIndex>& index)
{
    if (!index)
        return;
    const auto removeNow = [index, sessionKey] {
        try {
            index->removeRecognition(sessionKey);
        } catch (const std::exception& error) {
            logLine(feederLogTag, QStringLiteral("识别记录移出索引失败（") + sessionKey + QStringLiteral("）：") + errorText(error));
        }
    };
    removeNow();
    writeQueue().start(removeNow);
}

void backfillNow(const std::shared_ptr<HistorySearchIndex>& index, const QString& dataDirectory,
                 const std::shared_ptr<const std::atomic_bool>& stop)
{
    const QDir folder(dataDirectory);
    const QString analysisFolder = folder.filePath(QStringLiteral("analysis"));
    const QString markerPath = folder.filePath(backfillMarkerFileName);
    // The queue's priority alone does not lower its thread on Linux.
    lowerCurrentThreadPriority();
    // Every stored analysis is read once; their pages go back when the pass ends, however it ends:
    // first the database's page cache, which the pass filled with every record it wrote, then the
    // heap that holds it.
    const ReleaseFreedHeap releaseAfterwards;
    struct ReleaseIndexCache {
        HistorySearchIndex& index;
        ~ReleaseIndexCache() { index.releaseCache(); }
    } const releaseCacheAfterwards{*index};
    QStringList files;
    for (const QFileInfo& entry : QDir(analysisFolder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.fileName().startsWith(QStringLiteral("session_")) && entry.suffix() == QStringLiteral("json"))
            files.append(entry.absoluteFilePath());
    }
    const QSet<QString> indexed = index->indexedRecognitionSessions();
    bool markerHeldBack = false;
    bool mergesHeld = false;
    int writtenSinceMerge = 0;
    const auto stopped = [&stop] { return stop && stop->load(); };
    for (const QString& path : files) {
        if (stop && stop->load())
            return;
        const QString key = sessionKeyOf(path);
        if (indexed.contains(key))
            continue;
        if (!mergesHeld) {
            try {
                index->holdRecognitionMerges();
            } catch (const std::exception& error) {
                // Only slower: the sessions are merged as they are written.
                logLine(feederLogTag, QStringLiteral("补录时未能暂缓索引合并：") + errorText(error));
            }
            mergesHeld = true;
        }
        QString readError;
        const std::optional<QByteArray> bytes = JsonFile::readFile(path, &readError);
        if (!bytes) {
            // Unlike a file that does not decode, an unreadable one may read at the next start: the
            // marker waits for it, or the session would never reach the index.
            logLine(feederLogTag, QStringLiteral("补录时读不到识别记录（%1）：%2").arg(key, readError));
            markerHeldBack = true;
            continue;
        }
        SessionAnalysis analysis;
        try {
            analysis = SessionAnalysis::decode(*bytes, DateEncoding::iso8601);
        } catch (const DecodeError& error) {
            logLine(feederLogTag,
                    QStringLiteral("补录时跳过无法解析的识别记录（%1）：%2").arg(key, QString::fromUtf8(error.what())));
            continue;
        }
        if (const auto failure = replace(*index, analysis.sessionId, documents(analysis))) {
            logLine(feederLogTag, QStringLiteral("补录识别记录失败（") + key + QStringLiteral("）：") + *failure);
            markerHeldBack = true;
        } else if (++writtenSinceMerge == HistorySearchIndex::sessionsPerHeldMerge) {
            writtenSinceMerge = 0;
            try {
                if (!index->mergeRecognitionSegments(stopped))
                    return;
            } catch (const std::exception& error) {
                logLine(feederLogTag, QStringLiteral("补录时合并索引失败：") + errorText(error));
            }
        }
    }
    // A pass cut short by a quit, or that failed here, leaves the hold: the next start's pass
    // writes what is left and merges then.
    try {
        if (!index->mergeHeldRecognition(stopped))
            return;
    } catch (const std::exception& error) {
        logLine(feederLogTag, QStringLiteral("补录后合并索引失败：") + errorText(error));
        return;
    }
    if (!markerHeldBack)
        writeMarker(markerPath);
}

void backfillExisting(const std::shared_ptr<HistorySearchIndex>& index, const QString& dataDirectory,
                      std::shared_ptr<const std::atomic_bool> stop)
{
    if (!index)
        return;
    if (QFileInfo::exists(QDir(dataDirectory).filePath(backfillMarkerFileName)))
        return;
    writeQueue().start([index, dataDirectory, stop = std::move(stop)] { backfillNow(index, dataDirectory, stop); });
}

void waitForPendingWrites()
{
    writeQueue().waitForDone();
}

bool pendingWritesDone()
{
    return writeQueue().waitForDone(0);
}

} // namespace vesk::RecognitionHistoryFeeder
