#pragma once

#include "core/gateway/connectivity_probe.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

class APIKeyResolver;
class SettingsStore;

// The model channel panel under the key field: which channel model calls use now, the banner of a
// rejected user key, the paused hosted channel, and the connection test with its result. The key
// and failures are read from the store and the resolver, so a failure recorded by any model call
// shows here too; the test result lives only in this panel. Main thread; settings and keys must
// outlive it.
class APIStatusPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings create the panel")
    Q_PROPERTY(bool userKeySet READ userKeySet NOTIFY channelChanged)
    // The user's key is set and model calls use it: not while the provider's rejection of it stands.
    Q_PROPERTY(bool userKeyInUse READ userKeyInUse NOTIFY channelChanged)
    Q_PROPERTY(QString channelText READ channelText NOTIFY channelChanged)
    // The rejected key's message; empty while no key is rejected.
    Q_PROPERTY(QString rejectedKeyMessage READ rejectedKeyMessage NOTIFY channelChanged)
    // The paused hosted channel's message; empty while it runs.
    Q_PROPERTY(QString sharedFailureMessage READ sharedFailureMessage NOTIFY channelChanged)
    Q_PROPERTY(bool isProbing READ isProbing NOTIFY probeChanged)
    Q_PROPERTY(bool hasOutcome READ hasOutcome NOTIFY probeChanged)
    Q_PROPERTY(bool outcomeOk READ outcomeOk NOTIFY probeChanged)
    Q_PROPERTY(QString outcomeSummary READ outcomeSummary NOTIFY probeChanged)

public:
    // The connection test: key, model, key-mode label.
    using Probe = std::function<QCoro::Task<ConnectivityProbe::Outcome>(QString, QString, QString)>;

    // The model the test asks.
    static inline const QString probeModel = QStringLiteral("qwen-max");

    // An empty `probe` uses ConnectivityProbe::run; `copyText` puts text on the clipboard.
    APIStatusPanelModel(SettingsStore& settings, APIKeyResolver& keys, Probe probe,
                        std::function<void(const QString&)> copyText, QObject* parent = nullptr);

    bool userKeySet() const;
    bool userKeyInUse() const;
    QString channelText() const;
    QString rejectedKeyMessage() const;
    QString sharedFailureMessage() const;
    bool isProbing() const { return isProbing_; }
    bool hasOutcome() const { return outcome_.has_value(); }
    bool outcomeOk() const { return outcome_ && outcome_->ok; }
    QString outcomeSummary() const { return outcome_ ? outcome_->summary : QString(); }
    const std::optional<ConnectivityProbe::Outcome>& outcome() const { return outcome_; }

    // Starts the test unless one runs.
    Q_INVOKABLE void startProbe();
    QCoro::Task<void> runProbe();
    // "复制诊断信息": exactly the outcome's detail.
    Q_INVOKABLE void copyDiagnostics();
    // "我已处理，重试这把 Key": the key is used again by the next call.
    Q_INVOKABLE void retryRejectedKey();
    // "我已处理，恢复托管通道" under the paused hosted channel: the next call uses it again.
    Q_INVOKABLE void resumeSharedChannel();
    // Back to idle, as a newly shown panel.
    void reset();

signals:
    void channelChanged();
    void probeChanged();

private:
    void setProbing(bool probing);

    SettingsStore& settings_;
    APIKeyResolver& keys_;
    Probe probe_;
    std::function<void(const QString&)> copyText_;
    bool isProbing_ = false;
    std::optional<ConnectivityProbe::Outcome> outcome_;
    int generation_ = 0;  // a reset drops the result of a test still running
};

} // namespace vesk
