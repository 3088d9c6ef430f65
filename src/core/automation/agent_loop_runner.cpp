#include "core/automation/agent_loop_runner.h"

#include "core/automation/agent_loop_action_text.h"
#include "core/automation/automation_error_text.h"
#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/base/uuid.h"

#include <QSet>

#include <cmath>

namespace vesk {

namespace {

const QString loopTag = QStringLiteral("AgentLoop");

// A step as the run's ending names it: the model's description of it, else its kind in words.
QString stepTitle(const AgentLoopStepRecord& record)
{
    const QString described = record.decision.action.description.trimmed();
    return described.isEmpty() ? AgentLoopActionText::stepName(record.decision.action.kind) : described;
}

bool lowersThreshold(AgentLoopActionKind kind)
{
    return kind == AgentLoopActionKind::sendMessage || kind == AgentLoopActionKind::click
           || kind == AgentLoopActionKind::input || kind == AgentLoopActionKind::pressKey;
}

} // namespace

AgentLoopRunner::AgentLoopRunner(Clock& clock)
    : clock_(clock)
{
}

qint64 AgentLoopRunner::threshold(AgentLoopActionKind kind, qint64 minimumConfidence)
{
    return lowersThreshold(kind) ? std::max<qint64>(minimumConfidence - 15, 30) : minimumConfidence;
}

bool AgentLoopRunner::isRepeat(const QList<AgentLoopStepRecord>& records, const AgentLoopAction& action)
{
    if (records.isEmpty())
        return false;
    const AgentLoopStepRecord& last = records.last();
    return last.execution.success && last.decision.action.kind == action.kind && last.decision.action.params == action.params;
}

QCoro::Task<void> AgentLoopRunner::wait(std::chrono::milliseconds duration)
{
    // A cut-short wait counts as finished: cancellation is seen through shouldCancel.
    try {
        // Named first: g++ 12 mishandles temporaries inside a co_await expression.
        auto waiting = clock_.sleep(duration);
        co_await std::move(waiting);
    } catch (const CancellationError&) {
    }
}

QCoro::Task<AgentLoopRunSummary> AgentLoopRunner::run(QString goal, AgentLoopConfig config, Callbacks callbacks)
{
    using text::u;
    QList<AgentLoopStepRecord> records;
    const auto end = [&](AgentLoopStopReason reason, QString message) {
        return AgentLoopRunSummary{goal, reason, std::move(message), records};
    };
    const auto record = [&](qint64 stepIndex, const AgentLoopDecision& decision, AgentLoopExecutionResult execution,
                            std::optional<AgentLoopVerificationResult> verification) {
        records.append({newUUIDString(), stepIndex, decision, std::move(execution), std::move(verification), clock_.now()});
    };

    std::optional<TaskPlan> plan;
    if (callbacks.planGoal) {
        std::exception_ptr failure;
        try {
            auto planning = callbacks.planGoal(goal);
            plan = co_await std::move(planning);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            logLine(loopTag, QStringLiteral("Planning failed, continuing without plan: ") + automationErrorText(failure));
        } else {
            if (callbacks.onPlanUpdate)
                callbacks.onPlanUpdate(*plan);
            logLine(loopTag, QStringLiteral("Plan generated: %1 steps").arg(plan->steps.size()));
        }
    }

    const qint64 stepCap = std::max<qint64>(config.maxSteps(), 1);
    const qint64 failureLimit = config.maxConsecutiveFailures();
    const QString stepCapMessage = L10n::format(u("达到 %lld 步上限，已停止"), qlonglong(stepCap));
    qint64 failures = 0;
    QSet<qint64> skippedRepeats;

    for (qint64 stepIndex = 1;; ++stepIndex) {
        if (callbacks.shouldCancel())
            co_return end(AgentLoopStopReason::userCancelled, L10n::string(u("用户已中断执行")));
        while (callbacks.shouldPause()) {
            if (callbacks.shouldCancel())
                co_return end(AgentLoopStopReason::userCancelled, L10n::string(u("用户在暂停中停止了执行")));
            auto waiting = wait(pausePoll);
            co_await std::move(waiting);
        }
        const bool finalStep = stepIndex == stepCap;

        if (failures == failureLimit - 1 && callbacks.escape) {
            logLine(loopTag, QStringLiteral("Attempting escape before final retry"));
            auto escaping = callbacks.escape();
            co_await std::move(escaping);
        }

        AgentLoopDecisionContext context;
        {
            std::exception_ptr failure;
            bool cancelled = false;
            try {
                auto capturing = callbacks.captureContext(stepIndex, records);
                context = co_await std::move(capturing);
            } catch (const AgentLoopRunnerCancelled&) {
                cancelled = true;
            } catch (...) {
                failure = std::current_exception();
            }
            if (cancelled)
                co_return end(AgentLoopStopReason::userCancelled, L10n::string(u("用户已中断执行")));
            if (failure)
                co_return end(AgentLoopStopReason::captureFailed, L10n::format(u("环境快照失败：%@"), automationErrorText(failure)));
        }

        AgentLoopDecision decision;
        {
            std::exception_ptr failure;
            try {
                auto deciding = callbacks.decide(context);
                decision = co_await std::move(deciding);
            } catch (...) {
                failure = std::current_exception();
            }
            // A stop abandons the request in flight: its error is the stop, not a failed decision,
            // and an answer that came anyway is not acted on.
            if (callbacks.shouldCancel())
                co_return end(AgentLoopStopReason::userCancelled, L10n::string(u("用户已中断执行")));
            if (failure)
                co_return end(AgentLoopStopReason::decisionFailed, L10n::format(u("决策失败：%@"), automationErrorText(failure)));
        }

        const AgentLoopActionKind kind = decision.action.kind;
        if (kind == AgentLoopActionKind::done) {
            // The model's word alone does not make a run done: a step the user refused, or one
            // that failed, ends it as such, unless a later step did the same action and it held
            // (a retry after a field that was not there yet is the loop working, not failing).
            const auto held = [](const AgentLoopStepRecord& step) {
                return step.execution.success && (!step.verification || step.verification->success);
            };
            const auto madeGood = [&](qsizetype at) {
                const AgentLoopAction& action = records[at].decision.action;
                for (qsizetype later = at + 1; later < records.size(); ++later) {
                    const AgentLoopAction& again = records[later].decision.action;
                    if (again.kind == action.kind && again.params == action.params && held(records[later]))
                        return true;
                }
                return false;
            };
            QList<const AgentLoopStepRecord*> refused;
            const AgentLoopStepRecord* failed = nullptr;
            for (qsizetype at = 0; at < records.size(); ++at) {
                const AgentLoopStepRecord& step = records[at];
                if (skippedRepeats.contains(step.stepIndex) || held(step) || madeGood(at))
                    continue;
                if (step.execution.refusedByUser)
                    refused.append(&step);
                else
                    failed = &step;
            }
            const QString listed = P(u("、"), QStringLiteral(", "));
            const auto named = [](const AgentLoopStepRecord& step) {
                return L10n::format(u("第 %lld 步「%@」"), qlonglong(step.stepIndex), stepTitle(step));
            };
            // The steps that acted after the (first) one the ending names: the run went on past it
            // (the draft a refused click would have sent may have gone out by Return), so "did
            // not finish" would not be true; the ending names them instead. Of several refused
            // steps, every one is named.
            const auto didAfter = [&](const AgentLoopStepRecord& first) {
                QStringList did;
                for (const AgentLoopStepRecord& step : std::as_const(records)) {
                    if (step.stepIndex > first.stepIndex && step.execution.success)
                        did.append(named(step));
                }
                return did.join(listed);
            };
            // A step the user allowed that then failed (its application stopped answering, say) is
            // named beside the refused ones: it did not happen either.
            const auto alsoFailed = [&](QString ending) {
                if (!failed)
                    return ending;
                const bool executed = failed->execution.success;
                return ending
                       + L10n::format(u("；第 %lld 步「%@」也没有成功：%@"), qlonglong(failed->stepIndex), stepTitle(*failed),
                                      executed ? failed->verification->message : failed->execution.message);
            };
            // A step the user refused and then allowed when a later step did it again happened
            // all the same: every ending says so, since the user said no to it once, whatever
            // else it names (another step refused, or one that failed).
            QString allowedLater;
            for (qsizetype at = 0; at < records.size(); ++at) {
                const AgentLoopStepRecord& step = records[at];
                if (!step.execution.refusedByUser || skippedRepeats.contains(step.stepIndex))
                    continue;
                const AgentLoopAction& action = step.decision.action;
                for (qsizetype later = at + 1; later < records.size(); ++later) {
                    const AgentLoopAction& again = records[later].decision.action;
                    if (again.kind == action.kind && again.params == action.params && held(records[later])) {
                        allowedLater += L10n::format(u("；第 %lld 步「%@」你第一次没有允许，第 %lld 步再做时允许了"), qlonglong(step.stepIndex),
                                                     stepTitle(step), qlonglong(records[later].stepIndex));
                        break;
                    }
                }
            }
            if (refused.size() == 1) {
                const AgentLoopStepRecord& step = *refused.first();
                const QString did = didAfter(step);
                co_return end(AgentLoopStopReason::userCancelled,
                              alsoFailed(did.isEmpty() ? L10n::format(u("你没有允许第 %lld 步「%@」，执行没有完成"), qlonglong(step.stepIndex),
                                                                      stepTitle(step))
                                                       : L10n::format(u("你没有允许第 %lld 步「%@」，之后做了%@"), qlonglong(step.stepIndex),
                                                                      stepTitle(step), did))
                                  + allowedLater);
            }
            if (!refused.isEmpty()) {
                QStringList steps;
                for (const AgentLoopStepRecord* step : std::as_const(refused))
                    steps.append(named(*step));
                const QString did = didAfter(*refused.first());
                co_return end(AgentLoopStopReason::userCancelled,
                              alsoFailed(did.isEmpty() ? L10n::format(u("你没有允许%@，执行没有完成"), steps.join(listed))
                                                       : L10n::format(u("你没有允许%@，另外做了%@"), steps.join(listed), did))
                                  + allowedLater);
            }
            if (failed) {
                const bool executed = failed->execution.success;
                const QString why = executed ? failed->verification->message : failed->execution.message;
                const QString did = didAfter(*failed);
                co_return end(executed ? AgentLoopStopReason::verificationFailed : AgentLoopStopReason::executionFailed,
                              (did.isEmpty() ? L10n::format(u("第 %lld 步「%@」没有成功，执行没有完成：%@"), qlonglong(failed->stepIndex),
                                                           stepTitle(*failed), why)
                                            : L10n::format(u("第 %lld 步「%@」没有成功：%@；之后做了%@"), qlonglong(failed->stepIndex),
                                                           stepTitle(*failed), why, did))
                                  + allowedLater);
            }
            co_return end(AgentLoopStopReason::completed, (decision.rationale.isEmpty() ? L10n::string(u("目标已完成")) : decision.rationale)
                                                              + allowedLater);
        }
        if (kind == AgentLoopActionKind::stop) {
            const QString chosen = decision.stopReason ? *decision.stopReason : decision.rationale;
            co_return end(AgentLoopStopReason::stoppedByModel, chosen.isEmpty() ? L10n::string(u("模型要求停止")) : chosen);
        }

        if (isRepeat(records, decision.action)) {
            // Skipped, not failed: the same action just succeeded.
            skippedRepeats.insert(stepIndex);
            record(stepIndex, decision, {false, L10n::string(u("与上一步动作重复，已跳过并要求重新决策"))}, std::nullopt);
            if (++failures >= failureLimit)
                co_return end(AgentLoopStopReason::consecutiveFailuresExceeded,
                              L10n::format(u("连续 %lld 步重复或失败，已停止"), qlonglong(failures)));
            if (finalStep)
                co_return end(AgentLoopStopReason::maxStepsReached, stepCapMessage);
            continue;
        }

        const qint64 needed = threshold(kind, config.minimumConfidence());
        if (decision.confidence < needed) {
            record(stepIndex, decision,
                   {false, L10n::format(u("置信度 %lld 低于阈值 %lld，已暂停"), qlonglong(decision.confidence), qlonglong(needed))},
                   std::nullopt);
            co_return end(AgentLoopStopReason::lowConfidencePaused, L10n::format(u("低置信度暂停：%lld%%（阈值 %lld%%）"), qlonglong(decision.confidence),
                                                                                     qlonglong(needed)));
        }

        auto executing = callbacks.execute(decision.action);
        const AgentLoopExecutionResult execution = co_await std::move(executing);
        // A stop during the step (while its question waited, say) ends the run as the user's
        // stop, not as one more failure.
        if (callbacks.shouldCancel()) {
            record(stepIndex, decision, execution, std::nullopt);
            co_return end(AgentLoopStopReason::userCancelled, L10n::string(u("用户已中断执行")));
        }
        if (!execution.success) {
            record(stepIndex, decision, execution, std::nullopt);
            if (++failures >= failureLimit)
                co_return end(AgentLoopStopReason::consecutiveFailuresExceeded,
                              L10n::format(u("连续 %lld 步失败，已停止：%@"), qlonglong(failures), execution.message));
            if (finalStep)
                co_return end(AgentLoopStopReason::maxStepsReached, stepCapMessage);
            continue;
        }

        if (callbacks.settle) {
            auto settling = callbacks.settle();
            co_await std::move(settling);
        } else if (config.settleDelaySeconds() > 0) {
            auto waiting = wait(std::chrono::milliseconds(std::llround(config.settleDelaySeconds() * 1000)));
            co_await std::move(waiting);
        }
        if (callbacks.shouldCancel()) {
            record(stepIndex, decision, execution, std::nullopt);
            co_return end(AgentLoopStopReason::userCancelled, L10n::string(u("用户已中断执行")));
        }

        const AgentLoopVerificationContext verificationContext{goal, stepIndex, decision, {true, execution.message}};
        auto verifying = callbacks.verify(verificationContext);
        const AgentLoopVerificationResult verification = co_await std::move(verifying);
        // A stop during the check abandons it: the step keeps what it did, without a verdict.
        if (callbacks.shouldCancel()) {
            record(stepIndex, decision, execution, std::nullopt);
            co_return end(AgentLoopStopReason::userCancelled, L10n::string(u("用户已中断执行")));
        }
        record(stepIndex, decision, execution, verification);

        if (verification.success) {
            if (plan) {
                plan->advanceToNextStep();
                if (callbacks.onPlanUpdate)
                    callbacks.onPlanUpdate(*plan);
            }
            logLine(loopTag, QStringLiteral("Step %1 ").arg(stepIndex) + u("完成，等待下一步决策"));
            failures = 0;
            if (finalStep)
                co_return end(AgentLoopStopReason::maxStepsReached, stepCapMessage);
            continue;
        }

        if (++failures >= failureLimit) {
            if (plan) {
                if (const auto current = plan->currentStepIndex()) {
                    plan->markStep(*current, PlanStepStatus::failed);
                    if (callbacks.onPlanUpdate)
                        callbacks.onPlanUpdate(*plan);
                }
            }
            co_return end(AgentLoopStopReason::consecutiveFailuresExceeded,
                          L10n::format(u("连续 %lld 步验证失败，已停止：%@"), qlonglong(failures), verification.message));
        }
        if (finalStep)
            co_return end(AgentLoopStopReason::maxStepsReached, stepCapMessage);
    }
}

} // namespace vesk
