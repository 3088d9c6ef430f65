#pragma once

#include "core/execution/agent_execution_status.h"
#include "core/execution/agent_tool_registry.h"
#include "ui/history/execution_in_progress_model.h"
#include "ui/history/execution_result_model.h"
#include "ui/kit/keyed_row_list.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class AgentDiscoveryNotifier;
class AgentExecutionRun;
class AgentExecutionStore;
class ExecutionControlCenter;

// The task dispatch history: the runs handed to agent tools in five tabs by display state (counts
// over the whole store), the selected run in its live view while it runs and in its result view
// once it has ended, the deletion of a run's local record and the export of one tab as JSON. Main
// thread; the store and the control centre must outlive it.
//
// A year holds thousands of runs and a streaming run changes many times a second: each change
// walks the store once, and only the rows whose run (or selection) changed are made again and
// redrawn; the others keep the row they had.
class ExecutionHistoryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the execution history")
    Q_PROPERTY(bool hasRuns READ hasRuns NOTIFY changed)
    // Every run of the store, whichever tab it is in.
    Q_PROPERTY(int totalCount READ totalCount NOTIFY changed)
    // One row per tab, in order: raw, title, count, selected.
    Q_PROPERTY(vesk::KeyedRowList* tabList READ tabList CONSTANT)
    Q_PROPERTY(QString tabTitle READ tabTitle NOTIFY changed)
    // The runs of the selected tab, one row each: id, headline, target, status, icon, color (a
    // palette name), updated, completed, canMarkCompleted, selected.
    Q_PROPERTY(vesk::KeyedRowList* rowList READ rowList CONSTANT)
    // The run shown beside the list; empty when the tab has none. Its conversationId is set when
    // it was dispatched from a chat.
    Q_PROPERTY(QVariantMap selectedRun READ selectedRun NOTIFY changed)
    // The views of the selected run: live while it runs, the result once it has ended
    // (selectedRun.terminal says which).
    Q_PROPERTY(vesk::ExecutionInProgressModel* live READ live CONSTANT)
    Q_PROPERTY(vesk::ExecutionResultModel* result READ result CONSTANT)
    // The run whose pre-dispatch check is open read-only in the audit sheet; empty when closed.
    Q_PROPERTY(QVariantMap auditRun READ auditRun NOTIFY changed)
    Q_PROPERTY(QString pendingDeleteId READ pendingDeleteId NOTIFY changed)
    // What the last delete or export could not do; empty otherwise.
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    // The screen is on display; a focus request that arrives then is handled at once.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)

public:
    struct Actions {
        // Reads and clears the request of another part of the application to show one run.
        std::function<std::optional<QString>()> takePendingFocus;
        // Asks the user where to save the export, proposing the file name; nothing when cancelled.
        std::function<std::optional<QString>(const QString& proposedName)> chooseExportPath;
        // The current time, for the records the screen writes and the undo countdown.
        std::function<QDateTime()> now;
        // Whether a tool is installed here, for the inline retry, and the announcement of a change
        // of the installed tools (may be null; it must outlive the model).
        std::function<bool(AgentTarget)> isInstalled;
        AgentDiscoveryNotifier* installations = nullptr;
        // Shows the chat page with that conversation active (also one deleted since).
        std::function<void(const QUuid& conversation)> openConversation;
    };

    ExecutionHistoryModel(AgentExecutionStore& store, ExecutionControlCenter& control, Actions actions,
                          QObject* parent = nullptr);
    ~ExecutionHistoryModel() override;

    bool hasRuns() const;
    int totalCount() const;
    KeyedRowList* tabList() { return &tabList_; }
    KeyedRowList* rowList() { return &rowList_; }
    const QVariantList& tabs() const { return tabList_.rows(); }
    const QVariantList& rows() const { return rowList_.rows(); }
    QString tabTitle() const;
    QVariantMap selectedRun() const;
    QVariantMap auditRun() const;
    ExecutionInProgressModel* live() const { return live_.get(); }
    ExecutionResultModel* result() const { return result_.get(); }
    QString pendingDeleteId() const { return pendingDeleteId_; }
    QString problem() const { return problem_; }
    bool shown() const { return shown_; }
    void setShown(bool shown);
    // Another part of the application asked to show a run: handled now while on display, else
    // when the screen next appears.
    void pendingFocusChanged();

    AgentExecutionDisplayState filter() const { return filter_; }
    const std::optional<QString>& selectedRunId() const { return selectedRunId_; }
    // The runs of the selected tab, in the store's order.
    QList<AgentExecutionRun> runs() const;

    Q_INVOKABLE void selectTab(const QString& raw);
    Q_INVOKABLE void selectRun(const QString& id);
    // The screen came into view: the tab moves to runs in progress, else to runs needing
    // attention, else stays; an empty selection takes the tab's first run (the store's first when
    // the tab lists none), and a pending focus is handled.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void consumePendingFocus();
    Q_INVOKABLE void requestDelete(const QString& id);
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void exportRuns();
    // Marks the run completed; when the store refuses, the reason shows and the selection stays.
    Q_INVOKABLE void markCompleted(const QString& id);
    Q_INVOKABLE void dismissProblem();
    // The audit sheet of one run: opened from its audit card, closed by either close button. It
    // writes nothing; the copy puts the prompt, untrimmed, on the clipboard as plain text.
    Q_INVOKABLE void openAudit(const QString& id);
    Q_INVOKABLE void closeAudit();
    Q_INVOKABLE void copyAuditPrompt() const;
    // "回到当时的对话": the conversation the run was dispatched from.
    Q_INVOKABLE void openConversation(const QString& id);

signals:
    void changed();

private:
    // What a run's row is made from; a row is made again only when this differs.
    struct RowSource {
        AgentExecutionStatus status = AgentExecutionStatus::preparing;
        AgentExecutionDisplayState displayState = AgentExecutionDisplayState::inProgress;
        QDateTime updatedAt;
        qsizetype events = 0;
        bool selected = false;
        bool operator==(const RowSource&) const = default;
    };
    struct CachedRow {
        RowSource source;
        QVariant row;
    };

    std::optional<AgentExecutionRun> selected() const;
    // The id selected() shows among the tab's runs, without copying a run.
    std::optional<QString> selectedId() const;
    // Brings the tabs and rows up to the store and the screen's state, then says so.
    void refresh();
    static QVariantMap makeRow(const AgentExecutionRun& run, bool selected);
    // Hands the selected run to the view that shows it now.
    void syncRunViews();
    // The result view's completion: the selection moves on only when the run left the tab.
    void resultDone(const QString& id);
    // Shows the run in its own tab: one the user moved to another tab in its view, or the new run
    // of an inline retry.
    void followRun(const QString& id);
    void reportProblem(const QString& problem);

    AgentExecutionStore& store_;
    Actions actions_;
    AgentExecutionDisplayState filter_ = AgentExecutionDisplayState::needsAttention;
    std::optional<QString> selectedRunId_;
    // While the result view changes its run in a way that moves it to another tab.
    std::optional<QString> holdRunId_;
    QString pendingDeleteId_;
    QString auditRunId_;
    QString problem_;
    bool shown_ = false;
    // The tab's run ids in the store's order, as the last refresh found them.
    QStringList tabIds_;
    KeyedRowList tabList_;
    KeyedRowList rowList_;
    QHash<QString, CachedRow> rowCache_;
    int cacheLanguage_ = -1;  // the rows' texts are in the language they were made in
    std::unique_ptr<ExecutionInProgressModel> live_;
    std::unique_ptr<ExecutionResultModel> result_;
};

} // namespace vesk
