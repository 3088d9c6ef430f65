#pragma once

#include "core/dispatch/work_item_action_coordinator.h"
#include "core/episodes/task_episode.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_run.h"
#include "core/planning/agent_session_context_reader.h"
#include "core/timeline/timeline_item.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QThreadPool;

namespace vesk {

class AgentExecutionStore;
class AgentDispatcher;
class AgentLoopManager;
class AgentToolMemoryStore;
class Clock;
class PlanHomeModel;
class SessionStore;

// The plan screen's hand-off of a plan item to an outside agent tool, from the expanded card to the
// result: the task context panel, the "派发" menu with its ranked tools, the search of the tool's
// earlier sessions and the recall question, the prepared package in the preview sheet with its
// high-risk ticks, the transmission, the latest run's banner (open, stop, review, continue,
// refresh, paste a result) and the manual result sheet; and "执行", which hands the item to the
// screen automation loop. It keeps only the screen's state (the recall, the preview and its ticks,
// the manual result draft); runs live in the run store. The dispatch notice and the busy marker
// are the plan screen's. Main thread; everything in `Services` must outlive it.
class PlanDispatchModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plan screen creates its dispatch model")
    // Bumped whenever the runs, the recall or the preview change: the card's banners read again.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(bool isAgentLoopRunning READ isAgentLoopRunning NOTIFY changed)
    // Recall question.
    Q_PROPERTY(QString recallItemId READ recallItemId NOTIFY changed)
    Q_PROPERTY(QVariantMap recall READ recall NOTIFY changed)
    // Preview sheet: open while `hasPreview`.
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QVariantMap preview READ preview NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    // Manual result sheet: open while `showManualResult`.
    Q_PROPERTY(bool showManualResult READ showManualResult NOTIFY changed)
    Q_PROPERTY(QString manualResultText READ manualResultText WRITE setManualResultText NOTIFY manualResultTextChanged)
    Q_PROPERTY(bool canConfirmManualResult READ canConfirmManualResult NOTIFY manualResultTextChanged)
    Q_PROPERTY(QString manualResultError READ manualResultError NOTIFY changed)
    Q_PROPERTY(QString manualResultExplanation READ manualResultExplanation NOTIFY changed)

public:
    // What the dispatch gathers off the main thread before anything is prepared.
    struct Gathered {
        QList<AgentSessionRecollection> recollections;
        std::optional<QString> screenContext;     // the screen work context's text, when one was found
        std::optional<QString> softwareContext;
    };
    struct Services {
        AgentExecutionStore* executions = nullptr;  // required
        Clock* clock = nullptr;                     // required
        DeliveryServices delivery;                  // the transmission (executions and clock as above)
        // The package of an item with its earlier sessions (AgentDispatcher::buildExecutionPackage).
        std::function<AgentExecutionPackage(const TimelineItem&, const QString& runID,
                                            const QList<AgentSessionRecollection>&,
                                            const std::optional<QString>& knowledgeContext,
                                            const std::optional<QString>& observedContext)>
            buildPackage;
        // The screen context, at most 2 earlier sessions of the tool and the software context, for
        // the item; runs off the main thread. Empty: nothing is gathered.
        std::function<QCoro::Task<Gathered>(TimelineItem item, AgentTarget target)> gather;
        // Local reference knowledge for a query (at most `maxCharacters`); empty: none.
        std::function<std::optional<QString>(const QString& query, qsizetype maxCharacters)> knowledge;
        std::function<QList<AgentTarget>()> installedTargets;  // after a fresh discovery
        std::function<bool(AgentTarget)> isInstalled;
        // AgentDispatcher::openSession and interruptSession; the recovery's recover(runID).
        std::function<QCoro::Task<void>(QString sessionID, AgentTarget)> openSession;
        std::function<QCoro::Task<void>(QString sessionID, AgentTarget)> interruptSession;
        std::function<QCoro::Task<void>(QString runID)> recover;
        AgentToolMemoryStore* toolMemory = nullptr;  // learns from stored reviews; may be null
        AgentLoopManager* agentLoop = nullptr;       // "执行"; null: the pill is absent
        SessionStore* sessions = nullptr;            // merged history sources; may be null
        // The task memory's episode of a task (its "source-task:" reference names the origin);
        // empty or nothing: the stored source name alone.
        std::function<std::optional<TaskEpisode>(const QString& taskID)> episode;
        // Product events; ProductTelemetry::track when empty.
        std::function<void(const QString& event, const QMap<QString, QString>& properties)> track;
    };

    struct PendingRecall {
        TimelineItem item;
        AgentTarget target = AgentTarget::qoder;
        QList<AgentSessionRecollection> recollections;
        std::optional<QString> screenContext;
        std::optional<QString> softwareContext;
    };
    struct PendingDispatchPreview {
        QUuid id;
        TimelineItem item;
        AgentTarget target = AgentTarget::qoder;
        QList<AgentSessionRecollection> recollections;
        AgentExecutionPackage package;
        QString runID;
    };

    PlanDispatchModel(Services services, PlanHomeModel& home, QObject* parent = nullptr);
    ~PlanDispatchModel() override;

