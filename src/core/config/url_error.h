#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <exception>

namespace vesk {

// A request that did not get through: the transport failed before a usable HTTP reply arrived.
// Codes are the URL-loading codes the failure model speaks in (the detail line shows them), so a
// timeout is -1001 whatever network stack produced it. Qt's reply errors map to them through one
// table (fromReply).
class URLError : public std::exception {
public:
    // The codes the failure model tells apart.
    enum Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        httpTooManyRedirects = -1007,
        badServerResponse = -1011,
        notConnectedToInternet = -1009,
        dataNotAllowed = -1020,
        appTransportSecurityRequiresSecureConnection = -1022,
        secureConnectionFailed = -1200,
        serverCertificateHasBadDate = -1201,
        serverCertificateUntrusted = -1202,
        serverCertificateHasUnknownRoot = -1203,
        serverCertificateNotYetValid = -1204,
        clientCertificateRejected = -1205,
        dataLengthExceedsMaximum = -1103, // the reply was larger than its request allows
    };

    // `description` is the platform's text of the failure; empty gives the standard text of the code.
    explicit URLError(int code, QString description = {});

    // The error of a Qt network reply that failed in transport. `errorString` is the reply's
    // errorString(); it is kept as the description. Qt reports a transfer time-out and an abort()
    // alike as OperationCanceledError: this form maps it to `cancelled`.
    static URLError fromReply(QNetworkReply::NetworkError error, const QString& errorString = {});
    // The same, for a caller that knows whether it aborted the reply itself: an
    // OperationCanceledError it did not cause is the request's transfer time-out (`timedOut`).
    static URLError fromReply(QNetworkReply::NetworkError error, const QString& errorString, bool abortedByCaller);
    // True when the reply error means the request did not get through or broke off. Errors that
    // come with an HTTP status (content, server and most protocol errors) are answers: the caller
    // reads their status instead.
    static bool isTransportFailure(QNetworkReply::NetworkError error, bool hasHttpStatus);

    int code() const { return code_; }
    const QString& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    int code_;
    QString description_;
    QByteArray utf8_;
};

} // namespace vesk
