#pragma once

#include "app/a11y_announce.h"
#include "core/base/clock.h"
#include "core/conversation/conversation_draft_task.h"
#include "core/toolhost/conversation_task_tool_mapping.h"
#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_task_tool_arguments.h"
#include "core/tools/operation_receipt.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QTimeZone>

#include <functional>
#include <memory>

namespace vesk {

class AgentDiscoveryService;
class AgentExecutionStore;
class AppOperationTracker;
class ConversationEngine;
class SessionStore;
class TimelineStore;

// The innermost host of the chat's tool chain: every task tool that the model, the conversation
// panel or the conversation itself calls ends here and is carried out against the application's
// plan, inbox, chat drafts and runs, through the work-item actions. Each call passes the catalog's
// checks, finds the plan store, the session store and the chat engine alive, has its arguments
// decoded and runs its handler; every change carries the effect that undo journals. The host holds
// the stores weakly (the state hub owns them) and reports one that is gone as unavailable.
// Created once by the state hub; main thread only (asserted), no lock.
class AppConversationToolHost final : public ConversationToolHost {
public:
    using SnapshotFunction = std::function<std::optional<WorkContextSnapshot>()>;
    using BriefFunction = std::function<QString()>;
    // Dispatches confirmed drafts and answers their receipts; runs and suspends on the main thread.
    using DispatchFunction = std::function<QCoro::Task<QList<OperationReceipt>>(
        QUuid sessionID, QList<ConversationDraftTask> finalized, ConversationDispatchConfirmation confirmation)>;
    using TrackFunction = std::function<void(const QString& event, const QMap<QString, QString>& properties)>;

    struct Dependencies {
        QPointer<TimelineStore> timeline;
        QPointer<SessionStore> sessions;
        QPointer<ConversationEngine> conversations;
        QPointer<AgentExecutionStore> agentExecutions;
        SnapshotFunction snapshot;          // the unscoped work context; nothing once the hub is gone
        BriefFunction brief;                // the prompt's context brief; the same for every session
        DispatchFunction dispatchConfirmed; // hands the confirmed drafts over
        AgentDiscoveryService* discovery = nullptr; // refreshed before the installed tools are listed
        std::shared_ptr<A11yAnnounce> announcer;     // the spoken summary of schedule_tasks
        TrackFunction track;                // ProductTelemetry::track when empty
        Clock* clock = nullptr;             // systemClock() when null; the snapshot cache and adoption
        QTimeZone timeZone = QTimeZone::systemTimeZone(); // the user's, for clock times
    };

    // How long a session's scoped snapshot serves consecutive query_tasks pages.
    static constexpr qint64 snapshotCacheMilliseconds = 2000;

    explicit AppConversationToolHost(Dependencies dependencies);

    QList<ConversationToolDescriptor> listTools() override;
    // Never throws; only dispatch_confirmed_drafts answers pending, and nothing is handed over
    // until that is awaited.
    ConversationToolExecution execute(const ConversationToolCall& call) override;
    std::optional<WorkContextSnapshot> workContextSnapshot() override;
    // The current facts of each reference that still names a plan item (planned or active), a
    // suggestion, a draft or a run, in the references' order, ids resolved through the merge
    // ledger; nothing when the plan store, the session store or the engine is gone.
    std::optional<QList<WorkContextItem>> workContextItems(const QList<WorkItemReference>& refs) override;
    QList<AgentTarget> installedAgentTargets() override;
    QList<AgentExecutionRun> executionRuns() override;
    QString contextBrief(const QUuid& sessionID) override;

    // Every reference query_tasks has shown under each result set, page after page.
    const QHash<QString, QList<WorkItemReference>>& toolResultSets() const { return toolResultSets_; }
    // Whether a scoped snapshot of the session is kept now (tests).
    bool hasCachedSnapshot(const QUuid& sessionID) const { return cachedQuerySnapshots_.contains(sessionID); }

private:
    // A session's scoped snapshot with what paging reads of it besides its sections, each made the
    // first time a page needs it. Held by pointer: the lookup points into the snapshot.
    struct CachedSnapshot {
        WorkContextSnapshot value;
        QDateTime at;
        std::optional<QString> revision;
        std::optional<ConversationTaskToolMapping::FrozenLookup> lookup;
    };
    // The candidates of the set a session paged last, with their encoding: a next page that hands
    // back the same references (as the runner does, frozen) and the same exclusions reads them
    // instead of decoding, sifting and encoding the whole set again.
    struct KeptResultSet {
        QSet<WorkItemReference> excluded;
        QList<WorkItemReference> refs;
        ConversationJSON encoded;
    };

    ConversationToolAvailability availabilityRule(const QString& name, bool storesAlive) const;
    QList<ConversationToolDescriptor> descriptors();
    bool storesAlive() const;
    ConversationToolExecution route(const ConversationToolCall& call);

    std::shared_ptr<CachedSnapshot> scopedSnapshot(const QUuid& sessionID);
    ConversationToolResult queryTasks(const ConversationToolCall& call);
    ConversationToolResult withEffects(const ConversationToolResult& result, const AppOperationTracker& tracker,
                                       const QString& kind) const;
    ConversationToolResult schedule(const ConversationToolCall& call);
    ConversationToolResult adopt(const ConversationToolCall& call);
    ConversationToolResult edit(const ConversationToolCall& call);
    ConversationToolResult createInstance(const ConversationToolCall& call);
    ConversationToolResult ignore(const ConversationToolCall& call);
    ConversationToolResult dispatchStatus(const ConversationToolCall& call);
    ConversationToolResult readExecutionResult(const ConversationToolCall& call);
    ConversationToolResult prepareDispatch(const ConversationToolCall& call);
    ConversationToolExecution dispatchConfirmed(const ConversationToolCall& call);

    void assertMainThread() const;

    Dependencies deps_;
    Clock& clock_;
    QHash<QString, QList<WorkItemReference>> toolResultSets_;
    QHash<QUuid, std::shared_ptr<CachedSnapshot>> cachedQuerySnapshots_;
    QHash<QUuid, KeptResultSet> keptResultSets_;
};

} // namespace vesk
