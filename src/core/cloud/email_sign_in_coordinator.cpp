#include "core/cloud/email_sign_in_coordinator.h"

#include "core/base/background.h"
#include "core/base/cancellation.h"
#include "core/base/log.h"
#include "core/gateway/account_service_error.h"
#include "platform/workspace.h"

namespace vesk {

EmailSignInCoordinator::EmailSignInCoordinator(Workspace* workspace, QNetworkAccessManager* network,
                                               QString websiteHost, QObject* parent)
    : QObject(parent)
    , workspace_(workspace)
    , network_(network)
    , websiteHost_(std::move(websiteHost))
{
}

EmailSignInCoordinator::~EmailSignInCoordinator()
{
    startTask_.request_stop();
}

void EmailSignInCoordinator::start(QUrl endpoint, bool binding, std::optional<QString> accountToken,
                                   bool browserAuthentication, std::optional<BrowserAuthenticationMethod> method,
                                   Completion completion)
{
    browserAuthentication_ = browserAuthentication;
    completion_ = std::move(completion);
    startDetached(run(std::move(endpoint), binding, std::move(accountToken), method, startTask_.get_token()),
                  QStringLiteral("[Vesk][LOGIN]"));
}

QCoro::Task<void> EmailSignInCoordinator::run(QUrl endpoint, bool binding, std::optional<QString> accountToken,
                                              std::optional<BrowserAuthenticationMethod> method, std::stop_token stop)
{
    QPointer<EmailSignInCoordinator> self(this);
    std::optional<EmailAuthorizationProof> proof;
    try {
        proof.emplace();
    } catch (...) {
        deliver(std::current_exception());
        co_return;
    }
    const EmailAuthenticationClient client(std::move(endpoint), network_, browserAuthentication_, websiteHost_);
    QUrl page;
    try {
        page = co_await client.start(*proof, binding, std::move(accountToken), method, stop);
    } catch (...) {
        if (!self || stop.stop_requested())
            co_return;
        deliver(std::current_exception());
        co_return;
    }
    if (!self || completed_ || stop.stop_requested())
        co_return;
    proof_ = std::move(proof);
    if (!workspace_ || !workspace_->openUrl(page)) {
        deliver(std::make_exception_ptr(AccountServiceError(openFailedMessage)));
        co_return;
    }
    pageOpen_ = true;
    if (onWebAuthPresented)
        onWebAuthPresented();
}

bool EmailSignInCoordinator::handleCallback(const QUrl& url)
{
    if (!isWaitingForCallback() || !proof_)
        return false;
    // A link without this attempt's state did not come from the website that started it: any page
    // can open a vesk:// link, and it must not end the sign-in the user is doing.
    if (!proof_->isCarriedBy(url)) {
        logLine(QStringLiteral("[Vesk][LOGIN]"), QStringLiteral("ignored a sign-in callback that does not carry the attempt's state"));
        return false;
    }
    if (const auto ticket = proof_->ticket(url, browserAuthentication_))
        deliver(Credential{*ticket, *proof_});
    else
        deliver(std::make_exception_ptr(AccountServiceError(callbackRejectedMessage)));
    return true;
}

void EmailSignInCoordinator::cancel()
{
    completed_ = true;
    pageOpen_ = false;
    startTask_.request_stop();
}

void EmailSignInCoordinator::deliver(Result result)
{
    if (completed_)
        return;
    cancel();
    if (Completion completion = std::move(completion_))
        completion(std::move(result));
}

} // namespace vesk
