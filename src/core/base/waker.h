#pragma once

#include <QObject>

namespace vesk {

// A one-signal object that a coroutine awaits (co_await qCoro(&waker, &Waker::woken)) while
// something else decides when it resumes: a timer, a stop request, a test clock.
class Waker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void wake() { emit woken(); }
    // Safe from any thread: the wake-up is delivered on the waker's own thread, and dropped if the
    // waker is gone by then.
    void wakeQueued() { QMetaObject::invokeMethod(this, &Waker::wake, Qt::QueuedConnection); }

signals:
    void woken();
};

} // namespace vesk
