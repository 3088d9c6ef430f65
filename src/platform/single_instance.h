#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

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

signals:
    // In the primary: a message from a later process.
    void messageReceived(const QByteArray& message);
};

} // namespace vesk
