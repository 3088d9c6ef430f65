#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// The phase machine of one interactive browser sign-in. Its owner feeds it the sign-in's events
// and ticks it at intervals; when the sign-in page has not appeared within `stallTimeout` of the
// prompt, the guard fails with `stallMessage` in the running language and raises a one-shot flag
// so the stall is reported once. It reads no clock and starts no timer: every operation is given
// the current time. A plain value; its owner keeps it on the main thread.
class LoginFlowGuard {
public:
    struct Phase {
        enum class Case { idle, authenticating, signedIn, cancelled, failed };
        Case kind = Case::idle;
        QString message; // the failure's message; empty for the other cases

        static Phase failed(QString message) { return {Case::failed, std::move(message)}; }
        bool operator==(const Phase&) const = default;
    };

    enum class Event { prompted, capabilitiesResolved, webAuthPresented, completed, cancelled, generationMismatch };

    static inline const QString stallMessage = QStringLiteral("登录页没能打开：检查网络或代理后重试，本机记录不会丢失。");

    // `stallTimeout` in seconds.
    explicit LoginFlowGuard(double stallTimeout);

    void notify(Event event, const QDateTime& now);
    // Fails the attempt when the page has not been presented within the timeout of the prompt.
    // A clock that went back never stalls.
    void tick(const QDateTime& now);
    // Returns whether a stall is waiting to be reported, and clears the flag.
    bool consumeStallTelemetry();

    double stallTimeout() const { return stallTimeout_; }
    const Phase& phase() const { return phase_; }
    bool stallTelemetryPending() const { return stallTelemetryPending_; }

    bool operator==(const LoginFlowGuard&) const = default;

private:
    double stallTimeout_;
    Phase phase_;
    bool stallTelemetryPending_ = false;
    bool presented_ = false;
    std::optional<QDateTime> promptedAt_;
};

} // namespace vesk
