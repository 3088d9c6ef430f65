#pragma once

#include "core/agentdb/agent_privacy_copy.h"
#include "core/config/l10n.h"
#include "core/execution/agent_discovery.h"
#include "core/relationships/relationship_records.h"
#include "core/segmentation/pending_action.h"
#include "core/timeline/timeline_item.h"
#include "ui/kit/navigation_router.h"
#include "ui/plan/calendar_pane_model.h"
#include "ui/plan/day_list_model.h"
#include "ui/plan/decomposition_model.h"
#include "ui/plan/history_organizer_model.h"
#include "ui/plan/pending_list_model.h"
#include "ui/plan/plan_dispatch_model.h"
#include "ui/plan/plan_item_editor_model.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <stop_token>

namespace vesk {

class AnalysisManager;
class Clock;
class DayChangeNotifier;
class RecordingManager;
class RelationshipMemoryStore;
class SessionStore;
class TimelineStore;

// Which board the calendar pane shows.
enum class CalendarMode { day, week, month };
QString toRaw(CalendarMode mode);
std::optional<CalendarMode> calendarModeFromRaw(const QString& raw);

// The state of the plan screen (today page, tasks page with its three tabs, calendar page) and what
// its today page, tab bar, task desk, pending list and older-suggestions sheet show and do. It owns
// only what lives while the screen exists (the anchor day, the calendar mode, the open sheets, the
// notices, the collapsed groups); everything else is read from the session and plan stores and the
// recording and analysis managers each time it is shown, and decisions go to those stores.
// Main thread; everything in `Dependencies` must outlive it.
class PlanHomeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the plan screen")
    Q_PROPERTY(vesk::NavigationRouter* router READ router CONSTANT)
    // "today", "tasks" or "calendar": the face the screen shows.
    Q_PROPERTY(QString face READ face NOTIFY pageChanged)
    // The today page's conversation starter: its text, whether it can start, and the four prompt
    // cards [{icon, color, title, subtitle}] (the title is what a card sends, in Chinese).
    Q_PROPERTY(QString conversationInput READ conversationInput WRITE setConversationInput NOTIFY conversationInputChanged)
    Q_PROPERTY(bool canStartConversation READ canStartConversation NOTIFY conversationInputChanged)
    Q_PROPERTY(QVariantList promptCards READ promptCards CONSTANT)
    Q_PROPERTY(bool hasConversations READ hasConversations CONSTANT)
    // The line under the prompt cards: what a conversation keeps here and sends to the model.
    Q_PROPERTY(QString privacyFootnote READ privacyFootnote CONSTANT)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY pageChanged)
    // Today page header.
    Q_PROPERTY(QString greeting READ greeting NOTIFY headerChanged)
    Q_PROPERTY(QString dateString READ dateString NOTIFY headerChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY headerChanged)
    // Observation block.
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY observationChanged)
    Q_PROPERTY(QString observationTitle READ observationTitle NOTIFY observationChanged)
    Q_PROPERTY(QString observationHint READ observationHint NOTIFY observationChanged)
    Q_PROPERTY(QString observationStatus READ observationStatus NOTIFY observationChanged)
    Q_PROPERTY(QString observationButton READ observationButton NOTIFY observationChanged)
    Q_PROPERTY(QString observationAccessibleName READ observationAccessibleName NOTIFY observationChanged)
    // Accept notice (the banner of the today page and both task tabs).
    Q_PROPERTY(bool hasAcceptNotice READ hasAcceptNotice NOTIFY acceptNoticeChanged)
    Q_PROPERTY(QString acceptNoticeText READ acceptNoticeText NOTIFY acceptNoticeChanged)
    Q_PROPERTY(bool acceptNoticeIsError READ acceptNoticeIsError NOTIFY acceptNoticeChanged)
    // Dispatch notice of the last confirm-and-execute (empty text: none).
    Q_PROPERTY(QString dispatchNoticeText READ dispatchNoticeText NOTIFY dispatchNoticeChanged)
    // The item the notice belongs to, whether it reports a failure, and the busy marker.
    Q_PROPERTY(QString dispatchNoticeItemId READ dispatchNoticeItemId NOTIFY dispatchNoticeChanged)
    Q_PROPERTY(bool dispatchNoticeIsError READ dispatchNoticeIsError NOTIFY dispatchNoticeChanged)
    Q_PROPERTY(QString dispatchingItemIdText READ dispatchingItemIdText NOTIFY dispatchNoticeChanged)
    // The hand-off to the agent tools (null when this build has no dispatcher).
    Q_PROPERTY(vesk::PlanDispatchModel* dispatch READ dispatch CONSTANT)
    // Why the plan on disk lags behind the screen; empty when it does not.
    Q_PROPERTY(QString saveError READ saveError NOTIFY planChanged)
    // Tab bar badges (0: none).
    Q_PROPERTY(int pendingBadge READ pendingBadge NOTIFY inboxChanged)
    Q_PROPERTY(int todayTasksBadge READ todayTasksBadge NOTIFY planChanged)
    // Task desk.
    Q_PROPERTY(QString deskSummary READ deskSummary NOTIFY inboxChanged)
    Q_PROPERTY(int inProgressCount READ inProgressCount NOTIFY planChanged)
    Q_PROPERTY(int laterCount READ laterCount NOTIFY planChanged)
    Q_PROPERTY(int doneCount READ doneCount NOTIFY planChanged)
    Q_PROPERTY(int todayCount READ todayCount NOTIFY planChanged)
    Q_PROPERTY(int staleCount READ staleCount NOTIFY inboxChanged)
    Q_PROPERTY(bool isBackfilling READ isBackfilling NOTIFY deskChanged)
    Q_PROPERTY(bool canUndoBackfill READ canUndoBackfill NOTIFY deskChanged)
    Q_PROPERTY(bool canUndoTaskGroupChange READ canUndoTaskGroupChange NOTIFY deskChanged)
    Q_PROPERTY(bool canUndoReconciliationUpdate READ canUndoReconciliationUpdate NOTIFY deskChanged)
    Q_PROPERTY(bool canUndoFinalReconciliation READ canUndoFinalReconciliation NOTIFY deskChanged)
    Q_PROPERTY(bool canUndoCrossSessionMerge READ canUndoCrossSessionMerge NOTIFY deskChanged)
    Q_PROPERTY(bool isOrganizingHistory READ isOrganizingHistory NOTIFY deskChanged)
    Q_PROPERTY(QString backfillNotice READ backfillNotice NOTIFY deskChanged)
    // Pending list.
    Q_PROPERTY(vesk::PendingListModel* pendingList READ pendingList CONSTANT)
    // The today-tasks tab's day list, add-task sheet and group rename sheet.
    Q_PROPERTY(vesk::DayListModel* dayList READ dayList CONSTANT)
    // The calendar pane's header and load banner.
    Q_PROPERTY(vesk::CalendarPaneModel* calendar READ calendar CONSTANT)
    // The plan item editor sheet, open while an item is selected.
    Q_PROPERTY(vesk::PlanItemEditorModel* editor READ editor CONSTANT)
    // The task card's "AI 拆解", its notice and its failure banner; null when not wired.
    Q_PROPERTY(vesk::DecompositionModel* decomposition READ decomposition CONSTANT)
    // The screen automation card of the today page; null when not wired.
    Q_PROPERTY(QObject* automationPanel READ automationPanel CONSTANT)
    // "确认执行": false while a dispatch is being prepared on this screen.
    Q_PROPERTY(bool canConfirmAndExecute READ canConfirmAndExecute NOTIFY dispatchNoticeChanged)
    // Sheets.
    Q_PROPERTY(bool showStaleSuggestions READ showStaleSuggestions WRITE setShowStaleSuggestions NOTIFY sheetsChanged)
    Q_PROPERTY(bool showHistoryOrganizer READ showHistoryOrganizer WRITE setShowHistoryOrganizer NOTIFY sheetsChanged)
    // The history organizer sheet's lists, counts and batch selections.
    Q_PROPERTY(vesk::HistoryOrganizerModel* historyOrganizer READ historyOrganizer CONSTANT)
    // The older-suggestions sheet's rows, each {id, title, subtitle}; read while it is open.
    Q_PROPERTY(QVariantList sunkSuggestions READ sunkSuggestions NOTIFY staleChanged)
    Q_PROPERTY(QVariantList archivedSuggestions READ archivedSuggestions NOTIFY staleChanged)
    // The correction sheet, open while a suggestion is being corrected.
    Q_PROPERTY(bool showCorrectionSheet READ showCorrectionSheet NOTIFY correctionChanged)
    Q_PROPERTY(QString correctionTitle READ correctionTitle NOTIFY correctionChanged)
    Q_PROPERTY(QStringList correctionReasons READ correctionReasons CONSTANT)

