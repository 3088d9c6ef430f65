#include "core/base/log.h"

#include <QStringList>

#include <cstdio>
#include <mutex>
#include <vector>

namespace vesk {

struct LogCapture::State {
    mutable std::mutex mutex;
    QStringList lines;
};

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Captures stack: the newest capture receives lines.
std::vector<LogCapture::State*>& captures()
{
    static std::vector<LogCapture::State*> list;
    return list;
}

} // namespace

void logLine(const QString& tag, const QString& text)
{
    const QString line = QStringLiteral("[%1] %2").arg(tag, text);
    std::lock_guard lock(sinkMutex());
    if (!captures().empty()) {
        auto* state = captures().back();
        std::lock_guard inner(state->mutex);
        state->lines.append(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

LogCapture::LogCapture()
    : state_(new State)
{
    std::lock_guard lock(sinkMutex());
    captures().push_back(state_);
}

LogCapture::~LogCapture()
{
    {
        std::lock_guard lock(sinkMutex());
        auto& list = captures();
        std::erase(list, state_);
    }
    delete state_;
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

bool LogCapture::contains(const QString& fragment) const
{
    std::lock_guard lock(state_->mutex);
    for (const auto& line : state_->lines) {
        if (line.contains(fragment))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

} // namespace vesk
