#pragma once

#include <QPointer>

#include <functional>
#include <memory>

namespace vesk {

class AppWebLogin;
class CloudSyncStore;
class ModelGatewaySession;

// What sign-out stops, in the order it stops them.
struct SignOutSteps {
    CloudSyncStore* cloud = nullptr;
    std::shared_ptr<ModelGatewaySession> gateway;
    std::function<void()> pauseAnalysis;   // the analysis pauses for the signed-out account
    std::function<void()> stopRecording;   // a running recording ends, saved without analysis
    QPointer<AppWebLogin> webLogin;
};

// Signs the user out: gateway requests of the account are refused, the analysis pauses, a running
// recording stops without analysis and the account session is cleared, all before this returns.
// Then, in a later turn of the event loop, the website-login requests are withdrawn: the waiting
// flow and the prompt (cleared first), and every website login of the account, sent with the
// access token read before the session was cleared (the account can no longer supply one). The
// withdrawals' failures show nothing. The connectors keep running. Main thread; never fails.
void signOutOfAccount(const SignOutSteps& steps);

} // namespace vesk
