#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace vesk {

// A complete HTTP request as a client builds it: what the transport and the account-service clients
// send. Headers keep their order; setHeader replaces a header of the same name (any letter case).
struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    // Longest silence (no bytes either way) before the request fails with a time-out.
    std::chrono::milliseconds timeout{60000};
    // Whether redirects are followed (as the shared session does) or end the request with the
    // redirect reply itself. A request that carries a credential follows a redirect only within its
    // own origin (scheme, host and port): Qt would send the headers on to any host the redirect
    // names. A redirect elsewhere then fails as an insecure redirect.
    bool followRedirects = true;
    // The address itself is a credential (a key in its path or query, as an MCP server's address
    // often is): the request counts as carrying one, so it follows no redirect to another origin.
    bool addressIsCredential = false;
    // The most bytes the reply body may hold. Past it the request ends with URLError
    // dataLengthExceedsMaximum, and no more than this much of the body is ever held. Absent: no
    // limit.
    std::optional<qint64> maxBodyBytes;

    void setHeader(const QByteArray& name, const QByteArray& value);
    // The value of the first header called `name` (any letter case); empty when absent.
    QByteArray header(const QByteArray& name) const;
    // Whether a header carries a credential (a bearer token, a key, a cookie, a server-granted
    // session) or the URL a user name or password.
    bool carriesCredentials() const;
};

// The head of a reply. `statusCode` is absent when the reply was not an HTTP reply.
struct HttpResponseHead {
    std::optional<int> statusCode;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // The URL that answered: differs from the request's after a followed redirect.
    QUrl url;

    bool isSuccess() const { return statusCode && *statusCode >= 200 && *statusCode <= 299; }
};

struct HttpResponse {
    HttpResponseHead head;
    QByteArray body;
};

// The body of a reply, read as it arrives. Owns its reply; main thread (the reply's thread).
class HttpByteStream {
public:
    struct ReplyDeleter {
        void operator()(QNetworkReply* reply) const;
    };
    using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

    // `maxBodyBytes` bounds everything the stream delivers and holds (see HttpRequest).
    HttpByteStream(ReplyPtr reply, std::stop_token token, std::optional<qint64> maxBodyBytes = std::nullopt);
    ~HttpByteStream();
    HttpByteStream(const HttpByteStream&) = delete;
    HttpByteStream& operator=(const HttpByteStream&) = delete;

    // The next line without its terminator ("\n" or "\r\n"); the last line may lack one. Absent at
    // the end of the body. Throws URLError when the transfer fails (or is cancelled) midway, or
    // when the body grows past its limit.
    QCoro::Task<std::optional<QByteArray>> readLine();

private:
    ReplyPtr reply_;
    std::stop_token token_;
    std::optional<qint64> maxBodyBytes_;
    qint64 delivered_ = 0;  // bytes of the body handed out so far
};

// A reply whose head has arrived and whose body is read as a stream.
struct HttpStreamResponse {
    HttpResponseHead head;
    std::unique_ptr<HttpByteStream> stream;
};

// The process-wide network session: one QNetworkAccessManager on the application's main thread,
// default settings, deleted with the application object.
QNetworkAccessManager& sharedNetworkAccessManager();

namespace http {

// The one test-only switch of the service clients: when on, a base URL "http://127.0.0.1:<port>"
// passes where https is required, so tests reach the scripted loopback server. Off by default;
// test fixtures turn it on once in their setup. Production code never calls it.
void setLoopbackHttpAllowedForTesting(bool allowed);
// What a service base URL must satisfy besides its scheme and credentials (see isServiceURL).
struct ServiceURLRules {
    bool requireHost = false;            // an empty host is refused
    bool refuseQueryAndFragment = false; // a base that carries "?" or "#" parts is refused
};

// The one check of a base URL for the product's own services: the scheme is "https" (or "http" to
// 127.0.0.1 while the test switch is on), no user name or password rides along, and `rules` add
// what a client needs beyond that.
bool isServiceURL(const QUrl& url, ServiceURLRules rules = {});

// The UTF-8 text of `bytes`, or the empty text when they are not valid UTF-8.
QString strictUtf8(const QByteArray& bytes);

// Sends once and waits for the whole reply. A transport failure (no connection, time-out, TLS,
// cancellation through `token`) or a body past the request's size limit throws URLError; every HTTP
// status is returned.
QCoro::Task<HttpResponse> send(QNetworkAccessManager& network, HttpRequest request, std::stop_token token = {});

// Sends once and returns as soon as the reply head has arrived; the body is read from the stream.
// Transport failures before the head throw URLError.
QCoro::Task<HttpStreamResponse> sendStreaming(QNetworkAccessManager& network, HttpRequest request,
                                              std::stop_token token = {});

// `base` with `path` appended as path components: a base path prefix stays in front, and a base
// path ending in "/" does not get a second one.
QUrl appendingPath(const QUrl& base, const QString& path);

} // namespace http
} // namespace vesk
