// The cloud sync of a large account against an account service on loopback that answers 200 at
// once: 20,000 pending observations, 2,000 task episodes, 2,000 execution runs, 1,000 people, 500
// projects and 5,000 relations. Prints per run the wall time, the process's CPU time, the longest
// stretch the main thread went without returning to its event loop, the requests and bytes sent,
// and the resident memory after each of 10 runs (each run sends everything again: the state file
// is removed and the account signed in anew). The floor beside the CPU time is encoding the same
// rows with nothing sent.
#include "core/base/clock.h"
#include "core/base/preferences.h"
#include "core/base/secret_store.h"
#include "core/cloud/cloud_sync_rows.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/episodes/software_knowledge.h"
#include "core/episodes/software_knowledge_store.h"
#include "core/episodes/task_episode.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_store.h"
#include "core/gateway/http_exchange.h"
#include "core/gateway/model_gateway_session.h"
#include "core/relationships/relationship_memory_store.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>

using namespace vesk;

namespace {

constexpr int kObservations = 20000;
constexpr int kEpisodes = 2000;
constexpr int kRuns = 2000;
constexpr int kPeople = 1000;
constexpr int kProjects = 500;
constexpr int kRelations = 5000;
constexpr int kRounds = 10;

// Answers every request with 200 "{}" as soon as its body has arrived; counts requests and bytes.
class InstantAccountService : public QObject {
public:
    InstantAccountService()
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort())); }
    qint64 requests = 0;
    qint64 bytes = 0;

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        const std::optional<QByteArray> body = bench::completeRequestBody(buffer);
        if (!body)
            return;
        ++requests;
        bytes += body->size();
        pending_.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

void writeCatalog(const QString& dataDirectory, const QDateTime& now)
{
    QList<SoftwareCapabilityProfile> profiles;
    for (int p = 0; p < 100; ++p) {
        SoftwareCapabilityProfile profile;
        profile.displayName = QStringLiteral("Application %1").arg(p);
        profile.id = QStringLiteral("application%1").arg(p);
        profile.firstSeenAt = now.addDays(-30);
        profile.updatedAt = now;
        for (int i = 0; i < kObservations / 100; ++i) {
            SoftwareCapabilityObservation o;
            o.id = QStringLiteral("observation-%1-%2").arg(p).arg(i);
            o.sessionID = QStringLiteral("session-%1").arg(i % 50);
            o.frameIndex = i;
            o.appName = profile.displayName;
            o.windowTitle = QStringLiteral("Quarterly report draft %1 — 编辑中").arg(i);
            o.taskName = QStringLiteral("整理季度报告");
            o.currentStep = QStringLiteral("核对第 %1 节的数据").arg(i % 12);
            o.topic = QStringLiteral("季度报告");
            o.evidence = {QStringLiteral("表格中的收入列"), QStringLiteral("邮件里的截止日期")};
            o.contacts = {QStringLiteral("王芳")};
            o.confidence = 85;
            o.observedAt = now.addSecs(-i);
            profile.observations.append(o);
        }
        profiles.append(profile);
    }
    const QString folder = QDir(dataDirectory).filePath(SoftwareKnowledgeCatalogFile::folderName);
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(SoftwareKnowledgeCatalogFile::fileName));
    file.open(QIODevice::WriteOnly);
    file.write(SoftwareKnowledgeCatalogFile::encode(profiles));
}

void writeEpisodes(const QString& folder, const QDateTime& now)
{
    QDir().mkpath(folder);
    for (int i = 0; i < kEpisodes; ++i) {
        TaskEpisodeTask task;
        task.title = QStringLiteral("整理第 %1 份周报").arg(i);
        task.detail = QStringLiteral("汇总本周的进展、风险和下周计划，发给项目组。");
        const TaskEpisode episode = TaskEpisode::make(QStringLiteral("task-%1").arg(i), now,
                                                      {QStringLiteral("session-%1").arg(i % 50)}, {}, task, task, {},
                                                      std::nullopt);
        QFile file(QDir(folder).filePath(QStringLiteral("episode-%1.json").arg(i)));
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(episode.toJson()).toJson());
    }
}

RelationshipMemorySnapshot graph(const QDateTime& now)
{
    RelationshipMemorySnapshot graph;
    for (int i = 0; i < kPeople; ++i)
        graph.people.append(PersonRecord{QStringLiteral("person-%1").arg(i), QStringLiteral("Person %1").arg(i),
                                         {QStringLiteral("人物%1").arg(i)}, QStringLiteral("engineer"), now, now});
    for (int i = 0; i < kProjects; ++i)
        graph.projects.append(ProjectRecord{QStringLiteral("project-%1").arg(i), QStringLiteral("Project %1").arg(i),
                                            {QStringLiteral("项目%1").arg(i)}, QStringLiteral("internal"),
                                            InformationVisibility::team, std::nullopt, now, now});
    for (int i = 0; i < kRelations; ++i)
        graph.relationships.append(PersonProjectRelationship::make(
            {QStringLiteral("link-%1").arg(i), QStringLiteral("person-%1").arg(i % kPeople),
             QStringLiteral("project-%1").arg(i % kProjects), QStringLiteral("collaborator"),
             {RelationshipAction::report, RelationshipAction::align}, RelationshipFactSource::userConfirmed, 0.9,
             RelationshipStatus::active, QStringLiteral("weekly sync"), std::nullopt, now, now}));
    return graph;
}

