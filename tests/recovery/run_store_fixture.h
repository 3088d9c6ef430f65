#pragma once

#include "core/execution/agent_execution_store.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QUuid>

namespace vesk::test {

// A run store in a temp folder on the settable clock, with runs moved along the status table.
class RunStoreFixture {
public:
    RunStoreFixture()
        : store(dir.filePath("runs"), clock)
    {
    }

    // A run for the target, moved through `path`; `marker` is the run id its prompt carries.
    QString addRun(AgentTarget target, const QList<AgentExecutionStatus>& path, std::optional<QString> marker = std::nullopt,
                   const QString& taskID = QStringLiteral("task-9"))
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        AgentExecutionPackage package;
        package.taskID = taskID;
        package.runID = marker;
        package.createdAt = clock.now();
        package.setRenderedPrompt(QStringLiteral("prompt"));
        store.create(taskID, id, target, std::nullopt, std::nullopt, package, clock.now());
        for (AgentExecutionStatus status : path)
            store.transition(id, status, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt,
                             clock.now());
        return id;
    }

    static QList<AgentExecutionStatus> to(AgentExecutionStatus status)
    {
        using S = AgentExecutionStatus;
        const QList<S> delivered{S::openingTool, S::delivered};
        switch (status) {
        case S::delivered: return delivered;
        case S::running: return delivered + QList<S>{S::running};
        case S::awaitingUser: return delivered + QList<S>{S::awaitingUser};
        case S::resultUnknown: return delivered + QList<S>{S::resultUnknown};
        case S::completed: return delivered + QList<S>{S::completed};
        case S::cancelled: return {S::cancelled};
        case S::openingTool: return {S::openingTool};
        default: return {};
        }
    }

    AgentExecutionRun run(const QString& id) const { return *store.run(id); }
    QStringList notes(const QString& id) const
    {
        QStringList found;
        const AgentExecutionRun current = run(id);
        for (const AgentExecutionEvent& event : current.events()) {
            if (event.note)
                found.append(*event.note);
        }
        return found;
    }

    TempDir dir;
    ManualClock clock;
    AgentExecutionStore store;
};

} // namespace vesk::test
