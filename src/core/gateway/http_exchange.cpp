#include "core/gateway/http_exchange.h"

#include "core/base/cancellation.h"
#include "core/base/waker.h"
#include "core/config/url_error.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

#include <atomic>

namespace vesk {

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

bool HttpRequest::carriesCredentials() const
{
    static const QByteArray credentialHeaders[] = {"Authorization", "Proxy-Authorization", "Cookie", "X-Api-Key",
                                                   "Mcp-Session-Id"};
    for (const auto& [name, value] : headers) {
        for (const QByteArray& credential : credentialHeaders) {
            if (name.compare(credential, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return addressIsCredential || !url.userName().isEmpty() || !url.password().isEmpty();
}

void HttpByteStream::ReplyDeleter::operator()(QNetworkReply* reply) const
{
    if (!reply)
        return;
    // Stops a transfer still running. A reply that already carries an error (an HTTP error status
    // read partway) is only deleted, which ends its transfer too; aborting it would report a
    // second error.
    if (!reply->isFinished() && reply->error() == QNetworkReply::NoError)
        reply->abort();
    reply->deleteLater();
}

QNetworkAccessManager& sharedNetworkAccessManager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager();
        if (auto* app = QCoreApplication::instance()) {
            manager->moveToThread(app->thread());
            manager->setParent(app);
        }
    }
    return *manager;
}

namespace {

// Aborts the reply from its own thread when the token stops.
class AbortOnStop {
public:
    AbortOnStop(QNetworkReply* reply, const std::stop_token& token)
        : callback_(token, [target = QPointer<QNetworkReply>(reply)] {
            QMetaObject::invokeMethod(
                target, [target] {
                    if (target)
                        target->abort();
                },
                Qt::QueuedConnection);
        })
    {
    }

private:
    std::stop_callback<std::function<void()>> callback_;
};

HttpResponseHead headOf(QNetworkReply& reply)
{
    HttpResponseHead head;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        head.statusCode = status.toInt();
    for (const auto& pair : reply.rawHeaderPairs())
        head.headers.append({pair.first, pair.second});
    head.url = reply.url();
    return head;
}

HttpByteStream::ReplyPtr start(QNetworkAccessManager& network, const HttpRequest& request)
{
    QNetworkRequest req(request.url);
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(name, value);
    req.setTransferTimeout(static_cast<int>(request.timeout.count()));
    QNetworkRequest::RedirectPolicy policy = QNetworkRequest::ManualRedirectPolicy;
    if (request.followRedirects)
        policy = request.carriesCredentials() ? QNetworkRequest::SameOriginRedirectPolicy
                                              : QNetworkRequest::NoLessSafeRedirectPolicy;
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
    QNetworkReply* reply = request.body ? network.sendCustomRequest(req, request.method, *request.body)
                                        : network.sendCustomRequest(req, request.method);
    return HttpByteStream::ReplyPtr(reply);
}

// Ends a reply whose body has grown past `limit` bytes; `held` is how much of it was delivered or
// waits unread. Checked each time the reply reports new data, so what is held never exceeds the
// limit by more than what one read from the connection brings. (Qt's own read-buffer limit is no
// help: a reply it pauses just under the limit never reports again.)
void throwIfTooLarge(QNetworkReply& reply, qint64 held, const std::optional<qint64>& limit)
{
    if (!limit || held <= *limit)
        return;
    reply.abort();
    throw URLError(URLError::dataLengthExceedsMaximum,
                   QStringLiteral("The reply is larger than %1 bytes, the most it may hold.").arg(*limit));
}

// Throws when the request did not get through or broke off midway: CancellationError when the
// caller's token stopped it, otherwise the transport error. Our only abort comes from the token, so
// an abort without it is the transfer timeout, which Qt also reports as a cancellation.
void throwIfTransportFailed(QNetworkReply& reply, const std::stop_token& token)
{
    const bool hasStatus = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!URLError::isTransportFailure(reply.error(), hasStatus))
        return;
    throwIfStopped(token);
    throw URLError::fromReply(reply.error(), reply.errorString(), /*abortedByCaller=*/false);
}

// Waits until the reply has more data, has finished, or the token stops.
QCoro::Task<void> waitForProgress(QNetworkReply* reply)
{
    Waker waker;
    QObject::connect(reply, &QNetworkReply::readyRead, &waker, &Waker::wake);
    QObject::connect(reply, &QNetworkReply::finished, &waker, &Waker::wake);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &waker, &Waker::wake);
    co_await qCoro(&waker, &Waker::woken);
}

} // namespace

HttpByteStream::HttpByteStream(ReplyPtr reply, std::stop_token token, std::optional<qint64> maxBodyBytes)
    : reply_(std::move(reply))
    , token_(std::move(token))
    , maxBodyBytes_(maxBodyBytes)
{
}

HttpByteStream::~HttpByteStream() = default;

QCoro::Task<std::optional<QByteArray>> HttpByteStream::readLine()
{
    AbortOnStop abort(reply_.get(), token_);
    for (;;) {
        throwIfTooLarge(*reply_, delivered_ + reply_->bytesAvailable(), maxBodyBytes_);
        if (reply_->canReadLine()) {
            QByteArray line = reply_->readLine();
            delivered_ += line.size();
            if (line.endsWith('\n'))
                line.chop(1);
            if (line.endsWith('\r'))
                line.chop(1);
            co_return line;
        }
        if (reply_->isFinished()) {
            throwIfTransportFailed(*reply_, token_);
            if (reply_->bytesAvailable() > 0) {
                QByteArray rest = reply_->readAll();
                delivered_ += rest.size();
                if (rest.endsWith('\r'))
                    rest.chop(1);
                co_return rest;
            }
            co_return std::nullopt;
        }
        co_await waitForProgress(reply_.get());
    }
}

namespace http {

namespace {
std::atomic<bool> loopbackHttpAllowed{false};
} // namespace

void setLoopbackHttpAllowedForTesting(bool allowed)
{
    loopbackHttpAllowed = allowed;
}

bool isServiceURL(const QUrl& url, ServiceURLRules rules)
{
    const QString scheme = url.scheme();
    const bool secure = scheme == QLatin1String("https")
        || (loopbackHttpAllowed && scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"));
    if (!secure || !url.userName().isEmpty() || !url.password().isEmpty())
        return false;
    if (rules.requireHost && url.host().isEmpty())
        return false;
    return !rules.refuseQueryAndFragment || (!url.hasQuery() && !url.hasFragment());
}

QString strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

QCoro::Task<HttpResponse> send(QNetworkAccessManager& network, HttpRequest request, std::stop_token token)
{
    throwIfStopped(token);
    auto reply = start(network, request);
    {
        AbortOnStop abort(reply.get(), token);
        while (!reply->isFinished()) {
            throwIfTooLarge(*reply, reply->bytesAvailable(), request.maxBodyBytes);
            co_await waitForProgress(reply.get());
        }
    }
    throwIfTransportFailed(*reply, token);
    throwIfTooLarge(*reply, reply->bytesAvailable(), request.maxBodyBytes);
    HttpResponse response;
    response.head = headOf(*reply);
    response.body = reply->readAll();
    co_return response;
}

QCoro::Task<HttpStreamResponse> sendStreaming(QNetworkAccessManager& network, HttpRequest request,
                                              std::stop_token token)
{
    throwIfStopped(token);
    auto reply = start(network, request);
    {
        AbortOnStop abort(reply.get(), token);
        while (!reply->isFinished()
               && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            co_await waitForProgress(reply.get());
    }
    if (reply->isFinished())
        throwIfTransportFailed(*reply, token);
    HttpStreamResponse response;
    response.head = headOf(*reply);
    response.stream = std::make_unique<HttpByteStream>(std::move(reply), token, request.maxBodyBytes);
    co_return response;
}

QUrl appendingPath(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString basePath = url.path(QUrl::FullyEncoded);
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    url.setPath(basePath + tail, QUrl::TolerantMode);
    return url;
}

} // namespace http
} // namespace vesk
