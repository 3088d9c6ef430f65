#pragma once

#include <QString>

#include <chrono>

namespace vesk {

// How long a delivery waits for a tool to come to the front.
namespace AgentActivationWatch {

inline constexpr std::chrono::milliseconds budget{8000};        // the composer filler
inline constexpr std::chrono::milliseconds submitBudget{3000};  // the auto submitter
inline constexpr std::chrono::milliseconds pollInterval{250};
inline constexpr std::chrono::milliseconds reassertInterval{1000};

enum class Timeout { notFrontmost, neverLaunched };
// "notFrontmost" or "appNotRunning".
QString code(Timeout timeout);
QString reason(Timeout timeout, const QString& displayName);

struct Poll {
    enum class Kind { timedOut, arrived, keepWaiting };
    Kind kind = Kind::keepWaiting;
    Timeout timeout = Timeout::notFrontmost;  // timedOut only
    bool operator==(const Poll& other) const
    {
        return kind == other.kind && (kind != Kind::timedOut || timeout == other.timeout);
    }
};
// Frontmost arrives even past the budget; otherwise at the budget the tool has timed out.
Poll poll(bool isFrontmost, bool processRunning, std::chrono::milliseconds waited, std::chrono::milliseconds budget);

} // namespace AgentActivationWatch

} // namespace vesk
