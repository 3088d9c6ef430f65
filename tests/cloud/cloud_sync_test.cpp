#include "cloud_fixture.h"

#include "core/cloud/cloud_sync_rows.h"
#include "core/cloud/cloud_sync_state.h"
#include "core/episodes/task_episode.h"
#include "core/gateway/account_service_error.h"

namespace vesk::test {
namespace {

using Case = CloudSyncStore::Status::Case;

class CloudSyncTest : public CloudFixture {
protected:
    // Signed in as user-1 with sync on and `observations` pending.
    void signedInWithSync(int observations, const QDateTime& expiresAt = {})
    {
        store.reset();
        makeKnowledge(observations);
        makeStore();
        install(session(QStringLiteral("user-1"), QStringLiteral("refresh-1"),
                        expiresAt.isValid() ? expiresAt : clock.now().addSecs(3600)));
        store->setSyncEnabled(true);
        server.clearRequests();
    }

    QStringList syncPaths() const
    {
        QStringList paths;
        for (const RecordedRequest& request : server.requests()) {
            if (request.path.startsWith(QLatin1String("/v1/sync/")))
                paths.append(request.path.mid(9));
        }
        return paths;
    }

    void writeEpisode(const QString& fileName, const QString& id)
    {
        TaskEpisodeTask task;
        task.title = QStringLiteral("整理周报");
        const TaskEpisode episode = TaskEpisode::make(id, clock.now(), {}, {}, task, std::nullopt, {}, std::nullopt);
        QDir().mkpath(dir.filePath(QStringLiteral("task-memory")));
        QFile file(dir.filePath(QStringLiteral("task-memory/") + fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(episode.toJson()).toJson());
    }
};

TEST_F(CloudSyncTest, TriggersWithinTheWaitEndInOneRunInTheFixedOrder)
{
    signedInWithSync(3);
    for (int i = 0; i < 10; ++i)
        store->scheduleSync();
    clock.advance(std::chrono::milliseconds(999));
    QCoreApplication::processEvents();
    EXPECT_TRUE(syncPaths().isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return !store->hasScheduledSync(); }));

    EXPECT_EQ(syncPaths(), QStringList({QStringLiteral("devices"), QStringLiteral("software_profiles"),
                                        QStringLiteral("software_capability_observations")}));
    EXPECT_EQ(store->status(), CloudSyncStore::Status::signedIn(QStringLiteral("user-1@example.com")));
    EXPECT_EQ(store->pendingCount(), 0);
    EXPECT_EQ(store->syncedObservationCount(), 3);
    EXPECT_EQ(store->lastSyncAt(), clock.now());

    const QJsonObject device = rowsOf(requestsTo(QStringLiteral("/v1/sync/devices")).first()).first().toObject();
    EXPECT_EQ(device.value(QStringLiteral("platform")).toString(), QStringLiteral("linux"));
    EXPECT_EQ(device.value(QStringLiteral("id")).toString(), store->deviceID());
    EXPECT_EQ(device.value(QStringLiteral("app_version")).toString(), QStringLiteral("1.2.3"));
    const RecordedRequest first = server.requests().first();
    EXPECT_EQ(first.header("Authorization"), QByteArray("Bearer access-refresh-1"));

