#pragma once

#include "core/gateway/account_service_records.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

// The sign-in gate's account block: whether an account service exists and offers a sign-in route
// (asked once when the gate shows and again on "重新检查"), a sign-in under way (with its cancel),
// the last attempt's failure, the button that opens the website's sign-in in the browser and the
// Apple sign-in. Reads the account store through `Actions` (wired where the application is
// assembled) and reads again on `refresh()`; only the route check's answer is its own. Main thread.
class SignInGateModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shell creates the gate's model")
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY changed)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY changed)
    // The failed attempt's message, shown as written; empty without a failure.
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    // The sign-in button: off without an account service and while an attempt runs.
    Q_PROPERTY(bool canSignIn READ canSignIn NOTIFY changed)
    // The last route check found no usable sign-in route, or could not reach the service.
    Q_PROPERTY(bool serviceUnreachable READ serviceUnreachable NOTIFY changed)
    // A route check is running.
    Q_PROPERTY(bool checking READ checking NOTIFY changed)

public:
    // What the gate shows of the account store.
    struct Account {
        bool configured = false;
        bool authenticating = false;
        std::optional<QString> failure;  // the last sign-in's message while the status is failed
        bool operator==(const Account&) const = default;
    };

    struct Actions {
        std::function<Account()> account;     // required
        std::function<void()> signIn;         // the website sign-in, every method offered there
        std::function<void()> cancelSignIn;   // abandons the attempt under way
        std::function<void()> signInWithApple = {};
        // The account service's sign-in routes; empty when the request failed in any way.
        std::function<QCoro::Task<std::optional<AccountCapabilities>>()> capabilities = {};
    };

    // Whether the capabilities offer a sign-in route the gate can use: e-mail, or the website with
    // a phone or Google sign-in behind it. An absent flag counts as false.
    static bool offersSignIn(const AccountCapabilities& capabilities);

    explicit SignInGateModel(Actions actions, QObject* parent = nullptr);

    bool isConfigured() const { return account_.configured; }
    bool isAuthenticating() const { return account_.authenticating; }
    QString failureMessage() const { return account_.failure.value_or(QString()); }
    bool canSignIn() const { return account_.configured && !account_.authenticating; }
    bool serviceUnreachable() const { return account_.configured && emailAvailable_ == false; }
    bool checking() const { return checking_; }

    // "登录 / 注册": starts the website sign-in (also after a failure); nothing while it is off.
    Q_INVOKABLE void signIn();
    // "取消登录": only while an attempt runs.
    Q_INVOKABLE void cancelSignIn();
    // "用 Apple 登录": the same rule as the website sign-in.
    Q_INVOKABLE void signInWithApple();
    // Asks the account service for its sign-in routes (nothing without one configured). A second
    // check while one runs is ignored; "重新检查" is off meanwhile.
    Q_INVOKABLE void check();
    // Reads the account store again (its status changed); notifies only on a change.
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    Account read() const;
    QCoro::Task<void> runCheck();

    Actions actions_;
    Account account_;
    std::optional<bool> emailAvailable_; // empty until a check has ended
    bool checking_ = false;
};

} // namespace vesk
