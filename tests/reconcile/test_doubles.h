#pragma once

#include "core/base/cancellation.h"
#include "core/base/waker.h"
#include "core/identity/task_reconciliation_persistence.h"
#include "core/reconcile/task_identity_relation_judge.h"
#include "core/reconcile/task_reconciler.h"
#include "reconcile/reconcile_test_support.h"
#include "support/test_helpers.h"

#include <QCoro/QCoroSignal>
#include <QHash>

#include <exception>
#include <memory>
#include <stdexcept>

namespace vesk::test {

// A task started at once and driven by the event loop; its outcome is read once it is done.
template <class T>
class Started {
public:
    explicit Started(QCoro::Task<T> task)
        : state_(std::make_shared<State>())
    {
        runner_ = [](QCoro::Task<T> inner, std::shared_ptr<State> state) -> QCoro::Task<void> {
            try {
                state->result.emplace(co_await std::move(inner));
            } catch (...) {
                state->failure = std::current_exception();
            }
            state->done = true;
        }(std::move(task), state_);
    }

    bool done() const { return state_->done; }
    // Runs the event loop until the task is done; false when it did not finish in time.
    bool settle() { return spinUntil([this] { return state_->done; }); }
    T result() const
    {
        if (state_->failure)
            std::rethrow_exception(state_->failure);
        return *state_->result;
    }
    std::exception_ptr failure() const { return state_->failure; }

private:
    struct State {
        bool done = false;
        std::optional<T> result;
        std::exception_ptr failure;
    };
    std::shared_ptr<State> state_;
    QCoro::Task<void> runner_;
};

// A test double of the reconciler's judge: answers each question from a script keyed by the
// candidate's id (the default for others), fails, or answers a wrong number of questions.
class ScriptedRelationJudge {
public:
    QHash<QString, TaskRelationDecision> byCandidate;
    TaskRelationDecision fallback{TaskRelation::different, std::nullopt, QStringLiteral("scripted")};
    bool fails = false;
    std::optional<qsizetype> answerCount;
    QList<QList<TaskRelationQuery>> calls;

    void answer(const char* candidateID, TaskRelation relation, std::optional<QString> hint = std::nullopt)
    {
        byCandidate.insert(u(candidateID), {relation, std::move(hint), QStringLiteral("scripted")});
    }

    TaskReconciler::Judge judge()
    {
        return [this](QList<TaskRelationQuery> queries) -> QCoro::Task<QList<TaskRelationDecision>> {
            calls.append(queries);
            if (fails)
                throw std::runtime_error("judge unavailable");
            QList<TaskRelationDecision> out;
            for (const auto& query : queries)
                out.append(byCandidate.value(query.candidate.id, fallback));
            if (answerCount)
                out.resize(*answerCount, fallback);
            co_return out;
        };
    }
};

// A test double of the pairwise identity judge: verdicts keyed by the title of side B (the default
// for others). When `holds` is set it answers only once released, or ends with CancellationError
// when asked to stop, but not before `releaseAfterStop` lets it.
class ScriptedIdentityJudge {
public:
    QHash<QString, TaskIdentityVerdict> byTitle;
    TaskIdentityVerdict fallback = TaskIdentityVerdict::different;
    bool holds = false;
    bool holdAfterStop = false;
    int calls = 0;
    bool stopRequested = false;
    bool ended = false;

    void release() { waker_.wake(); }

    TaskIdentityRelationJudge::IdentityJudge judge()
    {
        return [this](QList<TaskIdentityJudge::JudgePair> pairs, std::stop_token stop) -> QCoro::Task<QList<TaskIdentityVerdict>> {
            ++calls;
            ended = false;
            if (holds) {
                std::stop_callback onStop(stop, [this] {
                    stopRequested = true;
                    if (!holdAfterStop)
                        waker_.wakeQueued();
                });
                co_await qCoro(&waker_, &Waker::woken);
                if (stop.stop_requested()) {
                    ended = true;
                    throw CancellationError();
                }
            }
            QList<TaskIdentityVerdict> out;
            for (const auto& pair : pairs)
                out.append(byTitle.value(pair.b.title, fallback));
            ended = true;
            co_return out;
        };
    }

private:
    Waker waker_;
};

// A store that keeps everything in memory but refuses to write when told to.
class FailingPersistence final : public TaskReconciliationPersistence {
public:
    bool failWrites = false;
    int writes = 0;
    InMemoryTaskReconciliationPersistence inner;

    std::optional<TaskReconciliationReceipt> reconciliationReceipt(const QString& key) override
    {
        return inner.reconciliationReceipt(key);
    }
    QList<TaskGroupRecord> taskGroups() override { return inner.taskGroups(); }
    QList<SuspectedRelation> suspectedRelations() override { return inner.suspectedRelations(); }
    void persist(const TaskReconciliationReceipt& reconciliation, const QList<TaskGroupRecord>& groups,
                 const QList<SuspectedRelation>& suspects) override
    {
        ++writes;
        if (failWrites)
            throw TaskReconciliationPersistenceError("磁盘已满");
        inner.persist(reconciliation, groups, suspects);
    }
    void persist(const QList<SuspectedRelation>& suspects) override
    {
        ++writes;
        if (failWrites)
            throw TaskReconciliationPersistenceError("磁盘已满");
        inner.persist(suspects);
    }
};

} // namespace vesk::test
