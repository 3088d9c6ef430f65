// The website sign-in's return through a second start: the browser opens the vesk:// callback with
// a new `vesk` process, which hands the link over the single-instance channel to the running
// application; the application passes it to the attempt under way, which signs in.

#include "core/cloud/cloud_sync_store.h"
#include "core/config/build_info.h"
#include "core/gateway/http_exchange.h"
#include "main/vesk_app.h"
#include "platform/linux/linux_single_instance.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/loopback_account_service.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickWindow>
#include <QThreadPool>

namespace vesk {
namespace {

using namespace std::chrono_literals;

const QString kWebsite = test::kLoginHost;

class SignInCallbackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void SetUp() override
    {
        // A runtime folder of the test's own: the channel's name is the application's, and no
        // other Vesk (nor another test) may answer on it.
        previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        http::setLoopbackHttpAllowedForTesting(true);
        ASSERT_TRUE(server.listen());
        service.install();
    }

    void TearDown() override
    {
        test::endApplication(app, app ? &app->state() : nullptr, clock);
        channel.reset();
        http::setLoopbackHttpAllowedForTesting(false);
        if (previousRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", previousRuntime);
    }

    // The application as main() builds it when it is the first instance, on the channel of the
    // build's identifier, with its account service on loopback.
    void makeApp()
    {
        test::isolateApplication(home.path());
        test::FakePlatform fakes;
        workspace = fakes.workspace;
        channel = std::make_unique<LinuxSingleInstanceChannel>();
        VeskApp::Options options;
        options.state.platform = std::move(fakes.services);
        options.state.clock = &clock;
        options.state.cloudEndpoint = QUrl(server.baseUrl().toString() + QStringLiteral("/"));
        options.state.cloudWebsiteHost = kWebsite;
        options.channel = channel.get();
        options.channelName = BuildInfo::compiledIn().bundleIdentifier;
        app = std::make_unique<VeskApp>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
    }

    // Starts `vesk <link>` as the desktop's scheme handler would, in a home of its own.
    void startSecondInstance(QProcess& process, const QUrl& link)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("HOME"), secondHome.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), secondHome.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), secondHome.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(VESK_EXECUTABLE), {link.toString(QUrl::FullyEncoded)});
    }

    QByteArray previousRuntime;
    test::TempDir runtime;
    test::TempDir home;
    test::TempDir secondHome;
    ManualClock clock{test::secondsAfterEpoch(0)};
    ScriptedHttpServer server;
    test::LoopbackAccountService service{server};
    test::FakeWorkspace* workspace = nullptr;
    std::unique_ptr<LinuxSingleInstanceChannel> channel;
    std::unique_ptr<VeskApp> app;
};

TEST_F(SignInCallbackTest, ASecondStartHandsTheCallbackToTheAttemptUnderWay)
{
    makeApp();
    ASSERT_TRUE(app->isLoaded());
    // The channel is taken and the start-up task, which lets links reach the state, has run.
    ASSERT_TRUE(test::spinUntil([&] { return app->state().isReadyForWebLogin(); }));
    ASSERT_EQ(channel->primaryProcessId(BuildInfo::compiledIn().bundleIdentifier), QCoreApplication::applicationPid());

    CloudSyncStore& cloud = app->state().cloudSync();
    cloud.startWebsiteSignIn();
    ASSERT_TRUE(test::spinUntil([&] { return !workspace->openedUrls.isEmpty(); })) << [&] {
        std::string seen = cloud.status().text.toStdString();
        for (const RecordedRequest& request : server.requests())
            seen += " " + request.path.toStdString();
        return seen;
    }();
    EXPECT_EQ(workspace->openedUrls.first().host(), kWebsite);
    // The website sends the browser back with the attempt's state.
    const QUrl link = service.returnLink();
    ASSERT_FALSE(link.isEmpty());
    QProcess second;
    startSecondInstance(second, link);
    ASSERT_TRUE(second.waitForStarted(10000));
    // The forwarder waits for this process's answer: the event loop runs meanwhile.
    ASSERT_TRUE(test::spinUntil([&] { return second.state() == QProcess::NotRunning; }, 60s));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    ASSERT_TRUE(test::spinUntil([&] { return cloud.session().has_value(); }, 10s)) << cloud.status().text.toStdString();
    EXPECT_EQ(cloud.session()->userID, QStringLiteral("user-1"));
    EXPECT_EQ(cloud.status(), CloudSyncStore::Status::signedIn(QStringLiteral("李雷")));
    QByteArray exchanged;
    for (const RecordedRequest& request : server.requests()) {
        if (request.path == QLatin1String("/v1/auth/browser/exchange"))
            exchanged = request.body;
    }
    EXPECT_EQ(QJsonDocument::fromJson(exchanged).object().value(QStringLiteral("ticket")).toString(), test::kOpaque);
}

} // namespace
} // namespace vesk
