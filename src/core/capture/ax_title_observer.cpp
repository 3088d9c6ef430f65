#include "core/capture/ax_title_observer.h"

#include "core/base/log.h"
#include "platform/window_system.h"

namespace vesk {

AXTitleObserver::AXTitleObserver(WindowEvents& events, WindowSystem& windows)
    : events_(events)
    , windows_(windows)
{
}

AXTitleObserver::~AXTitleObserver() { stop(); }

void AXTitleObserver::start(std::function<void()> onTrigger)
{
    stop();
    trigger_ = std::move(onTrigger);
    context_ = std::make_unique<QObject>();
    QObject::connect(&events_, &WindowEvents::frontmostApplicationChanged, context_.get(),
                     [this](const ApplicationInfo&) { bindToFrontmost(); }, Qt::QueuedConnection);
    QObject::connect(&events_, &WindowEvents::activeWindowTitleChanged, context_.get(),
                     [this](const QString&) { fire(); }, Qt::QueuedConnection);
    if (!events_.start()) {
        const auto app = windows_.frontmostApplication();
        logLine(QStringLiteral("AXTitleObserver"), QStringLiteral("AXObserverCreate failed for pid=%1 result=%2")
                                                       .arg(app ? app->pid : 0)
                                                       .arg(-1));
        return;
    }
    bindToFrontmost();
}

void AXTitleObserver::bindToFrontmost()
{
    const auto app = windows_.frontmostApplication();
    if (!app || app->pid == currentPID_)
        return;
    currentPID_ = app->pid;
}

void AXTitleObserver::fire()
{
    if (trigger_)
        trigger_();
}

void AXTitleObserver::stop()
{
    if (!context_)
        return;
    context_.reset();  // drops the connections: no queued call reaches the trigger any more
    events_.stop();
    currentPID_ = 0;
    trigger_ = nullptr;
}

} // namespace vesk
