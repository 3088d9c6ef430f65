#include "core/connectors/mcp_client.h"

#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/config/url_error.h"
#include "core/gateway/http_exchange.h"
#include "core/gateway/server_sent_events.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

namespace vesk {

namespace {

const QString kMcpTag = QStringLiteral("McpClient");
// The most an answer may hold; a calendar page is a few kilobytes.
constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;

QByteArray headerValue(const HttpResponseHead& head, const QByteArray& name)
{
    for (const auto& [key, value] : head.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// The answer to request `id` in one JSON-RPC message; absent when it answers something else.
std::optional<QJsonObject> answerIn(const QJsonObject& object, qint64 id)
{
    const QJsonValue answerID = object.value(QStringLiteral("id"));
    if (!answerID.isDouble() || answerID.toDouble() != static_cast<double>(id))
        return std::nullopt;
    if (!object.contains(QStringLiteral("result")) && !object.contains(QStringLiteral("error")))
        return std::nullopt; // a request of the server's that happens to reuse the number
    return object;
}

// The same within a message or a batch (one level of array).
std::optional<QJsonObject> answerFor(const QJsonValue& message, qint64 id)
{
    if (!message.isArray())
        return answerIn(message.toObject(), id);
    for (const QJsonValue& entry : message.toArray()) {
        if (auto answer = answerIn(entry.toObject(), id))
            return answer;
    }
    return std::nullopt;
}

QJsonObject resultOf(const QJsonObject& answer)
{
    if (answer.contains(QStringLiteral("error"))) {
        const QJsonObject error = answer.value(QStringLiteral("error")).toObject();
        const QString message = error.value(QStringLiteral("message")).toString();
        throw McpError(message.isEmpty() ? QStringLiteral("the server refused the request") : message);
    }
    const QJsonValue result = answer.value(QStringLiteral("result"));
    if (!result.isObject())
        throw McpError(QStringLiteral("the server's answer carries no result"));
    return result.toObject();
}

// Built outside the coroutines: GCC 12 cannot keep brace-initialised lists across a suspension.
QJsonObject methodCall(const QString& method, const QJsonObject& params = {})
{
    QJsonObject message;
    message.insert(QStringLiteral("method"), method);
    if (!params.isEmpty())
        message.insert(QStringLiteral("params"), params);
    return message;
}

QJsonObject initializeParams(const QString& name, const QString& version, const QString& protocol)
{
    QJsonObject info;
    info.insert(QStringLiteral("name"), name);
    info.insert(QStringLiteral("version"), version);
    QJsonObject params;
    params.insert(QStringLiteral("protocolVersion"), protocol);
    params.insert(QStringLiteral("capabilities"), QJsonObject());
    params.insert(QStringLiteral("clientInfo"), info);
    return params;
}

QJsonObject toolCallParams(const QString& name, const QJsonObject& arguments)
{
    QJsonObject params;
    params.insert(QStringLiteral("name"), name);
    params.insert(QStringLiteral("arguments"), arguments);
    return params;
}

} // namespace

McpError::McpError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

McpClient::McpClient(Options options)
    : options_(std::move(options))
    , clock_(options_.clock ? *options_.clock : systemClock())
    , network_(options_.network ? *options_.network : sharedNetworkAccessManager())
{
}

McpClient::~McpClient() = default;

QCoro::Task<void> McpClient::connect()
{
    co_await exchange(methodCall(QStringLiteral("initialize"),
                                 initializeParams(options_.clientName, options_.clientVersion, protocolVersion)));
    co_await exchange(methodCall(QStringLiteral("notifications/initialized")));
}

QCoro::Task<QStringList> McpClient::listTools()
{
    const QJsonObject result = co_await exchange(methodCall(QStringLiteral("tools/list")));
    QStringList names;
    for (const QJsonValue& tool : result.value(QStringLiteral("tools")).toArray())
        names.append(tool.toObject().value(QStringLiteral("name")).toString());
    co_return names;
}

QCoro::Task<McpToolResult> McpClient::callTool(QString name, QJsonObject arguments)
{
    const QJsonObject result = co_await exchange(methodCall(QStringLiteral("tools/call"), toolCallParams(name, arguments)));
    McpToolResult reply;
    for (const QJsonValue& item : result.value(QStringLiteral("content")).toArray())
        reply.content.append(item.toObject());
    reply.isError = result.value(QStringLiteral("isError")).toBool(false);
    co_return reply;
}

QCoro::Task<void> McpClient::disconnect()
{
    if (sessionID_.isEmpty())
        co_return;
    HttpRequest request;
    request.url = options_.endpoint;
    request.addressIsCredential = true;
    request.method = "DELETE";
    request.setHeader("Mcp-Session-Id", sessionID_);
    request.setHeader("MCP-Protocol-Version", protocolVersion.toUtf8());
    request.timeout = options_.requestTimeout;
    request.maxBodyBytes = 64 * 1024;
    sessionID_.clear();
    try {
        co_await http::send(network_, std::move(request));
    } catch (const std::exception& error) {
        // The server forgets an idle session by itself; nothing to tell the user.
        logLine(kMcpTag, QStringLiteral("disconnect: ") + QString::fromUtf8(error.what()));
    }
}

std::optional<QJsonObject> McpClient::resultFor(const QByteArray& message, qint64 id)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    if (const std::optional<QJsonObject> answer = answerFor(value, id))
        return resultOf(*answer);
    return std::nullopt;
}

QCoro::Task<QJsonObject> McpClient::exchange(QJsonObject message)
{
    // The request runs against a timer on the clock; whichever ends first stops the other.
    struct Deadline {
        std::stop_source request;
        std::stop_source timer;
        bool expired = false;
    };
    auto deadline = std::make_shared<Deadline>();
    [](Clock& clock, std::chrono::milliseconds limit, std::shared_ptr<Deadline> state) -> QCoro::Task<void> {
        try {
            co_await clock.sleep(limit, state->timer.get_token());
            state->expired = true;
            state->request.request_stop();
        } catch (const CancellationError&) {
        }
    }(clock_, options_.requestTimeout, deadline);

    try {
        QJsonObject result = co_await exchangeWithin(std::move(message), deadline->request.get_token());
        deadline->timer.request_stop();
        co_return result;
    } catch (const CancellationError&) {
        deadline->timer.request_stop();
        if (!deadline->expired)
            throw;
    } catch (...) {
        deadline->timer.request_stop();
        throw;
    }
    throw URLError(URLError::timedOut);
}

QCoro::Task<QJsonObject> McpClient::exchangeWithin(QJsonObject message, std::stop_token token)
{
    const bool isNotification = message.value(QStringLiteral("method")).toString().startsWith(QLatin1String("notifications/"));
    message.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    qint64 id = 0;
    if (!isNotification) {
        id = nextID_++;
        message.insert(QStringLiteral("id"), static_cast<double>(id));
    }
    const bool isInitialize = message.value(QStringLiteral("method")).toString() == QLatin1String("initialize");

    HttpRequest request;
    request.url = options_.endpoint;
    // A server's address usually carries its key; the session id below is a credential too.
    request.addressIsCredential = true;
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "application/json, text/event-stream");
    if (!isInitialize)
        request.setHeader("MCP-Protocol-Version", protocolVersion.toUtf8());
    if (!sessionID_.isEmpty())
        request.setHeader("Mcp-Session-Id", sessionID_);
    request.body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    request.timeout = options_.requestTimeout;
    request.maxBodyBytes = kMaxAnswerBytes;

