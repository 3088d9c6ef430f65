#include "core/episodes/task_episode_loop.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/episodes/task_episode_sanitizer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace vesk {

namespace {

const QString taskMemoryTag = QStringLiteral("TaskMemory");

void logFailure(const char* what, const std::exception& error)
{
    logLine(taskMemoryTag, QString::fromLatin1(what) + QString::fromUtf8(error.what()));
}

} // namespace

// --- JSONTaskEpisodeRepository ---

JSONTaskEpisodeRepository::JSONTaskEpisodeRepository(QString directory)
    : directory_(std::move(directory))
{
}

QString JSONTaskEpisodeRepository::fileName(const QString& taskID)
{
    const QByteArray encoded =
        taskID.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("episode-") + QString::fromLatin1(encoded) + QStringLiteral(".json");
}

QString JSONTaskEpisodeRepository::filePath(const QString& taskID) const
{
    return QDir(directory_).filePath(fileName(taskID));
}

void JSONTaskEpisodeRepository::save(const TaskEpisode& episode)
{
    QString error;
    if (!JsonFile::writeBytes(filePath(episode.id), json::pretty(QJsonDocument(episode.toJson())), &error))
        throw TaskEpisodeFileError(error.toStdString());
}

std::optional<TaskEpisode> JSONTaskEpisodeRepository::episode(const QString& taskID)
{
    QFile file(filePath(taskID));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw TaskEpisodeFileError(file.errorString().toStdString());
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!document.isObject())
        throw DecodeError("no episode object: " + parse.errorString().toStdString());
    return TaskEpisode::fromJson(document.object());
}

void JSONTaskEpisodeRepository::remove(const QString& taskID)
{
    QFile file(filePath(taskID));
    if (file.exists() && !file.remove())
        throw TaskEpisodeFileError(file.errorString().toStdString());
}

// --- TaskEpisodeLoop ---

TaskEpisodeLoop::TaskEpisodeLoop(TaskEpisodeRepository& repository, Clock& clock)
    : repository_(repository)
    , clock_(clock)
{
}

std::optional<TaskEpisode> TaskEpisodeLoop::recordProposal(const QString& taskID, const QStringList& sourceReferences,
                                                           const TaskEpisodeContext& context,
                                                           const TaskEpisodeTask& proposal, const QDateTime& at)
{
    const std::lock_guard lock(mutex_);
    using taskmemory::Sanitizer;
    try {
        if (std::optional<TaskEpisode> existing = repository_.episode(taskID))
            return existing;
        const TaskEpisode episode = TaskEpisode::make(taskID, at, Sanitizer::references(sourceReferences),
                                                      Sanitizer::context(context), Sanitizer::task(proposal),
                                                      std::nullopt, {}, std::nullopt);
        repository_.save(episode);
        return episode;
    } catch (const std::exception& error) {
        logFailure("proposal save failed: ", error);
        return std::nullopt;
    }
}

std::optional<TaskEpisode> TaskEpisodeLoop::confirm(const QString& taskID, const TaskEpisodeTask& task, const QDateTime& at)
{
    const std::lock_guard lock(mutex_);
    try {
        std::optional<TaskEpisode> episode = repository_.episode(taskID);
        if (!episode)
            return std::nullopt;
        episode->confirm(taskmemory::Sanitizer::task(task), at);
        repository_.save(*episode);
        return episode;
    } catch (const std::exception& error) {
        logFailure("confirmation save failed: ", error);
        return std::nullopt;
    }
}

std::optional<TaskEpisode> TaskEpisodeLoop::episode(const QString& taskID)
{
    const std::lock_guard lock(mutex_);
    try {
        return repository_.episode(taskID);
    } catch (const std::exception& error) {
        logFailure("read failed: ", error);
        return std::nullopt;
    }
}

bool TaskEpisodeLoop::remove(const QString& taskID)
{
    const std::lock_guard lock(mutex_);
    try {
        repository_.remove(taskID);
        return true;
    } catch (const std::exception& error) {
        logFailure("delete failed: ", error);
        return false;
    }
}

TaskHistoryImportReport TaskEpisodeLoop::importHistory(const QList<HistoricalTaskRecord>& records)
{
    const std::lock_guard lock(mutex_);
    using taskmemory::Sanitizer;
    TaskHistoryImportReport report;
    for (const HistoricalTaskRecord& record : records) {
        if (record.taskID.isEmpty())
            continue;
        const TaskEpisodeTask task = Sanitizer::task(record.task);
        TaskEpisodeProvenance source = Sanitizer::provenance(record.source);
        source.outcome = record.outcome ? record.outcome : record.source.outcome;
        const QDateTime observed = record.source.observedAt.value_or(clock_.now());
        try {
            std::optional<TaskEpisode> existing = repository_.episode(record.taskID);
            if (!existing) {
                const TaskEpisode created = TaskEpisode::make(
                    record.taskID, observed, {source.reference}, Sanitizer::context(record.context), task,
                    record.isUserConfirmed ? std::optional(task) : std::nullopt, {source}, record.outcome);
                repository_.save(created);
                ++report.imported;
                continue;
            }
            TaskEpisode merged = *existing;
            merged.mergeHistory(source, task, record.isUserConfirmed, record.outcome, observed);
            if (merged == *existing) {
                ++report.skipped;
                continue;
            }
            repository_.save(merged);
            ++report.updated;
        } catch (const std::exception& error) {
            logFailure("history import skipped: ", error);
            ++report.skipped;
        }
    }
    return report;
}

} // namespace vesk
