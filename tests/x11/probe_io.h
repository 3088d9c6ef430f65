#pragma once

// What the small programs the desktop tests start (a test window, the probes of the kit's views)
// share: their lines to the test on standard output, and the test's commands on standard input.
// Header only: each program is an executable of its own with none of the test support linked.

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#include <cstdio>
#include <functional>

#include <unistd.h>

namespace vesk::test::probe {

// One line to the test, flushed at once: the test waits for it.
inline void say(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// Hands each complete line the test writes on standard input to `onLine`, in order; a command may
// come in more than one read. The end of the input (the test went away) quits the application.
class Commands {
public:
    explicit Commands(std::function<void(const QByteArray& line)> onLine)
        : notifier_(STDIN_FILENO, QSocketNotifier::Read), onLine_(std::move(onLine))
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { read(); });
    }

private:
    void read()
    {
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending_.append(buffer, qsizetype(n));
        const qsizetype end = pending_.lastIndexOf('\n');
        if (end < 0)
            return;
        const QByteArray complete = pending_.left(end);
        pending_.remove(0, end + 1);
        for (const QByteArray& line : complete.split('\n'))
            onLine_(line);
    }

    QSocketNotifier notifier_;
    QByteArray pending_;
    std::function<void(const QByteArray&)> onLine_;
};

} // namespace vesk::test::probe
