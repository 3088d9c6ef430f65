#pragma once

#include "ui/onboarding/onboarding_model.h"
#include "ui/shell/account_center_model.h"
#include "ui/shell/dashboard_model.h"
#include "ui/shell/sign_in_gate_model.h"
#include "ui/shell/web_login_sheet_model.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

class SettingsStore;

// The root of the main window: which of the three screens fills it (the sign-in gate while an
// account is needed and missing, the first-run wizard until onboarding is complete, the dashboard
// afterwards), a fresh wizard each time it is shown, and the one dashboard. Main thread;
// everything in `Dependencies` must outlive it.
class ShellModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the shell")
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)
    // The screen by name for the views: "signInGate", "onboarding" or "dashboard".
    Q_PROPERTY(QString screenName READ screenName NOTIFY screenChanged)
    // The wizard of the last showing (null before the first); a new one each time it is shown.
    Q_PROPERTY(vesk::OnboardingModel* onboarding READ onboarding NOTIFY onboardingChanged)
    Q_PROPERTY(vesk::DashboardModel* dashboard READ dashboard CONSTANT)
    Q_PROPERTY(vesk::SignInGateModel* signInGate READ signInGate CONSTANT)
    // The account centre (null without an account service: no account view appears then).
    Q_PROPERTY(vesk::AccountCenterModel* accountCenter READ accountCenter CONSTANT)
    // The website-login approval sheet over the window (null without an account service).
    Q_PROPERTY(vesk::WebLoginSheetModel* webLoginSheet READ webLoginSheet CONSTANT)
    // The main window's size as the user last left it; 800 × 600 before the first launch.
    Q_PROPERTY(QSize windowSize READ windowSize CONSTANT)

public:
    enum class Screen { signInGate, onboarding, dashboard };
    Q_ENUM(Screen)

    struct Dependencies {
        SettingsStore* settings = nullptr;  // required
        // No account session while one is needed (never in the test modes).
        std::function<bool()> needsSignIn;
        std::function<void()> quit;
        // Shows the settings in a window of their own.
        std::function<void()> openSettingsWindow;
        OnboardingModel::Dependencies onboarding;
        DashboardModel::Dependencies dashboard;
        SignInGateModel::Actions signInGate;
        // Without them (no account service) there is no account centre and no approval sheet.
        std::optional<AccountCenterModel::Actions> accountCenter;
        std::optional<WebLoginSheetModel::Actions> webLoginSheet;
    };

    explicit ShellModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ShellModel() override;

    Screen screen() const { return screen_; }
    QString screenName() const;
    OnboardingModel* onboarding() const { return onboarding_; }
    DashboardModel* dashboard() const { return dashboard_; }
    // The gate's account block, one for the shell's life.
    SignInGateModel* signInGate() const { return signInGate_; }
    AccountCenterModel* accountCenter() const { return accountCenter_; }
    WebLoginSheetModel* webLoginSheet() const { return webLoginSheet_; }

    // Reads the account and the onboarding flag again (the account may have changed).
    Q_INVOKABLE void refresh();
    // The gate's "退出 Vesk".
    Q_INVOKABLE void quit();
    // The settings shortcut (Ctrl+,).
    Q_INVOKABLE void openSettingsWindow();

    // The size read at start from the preferences (never below the window's least 680 × 520).
    QSize windowSize() const { return windowSize_; }
    // The window was resized (by the user or the desktop): the size is written half a second after
    // the last change, and at the latest when the shell goes, for the next launch.
    Q_INVOKABLE void keepWindowSize(int width, int height);
    // Key of the kept size in the settings' preferences: {"width": w, "height": h}.
    static inline const QString windowSizeKey = QStringLiteral("mainWindowSize");

signals:
    void screenChanged();
    void onboardingChanged();

private:
    Screen decide() const;

    void writeWindowSize();

    Dependencies deps_;
    Screen screen_ = Screen::signInGate;
    QSize windowSize_;
    std::optional<QSize> unwrittenSize_;
    QTimer sizeWriter_;
    QPointer<OnboardingModel> onboarding_;
    DashboardModel* dashboard_ = nullptr;
    SignInGateModel* signInGate_ = nullptr;
    AccountCenterModel* accountCenter_ = nullptr;
    WebLoginSheetModel* webLoginSheet_ = nullptr;
};

} // namespace vesk
