#pragma once

#include "core/automation/agent_loop_models.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stop_token>

namespace vesk {

class ScreenGrabber;
class WindowSystem;

// Judges, from a fresh small screenshot and a short description of the action, whether an action
// took effect: one vision-model call whose JSON answer carries a boolean and a reason. Serves a
// loop step and a plan item's action step. Never throws and never retries: every failure is a
// result with a Chinese message. Each call captures into a folder of its own in the temporary
// folder, removed when the call ends. A stop of a call's token abandons its request in flight.
// Main thread (the transport's).
class ActionVerifier {
public:
    struct VerifyResult {
        bool success = false;
        QString message;
        bool operator==(const VerifyResult&) const = default;
    };

    // `grabber` and `windows` (optional) must outlive the verifier; `temporaryFolder` empty: the
    // system's. `requestTimeout`: how long the model may take to answer.
    ActionVerifier(std::optional<QUrl> endpoint, ScreenGrabber& grabber, WindowSystem* windows = nullptr,
                   QString temporaryFolder = {}, std::chrono::milliseconds requestTimeout = std::chrono::seconds(30));

    // A plan item's action step, by its type's raw value ("openApp", "openURL", ...) and parameters.
    QCoro::Task<VerifyResult> verify(QString actionType, QMap<QString, QString> params, QString apiKey);
    QCoro::Task<VerifyResult> verify(AgentLoopVerificationContext loop, QString apiKey, std::stop_token stop = {});

    static QString actionPrompt(const QString& actionType, const QMap<QString, QString>& params);
    static QString loopPrompt(const AgentLoopVerificationContext& loop);
    // The parameters as a literal map: ["key": "value", ...], empty as [:].
    static QString mapLiteral(const QMap<QString, QString>& params);

private:
    QCoro::Task<VerifyResult> verifyPrompt(QString userText, QString apiKey, std::stop_token stop = {});

    std::optional<QUrl> endpoint_;
    ScreenGrabber& grabber_;
    WindowSystem* windows_;
    QString temporaryFolder_;
    std::chrono::milliseconds requestTimeout_;
};

} // namespace vesk
