#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <stop_token>
#include <variant>

class QNetworkAccessManager;

namespace vesk {

class Clock;
class Workspace;

// One Sign in with Apple attempt. The Apple authorisation runs on the account service's website:
// the coordinator asks the service to start it under a random state, opens the authorize page in
// the default browser, then asks the service once a second (at most 300 times) whether the
// authorisation completed with that state. Delivers at most one result: the one-time code, or an
// error. Main thread; one object per attempt. The poll holds the coordinator weakly: an owner that
// drops it ends the poll at its next pass.
class AppleSignInCoordinator : public QObject {
    Q_OBJECT
public:
    struct Credential {
        QString oneTimeCode;
        QString state;
    };
    using Result = std::variant<Credential, std::exception_ptr>;
    using Completion = std::function<void(Result)>;

    static constexpr int maxPolls = 300;
    static constexpr std::chrono::seconds pollInterval{1};

    struct Dependencies {
        QNetworkAccessManager* network = nullptr;
        Clock* clock = nullptr;
        Workspace* workspace = nullptr;
        // Hosts the authorize page may lie on besides the service's own (the product's website).
        QStringList pageHosts;
    };

    explicit AppleSignInCoordinator(Dependencies dependencies, QObject* parent = nullptr);
    ~AppleSignInCoordinator() override;

    // Returns at once; `completion` is called on the main thread at most once.
    void start(QUrl endpoint, Completion completion);

    bool isCompleted() const { return completed_; }

    // Whether the start reply's authorize page may be opened: https, no user or password, on the
    // service's host or one of `pageHosts`.
    static bool acceptablePage(const QUrl& page, const QUrl& endpoint, const QStringList& pageHosts);

private:
    QCoro::Task<void> run(QUrl endpoint, QString state, std::stop_token stop);
    void finish(Result result);

    Dependencies d_;
    Completion completion_;
    std::stop_source polling_;
    bool completed_ = false;
};

} // namespace vesk
