#include "app/background_priority.h"

#include "core/base/log.h"

#include <QString>

#include <cerrno>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace vesk {

namespace {
constexpr int backgroundNice = 10;
} // namespace

void lowerCurrentThreadPriority()
{
    const id_t thread = id_t(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && current >= backgroundNice)
        return;
    if (::setpriority(PRIO_PROCESS, thread, backgroundNice) != 0)
        logLine(QStringLiteral("Background"), QStringLiteral("cannot lower the thread's priority: ") + QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace vesk
