#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class QTcpServer;

namespace vesk {

// One request as the server received it.
struct RecordedRequest {
    QByteArray method;                                   // "GET", "POST", ... as sent
    QString path;                                        // request path without the query, still percent-encoded
    QString rawQuery;                                    // text after '?', percent-encoded; empty if none
    QList<std::pair<QByteArray, QByteArray>> headers;    // in arrival order, values trimmed
    QByteArray body;

    QUrlQuery query() const { return QUrlQuery(rawQuery); }
    // Value of the first header called `name`, compared without regard to case; empty if absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

// Holds back the replies that carry it until the test opens it: the request is recorded at once and
// its reply goes out on open(). Lets a test act while it knows a request is in flight, without
// relying on how long a reply delay lasts. Main thread.
class ReplyGate : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return open_; }
    // Sends the held replies (in the order their requests arrived); later ones go out at once.
    void open();

Q_SIGNALS:
    void opened();

private:
    bool open_ = false;
};

// What the server sends back for one request.
//
// Streaming kinds (chunked, event stream) send the status line and headers at once, then each piece
// as one HTTP chunk after its delay; a piece's delay counts from the previous piece (the first from
// the arrival of the request). Delays are driven by timers on the server's thread, never by sleeping.
struct ScriptedReply {
    enum class Kind {
        Canned,      // status, headers and body in one write
        Chunked,     // Transfer-Encoding: chunked, piece by piece
        EventStream, // like Chunked, with Content-Type text/event-stream unless a header says otherwise
        NeverAnswer, // reads the request and sends nothing until the client gives up or the server stops
    };
    // How a streaming reply ends after its last piece.
    enum class StreamEnd {
        Close,    // the terminating zero-length chunk, then the connection closes
        Drop,     // the connection closes without the terminating chunk: a body cut off mid-stream
        StayOpen, // nothing more is sent and the connection stays open
    };
    struct Piece {
        std::chrono::milliseconds delay{0};
        QByteArray data; // sent verbatim; an empty piece is only a pause
    };

    Kind kind = Kind::Canned;
    int status = 200;
    QByteArray reason; // empty: the usual phrase for `status`
    // Sent in this order. The server adds Content-Length (canned), Transfer-Encoding (streams) and
    // "Connection: close" only where no header of that name is given here.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;     // canned replies
    QList<Piece> pieces; // streaming replies
    StreamEnd end = StreamEnd::Close;
    std::shared_ptr<ReplyGate> gate; // while set and closed, the whole reply waits

    static ScriptedReply text(int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
    static ScriptedReply json(int status, QByteArray body);
    static ScriptedReply json(int status, const QJsonObject& body);
    static ScriptedReply chunked(QList<Piece> pieces, QByteArray contentType = "application/octet-stream");
    static ScriptedReply eventStream(QList<Piece> pieces, StreamEnd end = StreamEnd::Close);
    static ScriptedReply neverAnswer();
    // An empty-bodied redirect; `location` is sent as given (absolute URL or path).
    static ScriptedReply redirect(QByteArray location, int status = 302);

    // One server-sent event piece: "data: <data>\n\n" after `delay`. For malformed streams, build a
    // Piece with the raw bytes instead.
    static Piece event(QByteArray data, std::chrono::milliseconds delay = std::chrono::milliseconds(0));

    ScriptedReply& withHeader(QByteArray name, QByteArray value);
    ScriptedReply& withReason(QByteArray text);
    ScriptedReply& withEnd(StreamEnd streamEnd);
    ScriptedReply& heldBy(std::shared_ptr<ReplyGate> replyGate);
};

// A scripted HTTP/1.1 server on 127.0.0.1 for testing network clients against a real socket.
//
// Routes match by method (case-sensitive) and exact path; the query string is ignored for matching
// but recorded. A request with no route gets 404 with a one-line text body. Every well-formed request,
// matched or not, is recorded before it is answered. Request bodies need Content-Length (chunked request bodies
// get 411). Every reply carries "Connection: close" and the server closes the connection after it,
// so each request uses a fresh connection: simpler than keep-alive and just as valid HTTP/1.1.
//
// Thread: create and use it on one thread with a running event loop (the tests' main thread).
// stop() and the destructor close every open connection, including never-answering and still
// streaming ones; pending piece timers die with their connections.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    explicit ScriptedHttpServer(QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    // Starts listening on 127.0.0.1 on `port` (0: a free one); false if that failed.
    bool listen(quint16 port = 0);
    // Closes the listener and every connection. Safe to call twice.
    void stop();
    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QUrl baseUrl() const;
    // baseUrl() with `pathAndQuery` ("/v1/items?x=1") appended.
    QUrl url(const QString& pathAndQuery) const;

    // Each of these replaces whatever the route `method` `path` had before (and restarts its queue).
    void setRoute(const QByteArray& method, const QString& path, ScriptedReply reply);
    // Each request takes the next reply; once one is left it answers every further request.
    void setRoute(const QByteArray& method, const QString& path, QList<ScriptedReply> replies);
    // The reply is computed per request. Should the handler throw, the client gets 500.
    void setRoute(const QByteArray& method, const QString& path, Handler handler);
    void removeRoute(const QByteArray& method, const QString& path);

    // Every request received so far, oldest first.
    QList<RecordedRequest> requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    // Connections the server still has open: one a client gave up on is gone once the server has
    // seen it close.
    qsizetype openConnectionCount() const { return connections_.size(); }

Q_SIGNALS:
    // Emitted once per request, after it has been recorded and its reply started.
    void requestReceived(const vesk::RecordedRequest& request);

private:
    class Connection;
    struct Route {
        QList<ScriptedReply> replies;
        Handler handler;
    };

    void acceptConnections();
    void handleRequest(Connection* connection, RecordedRequest request);
    ScriptedReply replyFor(const RecordedRequest& request);
    void dropConnection(Connection* connection);

    QTcpServer* server_;
    QHash<QByteArray, Route> routes_; // key: method + ' ' + path
    QList<RecordedRequest> requests_;
    QSet<Connection*> connections_;
};

} // namespace vesk
