// The account: whether one is needed and held, what follows a sign-in or a sign-out, and the
// website login that hands it over.
#include "app/app_state.h"

#include "app/app_state_internal.h"
#include "app/app_sign_out.h"
#include "app/app_web_login.h"
#include "core/analysis/analysis_manager.h"
#include "core/base/background.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/config/vesk_config.h"
#include "core/gateway/api_key_resolver.h"
#include "core/gateway/first_experience_login_policy.h"

namespace vesk {

// --- Account ---

bool AppState::hasAccountService()
{
    const std::optional<QString>& url = VeskConfig::buildInfo().cloudApiUrl;
    return url && !url->trimmed().isEmpty();
}

bool AppState::accountAllowsRecording() const
{
    if (VeskConfig::isIsolatedTestBundle() || !hasAccountService())
        return true;
    return cloudSync_ && cloudSync_->session().has_value();
}

bool AppState::needsSignIn() const
{
    if (VeskConfig::isReleaseSmokeTest())
        return false;
    return !accountAllowsRecording();
}

void AppState::followAccountSession()
{
    const bool signedIn = cloudSync_->isSignedIn();
    if (std::exchange(hadAccountSession_, signedIn) || !signedIn)
        return;
    // Just signed in: the built-in channel that a failure paused runs again, and a website login
    // that arrived while nobody was signed in is looked at now (once: the slot is emptied first).
    keys_->resumeSharedAI();
    if (const std::optional<QString> flow = webLogin_->pendingWebLoginFlow()) {
        webLogin_->setPendingWebLoginFlow(std::nullopt);
        startDetached(webLogin_->inspectAndShowWebLogin(*flow), kAppStateTag);
    }
}

void AppState::askForSignInAfterFirstReview()
{
    // Once per installation, after the user's first decision on a result of the model; a build
    // without an account service has nothing to sign in to.
    if (!hasAccountService())
        return;
    if (FirstExperienceLoginPolicy::claim(preferences_, true, true, cloudSync_->isSignedIn()))
        emit signInRequested();
}

void AppState::signOut()
{
    SignOutSteps steps;
    steps.cloud = cloudSync_.get();
    steps.gateway = gateway_;
    steps.pauseAnalysis = [this] { analysis_->pauseForSignOut(); };
    steps.stopRecording = [this] { stopRecording(false); };
    steps.webLogin = webLogin_.get();
    signOutOfAccount(steps);
}

void AppState::setReadyForWebLogin(bool ready)
{
    if (isReadyForWebLogin_ == ready || !ready)
        return;
    isReadyForWebLogin_ = true;
    emit isReadyForWebLoginChanged();
}

bool AppState::handleSignInCallback(const QUrl& url)
{
    if (!cloudSync_ || !cloudSync_->handleSignInCallback(url))
        return false;
    bringMainWindowForward();
    return true;
}

void AppState::handleWebLoginURL(const QUrl& url)
{
    webLogin_->handleWebLoginURL(url);
}

const std::optional<QString>& AppState::pendingWebLoginFlow() const
{
    return webLogin_->pendingWebLoginFlow();
}

} // namespace vesk
