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

// Each episode's file and the bytes it is to hold.
QList<std::pair<QString, QByteArray>> episodeFiles(const JSONTaskEpisodeRepository& repository,
                                                   const QList<TaskEpisode>& episodes)
{
    QList<std::pair<QString, QByteArray>> files;
    files.reserve(episodes.size());
    for (const TaskEpisode& episode : episodes)
        files.append({repository.filePath(episode.id), json::pretty(QJsonDocument(episode.toJson()))});
    return files;
}

} // namespace

// --- JSONTaskEpisodeRepository ---

JSONTaskEpisodeRepository::JSONTaskEpisodeRepository(QString directory)
    : directory_(std::move(directory))
{
}

JSONTaskEpisodeRepository::~JSONTaskEpisodeRepository()
{
    const QHash<QString, QString> failed = commitStaged();
    for (auto it = failed.cbegin(); it != failed.cend(); ++it)
        logLine(taskMemoryTag, QStringLiteral("episode not saved: ") + it.value());
}

void JSONTaskEpisodeRepository::discardStaged(const QString& taskID)
{
    if (const auto it = staged_.constFind(taskID); it != staged_.cend()) {
        StagedFiles::discard(it->file);
        staged_.erase(it);
    }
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
    // Written over: the staged version, older, must not replace it at the commit.
    discardStaged(episode.id);
}

QHash<QString, QString> TaskEpisodeRepository::saveAll(const QList<TaskEpisode>& episodes)
{
    QHash<QString, QString> failed;
    for (const TaskEpisode& episode : episodes) {
        try {
            save(episode);
        } catch (const std::exception& error) {
            failed.insert(episode.id, QString::fromUtf8(error.what()));
        }
    }
    return failed;
}

QHash<QString, QString> JSONTaskEpisodeRepository::saveAll(const QList<TaskEpisode>& episodes)
{
    const QList<std::pair<QString, QByteArray>> files = episodeFiles(*this, episodes);
    QHash<QString, QString> failed;
    const QHash<qsizetype, QString> notWritten = JsonFile::writeManyBytes(files);
    for (qsizetype k = 0; k < episodes.size(); ++k) {
        if (const auto why = notWritten.constFind(k); why != notWritten.cend())
            failed.insert(episodes[k].id, *why);
        else
            discardStaged(episodes[k].id); // written over: the staged version must not replace it
    }
    return failed;
}

QHash<QString, QString> JSONTaskEpisodeRepository::stageAll(const QList<TaskEpisode>& episodes)
{
    const QList<std::pair<QString, QByteArray>> files = episodeFiles(*this, episodes);
    QHash<QString, QString> failed;
    QHash<qsizetype, QString> notWritten;
    const QList<StagedFiles::File> written = StagedFiles::stage(files, &notWritten);
    for (auto it = notWritten.cbegin(); it != notWritten.cend(); ++it)
        failed.insert(episodes[it.key()].id, it.value());
    for (const StagedFiles::File& file : written) {
        const QString& id = episodes[file.index].id;
        // A later version of an episode staged before replaces it.
        discardStaged(id);
        staged_.insert(id, {file, std::move(files[file.index].second)});
    }
    return failed;
}

QHash<QString, QString> JSONTaskEpisodeRepository::commitStaged()
{
    QHash<QString, QString> failed;
    if (staged_.isEmpty())
        return failed;
    QList<StagedFiles::File> files;
    QStringList ids;
    files.reserve(staged_.size());
    ids.reserve(staged_.size());
    for (auto it = staged_.cbegin(); it != staged_.cend(); ++it) {
        files.append(it->file);
        ids.append(it.key());
    }
    staged_.clear();
    const QHash<qsizetype, QString> notCommitted = StagedFiles::commit(files);
    for (auto it = notCommitted.cbegin(); it != notCommitted.cend(); ++it)
        failed.insert(ids[it.key()], it.value());
    return failed;
}

