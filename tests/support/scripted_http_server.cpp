#include "scripted_http_server.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <exception>

namespace vesk {

namespace {

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasHeaderIn(const QList<std::pair<QByteArray, QByteArray>>& headers, QByteArrayView name)
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return true;
    }
    return false;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

QByteArray routeKey(const QByteArray& method, const QString& path)
{
    return method + ' ' + path.toUtf8();
}

} // namespace

// ---- RecordedRequest ------------------------------------------------------------------------------

QByteArray RecordedRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    return hasHeaderIn(headers, name);
}

// ---- ScriptedReply --------------------------------------------------------------------------------

ScriptedReply ScriptedReply::text(int status, QByteArray body, QByteArray contentType)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers.append({"Content-Type", std::move(contentType)});
    return reply;
}

ScriptedReply ScriptedReply::json(int status, QByteArray body)
{
    return text(status, std::move(body), "application/json");
}

ScriptedReply ScriptedReply::json(int status, const QJsonObject& body)
{
    return json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

ScriptedReply ScriptedReply::chunked(QList<Piece> pieces, QByteArray contentType)
{
    ScriptedReply reply;
    reply.kind = Kind::Chunked;
    reply.pieces = std::move(pieces);
    reply.headers.append({"Content-Type", std::move(contentType)});
    return reply;
}

ScriptedReply ScriptedReply::eventStream(QList<Piece> pieces, StreamEnd end)
{
    ScriptedReply reply;
    reply.kind = Kind::EventStream;
    reply.pieces = std::move(pieces);
    reply.end = end;
    return reply;
}

ScriptedReply ScriptedReply::neverAnswer()
{
    ScriptedReply reply;
    reply.kind = Kind::NeverAnswer;
    return reply;
}

ScriptedReply ScriptedReply::redirect(QByteArray location, int status)
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers.append({"Location", std::move(location)});
    return reply;
}

ScriptedReply::Piece ScriptedReply::event(QByteArray data, std::chrono::milliseconds delay)
{
    return Piece{delay, "data: " + data + "\n\n"};
}

ScriptedReply& ScriptedReply::withHeader(QByteArray name, QByteArray value)
{
    headers.append({std::move(name), std::move(value)});
    return *this;
}

ScriptedReply& ScriptedReply::withReason(QByteArray text)
{
    reason = std::move(text);
    return *this;
}

ScriptedReply& ScriptedReply::withEnd(StreamEnd streamEnd)
{
    end = streamEnd;
    return *this;
}

ScriptedReply& ScriptedReply::heldBy(std::shared_ptr<ReplyGate> replyGate)
{
    gate = std::move(replyGate);
    return *this;
}

void ReplyGate::open()
{
    if (open_)
        return;
    open_ = true;
    Q_EMIT opened();
}

// ---- Connection -----------------------------------------------------------------------------------

