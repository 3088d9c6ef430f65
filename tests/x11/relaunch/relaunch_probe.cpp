// A stand-in for the application's relaunch after a language change, on the single-instance
// channel named by the last argument. The first start takes the channel, prints "primary <pid>",
// relaunches itself through the settings' relaunch and prints "relaunched" (or "failed <why>"),
// then quits when the relaunch asks it to. The second start names the first as its predecessor:
// it does not yield to it and prints "successor <pid> of <predecessor>". A start that yields to
// another instance prints "yield <pid>". Lines go to the file named by VESK_RELAUNCH_LOG (appended,
// so both instances write to it), else to the standard output.
#include "app/single_instance_guard.h"
#include "core/startup/single_instance_policy.h"
#include "main/settings_page_actions.h"
#include "platform/linux/linux_single_instance.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString channelName = arguments.last();
    vesk::LinuxSingleInstanceChannel channel;
    const vesk::SingleInstanceGuard::Launch launch{channelName, qint32(QCoreApplication::applicationPid()), arguments,
                                                   false};
    if (const auto target = vesk::SingleInstanceGuard::existingInstance(channel, launch)) {
        say("yield " + QByteArray::number(*target));
        return 3;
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
    return QCoreApplication::exec();
}
