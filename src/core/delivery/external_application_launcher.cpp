#include "core/delivery/external_application_launcher.h"

#include "core/base/background.h"
#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/waker.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/delivery/blocking_clock.h"
#include "platform/window_system.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <variant>

namespace vesk {

namespace {

using LauncherLaunchOutcome = std::variant<ApplicationInfo, ExternalApplicationLaunchError>;

// Settles one launch request with the first outcome that arrives; later ones are dropped.
struct LauncherLaunchBox {
    std::mutex mutex;
    std::condition_variable settledCondition;
    std::optional<LauncherLaunchOutcome> stored;

    bool settle(LauncherLaunchOutcome outcome)
    {
        {
            std::lock_guard lock(mutex);
            if (stored)
                return false;
            stored = std::move(outcome);
        }
        settledCondition.notify_all();
        return true;
    }
    std::optional<LauncherLaunchOutcome> outcome()
    {
        std::lock_guard lock(mutex);
        return stored;
    }
};

LauncherLaunchOutcome launcherAnswerOf(const QString& application, std::optional<qint64> pid)
{
    if (!pid || *pid <= 0)
        return ExternalApplicationLaunchError::noApplication();
    ApplicationInfo info;
    info.pid = *pid;
    info.bundleIdentifier = application;
    return info;
}

ApplicationInfo launcherValueOrThrow(const LauncherLaunchOutcome& outcome)
{
    if (const auto* error = std::get_if<ExternalApplicationLaunchError>(&outcome))
        throw *error;
    return std::get<ApplicationInfo>(outcome);
}

} // namespace

ExternalApplicationLaunchError::ExternalApplicationLaunchError(Kind kind, QString domain, qint64 code)
    : kind_(kind)
    , domain_(std::move(domain))
    , code_(code)
    , what_(description().toUtf8())
{
}

ExternalApplicationLaunchError ExternalApplicationLaunchError::rejected(const QString& domain, qint64 code)
{
    return ExternalApplicationLaunchError(Kind::rejected, domain, code);
}

QString ExternalApplicationLaunchError::description() const
{
    switch (kind_) {
    case Kind::rejected:
        return DeliveryReason::compose(DeliveryReason::launchRejected, {domain_ + QLatin1Char(':') + QString::number(code_)});
    case Kind::noApplication: return QStringLiteral("系统没有返回目标应用的启动进程");
    case Kind::timedOut: return QStringLiteral("目标应用启动超时，请手动打开后重试");
    case Kind::exitedBeforeReady: return QStringLiteral("目标应用在窗口就绪前退出，请手动打开后重试");
    }
    return {};
}

ExternalApplicationLauncher::ExternalApplicationLauncher(Workspace& workspace, WindowSystem& windows, QThreadPool& pool,
                                                         Clock& clock, BlockingClock& blockingClock)
    : processExists([](qint64 pid) { return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); })
    , workspace_(workspace)
    , windows_(windows)
    , pool_(pool)
    , clock_(clock)
    , blockingClock_(blockingClock)
{
}

Workspace::LaunchOptions ExternalApplicationLauncher::configuration(bool activates, const QStringList& arguments)
{
    Workspace::LaunchOptions options;
    options.activate = activates;
    options.arguments = arguments;
    options.environment.insert(QStringLiteral("ELECTRON_RUN_AS_NODE"), QString());
    return options;
}

bool ExternalApplicationLauncher::finishedLaunching(qint64 pid) const
{
    return !windows_.windowsOf(pid).isEmpty();
}

QCoro::Task<ApplicationInfo> ExternalApplicationLauncher::openApplication(QString application, QList<QUrl> urls,
                                                                          bool activates, QStringList arguments,
                                                                          std::stop_token token)
{
    QStringList all = arguments;
    for (const QUrl& url : urls)
        all.append(url.toString());
    const Workspace::LaunchOptions options = configuration(activates, all);

    auto box = std::make_shared<LauncherLaunchBox>();
    auto waker = std::make_unique<Waker>();
    std::stop_source timeoutStop;
    Workspace* workspace = &workspace_;
    runInPoolThen(
        waker.get(), pool_, [workspace, application, options] { return workspace->openApplication(application, options); },
        [box, application, w = waker.get()](std::optional<qint64> pid) {
            if (box->settle(launcherAnswerOf(application, pid)))
                w->wake();
        });
    startDetached(
        [](Clock& clock, std::stop_token stop, std::shared_ptr<LauncherLaunchBox> box, QPointer<Waker> w) -> QCoro::Task<void> {
            co_await clock.sleep(launchTimeout, stop);
            if (box->settle(ExternalApplicationLaunchError::timedOut()) && w)
                w->wake();
        }(clock_, timeoutStop.get_token(), box, QPointer<Waker>(waker.get())),
        QStringLiteral("ExternalApplicationLauncher"));
    if (!box->outcome())
        co_await qCoro(waker.get(), &Waker::woken);
    timeoutStop.request_stop();
    const ApplicationInfo launched = launcherValueOrThrow(*box->outcome());

    const MonotonicTime deadline = clock_.monotonicNow() + launchTimeout;
    while (true) {
        if (!processExists(launched.pid))
            throw ExternalApplicationLaunchError::exitedBeforeReady();
        if (finishedLaunching(launched.pid))
            co_return launched;
        if (clock_.monotonicNow() >= deadline)
            throw ExternalApplicationLaunchError::timedOut();
        co_await clock_.sleep(readinessPoll, token);
    }
}

QCoro::Task<void> ExternalApplicationLauncher::waitForForeground(ApplicationInfo application,
                                                                 std::chrono::milliseconds budget, std::stop_token token)
{
    const MonotonicTime deadline = clock_.monotonicNow() + budget;
    while (true) {
        const auto front = windows_.frontmostApplication();
        if (front && front->pid == application.pid)
            co_return;
        if (!processExists(application.pid))
            throw ExternalApplicationLaunchError::exitedBeforeReady();
        if (clock_.monotonicNow() >= deadline)
            throw ExternalApplicationLaunchError::timedOut();
        co_await clock_.sleep(readinessPoll, token);
    }
}

ApplicationInfo ExternalApplicationLauncher::openApplicationAndWait(const QString& application)
{
    auto box = std::make_shared<LauncherLaunchBox>();
    const Workspace::LaunchOptions options = configuration(true, {});
    Workspace* workspace = &workspace_;
    pool_.start([workspace, application, options, box] {
        box->settle(launcherAnswerOf(application, workspace->openApplication(application, options)));
    });
    std::unique_lock lock(box->mutex);
    const bool answered = blockingClock_.waitFor(lock, box->settledCondition, [&] { return box->stored.has_value(); },
                                                 launchTimeout);
    if (!answered) {
        // Settle now so that a late answer is dropped; the launched application, if any, is left
        // running.
        box->stored = ExternalApplicationLaunchError::timedOut();
        throw ExternalApplicationLaunchError::timedOut();
    }
    const ApplicationInfo launched = launcherValueOrThrow(*box->stored);
    if (!processExists(launched.pid))
        throw ExternalApplicationLaunchError::exitedBeforeReady();
    return launched;
}

} // namespace vesk
