#include "support/leaving_threads.h"

#include <QDir>
#include <QFile>

namespace vesk::test {

namespace {

// The kernel keeps a thread's name in 16 bytes, its closing zero included.
constexpr qsizetype keptNameBytes = 15;

QByteArray kept(const QString& name)
{
    return name.toUtf8().left(keptNameBytes);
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

} // namespace vesk::test