    // The next run sends no observation again.
    server.clearRequests();
    runTask(store->syncNow());
    EXPECT_FALSE(syncPaths().contains(QStringLiteral("software_capability_observations")));
}

TEST_F(CloudSyncTest, SyncOffChangesNothingButThePendingCount)
{
    makeKnowledge(2);
    makeStore();
    install(session());
    store->scheduleSync();
    EXPECT_FALSE(store->hasScheduledSync());
    EXPECT_EQ(store->pendingCount(), 2);
    runTask(store->syncNow());
    EXPECT_TRUE(syncPaths().isEmpty());
}

// The application builds its knowledge store after the account store: handed over while still
// loading, its observations count as pending once the load is in place.
TEST_F(CloudSyncTest, AKnowledgeStoreHandedOverLaterCountsOnceLoaded)
{
    makeKnowledge(4);
    knowledge.reset();
    makeStore();
    install(session());
    EXPECT_EQ(store->pendingCount(), 0);
    knowledge = std::make_unique<SoftwareKnowledgeStore>(dir.path(), clock);
    store->setSoftwareKnowledge(knowledge.get());
    EXPECT_EQ(store->pendingCount(), 0);
    ASSERT_TRUE(spinUntil([&] { return knowledge->isLoaded(); }));
    EXPECT_EQ(store->pendingCount(), 4);
}

TEST_F(CloudSyncTest, AFailedBatchKeepsTheAcceptedOnesRecorded)
{
    signedInWithSync(250);
    server.setRoute("POST", QStringLiteral("/v1/sync/software_capability_observations"),
                    QList<ScriptedReply>{ScriptedReply::json(200, QByteArray("{}")),
                                         ScriptedReply::json(200, QByteArray("{}")),
                                         ScriptedReply::json(429, QByteArray(R"({"error":"rate_limited"})"))});
    runTask(store->syncNow());

    const auto batches = requestsTo(QStringLiteral("/v1/sync/software_capability_observations"));
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(rowsOf(batches[0]).size(), 100);
    EXPECT_EQ(rowsOf(batches[2]).size(), 50);
    EXPECT_EQ(store->status(), CloudSyncStore::Status::failed(QStringLiteral("同步失败：")
                                                              + AccountServiceError::messageFor(QStringLiteral("rate_limited"))));
    EXPECT_EQ(store->pendingCount(), 50);
    EXPECT_EQ(store->syncedObservationIDs().size(), 200);
    EXPECT_FALSE(store->lastSyncAt());

    store->waitForWorker();
    CloudSyncStateFile file(store->stateFilePath());
    CloudSyncStateFile::UserRecord record;
    ASSERT_EQ(file.read(QStringLiteral("user-1"), &record), CloudSyncStateFile::ReadStatus::ok);
    EXPECT_EQ(record.observationIDs.size(), 200);
    EXPECT_FALSE(record.lastSyncAt);
}

TEST_F(CloudSyncTest, OnlyASessionThatExpiresWithinAMinuteIsRenewed)
{
    for (const int seconds : {59, 61}) {
        SCOPED_TRACE(seconds);
        signedInWithSync(0, clock.now().addSecs(seconds));
        runTask(store->syncNow());
        EXPECT_EQ(requestsTo(QStringLiteral("/v1/auth/refresh")).size(), seconds == 59 ? 1 : 0);
        EXPECT_EQ(store->status().kind, Case::signedIn);
        if (seconds == 59) {
            EXPECT_EQ(store->session()->accessToken, QStringLiteral("access-r1"));
            EXPECT_EQ(rowsOf(requestsTo(QStringLiteral("/v1/sync/devices")).first()).size(), 1);
            EXPECT_EQ(requestsTo(QStringLiteral("/v1/sync/devices")).first().header("Authorization"),
                      QByteArray("Bearer access-r1"));
        }
        store->signOut();
    }
}

TEST_F(CloudSyncTest, AFailedRenewalFailsTheRunAndKeepsTheSession)
{
    signedInWithSync(0, clock.now().addSecs(30));
    service.live.clear();
    runTask(store->syncNow());
    EXPECT_EQ(store->status().kind, Case::failed);
    EXPECT_TRUE(store->status().text.startsWith(QStringLiteral("同步失败：")));
    EXPECT_EQ(store->session()->refreshToken, QStringLiteral("refresh-1"));
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/sync/devices")).isEmpty());
}

TEST_F(CloudSyncTest, SwitchingSyncOffDuringABatchRecordsNothingAndLeavesNoSyncingBehind)
{
    signedInWithSync(150);
    auto gate = std::make_shared<ReplyGate>();
    server.setRoute("POST", QStringLiteral("/v1/sync/software_capability_observations"),
                    ScriptedReply::json(200, QByteArray("{}")).heldBy(gate));
    bool done = false;
    startDetached(
        [](CloudSyncStore* s, bool* finished) -> QCoro::Task<void> {
            co_await s->syncNow();
            *finished = true;
        }(store.get(), &done),
        QStringLiteral("test"));
    ASSERT_TRUE(spinUntil([&] { return !requestsTo(QStringLiteral("/v1/sync/software_capability_observations")).isEmpty(); }));
    EXPECT_EQ(store->status(), CloudSyncStore::Status::syncing());
    store->setSyncEnabled(false);
    gate->open();
    ASSERT_TRUE(spinUntil([&] { return done; }));

    EXPECT_EQ(requestsTo(QStringLiteral("/v1/sync/software_capability_observations")).size(), 1);
    EXPECT_TRUE(store->syncedObservationIDs().isEmpty());
    EXPECT_EQ(store->status(), CloudSyncStore::Status::signedIn(QStringLiteral("user-1@example.com")));
}

TEST_F(CloudSyncTest, SigningOutDuringAnUploadStopsTheRunAndSavesNothing)
{
    signedInWithSync(5);
    writeEpisode(QStringLiteral("episode-a.json"), QStringLiteral("task-a"));
    auto gate = std::make_shared<ReplyGate>();
    server.setRoute("POST", QStringLiteral("/v1/sync/task_episodes"), ScriptedReply::json(200, QByteArray("{}")).heldBy(gate));
    bool done = false;
    startDetached(
        [](CloudSyncStore* s, bool* finished) -> QCoro::Task<void> {
            co_await s->syncNow();
            *finished = true;
        }(store.get(), &done),
        QStringLiteral("test"));
    ASSERT_TRUE(spinUntil([&] { return !requestsTo(QStringLiteral("/v1/sync/task_episodes")).isEmpty(); }));
    store->signOut();
    gate->open();
    ASSERT_TRUE(spinUntil([&] { return done; }));

    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/sync/software_capability_observations")).isEmpty());
    EXPECT_EQ(store->status(), CloudSyncStore::Status::signedOut());
    EXPECT_FALSE(QFile::exists(store->stateFilePath()));
}

TEST_F(CloudSyncTest, EpisodesAreReadFromValidLowerCaseJsonFilesInBatches)
{
    signedInWithSync(0);
    for (int i = 0; i < 201; ++i)
        writeEpisode(QStringLiteral("episode-%1.json").arg(i), QStringLiteral("task-%1").arg(i));
    writeEpisode(QStringLiteral("upper.JSON"), QStringLiteral("task-upper"));
    QFile corrupt(dir.filePath(QStringLiteral("task-memory/corrupt.json")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("{not json");
    corrupt.close();
    QFile note(dir.filePath(QStringLiteral("task-memory/note.txt")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("{}");
    note.close();

    runTask(store->syncNow());
    const auto batches = requestsTo(QStringLiteral("/v1/sync/task_episodes"));
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(rowsOf(batches[0]).size(), 100);
    EXPECT_EQ(rowsOf(batches[2]).size(), 1);
    QSet<QString> ids;
    for (const auto& batch : batches) {
        for (const QJsonValue& row : rowsOf(batch)) {
            const QJsonObject object = row.toObject();
            ids.insert(object.value(QStringLiteral("local_id")).toString());
            EXPECT_EQ(object.value(QStringLiteral("payload")).toObject().value(QStringLiteral("id")),
                      object.value(QStringLiteral("local_id")));
            EXPECT_EQ(object.value(QStringLiteral("schema_version")).toInt(), 2);
        }
    }
    EXPECT_EQ(ids.size(), 201);
    EXPECT_FALSE(ids.contains(QStringLiteral("task-upper")));
}

TEST_F(CloudSyncTest, AFailedEpisodeBatchStopsTheRunBeforeTheRest)
{
    signedInWithSync(4);
    for (int i = 0; i < 150; ++i)
        writeEpisode(QStringLiteral("episode-%1.json").arg(i), QStringLiteral("task-%1").arg(i));
    server.setRoute("POST", QStringLiteral("/v1/sync/task_episodes"),
                    QList<ScriptedReply>{ScriptedReply::json(200, QByteArray("{}")),
                                         ScriptedReply::text(500, QByteArray("<html>oops</html>"), "text/html")});
    runTask(store->syncNow());
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/sync/task_episodes")).size(), 2);
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/sync/software_capability_observations")).isEmpty());
    EXPECT_EQ(store->status(), CloudSyncStore::Status::failed(QStringLiteral("同步失败：")
                                                              + AccountServiceError::messageFor(QString())));
    EXPECT_EQ(store->pendingCount(), 4);
}

} // namespace
} // namespace vesk::test
