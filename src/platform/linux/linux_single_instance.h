#pragma once

#include "platform/single_instance.h"

#include <memory>
#include <optional>

class QLocalServer;

namespace vesk {

class ExclusiveFileLock;

// One running instance per user over a local socket "<name>.socket" in the user's private runtime
// folder: $XDG_RUNTIME_DIR when it is a folder of this user that nobody else may enter, else
// "<temp folder>/vesk-<uid>", created 0700 when missing and refused when it is not this user's or
// not 0700 (another user could otherwise answer on the name).
//
// The name is claimed with an exclusive lock on "<name>.lock" beside the socket, held for the
// channel's life, before listening: of two processes started at one instant exactly one becomes
// primary (asking "does anyone answer?" and then listening left a gap both could pass). A process
// that finds the lock held waits a moment for the holder's socket to answer.
//
// Nothing is ever handed to, or taken as the primary, a process of another user (the kernel's
// credentials of the peer, SO_PEERCRED). A message is a 4-byte big-endian length and the bytes; the
// primary answers one byte once it has the whole message. Main thread only.
class LinuxSingleInstanceChannel final : public SingleInstanceChannel {
    Q_OBJECT
public:
    explicit LinuxSingleInstanceChannel(QObject* parent = nullptr);
    ~LinuxSingleInstanceChannel() override;

    // Also true, after a log line, when no private runtime folder can be had or the socket cannot
    // listen: this process then runs without a channel (nothing can be handed over to it), and the
    // data folder's own lock still keeps a second instance off the user's data.
    bool becomePrimary(const QString& name) override;
    // Waits up to 3 s for the primary's answer, running the event loop meanwhile.
    bool sendToPrimary(const QString& name, const QByteArray& message) override;
    // Read from the kernel's credentials of the listening socket's owner (SO_PEERCRED).
    std::optional<qint64> primaryProcessId(const QString& name) override;

    // The private runtime folder (see the class); nothing, with `error` set when given, when
    // neither is usable.
    static std::optional<QString> runtimeFolder(QString* error = nullptr);
    // The socket's path; empty without a private runtime folder.
    static QString socketName(const QString& name);

private:
    void acceptConnections();

    std::unique_ptr<ExclusiveFileLock> lock_;
    std::unique_ptr<QLocalServer> server_;
    bool primary_ = false;
};

} // namespace vesk
