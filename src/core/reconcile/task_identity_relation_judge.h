#pragma once

#include "core/base/clock.h"
#include "core/reconcile/task_reconciler.h"
#include "core/vision/task_identity_judge.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace vesk {

// The failures of the adapter's own checks.
class TaskRelationJudgeError : public std::exception {
public:
    enum class Kind { countMismatch, timedOut };

    static TaskRelationJudgeError countMismatch(qint64 expected, qint64 actual);
    static TaskRelationJudgeError timedOut();

    Kind kind() const { return kind_; }
    qint64 expected() const { return expected_; } // questions asked (countMismatch only)
    qint64 actual() const { return actual_; }     // verdicts received (countMismatch only)
    const char* what() const noexcept override { return message_.c_str(); }
    bool operator==(const TaskRelationJudgeError& other) const
    {
        return kind_ == other.kind_ && expected_ == other.expected_ && actual_ == other.actual_;
    }

private:
    TaskRelationJudgeError(Kind kind, qint64 expected, qint64 actual);

    Kind kind_;
    qint64 expected_ = 0;
    qint64 actual_ = 0;
    std::string message_;
};

// Turns the pairwise identity judge into the reconciler's judge: each question becomes a pair of
// identity facts (its group hint is not passed on), verdicts become relations (same, different,
// uncertain -> unsure; never related) with the reasons "identity-judge: ...".
class TaskIdentityRelationJudge {
public:
    TaskIdentityRelationJudge() = delete;

    // One verdict per pair, in order. `stop` asks it to end early (with any error); the adapter
    // waits until it has ended. It must resume on the thread that awaits the adapter's judge.
    using IdentityJudge =
        std::function<QCoro::Task<QList<TaskIdentityVerdict>>(QList<TaskIdentityJudge::JudgePair>, std::stop_token)>;
    // Awaited once after every identity-judge call that produced verdicts, before they are counted.
    using OnCall = std::function<QCoro::Task<void>()>;

    // The returned judge keeps no state between calls and may run several calls at once; await it
    // on a thread with a Qt event loop. No questions: an empty answer at once, nothing called. With
    // a timeout (seconds, measured on `clock`) the identity judge races a timer: when the timer ends
    // first the judge is asked to stop and the call fails with timedOut, but only once the judge has
    // ended. A timeout that is not a finite number (or too large to count in nanoseconds) means no
    // limit; a negative one counts as zero. The identity judge's own failure passes through
    // unchanged; a wrong number of verdicts fails with countMismatch after `onCall`. `clock` must
    // outlive the judge.
    static TaskReconciler::Judge make(IdentityJudge judge, std::optional<double> timeout, OnCall onCall,
                                      Clock& clock = systemClock());
};

} // namespace vesk
