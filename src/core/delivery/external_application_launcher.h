#pragma once

#include "platform/workspace.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <stop_token>

class QThreadPool;

namespace vesk {

class BlockingClock;
class Clock;
class WindowSystem;

// Why a launch failed; description() is the message the callers show.
class ExternalApplicationLaunchError : public std::exception {
public:
    enum class Kind { rejected, noApplication, timedOut, exitedBeforeReady };

    static ExternalApplicationLaunchError rejected(const QString& domain, qint64 code);
    static ExternalApplicationLaunchError noApplication() { return ExternalApplicationLaunchError(Kind::noApplication); }
    static ExternalApplicationLaunchError timedOut() { return ExternalApplicationLaunchError(Kind::timedOut); }
    static ExternalApplicationLaunchError exitedBeforeReady() { return ExternalApplicationLaunchError(Kind::exitedBeforeReady); }

    Kind kind() const { return kind_; }
    QString description() const;
    const char* what() const noexcept override { return what_.constData(); }
    bool operator==(const ExternalApplicationLaunchError& other) const
    {
        return kind_ == other.kind_ && domain_ == other.domain_ && code_ == other.code_;
    }

private:
    explicit ExternalApplicationLaunchError(Kind kind, QString domain = {}, qint64 code = 0);

    Kind kind_;
    QString domain_;
    qint64 code_ = 0;
    QByteArray what_;
};

// Opens another application (an agent tool, as a rule) through the workspace and waits until it
// can be used; one that runs already is brought forward, never started a second time
// (Workspace::openApplication). An application is launched once a top-level window of its process
// exists, frontmost when the window system's frontmost application has its process id, and gone
// once its process is.
//
// Each launch request settles once, under its own lock: with the workspace's answer, or with
// timedOut when no answer came within launchTimeout. The workspace is asked on a thread of `pool`
// (starting a process may block); the waits of openApplication and waitForForeground run on the
// calling thread's event loop with `clock`, the blocking variant with `blockingClock`. The seams
// must outlive the launcher and any launch in flight.
class ExternalApplicationLauncher {
public:
    static constexpr std::chrono::milliseconds launchTimeout{12000};
    static constexpr std::chrono::milliseconds readinessPoll{100};

    ExternalApplicationLauncher(Workspace& workspace, WindowSystem& windows, QThreadPool& pool, Clock& clock,
                                BlockingClock& blockingClock);

    // Whether a process still runs; by default whether /proc/<pid> exists. Tests replace it.
    std::function<bool(qint64 pid)> processExists;

    // The options of every launch: the given activation and arguments, and ELECTRON_RUN_AS_NODE
    // set to the empty text, so that an Electron tool started from an environment that has it set
    // comes up as an application and not as a bare Node runtime.
    static Workspace::LaunchOptions configuration(bool activates, const QStringList& arguments);

    // Opens the application (the URLs, when given, handed to it after the arguments), waits for
    // the workspace's answer (up to launchTimeout) and then for its first window (up to
    // launchTimeout more). Throws ExternalApplicationLaunchError; CancellationError when `token`
    // stops during a wait.
    QCoro::Task<ApplicationInfo> openApplication(QString application, QList<QUrl> urls, bool activates,
                                                 QStringList arguments, std::stop_token token = {});
    // Returns once the application is frontmost, checking at once and then every readinessPoll.
    // Throws exitedBeforeReady when it is gone first, timedOut when the budget is spent.
    QCoro::Task<void> waitForForeground(ApplicationInfo application, std::chrono::milliseconds budget,
                                        std::stop_token token = {});
    // Opens the application, brought forward, and blocks the calling thread until the workspace
    // answers (at most launchTimeout). Does not wait for a window. Any thread but the one the
    // workspace needs to answer on.
    ApplicationInfo openApplicationAndWait(const QString& application);

private:
    bool finishedLaunching(qint64 pid) const;

    Workspace& workspace_;
    WindowSystem& windows_;
    QThreadPool& pool_;
    Clock& clock_;
    BlockingClock& blockingClock_;
};

} // namespace vesk
