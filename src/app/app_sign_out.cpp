#include "app/app_sign_out.h"

#include "app/app_web_login.h"
#include "core/base/background.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/gateway/model_gateway_session.h"

#include <QTimer>

namespace vesk {

namespace {

QCoro::Task<void> withdrawWebLogins(QPointer<AppWebLogin> webLogin, std::optional<QString> accessToken)
{
    if (!webLogin)
        co_return;
    co_await webLogin->cancelPendingWebLogin();
    if (!webLogin || !accessToken)
        co_return;
    co_await webLogin->cancelAllWebLogins(*accessToken);
}

} // namespace

void signOutOfAccount(const SignOutSteps& steps)
{
    std::optional<QString> accessToken;
    if (steps.cloud && steps.cloud->session() && !steps.cloud->session()->accessToken.isEmpty())
        accessToken = steps.cloud->session()->accessToken;
    // Queued: the withdrawals start only after the local sign-out below has finished.
    if (steps.webLogin) {
        const QPointer<AppWebLogin> webLogin = steps.webLogin;
        QTimer::singleShot(0, webLogin.data(), [webLogin, accessToken] {
            startDetached(withdrawWebLogins(webLogin, accessToken), QStringLiteral("AppState"));
        });
    }
    if (steps.gateway)
        steps.gateway->suspendRequests();
    if (steps.pauseAnalysis)
        steps.pauseAnalysis();
    if (steps.stopRecording)
        steps.stopRecording();
    if (steps.cloud)
        steps.cloud->signOut();
}

} // namespace vesk