template <class T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    http::setLoopbackHttpAllowedForTesting(true);
    QTemporaryDir dir;
    const QString data = dir.path();
    Clock& clock = systemClock();
    const QDateTime now = clock.now();

    writeCatalog(data, now);
    writeEpisodes(QDir(data).filePath(QStringLiteral("task-memory")), now);
    SoftwareKnowledgeStore knowledge(data, clock);
    while (!knowledge.isLoaded())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    RelationshipMemoryStore relationships(QDir(data).filePath(QStringLiteral("relationship-memory")), clock);
    {
        std::lock_guard guard(relationships.lock());
        relationships.transact([&](RelationshipMemorySnapshot& g) { g = graph(now); });
    }
    AgentExecutionStore executions(QDir(data).filePath(AgentExecutionStore::folderName), clock);
    for (int i = 0; i < kRuns; ++i)
        executions.create(QStringLiteral("task-%1").arg(i), std::nullopt, AgentTarget::qoder, std::nullopt, std::nullopt,
                          AgentExecutionPackage{}, now);

    InstantAccountService service;
    InMemorySecretStore secrets;
    Preferences preferences;
    ModelGatewaySession::Setup gatewaySetup;
    gatewaySetup.secrets = &secrets;
    auto gateway = std::make_shared<ModelGatewaySession>(gatewaySetup);
    ModelGatewaySession::setShared(gateway);

    CloudSyncStore::Dependencies d;
    d.softwareKnowledge = &knowledge;
    d.relationshipMemory = &relationships;
    d.agentExecutions = &executions;
    d.taskMemoryDirectory = QDir(data).filePath(QStringLiteral("task-memory"));
    d.endpoint = service.url();
    d.dataDirectory = data;
    d.preferences = &preferences;
    d.secrets = &secrets;
    d.gateway = gateway;
    d.deviceName = QStringLiteral("bench");
    d.appVersion = QStringLiteral("1.0");
    d.track = [](const QString&, const QMap<QString, QString>&) {};
    CloudSyncStore store(d);

    CloudSession session;
    session.accessToken = QStringLiteral("access");
    session.refreshToken = QStringLiteral("refresh");
    session.expiresAt = now.addDays(1);
    session.userID = QStringLiteral("bench-user");
    session.email = QStringLiteral("bench@example.com");

    // The floor: every row of the run encoded once, nothing sent.
    double floorCpu = 0;
    {
        const double before = bench::threadCpuSeconds();
        QList<QByteArray> rows;
        for (const auto& profile : knowledge.profiles())
            for (const auto& o : profile.observations) {
                QByteArray row;
                CloudSyncRows::observation(row, session.userID, QStringLiteral("device"), o);
                rows.append(std::move(row));
            }
        for (const auto& person : relationships.people()) {
            QByteArray row;
            CloudSyncRows::person(row, session.userID, person);
            rows.append(std::move(row));
        }
        for (const auto& relation : relationships.relationships()) {
            QByteArray row;
            CloudSyncRows::relationship(row, session.userID, relation);
            rows.append(std::move(row));
        }
        for (const auto& run : executions.runs()) {
            QByteArray row;
            CloudSyncRows::agentExecution(row, session.userID, run);
            rows.append(std::move(row));
        }
        floorCpu = bench::threadCpuSeconds() - before;
    }

    // The longest stretch between two turns of the main thread's event loop, sampled every 5 ms: a
    // zero-interval timer would keep the loop spinning and count its own polling as the sync's CPU.
    QElapsedTimer stretch;
    qint64 longestStretchMs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStretchMs = std::max(longestStretchMs, stretch.elapsed() - ticker.interval());
        stretch.restart();
    });

    std::printf("cloud sync of %d observations, %d episodes, %d runs, %d people, %d projects, %d relations "
                "(target: under 2000 ms CPU, no main-thread stretch over 50 ms, memory flat)\n",
                kObservations, kEpisodes, kRuns, kPeople, kProjects, kRelations);
    for (int round = 1; round <= kRounds; ++round) {
        store.signOut();
        store.waitForWorker();
        QFile::remove(store.stateFilePath());
        wait(store.installSession(session, store.sessionGeneration()));
        store.setSyncEnabled(true);
        service.requests = 0;
        service.bytes = 0;
        longestStretchMs = 0;
        const double cpuBefore = bench::processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        stretch.start();
        ticker.start();
        wait(store.syncNow());
        ticker.stop();
        const double wallMs = double(wall.elapsed());
        const double cpuMs = (bench::processCpuSeconds() - cpuBefore) * 1000.0;
        std::printf("run %2d: %s, wall %.0f ms, CPU %.0f ms (floor %.0f ms), longest main-thread stretch %lld ms, "
                    "%lld requests, %.1f MB sent, resident %.1f MB\n",
                    round, store.status().kind == CloudSyncStore::Status::Case::signedIn ? "ok" : "FAILED", wallMs,
                    cpuMs, floorCpu * 1000.0, static_cast<long long>(longestStretchMs),
                    static_cast<long long>(service.requests), double(service.bytes) / 1e6,
                    bench::residentMegabytes());
    }
    store.signOut();
    store.waitForWorker();
    ModelGatewaySession::setShared(nullptr);
    return 0;
}
