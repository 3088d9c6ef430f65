#pragma once

#include "core/gateway/email_authentication.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

class QNetworkAccessManager;

namespace vesk {

class Workspace;

// One website sign-in attempt (a sign-in or a binding): makes the attempt's proof, asks the account
// service to start it, opens the website's sign-in page in the user's default browser and checks
// the callback link vesk://auth/browser (or /email) that the website sends back through the
// desktop's scheme handler. Delivers exactly one result: the ticket with the proof, or an error.
// The browser is the user's own: it keeps its cookies and reports no closed page, so an attempt the
// user abandons ends by cancel() or by its owner's watchdog. Main thread; one object per attempt.
class EmailSignInCoordinator : public QObject {
    Q_OBJECT
public:
    struct Credential {
        QString ticket;
        EmailAuthorizationProof proof;
    };
    using Result = std::variant<Credential, std::exception_ptr>;
    using Completion = std::function<void(Result)>;

    static inline const QString openFailedMessage = QStringLiteral("无法打开官网登录，请稍后重试。");
    static inline const QString callbackRejectedMessage = QStringLiteral("登录返回地址无法验证，请重新登录。");

    // `network`: where the start request goes; nullptr gives the client a session of its own that
    // shares nothing. `websiteHost`: the host the sign-in page must lie on.
    EmailSignInCoordinator(Workspace* workspace, QNetworkAccessManager* network,
                           QString websiteHost = EmailAuthorizationProof::loginHost(), QObject* parent = nullptr);
    ~EmailSignInCoordinator() override;

    // Run once the browser was asked to show the page and took it.
    std::function<void()> onWebAuthPresented;

    // Returns at once; `completion` is called on the main thread at most once.
    void start(QUrl endpoint, bool binding, std::optional<QString> accountToken, bool browserAuthentication,
               std::optional<BrowserAuthenticationMethod> method, Completion completion);
    // Ends the attempt without a result. Safe twice.
    void cancel();
    // A vesk://auth link that came back while the page is open: delivers the ticket when the link
    // passes the proof's check, else the rejection. False (nothing delivered) while no page is open.
    bool handleCallback(const QUrl& url);

    bool isCompleted() const { return completed_; }
    bool isWaitingForCallback() const { return pageOpen_ && !completed_; }

private:
    QCoro::Task<void> run(QUrl endpoint, bool binding, std::optional<QString> accountToken,
                          std::optional<BrowserAuthenticationMethod> method, std::stop_token stop);
    void deliver(Result result);

    Workspace* workspace_;
    QNetworkAccessManager* network_;
    QString websiteHost_;
    bool browserAuthentication_ = false;
    std::optional<EmailAuthorizationProof> proof_;
    Completion completion_;
    std::stop_source startTask_;
    bool completed_ = false;
    bool pageOpen_ = false;
};

} // namespace vesk
