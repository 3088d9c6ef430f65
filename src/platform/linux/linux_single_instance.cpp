#include "platform/linux/linux_single_instance.h"

#include "core/base/exclusive_file_lock.h"
#include "core/base/log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// Longest message accepted from another process.
constexpr quint32 kMaxMessageBytes = 1 << 20;
// How long a process that found the name locked waits for the holder's socket to answer: the
// holder listens right after taking the lock.
constexpr int kHolderListensWithinMs = 5000;

const QString kInstanceTag = QStringLiteral("SingleInstance");

// Whether `path` itself (not a link's target) is a folder of this user. `exactMode`: its mode must
// be exactly 0700; otherwise only nobody else may have any access.
bool isPrivateFolder(const QString& path, bool exactMode, QString* why)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = QStringLiteral("not a folder");
        return false;
    }
    if (info.st_uid != ::getuid()) {
        *why = QStringLiteral("owned by user %1").arg(info.st_uid);
        return false;
    }
    const mode_t mode = info.st_mode & 07777;
    if (exactMode ? mode != 0700 : (mode & 077) != 0) {
        *why = QStringLiteral("mode %1").arg(mode, 4, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

// The kernel's word on who is at the other end of a connected local socket.
std::optional<ucred> peerCredentials(const QLocalSocket& socket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    const int fd = int(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials;
}

// Connects `socket` to `path` and checks that a process of this user answers there.
bool connectToOwnPeer(QLocalSocket& socket, const QString& path, int timeoutMs)
{
    if (path.isEmpty())
        return false;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const std::optional<ucred> peer = peerCredentials(socket);
    if (!peer || peer->uid != ::getuid()) {
        logLine(kInstanceTag, peer ? QStringLiteral("%1 is answered by user %2, not by this user: nothing is handed over")
                                         .arg(path)
                                         .arg(peer->uid)
                                   : QStringLiteral("%1: the peer's user cannot be read; nothing is handed over").arg(path));
        socket.abort();
        return false;
    }
    return true;
}

} // namespace

LinuxSingleInstanceChannel::LinuxSingleInstanceChannel(QObject* parent)
    : SingleInstanceChannel(parent)
{
}

LinuxSingleInstanceChannel::~LinuxSingleInstanceChannel() = default;

std::optional<QString> LinuxSingleInstanceChannel::runtimeFolder(QString* error)
{
    QString why;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        if (isPrivateFolder(runtime, false, &why))
            return runtime;
        logLine(kInstanceTag, QStringLiteral("XDG_RUNTIME_DIR %1 is not private to this user (%2)").arg(runtime, why));
    }
    // The shared temp folder: anyone may create names there, so only a folder of our own, that
    // nobody else can enter, holds the socket and its lock.
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("vesk-%1").arg(::getuid()));
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) == 0) {
        ::chmod(encoded.constData(), 0700);  // whatever the umask took away
    } else if (errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    if (!isPrivateFolder(folder, true, &why)) {
        if (error)
            *error = QStringLiteral("refusing %1: %2").arg(folder, why);
        return std::nullopt;
    }
    return folder;
}

QString LinuxSingleInstanceChannel::socketName(const QString& name)
{
    const std::optional<QString> folder = runtimeFolder();
    return folder ? QDir(*folder).filePath(name + QStringLiteral(".socket")) : QString();
}

bool LinuxSingleInstanceChannel::becomePrimary(const QString& name)
{
    if (primary_)
        return true;
    QString error;
    const std::optional<QString> folder = runtimeFolder(&error);
    if (!folder) {
        logLine(kInstanceTag, QStringLiteral("no private runtime folder (%1): running without the single-instance channel").arg(error));
        primary_ = true;
        return true;
    }
    const QString socket = QDir(*folder).filePath(name + QStringLiteral(".socket"));
    const QString lockPath = QDir(*folder).filePath(name + QStringLiteral(".lock"));
    const QDeadlineTimer deadline(kHolderListensWithinMs);
    for (;;) {
        ExclusiveFileLock::Attempt attempt = ExclusiveFileLock::tryTake(lockPath);
        if (attempt.lock) {
            lock_ = std::move(attempt.lock);
            break;
        }
        if (!attempt.heldElsewhere) {
            logLine(kInstanceTag, attempt.error + QStringLiteral(": running without the single-instance channel"));
            primary_ = true;
            return true;
        }
        // Another instance holds the name; it is the primary once its socket answers. Should it end
        // meanwhile, the lock is free at the next try.
        QLocalSocket probe;
        if (connectToOwnPeer(probe, socket, 100))
            return false;
        if (deadline.hasExpired()) {
            logLine(kInstanceTag, QStringLiteral("%1 is held, but no instance answers on %2").arg(lockPath, socket));
            return false;
        }
        QThread::msleep(10);
    }
    primary_ = true;
    // Only the holder of the lock listens: a socket file found here was left by a crash.
    QLocalServer::removeServer(socket);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socket)) {
        logLine(kInstanceTag, QStringLiteral("cannot listen on %1 (%2): later launches cannot hand over to this one")
                                  .arg(socket, server->errorString()));
        return true;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &LinuxSingleInstanceChannel::acceptConnections);
    server_ = std::move(server);
    return true;
}

void LinuxSingleInstanceChannel::acceptConnections()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        const std::optional<ucred> peer = peerCredentials(*socket);
        if (!peer || peer->uid != ::getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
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
    if (!connectToOwnPeer(socket, socketName(name), 1000))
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
    if (!connectToOwnPeer(socket, socketName(name), 1000))
        return std::nullopt;
    const std::optional<ucred> peer = peerCredentials(socket);
    if (!peer || peer->pid <= 0)
        return std::nullopt;
    return qint64(peer->pid);
}

} // namespace vesk
