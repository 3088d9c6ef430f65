#pragma once

#include <QString>

#include <functional>

namespace vesk {

// Prints one diagnostic line "[Tag] text" to stderr. Thread-safe.
// Never pass keys, tokens or Authorization headers here.
void logLine(const QString& tag, const QString& text);

// Installs a sink that receives every line (already formatted as "[Tag] text") instead of stderr
// while the returned guard lives. Tests use it to read what was logged.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& fragment) const;
    void clear();

    struct State;

private:
    State* state_;
};

} // namespace vesk
