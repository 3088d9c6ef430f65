#include "support/loopback_chat_model.h"

#include "support/bench_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

namespace vesk::bench {

LoopbackChatModel::LoopbackChatModel(std::function<QJsonObject(int n)> message)
    : message_(std::move(message))
{
}

void LoopbackChatModel::start()
{
    server_ = new QTcpServer(this);
    server_->listen(QHostAddress::LocalHost);
    port_.store(server_->serverPort());
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection())
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
    });
}

void LoopbackChatModel::read(QTcpSocket* socket)
{
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    if (!completeRequestBody(buffer))
        return;
    pending_.remove(socket);
    const QJsonObject message = message_(count_++);
    const QString finish = message.contains(QStringLiteral("tool_calls")) ? QStringLiteral("tool_calls") : QStringLiteral("stop");
    const QJsonObject reply{
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}, {"finish_reason", finish}}}}};
    const QByteArray body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                  + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

} // namespace vesk::bench
