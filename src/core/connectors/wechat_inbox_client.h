#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace vesk {

// A failure of the relay client itself, with the fixed Chinese text the WeChat sheet shows.
class WeChatInboxError : public std::runtime_error {
public:
    enum class Kind { badResponse, badEndpoint, unauthorized };

    // "中转服务响应异常：" followed by `detail`.
    static WeChatInboxError badResponse(const QString& detail);
    static WeChatInboxError badEndpoint();
    static WeChatInboxError unauthorized();

    Kind kind() const { return kind_; }
    QString description() const { return description_; }

private:
    WeChatInboxError(Kind kind, QString description);
    Kind kind_;
    QString description_;
};

// The client of the WeChat inbox relay that the user deploys: pulls the pending messages and
// acknowledges the handled ones, with the pull token as a bearer token. The token never travels in
// clear: an address that is not https is refused as badEndpoint before anything is sent. Each
// request has 15 s. Transport failures throw URLError. Main thread (the network session's).
class WeChatInboxClient {
public:
    struct InboxMessage {
        QString id;
        QString text; // as received; the caller trims it
        std::optional<QDateTime> receivedAt;

        bool operator==(const InboxMessage&) const = default;
    };

    // `endpoint` as the user saved it (trailing slashes removed); `network` null: the shared session.
    WeChatInboxClient(QUrl endpoint, QString token, QNetworkAccessManager* network = nullptr);

    // GET <endpoint>/pull?limit=<1…50>: the relay's pending messages in its order.
    QCoro::Task<QList<InboxMessage>> pull(int limit);
    // POST <endpoint>/ack with {"ids": [...]}; an empty list sends nothing.
    QCoro::Task<void> ack(QStringList ids);

    // The pull reply {"messages": [{"id", "text", "receivedAt"?}, ...]}. Throws DecodeError when
    // "messages", an "id" or a "text" is missing or of the wrong type; a bad "receivedAt" is only
    // left out.
    static QList<InboxMessage> decodePull(const QByteArray& body);

private:
    QUrl endpoint_;
    QString token_;
    QNetworkAccessManager& network_;
};

} // namespace vesk
