#pragma once

#include "core/gateway/account_service_records.h"
#include "core/gateway/email_authentication.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

// The account centre, opened from the sidebar's account menu. Signed out it offers the website
// sign-in with a pill that tells whether the service offers a usable route; signed in it shows the
// account and the login methods that can be bound to it (e-mail, Google, a mainland-China phone).
// Reads the account store through `Actions` and again on `refresh()`; its own state is the route
// check's answer and whether the centre opened signed out. Main thread.
class AccountCenterModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the account centre's model")
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY changed)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY changed)
    // The failed attempt's message, shown as written; empty without a failure.
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    // The name's first character, upper-cased.
    Q_PROPERTY(QString initial READ initial NOTIFY changed)
    // No profile of the signed-in account has loaded: the binding warning with its retry.
    Q_PROPERTY(bool profileMissing READ profileMissing NOTIFY changed)
    // The website choice's pill (shown as written): "查询中…", "暂未开放", "暂不可用" or empty.
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    Q_PROPERTY(bool canSignIn READ canSignIn NOTIFY changed)
    // The binding rows in the order e-mail, Google, phone: maps with icon, title, subtitle,
    // actionTitle (all shown as written), isBound, isAvailable, disabled and method.
    Q_PROPERTY(QVariantList bindingRows READ bindingRows NOTIFY changed)

public:
    // What the centre shows of the account store.
    struct Account {
        bool configured = false;
        bool authenticating = false;
        bool hasSession = false;
        std::optional<QString> failure; // the last attempt's message while the status is failed
        QString displayName;
        bool profileLoaded = false;
        std::optional<QString> emailMasked;
        std::optional<QString> phoneMasked;
        std::optional<bool> googleBound;
        bool operator==(const Account&) const = default;
    };

    // The capability request's answer: `accepted` false when the account changed meanwhile (the
    // answer is then dropped), `capabilities` empty when the request failed in any way.
    struct CapabilityAnswer {
        bool accepted = true;
        std::optional<AccountCapabilities> capabilities;
    };

    struct Actions {
        std::function<Account()> account; // required
        std::function<QCoro::Task<CapabilityAnswer>()> capabilities;
        std::function<QCoro::Task<void>()> loadProfile;
        // The website sign-in, or with `binding` a further login method for the signed-in account.
        std::function<void(bool binding, std::optional<BrowserAuthenticationMethod> method)> startBrowserSignIn;
        std::function<void()> cancelSignIn;
    };

    explicit AccountCenterModel(Actions actions, QObject* parent = nullptr);

    bool isOpen() const { return open_; }
    bool signedIn() const { return account_.hasSession; }
    bool isConfigured() const { return account_.configured; }
    bool isAuthenticating() const { return account_.authenticating; }
    QString failureMessage() const { return account_.failure.value_or(QString()); }
    QString displayName() const { return account_.displayName; }
    QString initial() const;
    bool profileMissing() const { return account_.hasSession && !account_.profileLoaded; }
    QString pillText() const;
    bool canSignIn() const { return account_.configured && !account_.authenticating; }
    QVariantList bindingRows() const;
    bool googleAvailable() const;
    bool phoneAvailable() const;

    // Opens the centre: notes whether it opened signed out and runs its check (the profile when
    // signed in, else the service's sign-in routes). Nothing while it is open.
    Q_INVOKABLE void open();
    // Closes it: a sign-in still being opened is abandoned, and answers still on their way are
    // dropped.
    Q_INVOKABLE void close();
    // "前往官网登录 / 注册": the website sign-in with every method the site offers.
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void cancelSignIn();
    // A binding row's button: "email", "google" or "phone"; only while that row offers it.
    Q_INVOKABLE void bind(const QString& method);
    // "重新登录" of the failure box: the website flow again (the e-mail method when signed in).
    Q_INVOKABLE void retrySignIn();
    // "重试" of the binding warning.
    Q_INVOKABLE void reloadProfile();
    // Reads the account store again; a sign-in that completed in a centre opened signed out
    // closes it, and a session that came or went asks for the routes and profile again.
    Q_INVOKABLE void refresh();

signals:
    void changed();
    void openChanged();

private:
    Account read() const;
    QCoro::Task<void> runLoad(quint64 generation, bool forPill);

    Actions actions_;
    Account account_;
    bool open_ = false;
    std::optional<bool> signedOutAtOpen_;
    // The website choice's route check.
    std::optional<bool> emailAvailable_;
    bool emailServiceChecked_ = false;
    // The binding rows' capabilities (the latest accepted answer).
    std::optional<AccountCapabilities> capabilities_;
    // Moves on at every close and at every new load, so that an older answer is dropped.
    quint64 generation_ = 0;
};

} // namespace vesk