    int revision() const { return revision_; }
    bool isAgentLoopRunning() const;
    QString recallItemId() const { return recall_ ? recall_->item.id : QString(); }
    QVariantMap recall() const;
    bool hasPreview() const { return preview_.has_value(); }
    const std::optional<PendingDispatchPreview>& pendingPreview() const { return preview_; }
    const std::optional<PendingRecall>& pendingRecall() const { return recall_; }
    QVariantMap preview() const;
    bool canSend() const;
    bool showManualResult() const { return manualResultRunID_.has_value(); }
    QString manualResultText() const { return manualResultText_; }
    void setManualResultText(const QString& text);
    bool canConfirmManualResult() const { return !manualResultText_.trimmed().isEmpty(); }
    QString manualResultError() const { return manualResultError_.value_or(QString()); }
    QString manualResultExplanation() const;

    // --- The card ---
    // The context panel of the item: tint ("warning" or "accent"), header, confidenceText,
    // confidenceHigh, detail, evidenceWarning, origin, deliverable, deliverableWarning, criteria,
    // notes, showFillIn; and mergedSources [{id, title, status}] with mergedLabel.
    Q_INVOKABLE QVariantMap contextPanel(const QString& itemId) const;
    // The "派发" menu's entries, best first: [{target, text}].
    Q_INVOKABLE QVariantList toolMenu(const QString& itemId) const;
    // Whether the card shows "派发" (open item, loop idle, a tool installed) and "执行".
    Q_INVOKABLE bool canOfferDispatch(const QString& itemId) const;
    // "执行" when the item has sub-steps, else "AI 执行".
    Q_INVOKABLE QString runLabel(const QString& itemId) const;
    // "交给 <tool>" ("For <tool>") for a sub-step meant for a tool, else "".
    Q_INVOKABLE QString subtaskTargetLabel(const QString& itemId, const QString& subTaskId) const;
    Q_INVOKABLE void dispatchItem(const QString& itemId, const QString& targetRaw);
    void dispatchItem(const TimelineItem& item, AgentTarget target);
    Q_INVOKABLE void executeItem(const QString& itemId);

    // --- Recall ---
    Q_INVOKABLE void answerRecall(bool withRecollections);
    Q_INVOKABLE void cancelRecall();

    // --- Preview ---
    // The sheet was shown: no tick carries over from an earlier preview.
    Q_INVOKABLE void previewShown();
    Q_INVOKABLE void toggleAcknowledgement(const QString& id);
    // "取消": the prepared run is cancelled and the sheet closes.
    Q_INVOKABLE void cancelPreview();
    // The sheet closed some other way (Escape): cancelled as by "取消".
    Q_INVOKABLE void dismissPreview();
    Q_INVOKABLE void send();

    // --- Execution history banner ---
    // The latest run of the item and what its state offers (empty map: no run). Keys: runId, icon,
    // title, timeText, summary, prompt, runCountText, resultSummary, finalResponse, unknownNote,
    // changedText, testsText, pendingText, timingText, timingFormula, lastNote, canOpenSession, canStop,
    // showReview, showRecover, canPaste, feedback.
    Q_INVOKABLE QVariantMap historyBanner(const QString& itemId) const;
    Q_INVOKABLE void openSession(const QString& runId);
    Q_INVOKABLE void stopRun(const QString& runId);
    // outcome: "accepted", "rejected", "partial", "continueWork" or "manualTakeover".
    Q_INVOKABLE void reviewRun(const QString& runId, const QString& outcome);
    Q_INVOKABLE void continueRun(const QString& runId, const QString& itemId);
    Q_INVOKABLE void refreshResult(const QString& runId);
    Q_INVOKABLE void openManualResult(const QString& runId);
    Q_INVOKABLE void cancelManualResult();
    Q_INVOKABLE void applyManualResult();

    // Pure helpers.
    static std::optional<AgentTarget> dispatchTarget(const SubTask& step);
    static QString buildGoal(const TimelineItem& item);
    // "5月3日 · 12 条消息 · 命中「周报、数据」 · 在正文里".
    static QString recallSubtitle(const AgentSessionRecollection& recollection);
    // The preparation, with the gathered values (public for tests of the package and run).
    void prepareDispatchPreview(const TimelineItem& item, AgentTarget target,
                                const QList<AgentSessionRecollection>& recollections,
                                const std::optional<QString>& screenContext, const std::optional<QString>& softwareContext);

signals:
    void changed();
    void manualResultTextChanged();

private:
    std::optional<TimelineItem> item(const QString& id) const;
    std::optional<AgentExecutionRun> run(const QString& id) const;
    std::optional<DispatchVerification> previewVerification() const;
    void cancelSupersededDrafts(const QString& taskID, AgentTarget target, const QString& excluding);
    void notify(const QString& itemId, const QString& text, bool isError,
                const std::optional<QString>& runId = std::nullopt);
    void settleProgressNotice();
    void track(const QString& event, const QMap<QString, QString>& properties) const;
    void touch();
    QDateTime now() const;

    Services s_;
    PlanHomeModel& home_;
    int revision_ = 0;
    std::optional<PendingRecall> recall_;
    std::optional<PendingDispatchPreview> preview_;
    QSet<QString> acknowledgements_;
    std::optional<QString> manualResultRunID_;
    QString manualResultText_;
    std::optional<QString> manualResultError_;
};

} // namespace vesk
