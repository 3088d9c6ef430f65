#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace vesk {

// Keeps one running instance per user: the first process becomes primary; later ones hand their
// message (an opened URL, "reopen") to it and exit.
class SingleInstanceChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SingleInstanceChannel() override = default;

    // Tries to become the primary instance under `name`. True when this process is now primary.
    virtual bool becomePrimary(const QString& name) = 0;
    // From a secondary process: delivers `message` to the primary. False when none answered.
    virtual bool sendToPrimary(const QString& name, const QByteArray& message) = 0;
    // From a secondary process: the process identifier of the primary answering under `name`, as
    // the system vouches for it; nothing when none answers or the system cannot tell.
    virtual std::optional<qint64> primaryProcessId(const QString& name) = 0;

signals:
    // In the primary: a message from a later process.
    void messageReceived(const QByteArray& message);
};

} // namespace vesk
