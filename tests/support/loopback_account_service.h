#pragma once

#include "support/scripted_http_server.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>

namespace vesk::test {

// The website host the loopback service's sign-in pages lie on.
inline const QString kLoginHost = QStringLiteral("login.vesk.test");
// A well-formed opaque value (43 characters of the URL-safe alphabet).
inline const QString kOpaque = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_-01234");

// The account service on loopback, speaking what the desktop's account clients send: token
// refresh that rotates the pair and refuses a spent refresh token, the sync paths (200 unless a
// test routes them otherwise), capabilities, profile, the website and e-mail sign-ins' start (it
// keeps the state the attempt sent, so the browser's return link can be built) and exchange, and
// the website-login inspection, approval and cancel. Faults on request: an answer of any status
// for the next request to a path (a 401, a 500) and an answer held until the test lets it go (a
// slow answer). Runs on the server's thread.
class LoopbackAccountService {
public:
    explicit LoopbackAccountService(ScriptedHttpServer& server)
        : server_(server)
    {
    }

    // Routes every path. Later routes of the server replace these.
    void install();

    // The capabilities' website flag (the e-mail flag stays absent).
    void setBrowserLogin(bool available);
    void setCapabilities(const QJsonObject& answer);
    // What the profile answers (userID "user-1" unless the object says otherwise).
    void setProfile(const QJsonObject& answer);
    // Who a completed sign-in is: the exchange's answer besides its fresh token pair.
    void setSignedInAccount(const QString& userID, const QString& email, const QString& displayName);
    // What an inspection of a website login reports: its status ("pending", "expired", …) and site.
    void setWebLogin(const QString& status, const QString& origin);

    // The next request to `path` gets `status` with the service's error body `error`.
    void failNext(const QString& path, int status, const QString& error = QStringLiteral("server_error"));
    // Every later request to `path` waits until the returned gate opens (a slow answer).
    std::shared_ptr<ReplyGate> hold(const QString& path);

    // The vesk:// link the website sends the browser back to after the last sign-in started
    // through `path` ("/browser" or "/email"); empty before any start.
    QUrl returnLink(const QString& path = QStringLiteral("/browser")) const;

    // Registers a refresh token the service will accept once.
    QString issue(const QString& token)
    {
        live.insert(token);
        return token;
    }

    QSet<QString> live;
    int refreshes = 0;
    int signIns = 0;

private:
    ScriptedReply answer(const QString& path, ScriptedReply reply);
    ScriptedReply signedIn();

    ScriptedHttpServer& server_;
    QJsonObject capabilities_;
    QJsonObject profile_;
    QJsonObject account_;
    QString webStatus_ = QStringLiteral("pending");
    QString webOrigin_ = QStringLiteral("https://app.vesk.test");
    QString browserState_;
    QString emailState_;
    QHash<QString, std::pair<int, QString>> failures_;
    QHash<QString, std::shared_ptr<ReplyGate>> gates_;
};

} // namespace vesk::test
