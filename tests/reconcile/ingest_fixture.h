#pragma once

#include "core/reconcile/task_reconciler.h"
#include "reconcile/test_doubles.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

// A reconciler over an in-memory store that can be told to fail, with the application's policy
// unless a test changes it, and helpers to build and ingest batches.
class IngestFixture : public ::testing::Test {
protected:
    void remake(TaskReconcilerPolicy policy)
    {
        reconciler = std::make_unique<TaskReconciler>(TaskReconciler::Judge{}, store, policy);
    }
    void installJudge() { reconciler->setJudge(scripted.judge()); }

    static TaskObservationBatch batch(QList<TaskObservation> observations, TaskObservationSource source = liveSource())
    {
        TaskObservationBatch b;
        b.source = std::move(source);
        b.observations = std::move(observations);
        return b;
    }
    static TaskCatalogSnapshot catalog(QList<TaskCatalogItem> items, QList<TaskGroupRecord> groups = {})
    {
        return {std::move(items), std::move(groups)};
    }
    TaskReconciliationReceipt ingest(const TaskObservationBatch& b, const TaskCatalogSnapshot& c, bool narrow = false,
                                     bool full = false, QStringList carried = {})
    {
        return runTask(reconciler->ingest(b, c, now, narrow, full, std::move(carried)));
    }
    // The decision about one observation.
    static TaskReconciliationDecision decisionOf(const TaskReconciliationReceipt& receipt, const char* observationID)
    {
        for (const auto& d : receipt.decisions) {
            if (d.observationID == u(observationID))
                return d;
        }
        ADD_FAILURE() << "no decision for " << observationID;
        return {};
    }
    // An open suggestion of the same live session (another window), which makes the pair same-source.
    static TaskCatalogItem sessionCard(const char* id, const char* title)
    {
        auto i = item(id, title);
        i.sourceKey = u("live:S1:w1");
        return i;
    }

    QDateTime now = t0;
    std::shared_ptr<FailingPersistence> store = std::make_shared<FailingPersistence>();
    std::unique_ptr<TaskReconciler> reconciler =
        std::make_unique<TaskReconciler>(TaskReconciler::Judge{}, store, TaskReconcilerPolicy::application());
    ScriptedRelationJudge scripted;
};

} // namespace vesk::test
