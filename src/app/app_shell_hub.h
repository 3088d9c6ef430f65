#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

namespace vesk {

// What the application shell needs of the application state: the website-login hand-over, the
// one road that stops a recording, and the automatic start. The application state implements it.
class AppShellHub {
public:
    virtual ~AppShellHub() = default;

    virtual bool isReadyForWebLogin() const = 0;
    virtual void setReadyForWebLogin(bool ready) = 0;
    // Brings the main window forward and handles (or keeps) the login request.
    virtual void handleWebLoginURL(const QUrl& url) = 0;
    // A website sign-in's callback (vesk://auth/browser or /email) for the attempt under way;
    // false when no attempt took it.
    virtual bool handleSignInCallback(const QUrl& url) = 0;
    // Ends the live recording, if any, and saves its session; with `analyze`, finalises analysis.
    virtual void stopRecording(bool analyze) = 0;
    // The automatic recording start, at most once per launch.
    virtual QCoro::Task<void> autoStartIfNeeded() = 0;
};

} // namespace vesk
