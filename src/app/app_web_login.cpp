#include "app/app_web_login.h"

#include "core/base/background.h"
#include "core/base/log.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/config/l10n.h"
#include "core/config/url_error.h"
#include "core/gateway/account_billing_client.h"
#include "core/gateway/account_service_error.h"
#include "core/gateway/http_exchange.h"
#include "core/gateway/web_login_route.h"

#include <QPointer>

namespace vesk {

namespace {

const QString kWebLoginTag = QStringLiteral("AppState");

// What the sheet says about a failed account-service call.
QString webLoginErrorText(const std::exception& error)
{
    if (const auto* service = dynamic_cast<const AccountServiceError*>(&error))
        return service->message();
    if (const auto* url = dynamic_cast<const URLError*>(&error))
        return url->localizedDescription();
    return QString::fromUtf8(error.what());
}

// Why an inspected request that is no longer pending cannot be approved. Statuses are compared
// exactly: the service's vocabulary is lower case.
QString inspectionStatusText(const QString& status)
{
    if (status == QLatin1String("expired"))
        return QStringLiteral("该授权请求已过期，请在网页端重新发起。");
    if (status == QLatin1String("consumed"))
        return QStringLiteral("该授权请求已被使用。");
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("该授权请求已取消。");
    // One sentence with the service's word in it, so the sheet can show it in the running language.
    return L10n::format(QStringLiteral("授权请求状态无效（%@）"), status);
}

} // namespace

AppWebLogin::AppWebLogin(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , d_(std::move(dependencies))
{
    if (!d_.network)
        d_.network = &sharedNetworkAccessManager();
}

AppWebLogin::~AppWebLogin() = default;

void AppWebLogin::setPrompt(const std::optional<WebLoginPrompt>& prompt, bool approvable)
{
    ++promptGeneration_;
    approvable_ = prompt.has_value() && approvable;
    if (prompt_ == prompt)
        return;
    prompt_ = prompt;
    emit webLoginPromptChanged();
}

void AppWebLogin::setPendingWebLoginFlow(const std::optional<QString>& flow)
{
    if (pendingFlow_ == flow)
        return;
    pendingFlow_ = flow;
    emit pendingWebLoginFlowChanged();
}

AppWebLogin::Account AppWebLogin::accountOf(const CloudSyncStore& cloud)
{
    Account account;
    if (cloud.session())
        account.userID = cloud.session()->userID;
    account.displayName = cloud.accountDisplayName();
    if (const std::optional<AccountProfile>& profile = cloud.accountProfile()) {
        account.phoneMasked = profile->phoneMasked;
        account.emailMasked = profile->emailMasked;
    }
    return account;
}

WebLoginPrompt AppWebLogin::promptFor(const QString& flow, const QString& origin,
                                      std::optional<QString> errorMessage) const
{
    const Account account = d_.account ? d_.account() : Account{};
    WebLoginPrompt prompt;
    prompt.flow = flow;
    prompt.origin = origin;
    prompt.accountDisplayName = account.displayName;
    prompt.accountDetail = account.phoneMasked ? account.phoneMasked : account.emailMasked;
    prompt.errorMessage = std::move(errorMessage);
    return prompt;
}

void AppWebLogin::handleWebLoginURL(const QUrl& url)
{
    const std::optional<WebLoginRoute> route = WebLoginRoute::parse(url);
    if (!route)
        return;
    if (d_.bringWindowForward)
        d_.bringWindowForward();
    if (d_.requiresSession && d_.requiresSession() && !(d_.hasSession && d_.hasSession())) {
        // The sign-in gate is on screen; the root view resumes the flow after sign-in.
        setPendingWebLoginFlow(route->flow);
        return;
    }
    startDetached(inspectAndShowWebLogin(route->flow), kWebLoginTag);
}

QCoro::Task<void> AppWebLogin::inspectAndShowWebLogin(QString flow)
{
    const QPointer<AppWebLogin> self(this);
    const AccountBillingClient client(d_.endpoint ? d_.endpoint() : std::nullopt, *d_.network);
    std::optional<WebLoginInspection> inspection;
    QString failure;
    try {
        inspection = co_await client.inspectWebLogin(flow);
    } catch (const std::exception& error) {
        failure = webLoginErrorText(error);
    }
    if (!self)
        co_return;
    if (!inspection) {
        // The service vouched for nothing: the prompt only tells why.
        setPrompt(promptFor(flow, QStringLiteral("官方网站"), failure), false);
        co_return;
    }
    const bool pending = inspection->status == QLatin1String("pending");
    setPrompt(promptFor(flow, inspection->origin,
                        pending ? std::nullopt : std::optional(inspectionStatusText(inspection->status))),
              pending);
}

QCoro::Task<void> AppWebLogin::approveWebLogin()
{
    if (!prompt_ || !approvable_ || prompt_->isSubmitting)
        co_return;
    const QPointer<AppWebLogin> self(this);
    WebLoginPrompt submitting = *prompt_;
    submitting.isSubmitting = true;
    setPrompt(submitting, true);
    const quint64 generation = promptGeneration_;
    const std::optional<QString> approver = d_.account ? d_.account().userID : std::nullopt;
    const AccountBillingClient client(d_.endpoint ? d_.endpoint() : std::nullopt, *d_.network);
    std::optional<QString> failure;
    try {
        co_await client.approveWebLogin(submitting.flow);
    } catch (const std::exception& error) {
        failure = webLoginErrorText(error);
    }
    if (!self)
        co_return;
    // Cleared (cancel, sign-out), replaced or inspected again meanwhile, or another account signed
    // in: the answer is this approval's alone, and whatever is shown now stays as it is. Storing
    // the prompt back here would bring a request up again after the user signed out.
    if (generation != promptGeneration_)
        co_return;
    const std::optional<QString> current = d_.account ? d_.account().userID : std::nullopt;
    if (current != approver) {
        // The request was the former account's: it goes without an answer.
        setPrompt(std::nullopt, false);
        co_return;
    }
    if (!failure) {
        setPrompt(std::nullopt, false);
        co_return;
    }
    WebLoginPrompt failed = submitting;
    failed.isSubmitting = false;
    failed.errorMessage = failure;
    setPrompt(failed, true);
}

QCoro::Task<void> AppWebLogin::cancelWebLogin()
{
    if (!prompt_)
        co_return;
    const QString flow = prompt_->flow;
    setPrompt(std::nullopt, false);
    co_await withdraw(flow);
}

QCoro::Task<void> AppWebLogin::cancelPendingWebLogin()
{
    // Both go before either request leaves: no sheet stays up for a signed-out account meanwhile.
    const std::optional<QString> pending = pendingFlow_;
    const std::optional<QString> shown = prompt_ ? std::optional(prompt_->flow) : std::nullopt;
    setPendingWebLoginFlow(std::nullopt);
    setPrompt(std::nullopt, false);
    const QPointer<AppWebLogin> self(this);
    if (pending) {
        co_await withdraw(*pending);
        if (!self)
            co_return;
    }
    if (shown)
        co_await withdraw(*shown);
}

QCoro::Task<void> AppWebLogin::withdraw(QString flow)
{
    const AccountBillingClient client(d_.endpoint ? d_.endpoint() : std::nullopt, *d_.network);
    try {
        co_await client.cancelWebLogin(flow);
    } catch (const std::exception& error) {
        // The prompt is already gone; a request left open expires on the service's side.
        logLine(kWebLoginTag, QStringLiteral("webLogin: 撤回授权请求失败：") + webLoginErrorText(error));
    }
}

QCoro::Task<void> AppWebLogin::cancelAllWebLogins(QString accessToken)
{
    const AccountBillingClient client(d_.endpoint ? d_.endpoint() : std::nullopt, *d_.network);
    try {
        co_await client.cancelAllWebLogins(accessToken);
    } catch (const std::exception& error) {
        // Signed out locally already; the account's website logins expire on the service's side.
        logLine(kWebLoginTag, QStringLiteral("webLogin: 撤回账号的全部授权请求失败：") + webLoginErrorText(error));
    }
}

} // namespace vesk
