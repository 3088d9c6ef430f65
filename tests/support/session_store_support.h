#pragma once

#include "core/analysis/session_store_analysis_adapter.h"
#include "core/config/vesk_config.h"
#include "core/identity/task_merge_ledger.h"
#include "core/segmentation/app_colors.h"
#include "core/sessions/session_store.h"
#include "support/fake_platform.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QThreadPool>

#include <memory>

namespace vesk::test {

// The application's session store over the application-data folder (set up by the caller's
// fixture), with its own ledger, pool and colours, and the pipeline's adapter over it.
struct RealSessionStore {
    explicit RealSessionStore(Clock& clock)
    {
        pool.setMaxThreadCount(2);
        QDir().mkpath(QDir(VeskConfig::appDataDirectory()).filePath(QStringLiteral("analysis")));
        ledger = std::make_shared<TaskMergeLedger>(
            QDir(VeskConfig::appDataDirectory()).filePath(TaskMergeLedger::fileName));
        SessionStore::Dependencies d;
        d.dataDirectory = VeskConfig::appDataDirectory();
        d.clock = &clock;
        d.ledger = ledger;
        d.pool = &pool;
        d.colors = &colors;
        d.moveToTrash = [](const QString&, QString*) { return false; };
        d.workspace = &workspace;
        store = std::make_unique<SessionStore>(d);
        spinUntil([&] { return store->decisionCacheComplete(); });
        adapter = std::make_unique<SessionStoreAnalysisAdapter>(*store);
    }
    ~RealSessionStore()
    {
        adapter.reset();
        store.reset();
        pool.waitForDone();
    }

    std::shared_ptr<TaskMergeLedger> ledger;
    QThreadPool pool;
    AppColors colors;
    FakeWorkspace workspace; // opens a session's folder
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<SessionStoreAnalysisAdapter> adapter;
};

} // namespace vesk::test
