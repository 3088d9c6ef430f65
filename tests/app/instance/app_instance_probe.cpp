// A stand-in for the application's start: runs the single-instance guard on the channel named by
// the first argument. The primary prints "ready", then one line per message it receives; a
// duplicate forwards its remaining arguments and exits with the forwarder's status.
//
// With VESK_PROBE_BARRIER naming a FIFO, the probe first prints "waiting" and waits for the end of
// that FIFO's data: a test holding its write end starts several probes at one instant by closing it.
#include "app/single_instance_guard.h"
#include "platform/linux/linux_single_instance.h"

#include <QCoreApplication>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    const QString channelName = arguments.takeAt(1);
    if (const QByteArray barrier = qgetenv("VESK_PROBE_BARRIER"); !barrier.isEmpty()) {
        const int fd = ::open(barrier.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 2;
        std::printf("waiting\n");
        std::fflush(stdout);
        char byte = 0;
        while (::read(fd, &byte, 1) > 0) {
        }
        ::close(fd);
    }
    vesk::LinuxSingleInstanceChannel channel;
    const vesk::SingleInstanceGuard::Launch launch{channelName, qint32(QCoreApplication::applicationPid()), arguments,
                                                   false};
    if (const auto target = vesk::SingleInstanceGuard::existingInstance(channel, launch)) {
        std::printf("yield %lld\n", static_cast<long long>(*target));
        std::fflush(stdout);
        return vesk::SingleInstanceGuard::runForwarder(channel, channelName, *target, arguments);
    }
    QObject::connect(&channel, &vesk::SingleInstanceChannel::messageReceived, [](const QByteArray& message) {
        const auto decoded = vesk::SingleInstanceGuard::decode(message);
        if (!decoded)
            std::printf("ignored\n");
        else if (decoded->kind == vesk::SingleInstanceGuard::Message::Kind::reopen)
            std::printf("reopen\n");
        else
            std::printf("open %s\n", decoded->url.toString().toUtf8().constData());
        std::fflush(stdout);
    });
    std::printf("ready %lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
