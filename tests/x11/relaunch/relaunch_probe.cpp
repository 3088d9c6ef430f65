// A stand-in for the application's relaunch after a language change, on the single-instance
// channel named by the last argument. Each start builds the application as main() does, on the
// data folder of its XDG environment. The first start takes the channel, prints "primary <pid>",
// relaunches itself through the settings' relaunch and prints "relaunched" (or "failed <why>"),
// then holds the data folder until a line (or the end) arrives on its standard input, and quits as
// the relaunch asks it to. The second start names the first as its predecessor: it does not yield
// to it, prints "successor <pid> of <predecessor>" once the application is built on the data
// folder, or "in use" when the folder could not be had, and ends. A start that yields to another
// instance prints "yield <pid>". Lines go to the file named by VESK_RELAUNCH_LOG (appended, so both
// instances write to it), else to the standard output; the application's own log lines go to the
// standard error, which the second start inherits from the first.
#include "app/single_instance_guard.h"
#include "core/base/secret_store.h"
#include "core/startup/single_instance_policy.h"
#include "main/settings_page_actions.h"
#include "main/vesk_app.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/linux_single_instance.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <memory>

namespace {

void say(const QByteArray& line)
{
    QFile log(qEnvironmentVariable("VESK_RELAUNCH_LOG"));
    if (log.fileName().isEmpty() || !log.open(QIODevice::Append)) {
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
        return;
    }
    log.write(line + '\n');
}

// The application as main() builds it, or none when another process holds the data folder.
std::unique_ptr<vesk::VeskApp> buildApplication(const QStringList& arguments)
{
    vesk::VeskApp::Options options;
    options.state.platform = vesk::createLinuxPlatformServices();
    options.state.platform->secretStore = std::make_unique<vesk::InMemorySecretStore>();
    options.becomePrimary = false;
    options.arguments = arguments;
    try {
        return std::make_unique<vesk::VeskApp>(std::move(options));
    } catch (const vesk::DataFolderInUseError&) {
        return nullptr;
    }
}

} // namespace

int main(int argc, char** argv)
{
    vesk::VeskApp::prepareProcess();
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString channelName = arguments.last();
    vesk::LinuxSingleInstanceChannel channel;
    const vesk::SingleInstanceGuard::Launch launch{channelName, qint32(QCoreApplication::applicationPid()), arguments,
                                                   false};
    if (const auto target = vesk::SingleInstanceGuard::existingInstance(channel, launch)) {
        say("yield " + QByteArray::number(*target));
        return 3;
    }
    const std::unique_ptr<vesk::VeskApp> vesk = buildApplication(arguments);
    if (!vesk) {
        say("in use");
        return 5;
    }
    if (arguments.size() > 2 && arguments.at(1) == vesk::SingleInstancePolicy::relaunchPredecessorArgument) {
        say("successor " + QByteArray::number(QCoreApplication::applicationPid()) + " of " + arguments.at(2).toUtf8());
        return 0;
    }
    say("primary " + QByteArray::number(QCoreApplication::applicationPid()));
    if (const std::optional<QString> failure = vesk::relaunchApplication(QCoreApplication::applicationFilePath(), {channelName})) {
        say("failed " + failure->toUtf8());
        return 4;
    }
    say("relaunched");
    // Still shutting down, as far as the successor can tell: the data folder stays held.
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
    const int status = QCoreApplication::exec();
    vesk->finish();
    return status;
}