public:
    struct Actions {
        std::function<void()> startRecording; // the manual start (accepted or refused at once)
        std::function<void()> stopRecording;  // the stop with analysis
        // The installed outside agent tools after a fresh discovery, in registry order.
        std::function<QList<AgentTarget>()> installedTargets;
        // Hands a plan item to a tool (the dispatch path). Empty: no dispatcher in this build, and
        // "确认执行" only adopts the task, with a notice saying so.
        std::function<void(const TimelineItem&, AgentTarget)> dispatchItem;
        // Starts a conversation with the text as its first message; empty: no chat in this build,
        // and the today page shows no starter.
        std::function<void(const QString& text)> startConversation;
        // Product events; ProductTelemetry::track when empty.
        std::function<void(const QString& event, const QMap<QString, QString>& properties)> track;
    };
    struct Dependencies {
        SessionStore* sessions = nullptr;     // required
        TimelineStore* timeline = nullptr;    // required: also gives the user's time zone
        RecordingManager* recording = nullptr; // required
        AnalysisManager* analysis = nullptr;  // required
        NavigationRouter* router = nullptr;   // required
        Clock* clock = nullptr;               // required
        // The change of the local day: the header, the anchor day (while it was today) and every
        // count of today follow it. Absent: they are worked out again only when the page shows.
        DayChangeNotifier* dayChange = nullptr;
        // The relationship memory a correction is recorded in; without it the ignore button skips
        // the suggestion at once.
        RelationshipMemoryStore* relationships = nullptr;
        Actions actions;
        // The real dispatcher's services; absent: no dispatcher, "确认执行" only adopts the task.
        std::optional<PlanDispatchModel::Services> dispatch;
    };

    struct AcceptNotice {
        QString text;
        bool isError = false;
        bool operator==(const AcceptNotice&) const = default;
    };
    struct DispatchNotice {
        QString itemId;
        QString text;
        bool isError = false;
        // The run a hand-off's progress line follows: the line goes once that run has ended.
        std::optional<QString> runId;
        // Said because no agent tool was found: the line goes once the discovery finds one.
        bool untilAToolIsFound = false;
        bool operator==(const DispatchNotice&) const = default;
    };

    // How long a notice stays by itself.
    static constexpr std::chrono::seconds acceptNoticeLifetime{8};

    explicit PlanHomeModel(Dependencies dependencies, QObject* parent = nullptr);
    ~PlanHomeModel() override;

    NavigationRouter* router() const { return deps_.router; }
    QString face() const;
    QString pageTitle() const;

    QString greeting() const;
    QString dateString() const;
    QString headline() const;

    bool isRecording() const;
    QString observationTitle() const;
    QString observationHint() const;
    QString observationStatus() const;
    QString observationButton() const;
    QString observationAccessibleName() const;

    bool hasAcceptNotice() const { return acceptNotice_.has_value(); }
    QString acceptNoticeText() const { return acceptNotice_ ? acceptNotice_->text : QString(); }
    bool acceptNoticeIsError() const { return acceptNotice_ && acceptNotice_->isError; }
    const std::optional<AcceptNotice>& acceptNotice() const { return acceptNotice_; }
    int acceptNoticeGeneration() const { return acceptNoticeGeneration_; }
    const std::optional<DispatchNotice>& dispatchNotice() const { return dispatchNotice_; }
    QString dispatchNoticeText() const { return dispatchNotice_ ? dispatchNotice_->text : QString(); }
    QString dispatchNoticeItemId() const { return dispatchNotice_ ? dispatchNotice_->itemId : QString(); }
    bool dispatchNoticeIsError() const { return dispatchNotice_ && dispatchNotice_->isError; }
    QString dispatchingItemIdText() const { return dispatchingItemId_.value_or(QString()); }
    // The one notice line of the dispatch path; a new one replaces whatever was shown.
    void setDispatchNotice(const std::optional<DispatchNotice>& notice);
    PlanDispatchModel* dispatch() const { return dispatch_; }
    QString saveError() const;

    int pendingBadge() const;
    int todayTasksBadge() const;
    QString deskSummary() const;
    int inProgressCount() const;
    int laterCount() const;
    int doneCount() const;
    int todayCount() const;
    int staleCount() const;
    bool isBackfilling() const;
    bool canUndoBackfill() const;
    bool canUndoTaskGroupChange() const;
    bool canUndoReconciliationUpdate() const;
    bool canUndoFinalReconciliation() const;
    bool canUndoCrossSessionMerge() const;
    bool isOrganizingHistory() const;
    QString backfillNotice() const;

    PendingListModel* pendingList() const { return pendingList_; }
    DayListModel* dayList() const { return dayList_; }
    CalendarPaneModel* calendar() const { return calendar_; }
    PlanItemEditorModel* editor() const { return editor_; }
    // Selects the item: its editor sheet opens on a copy of it.
    void openEditor(const TimelineItem& item) { editor_->open(item); }
    bool canConfirmAndExecute() const;

    bool showStaleSuggestions() const { return showStaleSuggestions_; }
    void setShowStaleSuggestions(bool show);
    QVariantList sunkSuggestions() const;
    QVariantList archivedSuggestions() const;
    bool showHistoryOrganizer() const { return showHistoryOrganizer_; }
    void setShowHistoryOrganizer(bool show);
    HistoryOrganizerModel* historyOrganizer() const { return historyOrganizer_; }

    bool showCorrectionSheet() const { return correctionAction_.has_value(); }
    QString correctionTitle() const { return correctionAction_ ? correctionAction_->title : QString(); }
    QStringList correctionReasons() const;
    const std::optional<PendingAction>& correctionAction() const { return correctionAction_; }
    // Records the user's verdict on the suggestion in the relationship memory (the person and the
    // project it names, found there), skips the suggestion, and has the plan drop what the
    // corrected facts no longer allow. A correction that could not be stored is said in the
    // notice, and the suggestion stays pending.
    void applyCorrection(const PendingAction& action, RelationshipCorrectionReason reason,
                         const std::optional<QString>& note);

    // --- Screen state the day list, calendar and editor build on ---
    const QDateTime& anchorDate() const { return anchorDate_; }
    void setAnchorDate(const QDateTime& date);
    CalendarMode calendarMode() const { return calendarMode_; }
    void setCalendarMode(CalendarMode mode);
    const QList<AgentTarget>& installedAgentTargets() const { return installedAgentTargets_; }
    // The installed tools as the discovery's published view has them now; set by appear() and,
    // through the application, whenever that view changes, so the cards follow at once.
    void setInstalledAgentTargets(const QList<AgentTarget>& targets);
    const std::optional<QString>& executingItemId() const { return executingItemId_; }
    void setExecutingItemId(const std::optional<QString>& id) { executingItemId_ = id; }
    QObject* automationPanel() const { return automationPanel_; }
    // Set once by the application, before the screen shows.
    void setAutomationPanel(QObject* panel) { automationPanel_ = panel; }
    DecompositionModel* decomposition() const { return decomposition_; }
    // Set once by the application, before the screen shows.
    void setDecomposition(DecompositionModel* decomposition) { decomposition_ = decomposition; }
    const std::optional<QString>& dispatchingItemId() const { return dispatchingItemId_; }
    void setDispatchingItemId(const std::optional<QString>& id);
    const QSet<QString>& collapsedPendingGroupIDs() const { return collapsedPendingGroupIDs_; }

    // The plan items of the calendar day of `on`: that day's bucket (the archive only when no
    // bucket is that day), then the calendar events overlapping it whose id is new; stably ordered
    // by start.
    QList<TimelineItem> items(const QDateTime& on) const;
    // items(on:) of each of `days` (calendar days in the plan's time zone), reading the archive
    // once for all of them.
    QHash<QDate, QList<TimelineItem>> itemsOfDays(const QList<QDate>& days) const;
    // The item with exactly this id in a day bucket.
    std::optional<TimelineItem> timelineItem(const QString& id) const;
    // The card of one suggestion as the pending list shows it: id, title, priority ("P2"), detail,
    // deliverable (both trimmed), detailLine, deliverableLine, criteria, notes, sameWork (warning text or empty), relationId, relationText,
    // mergeTitle, confidenceText, durationText, sourceText.
    QVariantMap cardContent(const PendingAction& action) const;
    // "3 天前", "今天" or "时间未知", counted from creation, else from the last activity.
    QString pendingAgeText(const PendingAction& action) const;
    // Whole seconds from `from` to `to` (never below 0) as "<minutes>:<two-digit seconds>".
    static QString elapsedLabel(const QDateTime& from, const QDateTime& to);
    // Shows the notice and hides it after its lifetime unless a newer one replaced it.
    void showAcceptNotice(const AcceptNotice& notice);

    // The screen came on screen: the agent tools are looked for again. It left: the execution and
    // decomposition markers are cleared (a decomposition in flight still lands).
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void switchSubmodule(vesk::NavigationRouter::TasksSubmodule submodule);
    // The observation block's button: pause, or record "observation_started" and start.
    Q_INVOKABLE void toggleObservation();
    // The starter card (its text) or a prompt card (its title): a new conversation with the
    // trimmed text on the chat page; nothing for a blank text. The card's own text stays.
    Q_INVOKABLE void startConversation(const QString& prefilled = QString());
    Q_INVOKABLE void dismissAcceptNotice();
    Q_INVOKABLE void dismissDispatchNotice();

    // Decisions on a pending suggestion (by id; an id no longer pending does nothing).
    // The plan item's id that now stands for it; empty when nothing was adopted.
    Q_INVOKABLE QString acceptCandidate(const QString& id);
    Q_INVOKABLE void confirmAndExecute(const QString& id);
    Q_INVOKABLE void rejectCandidate(const QString& id);
    Q_INVOKABLE void mergeRelation(const QString& suggestionId);
    Q_INVOKABLE void keepRelation(const QString& suggestionId);
    Q_INVOKABLE void togglePendingGroup(const QString& groupId);
    // The ignore button: opens the correction sheet for the suggestion (skips it at once without
    // a relationship memory).
    Q_INVOKABLE void ignoreCandidate(const QString& id);
    // The sheet's buttons: "记录并忽略" with the radio index and the note as typed; "取消".
    Q_INVOKABLE void submitCorrection(int reasonIndex, const QString& note);
    Q_INVOKABLE void cancelCorrection();

    // Task desk.
    Q_INVOKABLE void cleanUpSuggestions();
    Q_INVOKABLE void undoBackfill();
    Q_INVOKABLE void undoTaskGroupChange();
    Q_INVOKABLE void undoReconciliationUpdate();
    Q_INVOKABLE void undoFinalReconciliation();
    Q_INVOKABLE void undoCrossSessionMerge();
    // "整理历史": scans the whole history, empties the batch selections and opens the sheet.
    Q_INVOKABLE void openHistoryOrganizer();

    // Older-suggestions sheet rows.
    Q_INVOKABLE void restoreArchived(const QString& id);
    Q_INVOKABLE void archiveSuggestion(const QString& id);
    Q_INVOKABLE void ignoreStale(const QString& id);

    QString conversationInput() const { return conversationInput_; }
    void setConversationInput(const QString& text);
    bool canStartConversation() const { return !conversationInput_.trimmed().isEmpty(); }
    QVariantList promptCards() const;
    bool hasConversations() const { return bool(deps_.actions.startConversation); }
    QString privacyFootnote() const { return L10n::string(AgentPrivacyCopy::homeComposerFootnote()); }

