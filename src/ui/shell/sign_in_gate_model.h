#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

// The sign-in gate's account block: whether an account service exists, a sign-in under way (with
// its cancel), the last attempt's failure, and the one button that opens the website's sign-in in
// the browser. Owns no state: it reads the account store through `Actions` (wired where the
// application is assembled) and reads again on `refresh()`. Main thread.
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
    };

    explicit SignInGateModel(Actions actions, QObject* parent = nullptr);

    bool isConfigured() const { return account_.configured; }
    bool isAuthenticating() const { return account_.authenticating; }
    QString failureMessage() const { return account_.failure.value_or(QString()); }
    bool canSignIn() const { return account_.configured && !account_.authenticating; }

    // "登录 / 注册": starts the website sign-in (also after a failure); nothing while it is off.
    Q_INVOKABLE void signIn();
    // "取消登录": only while an attempt runs.
    Q_INVOKABLE void cancelSignIn();
    // Reads the account store again (its status changed); notifies only on a change.
    Q_INVOKABLE void refresh();

signals:
    void changed();

private:
    Account read() const;

    Actions actions_;
    Account account_;
};

} // namespace vesk
