#include "ui/shell/shell_model.h"

#include "core/base/preferences.h"
#include "core/config/settings_store.h"

#include <algorithm>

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
    const QVariantMap kept = deps_.settings->preferences().mapValue(windowSizeKey).value_or(QVariantMap());
    const int keptWidth = kept.value(QStringLiteral("width")).toInt();
    const int keptHeight = kept.value(QStringLiteral("height")).toInt();
    windowSize_ = keptWidth > 0 && keptHeight > 0 ? QSize(std::max(680, keptWidth), std::max(520, keptHeight)) : QSize(800, 600);
    sizeWriter_.setSingleShot(true);
    sizeWriter_.setInterval(500);
    connect(&sizeWriter_, &QTimer::timeout, this, &ShellModel::writeWindowSize);
    screen_ = decide();
    if (screen_ == Screen::onboarding)
        onboarding_ = new OnboardingModel(deps_.onboarding, this);
}

ShellModel::~ShellModel()
{
    writeWindowSize();
    delete onboarding_.data();
}

void ShellModel::keepWindowSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    unwrittenSize_ = QSize(width, height);
    sizeWriter_.start();
}

void ShellModel::writeWindowSize()
{
    sizeWriter_.stop();
    if (!unwrittenSize_)
        return;
    const QSize size = *unwrittenSize_;
    unwrittenSize_.reset();
    Preferences& preferences = deps_.settings->preferences();
    const QVariantMap value{{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
    if (preferences.mapValue(windowSizeKey) != value)
        preferences.setMap(windowSizeKey, value);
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
