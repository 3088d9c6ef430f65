// The account session item in a real keyring: a Secret Service (gnome-keyring) on a private
// session bus, its login keyring created and unlocked with a password given on its standard input,
// reached through the application's keychain backend (qtkeychain) from the store's worker thread.

#include "cloud_fixture.h"

#include "platform/linux/keychain_secret_store.h"

#include <QDBusConnection>
#include <csignal>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>

namespace vesk::test {
namespace {

// The bus and the keyring, started by the first test that needs them and kept until the test
// program ends: the keyring library keeps its bus connection for the life of the process, so a
// later test must find the same bus. Their folders are temporary.
class PrivateKeyring : public ::testing::Environment {
public:
    static PrivateKeyring& instance()
    {
        static PrivateKeyring* keyring = [] {
            auto* created = new PrivateKeyring;
            ::testing::AddGlobalTestEnvironment(created);
            return created;
        }();
        return *keyring;
    }

    // Starts the bus and the keyring once; the reason when they could not be started.
    std::optional<QString> start()
    {
        if (started_)
            return failure_;
        started_ = true;
        failure_ = launch();
        return failure_;
    }

    void TearDown() override
    {
        // The keyring library's own bus connection ends the process with SIGTERM when its bus goes
        // away (GDBus's exit on close); the bus goes only as the test program ends, so from here on
        // that signal is ignored.
        std::signal(SIGTERM, SIG_IGN);
        for (QProcess* process : {&keyring_, &bus_}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }

private:
    std::optional<QString> launch()
    {
        const QString busProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringProgram = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (busProgram.isEmpty() || keyringProgram.isEmpty())
            return QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed (scripts/setup)");
        // The test desktop's bus configuration: no service is started by activation, so nothing
        // but the keyring started here answers as the Secret Service.
        bus_.start(busProgram, {QStringLiteral("--config-file=") + QStringLiteral(VESK_SESSION_BUS_CONFIG),
                                QStringLiteral("--print-address=1"), QStringLiteral("--nofork")});
        if (!bus_.waitForStarted(10000))
            return QStringLiteral("dbus-daemon did not start: ") + bus_.errorString();
        QByteArray address;
        if (!spinUntil([&] {
                address += bus_.readAllStandardOutput();
                return address.contains('\n');
            }, std::chrono::seconds(10)))
            return QStringLiteral("dbus-daemon printed no address");
        address = address.left(address.indexOf('\n')).trimmed();
        // This process's own session bus from here on; nothing in it has used one before.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), folder_.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        keyring_.setProcessEnvironment(environment);
        keyring_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring_.start(keyringProgram, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                        QStringLiteral("--components=secrets")});
        if (!keyring_.waitForStarted(10000))
            return QStringLiteral("gnome-keyring-daemon did not start: ") + keyring_.errorString();
        // The login keyring's password: created with it, and unlocked.
        keyring_.write("vesk-test-password");
        keyring_.closeWriteChannel();

        QDBusConnection probe = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("vesk-keyring-probe"));
        const bool up = probe.isConnected() && spinUntil([&] {
            return probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
        }, std::chrono::seconds(20));
        QDBusConnection::disconnectFromBus(QStringLiteral("vesk-keyring-probe"));
        if (!up)
            return QStringLiteral("the keyring did not take the Secret Service's name");
        return std::nullopt;
    }

    PrivateKeyring()
    {
        QDir(folder_.path()).mkpath(QStringLiteral("home"));
        QDir(folder_.path()).mkpath(QStringLiteral("data"));
    }

    TempDir folder_;
    QProcess bus_;
    QProcess keyring_;
    bool started_ = false;
    std::optional<QString> failure_;
};

class CloudKeyringTest : public CloudFixture {
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        const std::optional<QString> failure = PrivateKeyring::instance().start();
        ASSERT_FALSE(failure) << failure->toStdString();
        // The gateway session keeps its own item in the same keyring.
        ModelGatewaySession::Setup setup;
        setup.secrets = &keychain;
        setup.clock = &clock;
        gateway = std::make_shared<ModelGatewaySession>(setup);
        ModelGatewaySession::setShared(gateway);
    }

    CloudSyncStore::Dependencies keyringDependencies()
    {
        CloudSyncStore::Dependencies d = dependencies();
        d.secrets = &keychain;
        return d;
    }

    std::optional<CloudSession> keyringSession()
    {
        const SecretLookup lookup = keychain.read(CloudSyncStore::service, CloudSyncStore::sessionAccount);
        EXPECT_NE(lookup.status, SecretLookup::Status::failed) << lookup.error.toStdString();
        if (!lookup.found())
            return std::nullopt;
        return CloudSession::fromJson(lookup.value);
    }

    KeychainSecretStore keychain;
};

// A sign-in writes the item, the next launch restores the account from it, and sign-out deletes
// it (and the gateway's) from the keyring.
TEST_F(CloudKeyringTest, TheSessionItemIsStoredRestoredAndDeletedInTheKeyring)
{
    // The keyring used first on the main thread, then from a worker while the main thread waits
    // for it: the launch's order (the settings read their secrets first). Each call must answer.
    ASSERT_NE(keychain.read(QStringLiteral("probe"), QStringLiteral("probe")).status, SecretLookup::Status::failed);
    {
        QThreadPool pool;
        SecretLookup fromWorker{SecretLookup::Status::failed, {}, QStringLiteral("not run")};
        pool.start([&] { fromWorker = keychain.read(QStringLiteral("probe"), QStringLiteral("probe")); });
        pool.waitForDone();
        EXPECT_NE(fromWorker.status, SecretLookup::Status::failed) << fromWorker.error.toStdString();
    }
    makeStore(keyringDependencies());
    ASSERT_FALSE(store->session());
    const CloudSession signedIn = session(QStringLiteral("user-keyring"), QStringLiteral("refresh-keyring"),
                                          clock.now().addSecs(3600));
    install(signedIn);
    store->waitForWorker();
    const std::optional<CloudSession> stored = keyringSession();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->userID, QStringLiteral("user-keyring"));
    EXPECT_EQ(stored->refreshToken, QStringLiteral("refresh-keyring"));
    EXPECT_EQ(stored->expiresAt, signedIn.expiresAt);

    makeStore(keyringDependencies());
    ASSERT_TRUE(store->session());
    EXPECT_EQ(store->session()->userID, QStringLiteral("user-keyring"));
    EXPECT_EQ(store->status().kind, CloudSyncStore::Status::Case::signedIn);

    store->signOut();
    store->waitForWorker();
    EXPECT_FALSE(keyringSession());
    EXPECT_FALSE(keychain.read(ModelGatewaySession::service, ModelGatewaySession::accountName).found());
}

} // namespace
} // namespace vesk::test
