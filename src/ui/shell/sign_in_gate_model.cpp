#include "ui/shell/sign_in_gate_model.h"

#include "core/base/background.h"

#include <QPointer>

namespace vesk {

SignInGateModel::SignInGateModel(Actions actions, QObject* parent)
    : QObject(parent)
    , actions_(std::move(actions))
{
    account_ = read();
}

SignInGateModel::Account SignInGateModel::read() const
{
    return actions_.account ? actions_.account() : Account{};
}

void SignInGateModel::signIn()
{
    // The view disables the button; a press that still arrives (keyboard, a stale binding) must
    // not cancel the attempt under way by starting another.
    refresh();
    if (!canSignIn() || !actions_.signIn)
        return;
    actions_.signIn();
    refresh();
}

void SignInGateModel::cancelSignIn()
{
    refresh();
    if (!account_.authenticating || !actions_.cancelSignIn)
        return;
    actions_.cancelSignIn();
    refresh();
}

void SignInGateModel::signInWithApple()
{
    refresh();
    if (!canSignIn() || !actions_.signInWithApple)
        return;
    actions_.signInWithApple();
    refresh();
}

bool SignInGateModel::offersSignIn(const AccountCapabilities& capabilities)
{
    if (capabilities.emailLoginAvailable.value_or(false))
        return true;
    return capabilities.browserLoginAvailable.value_or(false)
        && (capabilities.phoneLoginAvailable || capabilities.googleLoginAvailable.value_or(false));
}

void SignInGateModel::check()
{
    refresh();
    if (!account_.configured || checking_)
        return;
    startDetached(runCheck(), QStringLiteral("SignInGate"));
}

QCoro::Task<void> SignInGateModel::runCheck()
{
    checking_ = true;
    emit changed();
    QPointer<SignInGateModel> self(this);
    std::optional<AccountCapabilities> answer;
    if (actions_.capabilities)
        answer = co_await actions_.capabilities();
    if (!self)
        co_return;
    // A failed request and one that offers no route look the same to the user.
    emailAvailable_ = answer && offersSignIn(*answer);
    checking_ = false;
    emit changed();
}

void SignInGateModel::refresh()
{
    Account next = read();
    if (next == account_)
        return;
    account_ = std::move(next);
    emit changed();
}

} // namespace vesk
