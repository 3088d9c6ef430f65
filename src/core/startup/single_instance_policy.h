#pragma once

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace vesk {

// Whether this process should hand over to another running instance of the application or go on
// starting. Pure: the caller gathers the running instances. Any thread.
class SingleInstancePolicy {
public:
    SingleInstancePolicy() = delete;

    // The relaunch after a language change passes this argument and, as the next argument, the
    // decimal process identifier of the instance it replaces; that instance is still shutting down
    // and must not be yielded to.
    static inline const QString relaunchPredecessorArgument = QStringLiteral("--vesk-relaunch-predecessor");

    struct RunningInstance {
        qint32 pid = 0;
        bool isTerminated = false;
        std::optional<QDateTime> launchDate;  // absent when the system does not know it

        bool operator==(const RunningInstance&) const = default;
    };

    struct Decision {
        enum class Kind { yield, proceed };
        Kind kind = Kind::proceed;
        qint32 pid = 0;  // the instance to yield to; 0 for proceed

        static Decision yieldTo(qint32 pid) { return {Kind::yield, pid}; }
        static Decision proceed() { return {}; }
        bool operator==(const Decision&) const = default;
    };

    // `others` may include the current process. An isolated process (release smoke test, isolated
    // test build) always proceeds. Otherwise the earliest launched live instance other than this
    // one and the named predecessor wins; an unknown launch date counts as the earliest, and a tie
    // keeps the one listed first.
    static Decision decide(qint32 currentPID, const QList<RunningInstance>& others, const QStringList& arguments,
                           bool isIsolated);

    // The process identifier after the first exact "--vesk-relaunch-predecessor", when it is a
    // signed 32-bit decimal ("+123", "-5"; nothing else around the digits).
    static std::optional<qint32> predecessorPID(const QStringList& arguments);
};

} // namespace vesk
