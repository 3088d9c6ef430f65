#pragma once

// The probes of the kit's views: tells the test the probe's name on the accessibility bus once it
// can be read there.

#include "probe_io.h"

#include <QDBusConnection>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace vesk::test::probe {

// Says "ready <the probe's bus name><what `more` adds>" once `window` is exposed and Qt has opened
// its accessibility connection, which it does only after the bus address has arrived.
class ReadyOnBus {
public:
    ReadyOnBus(QWindow& window, std::function<QByteArray()> more = {})
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this, &window, more = std::move(more)] {
            const QDBusConnection bus(QStringLiteral("a11y"));
            if (!window.isExposed() || !bus.isConnected())
                return;
            timer_.stop();
            say("ready " + bus.baseService().toUtf8() + (more ? more() : QByteArray()));
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

} // namespace vesk::test::probe