std::optional<TaskEpisode> JSONTaskEpisodeRepository::episode(const QString& taskID)
{
    QByteArray bytes;
    if (const auto it = staged_.constFind(taskID); it != staged_.cend()) {
        bytes = it->bytes;
    } else {
        QFile file(filePath(taskID));
        if (!file.exists())
            return std::nullopt;
        if (!file.open(QIODevice::ReadOnly))
            throw TaskEpisodeFileError(file.errorString().toStdString());
        bytes = file.readAll();
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (!document.isObject())
        throw DecodeError("no episode object: " + parse.errorString().toStdString());
    return TaskEpisode::fromJson(document.object());
}

void JSONTaskEpisodeRepository::remove(const QString& taskID)
{
    discardStaged(taskID);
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

int TaskEpisodeLoop::commitHistory(QSet<QString>* failedTasks)
{
    const std::lock_guard lock(mutex_);
    const QHash<QString, QString> failed = repository_.commitStaged();
    for (auto it = failed.cbegin(); it != failed.cend(); ++it) {
        logLine(taskMemoryTag, QStringLiteral("history import skipped: ") + it.value());
        if (failedTasks)
            failedTasks->insert(it.key());
    }
    return int(failed.size());
}

TaskHistoryImportReport TaskEpisodeLoop::importHistory(const QList<HistoricalTaskRecord>& records, QSet<QString>* failedTasks,
                                                       Writes writes)
{
    const std::lock_guard lock(mutex_);
    using taskmemory::Sanitizer;
    TaskHistoryImportReport report;
    // The episodes this import changes, saved together at the end: a year holds thousands, and
    // one flush of the disk per file was most of the import. Later facts of one task merge into
    // the copy kept here, as they merged into the file before.
    struct Changed {
        TaskEpisode episode;
        int imported = 0;
        int updated = 0;
    };
    QList<Changed> changed;
    QHash<QString, qsizetype> changedIndex;
    for (const HistoricalTaskRecord& record : records) {
        if (record.taskID.isEmpty())
            continue;
        const TaskEpisodeTask task = Sanitizer::task(record.task);
        TaskEpisodeProvenance source = Sanitizer::provenance(record.source);
        source.outcome = record.outcome ? record.outcome : record.source.outcome;
        const QDateTime observed = record.source.observedAt.value_or(clock_.now());
        try {
            const auto kept = changedIndex.constFind(record.taskID);
            // A kept copy is read as its file would read back, so each merge sees what it saw before.
            std::optional<TaskEpisode> existing = kept != changedIndex.cend()
                                                      ? std::optional(TaskEpisode::fromJson(changed[*kept].episode.toJson()))
                                                      : repository_.episode(record.taskID);
            if (!existing) {
                const TaskEpisode created = TaskEpisode::make(
                    record.taskID, observed, {source.reference}, Sanitizer::context(record.context), task,
                    record.isUserConfirmed ? std::optional(task) : std::nullopt, {source}, record.outcome);
                changedIndex.insert(record.taskID, changed.size());
                changed.append({created, 1, 0});
                ++report.imported;
                continue;
            }
            TaskEpisode merged = *existing;
            merged.mergeHistory(source, task, record.isUserConfirmed, record.outcome, observed);
            if (merged == *existing) {
                ++report.skipped;
                continue;
            }
            if (kept != changedIndex.cend()) {
                changed[*kept].episode = std::move(merged);
                ++changed[*kept].updated;
            } else {
                changedIndex.insert(record.taskID, changed.size());
                changed.append({std::move(merged), 0, 1});
            }
            ++report.updated;
        } catch (const std::exception& error) {
            logFailure("history import skipped: ", error);
            ++report.skipped;
            if (failedTasks)
                failedTasks->insert(record.taskID);
        }
    }
    QList<TaskEpisode> episodes;
    episodes.reserve(changed.size());
    for (const Changed& c : std::as_const(changed))
        episodes.append(c.episode);
    const QHash<QString, QString> failed =
        writes == Writes::held ? repository_.stageAll(episodes) : repository_.saveAll(episodes);
    for (const Changed& c : std::as_const(changed)) {
        const auto why = failed.constFind(c.episode.id);
        if (why == failed.cend())
            continue;
        logLine(taskMemoryTag, QStringLiteral("history import skipped: ") + *why);
        if (failedTasks)
            failedTasks->insert(c.episode.id);
        report.imported -= c.imported;
        report.updated -= c.updated;
        report.skipped += c.imported + c.updated;
    }
    return report;
}

} // namespace vesk
