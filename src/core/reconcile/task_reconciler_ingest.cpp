#include "core/reconcile/task_reconciler.h"

#include "core/base/background.h"
#include "core/base/log.h"
#include "core/reconcile/task_reconciliation_run.h"

#include <QThreadPool>

namespace vesk {

QCoro::Task<TaskReconciliationReceipt> TaskReconciler::ingest(TaskObservationBatch batch, TaskCatalogSnapshot catalog,
                                                              QDateTime now, bool narrowMergeApproved,
                                                              bool fullMergeApproved, QStringList carriedObservationIDs,
                                                              QThreadPool* pool)
{
    QThreadPool& workers = pool ? *pool : *QThreadPool::globalInstance();
    auto run = std::make_shared<TaskReconciliationRun>(*this, std::move(batch), std::move(catalog), std::move(now),
                                                       narrowMergeApproved, fullMergeApproved,
                                                       std::move(carriedObservationIDs));
    QFuture<bool> prepared = runInPool(workers, [run] { return run->prepare(); });
    const bool alreadyStored = co_await prepared;
    if (alreadyStored) {
        const TaskReconciliationReceipt stored = *run->storedReceipt();
        co_return stored;
    }

    // The only wait of a run: one judge call for every question the cache could not answer.
    if (!run->judgeQuestions().isEmpty()) {
        if (const Judge current = judge()) {
            try {
                QList<TaskRelationDecision> answers = co_await current(run->judgeQuestions());
                run->setJudgeAnswers(std::move(answers));
            } catch (const std::exception& error) {
                logLine(logTag, QStringLiteral("relation judge failed: ") + QString::fromUtf8(error.what()));
                run->setJudgeFailed();
            } catch (...) {
                logLine(logTag, QStringLiteral("relation judge failed"));
                run->setJudgeFailed();
            }
        }
    }

    QFuture<TaskReconciliationReceipt> finished = runInPool(workers, [run] { return run->finish(); });
    const TaskReconciliationReceipt receipt = co_await finished;
    co_return receipt;
}

} // namespace vesk