// One accepted socket: reads one request, then plays one reply. Owns its socket; its piece timers
// use it as context, so deleting it cancels them.
class ScriptedHttpServer::Connection : public QObject {
public:
    Connection(ScriptedHttpServer* server, QTcpSocket* socket)
        : QObject(server)
        , server_(server)
        , socket_(socket)
    {
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { readMore(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { server_->dropConnection(this); });
    }

    // Stops all traffic: no signal of the socket reaches anyone any more.
    void shut()
    {
        socket_->disconnect();
        socket_->abort();
    }

    void play(ScriptedReply reply)
    {
        reply_ = std::move(reply);
        if (reply_.gate && !reply_.gate->isOpen()) {
            connect(reply_.gate.get(), &ReplyGate::opened, this, [this] { send(); }, Qt::SingleShotConnection);
            return;
        }
        send();
    }

private:
    enum class Stage { Head, Body, Done };

    void send()
    {
        if (reply_.kind == ScriptedReply::Kind::NeverAnswer)
            return;
        const bool streaming = reply_.kind != ScriptedReply::Kind::Canned;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply_.status) + ' '
            + (reply_.reason.isEmpty() ? reasonPhrase(reply_.status) : reply_.reason) + "\r\n";
        for (const auto& [name, value] : reply_.headers)
            head += name + ": " + value + "\r\n";
        const auto missing = [&](QByteArrayView name) { return !hasHeaderIn(reply_.headers, name); };
        if (!streaming && missing("Content-Length"))
            head += "Content-Length: " + QByteArray::number(reply_.body.size()) + "\r\n";
        if (streaming && missing("Transfer-Encoding"))
            head += "Transfer-Encoding: chunked\r\n";
        if (reply_.kind == ScriptedReply::Kind::EventStream && missing("Content-Type"))
            head += "Content-Type: text/event-stream\r\nCache-Control: no-cache\r\n";
        if (missing("Connection"))
            head += "Connection: close\r\n";
        head += "\r\n";

        if (!streaming) {
            socket_->write(head + reply_.body);
            socket_->disconnectFromHost(); // after the buffered bytes are out
            return;
        }
        socket_->write(head);
        scheduleNextPiece();
    }

    void scheduleNextPiece()
    {
        if (nextPiece_ >= reply_.pieces.size()) {
            finishStream();
            return;
        }
        QTimer::singleShot(reply_.pieces[nextPiece_].delay, Qt::PreciseTimer, this, [this] {
            const QByteArray& data = reply_.pieces[nextPiece_++].data;
            // A zero-length chunk would end the body, so an empty piece sends nothing.
            if (!data.isEmpty())
                socket_->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
            scheduleNextPiece();
        });
    }

    void finishStream()
    {
        switch (reply_.end) {
        case ScriptedReply::StreamEnd::Close:
            socket_->write("0\r\n\r\n");
            socket_->disconnectFromHost();
            break;
        case ScriptedReply::StreamEnd::Drop:
            socket_->disconnectFromHost();
            break;
        case ScriptedReply::StreamEnd::StayOpen:
            break;
        }
    }

    void readMore()
    {
        if (stage_ == Stage::Done) {
            socket_->readAll(); // one request per connection; anything after it is ignored
            return;
        }
        buffer_ += socket_->readAll();
        if (stage_ == Stage::Head) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer_.left(end);
            buffer_.remove(0, end + 4);
            if (!parseHead(head))
                return;
            stage_ = Stage::Body;
        }
        if (buffer_.size() < bodyLength_)
            return;
        request_.body = buffer_.left(bodyLength_);
        buffer_.clear();
        stage_ = Stage::Done;
        server_->handleRequest(this, std::move(request_));
    }

    // Fills request_ and bodyLength_ from the request line and headers; answers and returns false
    // when the request cannot be served.
    bool parseHead(const QByteArray& head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            refuse(ScriptedReply::text(400, "malformed request line\n"));
            return false;
        }
        request_.method = requestLine[0];
        QByteArray target = requestLine[1];
        // A client talking through a proxy sends the absolute form: keep only the path part.
        if (target.startsWith("http://") || target.startsWith("https://")) {
            const qsizetype pathStart = target.indexOf('/', target.indexOf("//") + 2);
            target = pathStart < 0 ? QByteArray("/") : target.mid(pathStart);
        }
        if (const qsizetype hash = target.indexOf('#'); hash >= 0)
            target.truncate(hash);
        const qsizetype question = target.indexOf('?');
        request_.path = QString::fromUtf8(question < 0 ? target : target.left(question));
        request_.rawQuery = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));

        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                refuse(ScriptedReply::text(400, "malformed header line\n"));
                return false;
            }
            request_.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        if (request_.hasHeader("Transfer-Encoding")) {
            refuse(ScriptedReply::text(411, "send the body with a Content-Length\n"));
            return false;
        }
        if (request_.hasHeader("Content-Length")) {
            bool ok = false;
            bodyLength_ = request_.header("Content-Length").toLongLong(&ok);
            if (!ok || bodyLength_ < 0) {
                refuse(ScriptedReply::text(400, "bad Content-Length\n"));
                return false;
            }
        }
        return true;
    }

    void refuse(ScriptedReply reply)
    {
        stage_ = Stage::Done;
        buffer_.clear();
        play(std::move(reply));
    }

    ScriptedHttpServer* server_;
    QTcpSocket* socket_;
    Stage stage_ = Stage::Head;
    QByteArray buffer_;
    qint64 bodyLength_ = 0;
    RecordedRequest request_;
    ScriptedReply reply_;
    qsizetype nextPiece_ = 0;
};

