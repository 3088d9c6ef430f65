#pragma once

#include "core/base/background.h"
#include "core/base/preferences.h"
#include "core/base/secret_store.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/episodes/software_knowledge.h"
#include "core/episodes/software_knowledge_store.h"
#include "core/gateway/http_exchange.h"
#include "core/gateway/model_gateway_session.h"
#include "support/fake_platform.h"
#include "support/loopback_account_service.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

// A store over the loopback service, an in-memory keychain shared with its gateway session, a
// manual clock, preferences and a data folder in a temp directory.
class CloudFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        http::setLoopbackHttpAllowedForTesting(true);
        ASSERT_TRUE(server.listen());
        service.install();
        preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json")));
        makeGateway();
    }

    void TearDown() override
    {
        store.reset();
        knowledge.reset();
        QCoreApplication::processEvents();
        ModelGatewaySession::setShared(nullptr);
        http::setLoopbackHttpAllowedForTesting(false);
    }

    void makeGateway()
    {
        ModelGatewaySession::Setup setup;
        setup.secrets = &secrets;
        setup.clock = &clock;
        gateway = std::make_shared<ModelGatewaySession>(setup);
        ModelGatewaySession::setShared(gateway);
    }

    QUrl endpoint() const { return QUrl(server.baseUrl().toString() + QStringLiteral("/")); }

    CloudSyncStore::Dependencies dependencies()
    {
        CloudSyncStore::Dependencies d;
        d.softwareKnowledge = knowledge.get();
        d.taskMemoryDirectory = dir.filePath(QStringLiteral("task-memory"));
        d.endpoint = endpoint();
        d.dataDirectory = dir.path();
        d.preferences = preferences.get();
        d.secrets = &secrets;
        d.gateway = gateway;
        d.clock = &clock;
        d.workspace = &workspace;
        d.websiteHost = kLoginHost;
        d.deviceName = QStringLiteral("test-host");
        d.appVersion = QStringLiteral("1.2.3");
        d.track = [this](const QString& event, const QMap<QString, QString>& properties) {
            events.append({event, properties});
        };
        return d;
    }

    // A new store (the previous one goes first), restored from the keychain.
    CloudSyncStore& makeStore(std::optional<CloudSyncStore::Dependencies> custom = std::nullopt)
    {
        store.reset();
        store = std::make_unique<CloudSyncStore>(custom ? std::move(*custom) : dependencies());
        return *store;
    }

    static CloudSession session(const QString& userID = QStringLiteral("user-1"),
                                const QString& refreshToken = QStringLiteral("refresh-1"),
                                const QDateTime& expiresAt = QDateTime(QDate(2025, 1, 6), QTime(10, 0), Qt::UTC))
    {
        CloudSession s;
        s.accessToken = QStringLiteral("access-") + refreshToken;
        s.refreshToken = refreshToken;
        s.expiresAt = expiresAt;
        s.userID = userID;
        s.email = userID + QStringLiteral("@example.com");
        return s;
    }

    // Puts `s` in the keychain as the previous launch left it, with the gateway holding it too.
    void keychainHolds(const CloudSession& s)
    {
        secrets.write(CloudSyncStore::service, CloudSyncStore::sessionAccount, s.toJson());
        gateway->setAccount(s.accessToken, s.refreshToken, s.expiresAt, std::nullopt, false);
        service.issue(s.refreshToken);
    }

    std::optional<CloudSession> keychainSession()
    {
        const SecretLookup lookup = secrets.read(CloudSyncStore::service, CloudSyncStore::sessionAccount);
        if (!lookup.found())
            return std::nullopt;
        return CloudSession::fromJson(lookup.value);
    }

    // A software knowledge store with `count` observations of one application ("obs-0" ...).
    void makeKnowledge(int count)
    {
        SoftwareCapabilityProfile profile;
        profile.id = QStringLiteral("visualstudiocode");
        profile.displayName = QStringLiteral("Visual Studio Code");
        profile.firstSeenAt = clock.now().addDays(-1);
        profile.updatedAt = clock.now();
        for (int i = 0; i < count; ++i) {
            SoftwareCapabilityObservation o;
            o.id = QStringLiteral("obs-%1").arg(i);
            o.sessionID = QStringLiteral("session-1");
            o.frameIndex = i;
            o.appName = QStringLiteral("Visual Studio Code");
            o.windowTitle = QStringLiteral("main.cpp");
            o.taskName = QStringLiteral("写代码");
            o.currentStep = QStringLiteral("编辑");
            o.confidence = 80;
            o.observedAt = clock.now();
            profile.observations.append(o);
        }
        const QString folder = dir.filePath(SoftwareKnowledgeCatalogFile::folderName);
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(SoftwareKnowledgeCatalogFile::fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SoftwareKnowledgeCatalogFile::encode({profile}));
        file.close();
        knowledge = std::make_unique<SoftwareKnowledgeStore>(dir.path(), clock);
        ASSERT_TRUE(spinUntil([this] { return knowledge->isLoaded(); }));
    }

    // The requests to `path`, in order.
    QList<RecordedRequest> requestsTo(const QString& path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests()) {
            if (request.path == path)
                found.append(request);
        }
        return found;
    }

    static QJsonArray rowsOf(const RecordedRequest& request)
    {
        return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("rows")).toArray();
    }

    // Signs `s` in as a completed sign-in would, under the current generation.
    void install(const CloudSession& s)
    {
        service.issue(s.refreshToken);
        ASSERT_TRUE(runTask(store->installSession(s, store->sessionGeneration())));
    }

    // Runs the event loop until the store's status has `kind`.
    bool statusBecomes(CloudSyncStore::Status::Case kind)
    {
        return spinUntil([&] { return store->status().kind == kind; });
    }

    TempDir dir;
    ManualClock clock;
    InMemorySecretStore secrets;
    ScriptedHttpServer server;
    LoopbackAccountService service{server};
    FakeWorkspace workspace;
    std::unique_ptr<Preferences> preferences;
    std::shared_ptr<ModelGatewaySession> gateway;
    std::unique_ptr<SoftwareKnowledgeStore> knowledge;
    std::unique_ptr<CloudSyncStore> store;
    QList<std::pair<QString, QMap<QString, QString>>> events;
};

} // namespace vesk::test
