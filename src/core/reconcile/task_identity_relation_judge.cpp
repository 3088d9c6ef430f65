#include "core/reconcile/task_identity_relation_judge.h"

#include "core/base/cancellation.h"
#include "core/base/log.h"
#include "core/base/waker.h"

#include <QCoro/QCoroSignal>

#include <chrono>
#include <cmath>
#include <memory>

namespace vesk {

namespace {

const QString judgeLogTag = QStringLiteral("TaskIdentityRelationJudge");

// The shared state of one race between the identity judge and the timer. Everything runs on the
// awaiting thread, so the flags need no lock; the waker resumes the caller from its event loop,
// never from inside a finishing child.
struct Race {
    enum class Winner { none, judge, timer };

    Waker waker;
    Winner winner = Winner::none;
    bool judgeEnded = false;
    bool timerEnded = false;
    std::optional<QList<TaskIdentityVerdict>> verdicts;
    std::exception_ptr failure;
    std::stop_source judgeStop;
    std::stop_source timerStop;

    void finished(Winner who)
    {
        if (winner == Winner::none)
            winner = who;
        waker.wakeQueued();
    }
};

QCoro::Task<void> judgeChild(std::shared_ptr<Race> race, TaskIdentityRelationJudge::IdentityJudge judge,
                             QList<TaskIdentityJudge::JudgePair> pairs)
{
    try {
        race->verdicts = co_await judge(std::move(pairs), race->judgeStop.get_token());
    } catch (...) {
        // Handed to the caller, who fails with it.
        race->failure = std::current_exception();
    }
    race->judgeEnded = true;
    race->finished(Race::Winner::judge);
}

QCoro::Task<void> timerChild(std::shared_ptr<Race> race, Clock& clock, std::chrono::milliseconds duration)
{
    try {
        co_await clock.sleep(duration, race->timerStop.get_token());
    } catch (const CancellationError&) {
        // A cancelled sleep ends the timer like an expired one.
    } catch (const std::exception& error) {
        logLine(judgeLogTag, QStringLiteral("timer ended early: ") + QString::fromUtf8(error.what()));
    }
    race->timerEnded = true;
    race->finished(Race::Winner::timer);
}

QCoro::Task<void> waitFor(Race& race, const std::function<bool()>& condition)
{
    while (!condition())
        co_await qCoro(&race.waker, &Waker::woken);
}

// The identity judge under the time limit; fails with timedOut or the judge's own error.
QCoro::Task<QList<TaskIdentityVerdict>> judgeWithin(TaskIdentityRelationJudge::IdentityJudge judge,
                                                    QList<TaskIdentityJudge::JudgePair> pairs,
                                                    std::chrono::milliseconds limit, Clock& clock)
{
    auto race = std::make_shared<Race>();
    QCoro::Task<void> judging = judgeChild(race, std::move(judge), std::move(pairs));
    QCoro::Task<void> timing = timerChild(race, clock, limit);
    const auto decided = [&] { return race->winner != Race::Winner::none; };
    co_await waitFor(*race, decided);
    if (race->winner == Race::Winner::judge)
        race->timerStop.request_stop();
    else
        race->judgeStop.request_stop();
    const auto bothEnded = [&] { return race->judgeEnded && race->timerEnded; };
    co_await waitFor(*race, bothEnded);

    if (race->winner == Race::Winner::timer)
        throw TaskRelationJudgeError::timedOut();
    if (race->failure)
        std::rethrow_exception(race->failure);
    QList<TaskIdentityVerdict> verdicts = std::move(*race->verdicts);
    co_return verdicts;
}

// Nothing when the timeout sets no limit.
std::optional<std::chrono::milliseconds> limitOf(std::optional<double> timeout)
{
    if (!timeout || !std::isfinite(*timeout))
        return std::nullopt;
    const double nanoseconds = std::max(0.0, *timeout) * 1'000'000'000.0;
    if (nanoseconds >= 18446744073709551616.0)
        return std::nullopt;
    const auto counted = std::chrono::nanoseconds(static_cast<std::uint64_t>(nanoseconds));
    return std::chrono::duration_cast<std::chrono::milliseconds>(counted);
}

TaskRelationDecision decisionFor(TaskIdentityVerdict verdict)
{
    switch (verdict) {
    case TaskIdentityVerdict::same:
        return {TaskRelation::same, std::nullopt, QStringLiteral("identity-judge: same")};
    case TaskIdentityVerdict::different:
        return {TaskRelation::different, std::nullopt, QStringLiteral("identity-judge: different")};
    case TaskIdentityVerdict::uncertain:
        break;
    }
    return {TaskRelation::unsure, std::nullopt, QStringLiteral("identity-judge: uncertain")};
}

} // namespace

TaskRelationJudgeError::TaskRelationJudgeError(Kind kind, qint64 expected, qint64 actual)
    : kind_(kind)
    , expected_(expected)
    , actual_(actual)
{
    message_ = kind == Kind::timedOut ? std::string("identity judge timed out")
                                      : "identity judge answered " + std::to_string(actual) + " of "
                                            + std::to_string(expected) + " pairs";
}

TaskRelationJudgeError TaskRelationJudgeError::countMismatch(qint64 expected, qint64 actual)
{
    return TaskRelationJudgeError(Kind::countMismatch, expected, actual);
}

TaskRelationJudgeError TaskRelationJudgeError::timedOut()
{
    return TaskRelationJudgeError(Kind::timedOut, 0, 0);
}

TaskReconciler::Judge TaskIdentityRelationJudge::make(IdentityJudge judge, std::optional<double> timeout, OnCall onCall,
                                                      Clock& clock)
{
    const auto limit = limitOf(timeout);
    Clock* clockPointer = &clock;
    return [judge = std::move(judge), limit, onCall = std::move(onCall),
            clockPointer](QList<TaskRelationQuery> queries) -> QCoro::Task<QList<TaskRelationDecision>> {
        // Copies: the coroutine may outlive the std::function that started it.
        const auto identityJudge = judge;
        const auto hook = onCall;
        const auto timeLimit = limit;
        Clock& timerClock = *clockPointer;
        if (queries.isEmpty())
            co_return QList<TaskRelationDecision>{};
        QList<TaskIdentityJudge::JudgePair> pairs;
        pairs.reserve(queries.size());
        for (const auto& query : queries)
            pairs.append({query.observation.identityFields(), query.candidate.identityFields()});

        QList<TaskIdentityVerdict> verdicts;
        if (timeLimit)
            verdicts = co_await judgeWithin(identityJudge, std::move(pairs), *timeLimit, timerClock);
        else
            verdicts = co_await identityJudge(std::move(pairs), std::stop_token());
        if (hook)
            co_await hook();
        if (verdicts.size() != queries.size())
            throw TaskRelationJudgeError::countMismatch(queries.size(), verdicts.size());
        QList<TaskRelationDecision> decisions;
        decisions.reserve(verdicts.size());
        for (const auto verdict : verdicts)
            decisions.append(decisionFor(verdict));
        co_return decisions;
    };
}

} // namespace vesk
