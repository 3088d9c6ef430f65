#include "core/cloud/cloud_sync_store.h"

#include "core/base/background.h"
#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/base/secret_store.h"
#include "core/cloud/cloud_service_error.h"
#include "core/cloud/cloud_sync_rows.h"
#include "core/config/l10n.h"
#include "core/config/url_error.h"
#include "core/episodes/software_knowledge_store.h"
#include "core/episodes/task_episode.h"
#include "core/execution/agent_execution_store.h"
#include "core/relationships/relationship_memory_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QSysInfo>

namespace vesk {

namespace {

// The device row's platform: this build runs on Linux only.
const QString kDevicePlatform = QStringLiteral("linux");

// The task episodes of the task-memory folder as encoded rows, read off the main thread: every
// file with the extension "json" (letter case counts) that decodes as an episode; others are skipped.
QList<QByteArray> readEpisodeRows(const QString& directory, const QString& userID)
{
    QList<QByteArray> rows;
    const QDir folder(directory);
    if (!folder.exists())
        return rows;
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        if (QFileInfo(name).suffix() != QLatin1String("json"))
            continue;
        const auto bytes = JsonFile::readFile(folder.filePath(name));
        if (!bytes)
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(*bytes);
        if (!document.isObject())
            continue;
        try {
            const TaskEpisode episode = TaskEpisode::fromJson(document.object());
            QByteArray row;
            CloudSyncRows::taskEpisode(row, userID, episode);
            rows.append(std::move(row));
        } catch (const DecodeError&) {
        }
    }
    return rows;
}

} // namespace

// --- Bookkeeping ---

qsizetype CloudSyncStore::countPending() const
{
    if (!d_.softwareKnowledge)
        return 0;
    qsizetype count = 0;
    for (const QString& id : d_.softwareKnowledge->observationIDs()) {
        if (!syncedObservationIDs_.contains(id))
            ++count;
    }
    return count;
}

void CloudSyncStore::updatePending()
{
    setPendingCount(countPending());
}

void CloudSyncStore::setSoftwareKnowledge(SoftwareKnowledgeStore* store)
{
    if (d_.softwareKnowledge)
        disconnect(d_.softwareKnowledge, nullptr, this, nullptr);
    d_.softwareKnowledge = store;
    if (store)
        connect(store, &SoftwareKnowledgeStore::loaded, this, &CloudSyncStore::updatePending);
    updatePending();
}

void CloudSyncStore::loadState(const QString& userID)
{
    CloudSyncStateFile::UserRecord record;
    switch (stateFile_.read(userID, &record)) {
    case CloudSyncStateFile::ReadStatus::unreadable:
        return;
    case CloudSyncStateFile::ReadStatus::undecodable:
        syncedObservationIDs_.clear();
        setSyncedObservationCount(0);
        setLastSyncAt(std::nullopt);
        return;
    case CloudSyncStateFile::ReadStatus::ok:
        syncedObservationIDs_ = std::move(record.observationIDs);
        setSyncedObservationCount(record.observationCount);
        setLastSyncAt(record.lastSyncAt);
        return;
    }
}

void CloudSyncStore::persistState(const QStringList& addedIDs)
{
    if (!session_)
        return;
    stateFile_.save(session_->userID, syncedObservationIDs_, lastSyncAt_, addedIDs);
}

// --- Scheduling ---

void CloudSyncStore::scheduleSync()
{
    updatePending();
    if (!syncEnabled_ || !session_ || !endpoint_ || syncTask_)
        return;
    syncTask_ = std::make_shared<SyncTask>();
    startDetached(runScheduledSync(syncTask_), logTag);
}

QCoro::Task<void> CloudSyncStore::runScheduledSync(std::shared_ptr<SyncTask> task)
{
    QPointer<CloudSyncStore> self(this);
    const std::stop_token stop = task->stop.get_token();
    try {
        co_await clock().sleep(syncDelay, stop);
    } catch (const CancellationError&) {
        // A cancelled wait still runs the sync, which then finds sync off and only counts.
    }
    if (!self)
        co_return;
    co_await syncNow(stop);
    if (self && syncTask_ == task)
        syncTask_.reset();
}

bool CloudSyncStore::isCurrentSync(qint64 generation, const std::stop_token& stop) const
{
    return generation == sessionGeneration_ && syncEnabled_ && session_ && !stop.stop_requested();
}

void CloudSyncStore::requireCurrentSync(qint64 generation, const std::stop_token& stop) const
{
    if (!isCurrentSync(generation, stop))
        throw CancellationError();
}

// --- The run ---

