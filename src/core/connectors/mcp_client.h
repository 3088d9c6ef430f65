#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace vesk {

class Clock;

// A Model Context Protocol failure that is not a transport failure: the server answered a request
// with a JSON-RPC error, with an HTTP error status, or with something that is no JSON-RPC answer.
class McpError : public std::runtime_error {
public:
    explicit McpError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The reply of one tool call: its content items in order (each a JSON object with "type") and the
// error flag.
struct McpToolResult {
    QList<QJsonObject> content;
    bool isError = false;
};

// A minimal client of the Model Context Protocol over the streamable HTTP transport: JSON-RPC 2.0
// messages POSTed to one endpoint with Accept "application/json, text/event-stream"; an answer comes
// as a JSON body or as server-sent events (the first event carrying the request's id answers it).
// The session id the server hands out in "Mcp-Session-Id" rides on every later request, and
// disconnect() ends the session with DELETE.
//
// Each request, event stream included, must be answered within `requestTimeout` on the injected
// clock, else it fails with URLError timedOut. Transport failures throw URLError. One request at a
// time; main thread (the network session's).
class McpClient {
public:
    struct Options {
        QUrl endpoint;
        QNetworkAccessManager* network = nullptr; // sharedNetworkAccessManager() when null
        Clock* clock = nullptr;                   // systemClock() when null
        std::chrono::milliseconds requestTimeout{30000};
        QString clientName = QStringLiteral("Vesk");
        QString clientVersion = QStringLiteral("1.0.0");
    };

    // The protocol revision this client speaks.
    static inline const QString protocolVersion = QStringLiteral("2025-11-25");

    explicit McpClient(Options options);
    ~McpClient();
    McpClient(const McpClient&) = delete;
    McpClient& operator=(const McpClient&) = delete;

    // The initialisation handshake: "initialize", then the "notifications/initialized" notice.
    QCoro::Task<void> connect();
    // The names of the first page of the server's tools, in its order.
    QCoro::Task<QStringList> listTools();
    QCoro::Task<McpToolResult> callTool(QString name, QJsonObject arguments);
    // Ends the session (DELETE with its id, when the server gave one); never throws.
    QCoro::Task<void> disconnect();

    // The result of request `id` in one JSON-RPC message or batch as the server sent it (a JSON
    // body or one event's data). Absent when the text is no JSON or answers another request;
    // throws McpError for an error answer or an answer without a result object.
    static std::optional<QJsonObject> resultFor(const QByteArray& message, qint64 id);

private:
    // Sends one message; for a request (with an id) returns its "result", for a notification an
    // empty object.
    QCoro::Task<QJsonObject> exchange(QJsonObject message);
    QCoro::Task<QJsonObject> exchangeWithin(QJsonObject message, std::stop_token token);

    Options options_;
    Clock& clock_;
    QNetworkAccessManager& network_;
    QByteArray sessionID_;
    qint64 nextID_ = 1;
};

} // namespace vesk
