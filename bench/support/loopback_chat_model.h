#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>

#include <atomic>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace vesk::bench {

// A chat-completions server on loopback that answers every complete request at once with the
// assistant message `message(n)` gives for the n-th request (from 0); the finish reason is
// "tool_calls" when the message carries tool calls, else "stop". Move it to a thread of its own,
// then call start() there.
class LoopbackChatModel : public QObject {
public:
    explicit LoopbackChatModel(std::function<QJsonObject(int n)> message);

    void start();
    quint16 port() const { return port_.load(); }

private:
    void read(QTcpSocket* socket);

    std::function<QJsonObject(int)> message_;
    QTcpServer* server_ = nullptr;
    std::atomic<quint16> port_{0};
    QHash<QTcpSocket*, QByteArray> pending_;
    int count_ = 0;
};

} // namespace vesk::bench