QCoro::Task<void> CloudSyncStore::syncNow(std::stop_token stop)
{
    if (!syncEnabled_ || !session_ || !endpoint_) {
        updatePending();
        co_return;
    }
    QPointer<CloudSyncStore> self(this);
    CloudSession session = *session_;
    const QUrl endpoint = *endpoint_;
    const qint64 generation = sessionGeneration_;
    setStatus(Status::syncing());

    std::exception_ptr failure;
    try {
        requireCurrentSync(generation, stop);
        if (session.expiresAt <= clock().now().addSecs(refreshMargin.count())) {
            CloudSession renewed = co_await refresh(session, stop);
            if (!self)
                co_return;
            requireCurrentSync(generation, stop);
            setSession(renewed);
            session = std::move(renewed);
        }
        co_await upsertDevice(session, endpoint, stop);
        if (!self)
            co_return;
        requireCurrentSync(generation, stop);
        co_await uploadProfiles(session, endpoint, stop);
        if (!self)
            co_return;
        requireCurrentSync(generation, stop);
        co_await uploadRelationshipGraph(session, endpoint, stop);
        if (!self)
            co_return;
        requireCurrentSync(generation, stop);
        co_await uploadTaskEpisodes(session, endpoint, stop);
        if (!self)
            co_return;
        requireCurrentSync(generation, stop);
        co_await uploadAgentExecutions(session, endpoint, stop);
        if (!self)
            co_return;
        requireCurrentSync(generation, stop);

        // Only the observations not synced yet are read from the catalog.
        QList<SoftwareCapabilityObservation> pending;
        if (d_.softwareKnowledge) {
            QSet<QString> unsynced;
            for (const QString& id : d_.softwareKnowledge->observationIDs()) {
                if (!syncedObservationIDs_.contains(id))
                    unsynced.insert(id);
            }
            pending = d_.softwareKnowledge->observations(unsynced);
        }
        for (qsizetype start = 0; start < pending.size(); start += CloudSyncRows::batchSize) {
            const qsizetype count = std::min(CloudSyncRows::batchSize, pending.size() - start);
            QList<QByteArray> rows;
            rows.reserve(count);
            for (qsizetype i = start; i < start + count; ++i) {
                QByteArray row;
                CloudSyncRows::observation(row, session.userID, deviceID_, pending[i]);
                rows.append(std::move(row));
            }
            co_await post(CloudSyncRows::observationsPath, std::move(rows), session, endpoint, stop);
            if (!self)
                co_return;
            requireCurrentSync(generation, stop);
            QStringList added;
            added.reserve(count);
            for (qsizetype i = start; i < start + count; ++i) {
                syncedObservationIDs_.insert(pending[i].id);
                added.append(pending[i].id);
            }
            persistState(added);
        }

        setSyncedObservationCount(syncedObservationIDs_.size());
        setLastSyncAt(clock().now());
        persistState();
        updatePending();
        setStatus(signedInStatus(session));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!isCurrentSync(generation, stop)) {
        // Ended silently. When the same account is still signed in (sync was switched off), the
        // run's "syncing" must not stay behind.
        if (generation == sessionGeneration_ && session_ && status_.kind == Status::Case::syncing)
            setStatus(signedInStatus(*session_));
        co_return;
    }
    setStatus(Status::failed(L10n::format(QStringLiteral("同步失败：%@"), cloudErrorDescription(failure))));
    updatePending();
}

QCoro::Task<CloudSession> CloudSyncStore::refresh(CloudSession session, std::stop_token stop)
{
    if (!endpoint_)
        throw URLError(URLError::badURL);
    QPointer<CloudSyncStore> self(this);
    const qint64 generation = sessionGeneration_;
    const QString sentRefreshToken = session.refreshToken;
    std::shared_ptr<ModelGatewaySession> gateway = d_.gateway;

    // The gateway holds the same account and renews it by itself; a refresh token is spent once,
    // so the renewal goes through the gateway's one exchange (or takes the pair it renewed already).
    const QString accessToken = co_await gateway->token(*endpoint_, false, stop);
    if (!self)
        throw CancellationError();
    const std::optional<GatewayPair> pair = co_await readGatewayItem();
    if (!self)
        throw CancellationError();
    if (generation != sessionGeneration_ || !session_ || session_->refreshToken != sentRefreshToken
        || session_->userID != session.userID || stop.stop_requested())
        throw CancellationError();

    CloudSession renewed = session;
    renewed.accessToken = accessToken;
    if (pair && pair->accessToken == accessToken) {
        renewed.refreshToken = pair->refreshToken;
        renewed.expiresAt = pair->expiresAt;
    }
    co_await storeSession(renewed);
    co_return renewed;
}

// --- Uploads ---

QCoro::Task<void> CloudSyncStore::post(QString path, QList<QByteArray> rows, CloudSession session, QUrl endpoint,
                                       std::stop_token stop)
{
    if (rows.isEmpty())
        co_return;
    co_await CloudSyncRows::post(network(), std::move(endpoint), std::move(path), session.accessToken,
                                 CloudSyncRows::body(rows), std::move(stop));
}

