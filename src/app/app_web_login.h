#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace vesk {

class CloudSyncStore;

// The approval sheet's record of a website login waiting for the user. `errorMessage` tells why it
// cannot be approved, or why the last approval failed.
struct WebLoginPrompt {
    QString flow;
    QString origin;
    QString accountDisplayName;
    std::optional<QString> accountDetail;
    bool isSubmitting = false;
    std::optional<QString> errorMessage;

    bool operator==(const WebLoginPrompt&) const = default;
};

// The website's sign-in through the signed-in desktop: a "vesk://auth/web-login?flow=…" link
// brings the window forward, the account service is asked what the request is, and the prompt
// waits for the user to approve or cancel it. A link that arrives while nobody is signed in waits
// as the pending flow (the latest one wins) until a session exists. Every account-service call
// uses a fresh client. Owned by the application state; main thread.
class AppWebLogin final : public QObject {
    Q_OBJECT

public:
    struct Account {
        QString displayName;
        std::optional<QString> phoneMasked;
        std::optional<QString> emailMasked;
        // Whose session this is: an approval's answer counts only while the same account is signed in.
        std::optional<QString> userID = std::nullopt;
    };
    // The signed-in account of the store: its display name, and the masked phone and e-mail of its
    // profile once loaded.
    static Account accountOf(const CloudSyncStore& cloud);

    struct Dependencies {
        // The account service's base address (absent: none configured, every call fails).
        std::function<std::optional<QUrl>()> endpoint;
        QNetworkAccessManager* network = nullptr; // the shared session when null
        // Whether a link must wait for an account session (false in the test modes).
        std::function<bool()> requiresSession;
        std::function<bool()> hasSession;
        // The signed-in account as the prompt names it.
        std::function<Account()> account;
        // Brings the main window to the front (restored when minimised).
        std::function<void()> bringWindowForward;
    };

    explicit AppWebLogin(Dependencies dependencies, QObject* parent = nullptr);
    ~AppWebLogin() override;

    const std::optional<WebLoginPrompt>& webLoginPrompt() const { return prompt_; }
    const std::optional<QString>& pendingWebLoginFlow() const { return pendingFlow_; }
    // The root view takes the pending flow once a session exists.
    void setPendingWebLoginFlow(const std::optional<QString>& flow);

    // Any other link is ignored without a trace. A website-login link raises the window; without a
    // session it becomes the pending flow, else its inspection starts.
    void handleWebLoginURL(const QUrl& url);
    // Asks the service about `flow` and shows the prompt: approvable only when the service calls
    // the request "pending"; otherwise, and when the inspection fails, with the reason. Never throws.
    QCoro::Task<void> inspectAndShowWebLogin(QString flow);
    // Approves the shown request. Only a request the service reported as pending is sent; a failure
    // keeps the prompt with the error. The answer belongs to this one approval: when the prompt was
    // cleared, replaced or inspected again meanwhile, or the signed-in account changed, it is
    // dropped and touches nothing. Never throws.
    QCoro::Task<void> approveWebLogin();
    // Closes the prompt at once and withdraws its request; a failure is dropped. Never throws.
    QCoro::Task<void> cancelWebLogin();
    // Sign-out: the pending flow and the prompt are cleared, then each request is withdrawn
    // (failures dropped). Never throws.
    QCoro::Task<void> cancelPendingWebLogin();
    // Sign-out: withdraws every website login of the account whose access token this is. The token
    // is taken before the local sign-out clears the account. A failure is dropped. Never throws.
    QCoro::Task<void> cancelAllWebLogins(QString accessToken);

signals:
    // Emitted only when the value changed.
    void webLoginPromptChanged();
    void pendingWebLoginFlowChanged();

private:
    void setPrompt(const std::optional<WebLoginPrompt>& prompt, bool approvable);
    WebLoginPrompt promptFor(const QString& flow, const QString& origin, std::optional<QString> errorMessage) const;
    QCoro::Task<void> withdraw(QString flow);

    Dependencies d_;
    std::optional<WebLoginPrompt> prompt_;
    // Whether the service vouched for the shown prompt's request ("pending" at inspection).
    bool approvable_ = false;
    // Moves on with every change of the prompt that is not the approval's own, so that an answer
    // can tell whether the prompt it started from is still the one shown.
    quint64 promptGeneration_ = 0;
    std::optional<QString> pendingFlow_;
};

} // namespace vesk
