#pragma once

#include "platform/single_instance.h"

#include <memory>

class QLocalServer;

namespace vesk {

// One running instance per user over a local socket, "$XDG_RUNTIME_DIR/<name>.socket" (else
// "<name>-<uid>" in the temp folder), reachable only by the same user. A message is a 4-byte big-endian length and the bytes; the primary answers one byte
// once it has the whole message. Main thread only.
class LinuxSingleInstanceChannel final : public SingleInstanceChannel {
    Q_OBJECT
public:
    explicit LinuxSingleInstanceChannel(QObject* parent = nullptr);
    ~LinuxSingleInstanceChannel() override;

    bool becomePrimary(const QString& name) override;
    // Waits up to 3 s for the primary's answer, running the event loop meanwhile.
    bool sendToPrimary(const QString& name, const QByteArray& message) override;
    // Read from the kernel's credentials of the listening socket's owner (SO_PEERCRED).
    std::optional<qint64> primaryProcessId(const QString& name) override;

    static QString socketName(const QString& name);

private:
    void acceptConnections();

    std::unique_ptr<QLocalServer> server_;
};

} // namespace vesk