QByteArray CloudSyncStore::deviceRow(const QString& userID) const
{
    QString name = d_.deviceName.isEmpty() ? QSysInfo::machineHostName() : d_.deviceName;
    if (name.isEmpty())
        name = QStringLiteral("Linux");
    QString version = d_.appVersion.isEmpty() ? QCoreApplication::applicationVersion() : d_.appVersion;
    if (version.isEmpty())
        version = QStringLiteral("?");
    QByteArray row;
    CloudSyncRows::device(row, deviceID_, userID, name, kDevicePlatform, version);
    return row;
}

QCoro::Task<void> CloudSyncStore::upsertDevice(CloudSession session, QUrl endpoint, std::stop_token stop)
{
    QList<QByteArray> rows{deviceRow(session.userID)};
    co_await post(CloudSyncRows::devicesPath, std::move(rows), std::move(session), std::move(endpoint),
                  std::move(stop));
}

QCoro::Task<void> CloudSyncStore::uploadProfiles(CloudSession session, QUrl endpoint, std::stop_token stop)
{
    if (!d_.softwareKnowledge)
        co_return;
    QList<QByteArray> rows;
    for (const SoftwareCapabilityProfile& profile : d_.softwareKnowledge->profiles(0)) {
        QByteArray row;
        CloudSyncRows::profile(row, session.userID, profile);
        rows.append(std::move(row));
    }
    co_await post(CloudSyncRows::profilesPath, std::move(rows), std::move(session), std::move(endpoint),
                  std::move(stop));
}

QCoro::Task<void> CloudSyncStore::uploadRelationshipGraph(CloudSession session, QUrl endpoint, std::stop_token stop)
{
    if (!d_.relationshipMemory)
        co_return;
    QPointer<CloudSyncStore> self(this);
    RelationshipMemoryStore* graph = d_.relationshipMemory;
    // Each family is read when its turn comes, so records added meanwhile still go in this run.
    {
        QList<QByteArray> rows;
        for (const PersonRecord& person : graph->people()) {
            QByteArray row;
            CloudSyncRows::person(row, session.userID, person);
            rows.append(std::move(row));
        }
        co_await post(CloudSyncRows::peoplePath, std::move(rows), session, endpoint, stop);
        if (!self)
            throw CancellationError();
    }
    {
        QList<QByteArray> rows;
        for (const ProjectRecord& project : graph->projects()) {
            QByteArray row;
            CloudSyncRows::project(row, session.userID, project);
            rows.append(std::move(row));
        }
        co_await post(CloudSyncRows::projectsPath, std::move(rows), session, endpoint, stop);
        if (!self)
            throw CancellationError();
    }
    QList<QByteArray> rows;
    for (const PersonProjectRelationship& relation : graph->relationships()) {
        QByteArray row;
        CloudSyncRows::relationship(row, session.userID, relation);
        rows.append(std::move(row));
    }
    co_await post(CloudSyncRows::relationsPath, std::move(rows), session, endpoint, stop);
}

QFuture<QList<QByteArray>> CloudSyncStore::episodeRows(const QString& userID)
{
    const QString directory = d_.taskMemoryDirectory;
    return runInPool(files_, [directory, userID] { return readEpisodeRows(directory, userID); });
}

QCoro::Task<void> CloudSyncStore::uploadTaskEpisodes(CloudSession session, QUrl endpoint, std::stop_token stop)
{
    if (d_.taskMemoryDirectory.isEmpty())
        co_return;
    QPointer<CloudSyncStore> self(this);
    const QList<QByteArray> rows = co_await episodeRows(session.userID);
    if (!self)
        throw CancellationError();
    for (qsizetype start = 0; start < rows.size(); start += CloudSyncRows::batchSize) {
        co_await post(CloudSyncRows::episodesPath, rows.mid(start, CloudSyncRows::batchSize), session, endpoint, stop);
        if (!self)
            throw CancellationError();
    }
}

QCoro::Task<void> CloudSyncStore::uploadAgentExecutions(CloudSession session, QUrl endpoint, std::stop_token stop)
{
    if (!d_.agentExecutions)
        co_return;
    QPointer<CloudSyncStore> self(this);
    const QList<AgentExecutionRun> runs = d_.agentExecutions->runs();
    for (qsizetype start = 0; start < runs.size(); start += CloudSyncRows::batchSize) {
        const qsizetype end = std::min(runs.size(), start + CloudSyncRows::batchSize);
        QList<QByteArray> rows;
        rows.reserve(end - start);
        for (qsizetype i = start; i < end; ++i) {
            QByteArray row;
            CloudSyncRows::agentExecution(row, session.userID, runs[i]);
            rows.append(std::move(row));
        }
        co_await post(CloudSyncRows::executionsPath, std::move(rows), session, endpoint, stop);
        if (!self)
            throw CancellationError();
    }
}

} // namespace vesk