// ---- ScriptedHttpServer ---------------------------------------------------------------------------

ScriptedHttpServer::ScriptedHttpServer(QObject* parent)
    : QObject(parent)
    , server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &ScriptedHttpServer::acceptConnections);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    stop();
}

bool ScriptedHttpServer::listen(quint16 port)
{
    if (server_->isListening())
        return true;
    return server_->listen(QHostAddress::LocalHost, port);
}

void ScriptedHttpServer::stop()
{
    server_->close();
    // Deleted later rather than now: stop() may run inside a connection's own call chain (a slot
    // of requestReceived, a handler).
    for (Connection* connection : std::exchange(connections_, {})) {
        connection->shut();
        connection->deleteLater();
    }
}

bool ScriptedHttpServer::isListening() const
{
    return server_->isListening();
}

quint16 ScriptedHttpServer::port() const
{
    return server_->serverPort();
}

QUrl ScriptedHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QUrl ScriptedHttpServer::url(const QString& pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

void ScriptedHttpServer::setRoute(const QByteArray& method, const QString& path, ScriptedReply reply)
{
    routes_.insert(routeKey(method, path), Route{{std::move(reply)}, {}});
}

void ScriptedHttpServer::setRoute(const QByteArray& method, const QString& path, QList<ScriptedReply> replies)
{
    if (replies.isEmpty()) {
        removeRoute(method, path);
        return;
    }
    routes_.insert(routeKey(method, path), Route{std::move(replies), {}});
}

void ScriptedHttpServer::setRoute(const QByteArray& method, const QString& path, Handler handler)
{
    routes_.insert(routeKey(method, path), Route{{}, std::move(handler)});
}

void ScriptedHttpServer::removeRoute(const QByteArray& method, const QString& path)
{
    routes_.remove(routeKey(method, path));
}

void ScriptedHttpServer::acceptConnections()
{
    while (QTcpSocket* socket = server_->nextPendingConnection())
        connections_.insert(new Connection(this, socket));
}

void ScriptedHttpServer::dropConnection(Connection* connection)
{
    if (!connections_.remove(connection))
        return;
    connection->shut();
    connection->deleteLater();
}

ScriptedReply ScriptedHttpServer::replyFor(const RecordedRequest& request)
{
    const auto route = routes_.find(routeKey(request.method, request.path));
    if (route == routes_.end())
        return ScriptedReply::text(404, "no route for " + request.method + ' ' + request.path.toUtf8() + '\n');
    if (route->handler) {
        // A copy: the handler may replace its own route while it runs.
        const Handler handler = route->handler;
        try {
            return handler(request);
        } catch (const std::exception& error) {
            return ScriptedReply::text(500, QByteArray("route handler threw: ") + error.what() + '\n');
        } catch (...) {
            return ScriptedReply::text(500, "route handler threw\n");
        }
    }
    return route->replies.size() > 1 ? route->replies.takeFirst() : route->replies.first();
}

void ScriptedHttpServer::handleRequest(Connection* connection, RecordedRequest request)
{
    requests_.append(request);
    connection->play(replyFor(request));
    Q_EMIT requestReceived(request);
}

} // namespace vesk
