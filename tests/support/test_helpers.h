#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace vesk::test {

// A fresh folder that is deleted with everything in it when the fixture ends.
class TempDir {
public:
    TempDir() { dir_.setAutoRemove(true); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    QDir dir() const { return QDir(dir_.path()); }

private:
    QTemporaryDir dir_;
};

// The object of a JSON text written in a test; an empty object if the text is not one.
inline QJsonObject jsonObject(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Every wait for something that should happen gets at least this long. The bound only guards
// against a test that would otherwise hang: a sanitized build on a machine loaded by parallel
// builds and test runs can take many seconds to start a window or a process, and a wait that ends
// early there fails a test that is right.
inline constexpr std::chrono::milliseconds waitGuard = std::chrono::seconds(60);

// Runs the event loop until `condition` holds; returns whether it held before the guard (the
// longer of `timeout` and waitGuard) ran out. For "this does not happen", use holdsFalseFor.
template <class Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds timeout = waitGuard)
{
    QDeadlineTimer deadline(std::max(timeout, waitGuard));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Runs the event loop for `period`; returns false as soon as `condition` holds, true when it never
// did. Only for checking that something does not happen; a slow machine cannot make it fail.
template <class Condition>
bool holdsFalseFor(Condition condition, std::chrono::milliseconds period)
{
    QDeadlineTimer deadline(period);
    while (!condition()) {
        if (deadline.hasExpired())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return false;
}

// Thrown by runTask when the task did not finish in time.
class TaskTimeout : public std::runtime_error {
public:
    TaskTimeout()
        : std::runtime_error("task did not finish in time")
    {
    }
};

// Runs a QCoro task on this thread's event loop until it finishes and returns its result (or
// rethrows its exception). Throws TaskTimeout when it has not finished within the guard (the longer
// of `timeout` and waitGuard).
template <class T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = waitGuard)
{
    using Stored = std::conditional_t<std::is_void_v<T>, int, T>;
    // Shared with the coroutine so that a task still running after a timeout writes to live memory.
    struct State {
        bool done = false;
        std::exception_ptr failure;
        std::optional<Stored> result;
    };
    auto state = std::make_shared<State>();
    auto wrapper = [](QCoro::Task<T> inner, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                s->result.emplace(0);
            } else {
                s->result.emplace(co_await std::move(inner));
            }
        } catch (...) {
            s->failure = std::current_exception();
        }
        s->done = true;
    };
    auto running = wrapper(std::move(task), state);
    if (!spinUntil([&] { return state->done; }, timeout))
        throw TaskTimeout();
    if (state->failure)
        std::rethrow_exception(state->failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

// The permission bits of a file or folder as stat(2) reports them (0600, 0700, ...); -1 when missing.
inline int fileMode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// Sets the process umask while it lives, so a test of file modes does not depend on the runner's.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : previous_(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// Sets (or, with nothing, unsets) an environment variable of this process while it lives, then puts
// back what was there.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const std::optional<QByteArray>& value)
        : name_(name)
        , previous_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~ScopedEnvironmentVariable() { set(previous_); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    void set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }

    const char* name_;
    std::optional<QByteArray> previous_;
};

// Makes every write of this process that would grow a file beyond `bytes` fail while it lives, the
// way a full disk or an exhausted quota does (works for root too, unlike file modes). Nothing else
// may write files meanwhile: the limit is the whole process's.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace vesk::test