signals:
    void conversationInputChanged();
    // A conversation started: the starter's field gives up the focus.
    void conversationStarted();
    void pageChanged();
    void headerChanged();
    void observationChanged();
    void acceptNoticeChanged();
    void dispatchNoticeChanged();
    void planChanged();
    void inboxChanged();
    void deskChanged();
    void sheetsChanged();
    void staleChanged();
    void correctionChanged();
    void installedAgentTargetsChanged();

private:
    QDateTime now() const;
    bool isToday(const QDateTime& date) const;
    // "12月18日" / "Dec 18" for a day that is not today.
    QString dayName(const QDateTime& date) const;
    std::optional<PendingAction> pendingAction(const QString& id) const;
    std::optional<PendingAction> staleAction(const QString& id) const;
    void skip(const PendingAction& action);
    void track(const QString& event, const QMap<QString, QString>& properties) const;
    void refreshInbox();
    void refreshPendingList();
    // A new local day: an anchor that stood on the day before moves to the new today.
    void followDayChange(const QDate& previous);
    // Ends a decision's batch of store changes with one refresh.
    void endDeferredRefresh();
    QVariantMap staleRow(const PendingAction& action, bool canRestore) const;
    struct PlanCounts {
        int inProgress = 0;
        int later = 0;
        int done = 0;
    };
    PlanCounts planCounts() const;

    Dependencies deps_;
    PendingListModel* pendingList_ = nullptr;
    DayListModel* dayList_ = nullptr;
    CalendarPaneModel* calendar_ = nullptr;
    PlanItemEditorModel* editor_ = nullptr;
    HistoryOrganizerModel* historyOrganizer_ = nullptr;
    PlanDispatchModel* dispatch_ = nullptr;
    QList<PendingAction> pending_; // the active pending suggestions, as last read
    // The sheet's rows as last built: a view reads a list property again for every element it
    // takes, and each build partitions the whole inbox.
    // items(on:) by day until the plan changes: the tab bar, the desk and the day list ask for the
    // anchor day's items many times for one change, and each answer walks the whole plan.
    mutable QHash<QDate, QList<TimelineItem>> dayItems_;
    mutable std::optional<QVariantList> sunkRows_;
    mutable std::optional<QVariantList> archivedRows_;
    qsizetype sunkCount_ = 0;
    qsizetype archivedCount_ = 0;
    // While a decision changes the stores, their signals only mark the inbox for one refresh.
    QString conversationInput_;
    bool deferRefresh_ = false;
    bool refreshWanted_ = false;
    bool planChangeWanted_ = false; // the plan changed while the refresh was deferred
    QDateTime anchorDate_;
    CalendarMode calendarMode_ = CalendarMode::week;
    bool showStaleSuggestions_ = false;
    bool showHistoryOrganizer_ = false;
    QSet<QString> collapsedPendingGroupIDs_;
    QList<AgentTarget> installedAgentTargets_;
    std::optional<QString> executingItemId_;
    QPointer<DecompositionModel> decomposition_;
    QObject* automationPanel_ = nullptr;
    std::optional<QString> dispatchingItemId_;
    std::optional<AcceptNotice> acceptNotice_;
    int acceptNoticeGeneration_ = 0;
    std::optional<DispatchNotice> dispatchNotice_;
    std::optional<PendingAction> correctionAction_;
    // Ends the notices' hide timers when the screen goes.
    std::stop_source lifetime_;
};

} // namespace vesk
