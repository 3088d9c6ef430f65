#include "platform/linux/linux_single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace vesk {

namespace {
// Longest message accepted from another process.
constexpr quint32 kMaxMessageBytes = 1 << 20;
} // namespace

LinuxSingleInstanceChannel::LinuxSingleInstanceChannel(QObject* parent)
    : SingleInstanceChannel(parent)
{
}

LinuxSingleInstanceChannel::~LinuxSingleInstanceChannel() = default;

QString LinuxSingleInstanceChannel::socketName(const QString& name)
{
    // The per-user runtime folder (0700) keeps other users from squatting on the name; without
    // one, the shared temp folder with the user id in the name.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name + QStringLiteral(".socket"));
    return QStringLiteral("%1-%2").arg(name).arg(::getuid());
}

bool LinuxSingleInstanceChannel::becomePrimary(const QString& name)
{
    if (server_)
        return true;
    const QString socket = socketName(name);
    {
        QLocalSocket probe;
        probe.connectToServer(socket);
        if (probe.waitForConnected(500))
            return false;  // a primary answers
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socket)) {
        // A socket file left by a crashed primary: nobody answered above, so it is stale.
        if (server->serverError() != QAbstractSocket::AddressInUseError)
            return false;
        QLocalServer::removeServer(socket);
        if (!server->listen(socket))
            return false;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &LinuxSingleInstanceChannel::acceptConnections);
    server_ = std::move(server);
    return true;
}

void LinuxSingleInstanceChannel::acceptConnections()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray buffered = socket->peek(socket->bytesAvailable());
            if (buffered.size() < 4)
                return;
            const quint32 length = qFromBigEndian<quint32>(buffered.constData());
            if (length > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (buffered.size() < qsizetype(4 + length))
                return;
            socket->read(4);
            const QByteArray message = socket->read(length);
            socket->write("\x01", 1);
            socket->flush();
            emit messageReceived(message);
        });
    }
}

bool LinuxSingleInstanceChannel::sendToPrimary(const QString& name, const QByteArray& message)
{
    if (quint32(message.size()) > kMaxMessageBytes)
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketName(name));
    if (!socket.waitForConnected(1000))
        return false;
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(message.size()), frame.data());
    frame += message;
    socket.write(frame);
    socket.flush();
    // The primary may live in this very process (tests): keep the event loop running while waiting.
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&socket, &QLocalSocket::readyRead, &loop, &QEventLoop::quit);
    connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    timeout.start(3000);
    while (socket.bytesAvailable() == 0 && timeout.isActive() && socket.state() == QLocalSocket::ConnectedState)
        loop.exec();
    return socket.bytesAvailable() > 0 && socket.read(1) == QByteArray("\x01", 1);
}

std::optional<qint64> LinuxSingleInstanceChannel::primaryProcessId(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(socketName(name));
    if (!socket.waitForConnected(1000))
        return std::nullopt;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    const int fd = int(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
        return std::nullopt;
    return qint64(credentials.pid);
}

} // namespace vesk
