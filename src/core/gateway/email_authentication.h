#pragma once

#include "core/gateway/account_service_records.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace vesk {

// The one-time proof of one e-mail or browser sign-in attempt: a random state that the website
// echoes in its callback, and a random verifier whose S256 challenge (RFC 7636) goes out first and
// which itself leaves the machine only in the exchange. A plain value; nothing persists it.
struct EmailAuthorizationProof {
    QString state;    // 43 characters: 32 random bytes in base64url without padding
    QString verifier; // 43 characters, from 32 further random bytes

    // Draws a fresh state, then a fresh verifier, from the system's secure random source.
    EmailAuthorizationProof();
    EmailAuthorizationProof(QString state, QString verifier);

    // base64url(SHA-256(verifier as UTF-8)), no padding: 43 characters.
    QString challenge() const;
    // The ticket of a callback vesk://auth/email (or /browser when `browserAuthentication`) with
    // exactly the items "state" (this proof's) and "ticket" (43 base64url characters); nothing for
    // any other address.
    std::optional<QString> ticket(const QUrl& callback, bool browserAuthentication) const;
    // Whether some "state" item of the link's query is this proof's state. Any web page can open a
    // vesk:// link; only the website that started the attempt knows the state.
    bool isCarriedBy(const QUrl& callback) const;

    // The host of the product's website, on which the sign-in page must lie (build configuration;
    // empty when the build names none, which refuses every sign-in page).
    static QString loginHost();
    // Exactly 43 characters of A-Z, a-z, 0-9, "_" and "-".
    static bool opaque(const QString& text);
    // Standard base64 with "+" as "-", "/" as "_" and no "=".
    static QString base64URL(const QByteArray& bytes);
    // Whether `url` may be opened as the website's sign-in page: https on `host` (port 443 or
    // none), path "/login", no user, password or fragment, and one query item "flow" that is opaque.
    static bool authorizationURL(const QUrl& url, const QString& host = loginHost());
};

// The method bound through the website.
enum class BrowserAuthenticationMethod { email, phone, google };
QString toRaw(BrowserAuthenticationMethod method);
std::optional<BrowserAuthenticationMethod> browserAuthenticationMethodFromRaw(const QString& raw);

// The client of e-mail sign-in (or, with `browserAuthentication`, browser sign-in) on the account
// service: start the attempt, then exchange the callback's ticket for account tokens. A login never
// sends an account token; a binding ("bind") needs one. Each call is sent once, without following
// redirects (a redirect reply is a failure), with a 20 s time-out. Errors: AccountServiceError for
// the client's own refusals and failure replies; URLError for transport failures; DecodeError for an
// unreadable success reply; CancellationError when `stop` fired before a successful reply was read.
// A copyable value; its coroutines run on the main thread.
class EmailAuthenticationClient {
public:
    static constexpr std::chrono::seconds timeout{20};

    // Without a `session` the client makes its own, with no state shared with any other (cookies
    // and cache in memory only, dropped with the client). `websiteHost` is the host sign-in pages
    // must lie on.
    EmailAuthenticationClient(QUrl endpoint, QNetworkAccessManager* session, bool browserAuthentication,
                              QString websiteHost = EmailAuthorizationProof::loginHost());

    // The address of the website's sign-in page for this attempt.
    QCoro::Task<QUrl> start(EmailAuthorizationProof proof, bool binding, std::optional<QString> accountToken,
                            std::optional<BrowserAuthenticationMethod> method, std::stop_token stop = {}) const;
    QCoro::Task<AccountAuthResponse> exchange(QString ticket, EmailAuthorizationProof proof, bool binding,
                                              std::optional<QString> accountToken, std::stop_token stop = {}) const;

    bool browserAuthentication() const { return browserAuthentication_; }

private:
    QUrl endpoint_;
    std::shared_ptr<QNetworkAccessManager> session_;
    bool browserAuthentication_;
    QString websiteHost_;
};

// Browser sign-in: the e-mail client in its browser flavour.
class BrowserAuthenticationClient {
public:
    BrowserAuthenticationClient(QUrl endpoint, QNetworkAccessManager* session,
                                QString websiteHost = EmailAuthorizationProof::loginHost())
        : client(std::move(endpoint), session, true, std::move(websiteHost))
    {
    }

    QCoro::Task<QUrl> start(EmailAuthorizationProof proof, bool binding, std::optional<QString> accountToken,
                            std::optional<BrowserAuthenticationMethod> method, std::stop_token stop = {}) const
    {
        return client.start(std::move(proof), binding, std::move(accountToken), method, std::move(stop));
    }
    QCoro::Task<AccountAuthResponse> exchange(QString ticket, EmailAuthorizationProof proof, bool binding,
                                              std::optional<QString> accountToken, std::stop_token stop = {}) const
    {
        return client.exchange(std::move(ticket), std::move(proof), binding, std::move(accountToken), std::move(stop));
    }

    EmailAuthenticationClient client;
};

} // namespace vesk
