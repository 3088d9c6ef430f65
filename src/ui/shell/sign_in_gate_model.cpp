#include "ui/shell/sign_in_gate_model.h"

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

void SignInGateModel::refresh()
{
    Account next = read();
    if (next == account_)
        return;
    account_ = std::move(next);
    emit changed();
}

} // namespace vesk
