#include "core/config/url_error.h"

#include "core/config/l10n.h"

#include <array>
#include <utility>

namespace vesk {

namespace {

struct ReplyMapping {
    QNetworkReply::NetworkError reply;
    int code;
};

// The one table from Qt's reply errors to URL-loading codes. Errors missing here are `unknown`.
constexpr std::array kReplyMappings{
    ReplyMapping{QNetworkReply::OperationCanceledError, URLError::cancelled},
    ReplyMapping{QNetworkReply::TimeoutError, URLError::timedOut},
    ReplyMapping{QNetworkReply::ProxyTimeoutError, URLError::timedOut},
    ReplyMapping{QNetworkReply::HostNotFoundError, URLError::cannotFindHost},
    ReplyMapping{QNetworkReply::ProxyNotFoundError, URLError::cannotFindHost},
    ReplyMapping{QNetworkReply::ConnectionRefusedError, URLError::cannotConnectToHost},
    ReplyMapping{QNetworkReply::ProxyConnectionRefusedError, URLError::cannotConnectToHost},
    ReplyMapping{QNetworkReply::RemoteHostClosedError, URLError::networkConnectionLost},
    ReplyMapping{QNetworkReply::ProxyConnectionClosedError, URLError::networkConnectionLost},
    ReplyMapping{QNetworkReply::TemporaryNetworkFailureError, URLError::notConnectedToInternet},
    ReplyMapping{QNetworkReply::NetworkSessionFailedError, URLError::notConnectedToInternet},
    ReplyMapping{QNetworkReply::BackgroundRequestNotAllowedError, URLError::dataNotAllowed},
    ReplyMapping{QNetworkReply::SslHandshakeFailedError, URLError::secureConnectionFailed},
    ReplyMapping{QNetworkReply::TooManyRedirectsError, URLError::httpTooManyRedirects},
    ReplyMapping{QNetworkReply::InsecureRedirectError, URLError::appTransportSecurityRequiresSecureConnection},
    ReplyMapping{QNetworkReply::ProtocolUnknownError, URLError::unsupportedURL},
    ReplyMapping{QNetworkReply::ProtocolFailure, URLError::badServerResponse},
};

QString standardDescription(int code)
{
    switch (code) {
    case URLError::cancelled:
        return QStringLiteral("cancelled");
    case URLError::badURL:
        return QStringLiteral("unsupported URL");
    case URLError::timedOut:
        return QStringLiteral("The request timed out.");
    case URLError::unsupportedURL:
        return QStringLiteral("unsupported URL");
    case URLError::cannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case URLError::cannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case URLError::networkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case URLError::dnsLookupFailed:
        return QStringLiteral("The DNS lookup failed.");
    case URLError::httpTooManyRedirects:
        return QStringLiteral("too many HTTP redirects");
    case URLError::badServerResponse:
        return QStringLiteral("bad server response");
    case URLError::notConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case URLError::dataNotAllowed:
        return QStringLiteral("Data transfers are not allowed.");
    case URLError::appTransportSecurityRequiresSecureConnection:
        return QStringLiteral("A secure connection is required.");
    case URLError::secureConnectionFailed:
        return QStringLiteral("An SSL error has occurred and a secure connection to the server cannot be made.");
    case URLError::serverCertificateHasBadDate:
    case URLError::serverCertificateUntrusted:
    case URLError::serverCertificateHasUnknownRoot:
    case URLError::serverCertificateNotYetValid:
        return QStringLiteral("The certificate for this server is invalid.");
    case URLError::clientCertificateRejected:
        return QStringLiteral("The server did not accept the certificate.");
    case URLError::dataLengthExceedsMaximum:
        return QStringLiteral("The reply is larger than the most it may hold.");
    default:
        return QStringLiteral("The operation couldn’t be completed. (URL error %1.)").arg(code);
    }
}

} // namespace

URLError::URLError(int code, QString description)
    : code_(code)
    , description_(description.isEmpty() ? standardDescription(code) : std::move(description))
    , utf8_(description_.toUtf8())
{
}

URLError URLError::fromReply(QNetworkReply::NetworkError error, const QString& errorString)
{
    // Qt's own text ("Insecure redirect") is English whatever the language, and says nothing the
    // user can act on: a redirect is refused when it would carry a credential to another origin or
    // leave https.
    if (error == QNetworkReply::InsecureRedirectError)
        return URLError(appTransportSecurityRequiresSecureConnection,
                        L10n::string(QStringLiteral("服务器把请求转到了另一个地址，为保护口令和密钥，Vesk 没有跟过去。")));
    for (const ReplyMapping& mapping : kReplyMappings) {
        if (mapping.reply == error)
            return URLError(mapping.code, errorString);
    }
    return URLError(unknown, errorString);
}

URLError URLError::fromReply(QNetworkReply::NetworkError error, const QString& errorString, bool abortedByCaller)
{
    if (error == QNetworkReply::OperationCanceledError && !abortedByCaller)
        return URLError(timedOut, standardDescription(timedOut));
    return fromReply(error, errorString);
}

bool URLError::isTransportFailure(QNetworkReply::NetworkError error, bool hasHttpStatus)
{
    if (error == QNetworkReply::NoError)
        return false;
    if (!hasHttpStatus)
        return true;
    // Once a status has arrived, Qt still sets an error code for many statuses (400 becomes
    // ProtocolInvalidOperationError, 407 ProxyAuthenticationRequiredError, ...): those are answers.
    // Only connection-level, proxy-connection and protocol-breakdown errors mean the exchange broke
    // off.
    const int value = static_cast<int>(error);
    return value < 100 || (value >= 101 && value <= 104) || value == 199 || value == 399;
}

} // namespace vesk