    HttpStreamResponse response = co_await http::sendStreaming(network_, std::move(request), token);
    if (isInitialize) {
        const QByteArray session = headerValue(response.head, "Mcp-Session-Id");
        if (!session.isEmpty())
            sessionID_ = session;
    }
    if (!response.head.statusCode)
        throw McpError(QStringLiteral("the server's answer is no HTTP response"));
    ServerSentEventReader reader(*response.stream);
    const int status = *response.head.statusCode;
    if (status < 200 || status > 299) {
        const QString text = (co_await reader.leadingText(3)).left(200);
        throw McpError(QStringLiteral("HTTP %1 %2").arg(status).arg(text).trimmed());
    }
    if (isNotification)
        co_return QJsonObject();

    const QByteArray contentType = headerValue(response.head, "Content-Type").toLower();
    if (contentType.startsWith("text/event-stream")) {
        // Notices and requests of the server's own may come first; the answer ends the wait.
        for (;;) {
            const std::optional<QString> data = co_await reader.nextData();
            if (!data)
                throw McpError(QStringLiteral("the event stream ended without an answer"));
            if (std::optional<QJsonObject> result = resultFor(data->toUtf8(), id))
                co_return std::move(*result);
        }
    }
    QByteArray body;
    while (const std::optional<QByteArray> line = co_await response.stream->readLine()) {
        body += *line;
        body += '\n';
    }
    if (std::optional<QJsonObject> result = resultFor(body, id))
        co_return std::move(*result);
    throw McpError(QStringLiteral("the server's answer does not answer the request"));
}

} // namespace vesk
