#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace vesk {

class WindowEvents;
class WindowSystem;

// Calls its trigger on the main thread whenever the active window changes or its title changes.
// It starts the shared window-event source on start() and stops it on stop(); the recording
// manager's application-switch handling listens to the same source in between. Main thread only;
// the services must outlive the observer.
class AXTitleObserver final {
public:
    AXTitleObserver(WindowEvents& events, WindowSystem& windows);
    ~AXTitleObserver();

    void start(std::function<void()> onTrigger);
    void stop();  // harmless when not started

    qint64 currentPID() const { return currentPID_; }
    bool isStarted() const { return context_ != nullptr; }

private:
    void bindToFrontmost();
    void fire();

    WindowEvents& events_;
    WindowSystem& windows_;
    std::function<void()> trigger_;
    qint64 currentPID_ = 0;
    std::unique_ptr<QObject> context_;  // owns the signal connections of one start
};

} // namespace vesk
