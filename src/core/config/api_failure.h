#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace vesk {

class URLError;

// What went wrong with a model call, as the caller's decisions need it.
struct APIFailureKind {
    enum Case {
        serverError,     // the server failed; `statusCode` holds the HTTP status
        noKey,           // no usable key or sign-in for the call
        invalidKey,      // the key is invalid, revoked or not allowed to use the model
        arrearage,       // the account behind the key has no balance left
        rateLimited,     // the server refused because of the request rate
        network,         // the request did not get through (also: cancelled, or not an HTTP reply)
        interrupted,     // the answer broke off midway (the connection dropped, or a stream ended
                         // before its closing event): a later attempt may get it whole
        badResponse,     // the model's answer could not be parsed
        payloadTooLarge, // the request was too large for the server
        unknown,
    };

    constexpr APIFailureKind(Case value, int statusCode = 0)
        : value(value)
        , statusCode(value == serverError ? statusCode : 0)
    {
    }

    Case value;
    int statusCode;

    // Two kinds are equal when their cases are, and for serverError also their statuses.
    friend constexpr bool operator==(const APIFailureKind&, const APIFailureKind&) = default;
};

// The error value of every failed model call: a kind that drives the caller's decisions, a
// Chinese message shown to the user unchanged, and a technical detail for the settings page and
// the log. An immutable value; any thread.
class APIFailure : public std::exception {
public:
    using Kind = APIFailureKind;

    APIFailure(Kind kind, QString userMessage, QString detail);

    Kind kind() const { return kind_; }
    const QString& userMessage() const { return userMessage_; }
    const QString& detail() const { return detail_; }
    // The localised description: the user message.
    const QString& errorDescription() const { return userMessage_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    // A later attempt of the same request may succeed.
    bool isRetriable() const;
    // No later call of the same run can succeed with the same key or sign-in.
    bool isFatalForRun() const;

    // Key resolution found nothing to send.
    static APIFailure noKey();
    // An unsuccessful HTTP reply with its body text.
    static APIFailure fromHTTP(int statusCode, const QString& body);
    // Any error a model call threw.
    static APIFailure from(std::exception_ptr error);
    // A cancelled task, or a URL request cancelled by the system.
    static bool isCancellation(std::exception_ptr error);

    friend bool operator==(const APIFailure& a, const APIFailure& b)
    {
        return a.kind_ == b.kind_ && a.userMessage_ == b.userMessage_ && a.detail_ == b.detail_;
    }

private:
    static APIFailure fromURLError(const URLError& error);

    Kind kind_;
    QString userMessage_;
    QString detail_;
    QByteArray utf8_;
};

} // namespace vesk
