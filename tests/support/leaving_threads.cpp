#include "support/leaving_threads.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace vesk::test {

namespace {

// The kernel keeps a thread's name in 16 bytes, its closing zero included.
constexpr qsizetype keptNameBytes = 15;

QByteArray kept(const QString& name)
{
    return name.toUtf8().left(keptNameBytes);
}

// The state of a thread as the kernel shows it: the letter after the name in parentheses (which
// may itself hold spaces and parentheses, so the last one closes it); a thread that has left reads
// as gone.
char threadState(const QString& statPath)
{
    QFile stat(statPath);
    if (!stat.open(QIODevice::ReadOnly))
        return 'X';
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text.at(close + 2) : 'X';
}

} // namespace

QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // A thread that left between the listing and the read has no file any more.
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll().trimmed()));
    }
    return names;
}

bool waitUntilThreadsHaveLeft(const QStringList& names, std::chrono::milliseconds timeout)
{
    QList<QByteArray> wanted;
    for (const QString& name : names)
        wanted.append(kept(name));
    return spinUntil(
        [&] {
            const QStringList present = threadNames();
            return std::none_of(present.cbegin(), present.cend(),
                                [&](const QString& name) { return wanted.contains(kept(name)); });
        },
        timeout);
}

bool waitUntilOtherThreadsSleep(std::chrono::milliseconds timeout)
{
    const QString self = QString::number(::gettid());
    return spinUntil(
        [&] {
            const QDir tasks(QStringLiteral("/proc/self/task"));
            const QStringList all = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            return std::all_of(all.cbegin(), all.cend(), [&](const QString& task) {
                if (task == self)
                    return true;
                const char state = threadState(tasks.filePath(task + QStringLiteral("/stat")));
                // Asleep, or gone (a thread that left may show as a zombie for a moment).
                return state == 'S' || state == 'Z' || state == 'X';
            });
        },
        timeout);
}

} // namespace vesk::test
