#include "ui/shell/shell_model.h"

#include "core/config/settings_store.h"

namespace vesk {

ShellModel::ShellModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
    dashboard_ = new DashboardModel(deps_.dashboard, this);
    signInGate_ = new SignInGateModel(deps_.signInGate, this);
    if (deps_.accountCenter) {
        accountCenter_ = new AccountCenterModel(*deps_.accountCenter, this);
        dashboard_->accountPanel()->setAccountCenter(accountCenter_);
    }
    if (deps_.webLoginSheet)
        webLoginSheet_ = new WebLoginSheetModel(*deps_.webLoginSheet, this);
    connect(deps_.settings, &SettingsStore::hasCompletedOnboardingChanged, this, &ShellModel::refresh);
    screen_ = decide();
    if (screen_ == Screen::onboarding)
        onboarding_ = new OnboardingModel(deps_.onboarding, this);
}

ShellModel::~ShellModel()
{
    delete onboarding_.data();
}

ShellModel::Screen ShellModel::decide() const
{
    if (deps_.needsSignIn && deps_.needsSignIn())
        return Screen::signInGate;
    return deps_.settings->hasCompletedOnboarding() ? Screen::dashboard : Screen::onboarding;
}

QString ShellModel::screenName() const
{
    switch (screen_) {
    case Screen::signInGate: return QStringLiteral("signInGate");
    case Screen::onboarding: return QStringLiteral("onboarding");
    case Screen::dashboard: break;
    }
    return QStringLiteral("dashboard");
}

void ShellModel::refresh()
{
    const Screen next = decide();
    if (next == screen_)
        return;
    screen_ = next;
    // Every showing of the wizard is a new one: it starts at the first step and reports its start.
    // The last one stays while its view fades out, until the next showing replaces it.
    if (screen_ == Screen::onboarding) {
        if (onboarding_)
            onboarding_->deleteLater();
        onboarding_ = new OnboardingModel(deps_.onboarding, this);
        emit onboardingChanged();
    }
    emit screenChanged();
}

void ShellModel::quit()
{
    if (deps_.quit)
        deps_.quit();
}

void ShellModel::openSettingsWindow()
{
    if (deps_.openSettingsWindow)
        deps_.openSettingsWindow();
}

} // namespace vesk
