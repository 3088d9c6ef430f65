#pragma once

#include "core/base/clock.h"
#include "core/conversation/composer_attachment_import.h"
#include "core/conversation/conversation_scroll_state.h"
#include "core/conversation/conversation_turn_event.h"
#include "core/execution/agent_tool_registry.h"
#include "core/planning/work_context_snapshot.h"
#include "ui/chat/chat_message_list_model.h"
#include "ui/chat/chat_review_model.h"
#include "ui/chat/chat_task_panel_model.h"
#include "ui/kit/navigation_router.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

class ConversationEngine;
class DayChangeNotifier;

// The chat screen: which face it shows (the empty state without an active conversation, the
// conversation layout with one), the empty state's input card, counts line and prompt cards, the
// message flow with its live turn row and follow-latest scrolling, and the composer with quoting,
// slash-skill suggestions, send, stop and the queue. Every conversation, message and turn is the
// engine's; this model holds only the screen's own state and resets the composer when the active
// conversation changes. Main thread; everything in `Dependencies` must outlive it.
class ChatPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the chat screen")
    // --- face
    Q_PROPERTY(bool hasActiveSession READ hasActiveSession NOTIFY activeSessionChanged)
    Q_PROPERTY(QString sessionID READ sessionIDText NOTIFY activeSessionChanged)
    // The conversation's title, or empty without one (the view then shows "对话").
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    // --- empty state
    Q_PROPERTY(QString emptyStatePrompt READ emptyStatePrompt WRITE setEmptyStatePrompt NOTIFY emptyStatePromptChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY emptyStatePromptChanged)
    Q_PROPERTY(QVariantList emptyStateSuggestions READ emptyStateSuggestions NOTIFY emptyStatePromptChanged)
    // Today's plan items and the distinct work items awaiting confirmation; the line shows when
    // either is above 0.
    Q_PROPERTY(int todayCount READ todayCount NOTIFY countsChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY countsChanged)
    // [{icon, color, title, subtitle, prompt}]
    Q_PROPERTY(QVariantList promptCards READ promptCards CONSTANT)
    Q_PROPERTY(QString privacyNote READ privacyNote CONSTANT)
    // --- message flow
    Q_PROPERTY(vesk::ChatMessageListModel* messages READ messages CONSTANT)
    Q_PROPERTY(bool isResponding READ isResponding NOTIFY turnChanged)
    Q_PROPERTY(int inFlightCount READ inFlightCount NOTIFY turnChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY turnChanged)
    Q_PROPERTY(QVariantList liveSteps READ liveSteps NOTIFY turnChanged)
    Q_PROPERTY(bool liveStepsExpanded READ liveStepsExpanded WRITE setLiveStepsExpanded NOTIFY turnChanged)
    Q_PROPERTY(bool isFollowingLatest READ isFollowingLatest NOTIFY scrollChanged)
    Q_PROPERTY(bool showsBackToBottom READ showsBackToBottom NOTIFY scrollChanged)
    // --- composer
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY inputTextChanged)
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY inputTextChanged)
    // The quoted reply {id, text}, or empty.
    Q_PROPERTY(QVariantMap quoted READ quoted NOTIFY quoteChanged)
    Q_PROPERTY(bool quotePreviewExpanded READ quotePreviewExpanded WRITE setQuotePreviewExpanded NOTIFY quoteChanged)
    // In the running language, shown as it is; empty: no notice bar.
    Q_PROPERTY(QString attachmentNotice READ attachmentNotice NOTIFY attachmentNoticeChanged)
    Q_PROPERTY(int composerFlareTrigger READ composerFlareTrigger NOTIFY composerFlareTriggerChanged)
    Q_PROPERTY(int agentTargetCount READ agentTargetCount NOTIFY agentTargetsChanged)
    // --- attachments
    // The files staged for the next message: [{id, fileName, size, isImage, thumbnail (a data URL)}].
    Q_PROPERTY(QVariantList stagedAttachments READ stagedAttachmentRows NOTIFY stagedAttachmentsChanged)
    // The running import's progress (0 to 1), or -1 without one, and the file being read.
    Q_PROPERTY(double importProgress READ importProgress NOTIFY importChanged)
    Q_PROPERTY(QString importingName READ importingName NOTIFY importChanged)
    // Files that could not be read now and can be read again: [{id, fileName, reason}], the reason
    // in the running language.
    Q_PROPERTY(QVariantList failedImports READ failedImportRows NOTIFY importChanged)
    // --- summary bar and task panel
    // "今日 N 项 · 待确认 N 项 … · 执行中／待处理结果 N 项", in the running language.
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY summaryChanged)
    // Whether the task panel shows: beside the messages (the user's choice, kept while the page is
    // wide), or over them while the page is too narrow for both (closed until asked for).
    Q_PROPERTY(bool isTaskPanelVisible READ isTaskPanelVisible WRITE setTaskPanelVisible NOTIFY taskPanelVisibleChanged)
    // Set by the view: the page is too narrow for the messages and the panel side by side.
    Q_PROPERTY(bool narrowLayout READ narrowLayout WRITE setNarrowLayout NOTIFY narrowLayoutChanged)
    Q_PROPERTY(vesk::ChatTaskPanelModel* taskPanel READ taskPanel CONSTANT)
    // The dispatch review card of the conversation.
    Q_PROPERTY(vesk::ChatReviewModel* review READ review CONSTANT)
    // What the conversations' storage failed at, in the running language; empty while it works.
    Q_PROPERTY(QString storageFailure READ storageFailure NOTIFY storageFailureChanged)

public:
    struct Actions {
        // Re-reads the installed agent tools (the discovery's refresh) and answers them.
        std::function<QList<AgentTarget>()> installedTargets;
        // The work picture for now: today's items and the suggestions awaiting confirmation.
        std::function<WorkContextSnapshot()> workContextSnapshot;
        std::function<void(const QString&)> copyText;
        // The file picker: the chosen files (none when the user cancelled), or nothing when the
        // picker failed.
        std::function<std::optional<QList<QUrl>>()> pickFiles;
        // The run store's run with an id (what a receipt names); none: receipts show as stored.
        ChatMessageListModel::RunLookup run;
        // Opens a web address of a reply that the user clicked; false when nothing took it.
        std::function<bool(const QUrl&)> openLink;
    };
    struct Dependencies {
        ConversationEngine* engine = nullptr; // required
        NavigationRouter* router = nullptr;   // required
        Clock* clock = nullptr;               // required: the reveal and the scroll throttle
        // A new local day counts today's items again; absent: counted when the page shows.
        DayChangeNotifier* dayChange = nullptr;
        Actions actions;
    };

    explicit ChatPageModel(Dependencies dependencies, QObject* parent = nullptr);

    bool hasActiveSession() const { return active_.has_value(); }
    std::optional<QUuid> activeSessionID() const { return active_; }
    QString sessionIDText() const;
    QString title() const { return title_; }

    QString emptyStatePrompt() const { return emptyStatePrompt_; }
    void setEmptyStatePrompt(const QString& text);
    bool canStart() const { return !emptyStatePrompt_.trimmed().isEmpty(); }
    QVariantList emptyStateSuggestions() const;
    int todayCount() const { return todayCount_; }
    int pendingCount() const { return pendingCount_; }
    QVariantList promptCards() const;
    QString privacyNote() const;

    ChatMessageListModel* messages() const { return messages_; }
    bool isResponding() const;
    int inFlightCount() const;
    QString statusText() const;
    QVariantList liveSteps() const;
    bool liveStepsExpanded() const;
    void setLiveStepsExpanded(bool expanded);
    bool isFollowingLatest() const { return scroll_.isFollowingLatest; }
    bool showsBackToBottom() const;
    // Where a scroll to the bottom goes now: "review", "typing", a message's id, or empty.
    QString scrollTarget() const;

    QString inputText() const { return inputText_; }
    void setInputText(const QString& text);
    bool canSend() const;
    QVariantList suggestions() const;
    QVariantMap quoted() const;
    bool quotePreviewExpanded() const { return quotePreviewExpanded_; }
    void setQuotePreviewExpanded(bool expanded);
    QString attachmentNotice() const { return attachmentNotice_.value_or(QString()); }
    int composerFlareTrigger() const { return composerFlareTrigger_; }
    int agentTargetCount() const { return int(agentTargets_.size()); }
    const QList<AgentTarget>& agentTargets() const { return agentTargets_; }
    QVariantList stagedAttachmentRows() const;
    double importProgress() const { return importProgress_.value_or(-1.0); }
    QString importingName() const { return importingName_.value_or(QString()); }
    QVariantList failedImportRows() const;
    QString summaryText() const { return summaryText_; }
    bool isTaskPanelVisible() const { return narrowLayout_ ? narrowPanelOpen_ : taskPanelVisible_; }
    void setTaskPanelVisible(bool visible);
    bool narrowLayout() const { return narrowLayout_; }
    void setNarrowLayout(bool narrow);
    ChatTaskPanelModel* taskPanel() const { return taskPanel_; }
    ChatReviewModel* review() const { return review_; }
    QString storageFailure() const;

    // The summary line for today's items, waiting suggestions, this conversation's drafts,
    // candidate relationships and open runs.
    static QString summaryLine(qsizetype today, qsizetype waiting, qsizetype drafts, qsizetype candidates, qsizetype openRuns);

    // The screen came up: the tools are read again, the counts refreshed, the flow follows.
    Q_INVOKABLE void viewShown();
    // The application came to the front: the installed tools are read again.
    Q_INVOKABLE void applicationBecameActive();
    // The empty state's card (Return or its send button) and the prompt cards.
    Q_INVOKABLE void startFromEmptyState();
    Q_INVOKABLE void startFromPrompt(const QString& prompt);
    // A slash suggestion picked: its completion replaces the whole text of the composer, or of the
    // empty state's card.
    Q_INVOKABLE void pickSuggestion(const QString& completion, bool inEmptyState);
    // The composer (Return or the send button); a send while a turn runs queues behind it.
    Q_INVOKABLE void send();
    // Esc or the stop button: the conversation's running and queued turns stop.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void quote(const QString& messageID);
    Q_INVOKABLE void cancelQuote();
    Q_INVOKABLE void closeNotice();
    // A reply's undo control: exactly that reply's recorded changes.
    Q_INVOKABLE void undo(const QString& messageID);
    // A reply's copy button: its whole text.
    Q_INVOKABLE void copy(const QString& messageID);
    // A link clicked in a reply: an http or https address opens through the desktop; anything else
    // does nothing, and an address nothing opens says so in the notice bar.
    Q_INVOKABLE void openLink(const QString& link);
    // The flow's distance from its end, in points, as the view measures it.
    Q_INVOKABLE void updateDistanceFromBottom(double distance);
    Q_INVOKABLE void backToBottom();
    // The attachment button: the picker's files are read and staged.
    Q_INVOKABLE void pickAttachments();
    // Files dropped on the composer (false for a drop without files) or picked.
    Q_INVOKABLE bool importAttachmentURLs(const QList<QUrl>& urls);
    Q_INVOKABLE void removeAttachment(const QString& attachmentID);
    Q_INVOKABLE void retryImport(const QString& failedID);
    Q_INVOKABLE void clearFailedImport(const QString& failedID);
    // "返回今日".
    Q_INVOKABLE void backToToday();
    // The user will type next (a new conversation was asked for): the composer takes the keys.
    void requestComposerFocus() { emit composerFocusRequested(); }

signals:
    void activeSessionChanged();
    void titleChanged();
    void emptyStatePromptChanged();
    void countsChanged();
    void turnChanged();
    void scrollChanged();
    void inputTextChanged();
    void quoteChanged();
    void attachmentNoticeChanged();
    void composerFlareTriggerChanged();
    void agentTargetsChanged();
    void summaryChanged();
    void stagedAttachmentsChanged();
    void importChanged();
    // An import or a retry has ended (tests wait for it).
    void importFinished();
    void taskPanelVisibleChanged();
    void narrowLayoutChanged();
    void storageFailureChanged();
    // The composer in view takes the keyboard focus: after the file picker closed, after a new
    // conversation, where the user types next (left on "+", Return opened the picker again).
    void composerFocusRequested();
    // The flow is to show its end (`target` as scrollTarget() says); animated for the button.
    void scrollToBottomRequested(const QString& target, bool animated);

private:
    void followActiveSession();
    void followSessions();
    void followTurns();
    void refreshTargets();
    void refreshCounts();
    void refreshSummary();
    QCoro::Task<void> runImport(QList<QUrl> urls, QUuid sessionID);
    QCoro::Task<void> runRetry(FailedAttachmentImport failed, QUuid sessionID);
    void setImport(std::optional<double> progress, std::optional<QString> name);
    void appendNoticeLines(const QStringList& lines);
    void startSession(const QString& text);
    void setAttachmentNotice(std::optional<QString> notice);
    void bumpFlare();
    double nowSeconds() const;
    void requestScroll(bool animated);
    QList<ConversationAttachment> stagedAttachments() const;

    struct ScrollStateKey {
        qsizetype messages = 0;
        int inFlight = 0;
        qsizetype review = 0;
        bool operator==(const ScrollStateKey&) const = default;
    };
    struct ScrollProgressKey {
        QList<TurnActivityStep> steps;
        std::optional<ConversationTurnProgress> progress;
        bool operator==(const ScrollProgressKey&) const = default;
    };
    ScrollStateKey stateKey() const;
    ScrollProgressKey progressKey() const;

    Dependencies deps_;
    ChatMessageListModel* messages_ = nullptr;
    ChatTaskPanelModel* taskPanel_ = nullptr;
    ChatReviewModel* review_ = nullptr;
    QString summaryText_;
    std::optional<double> importProgress_;
    std::optional<QString> importingName_;
    QList<FailedAttachmentImport> failedImports_;
    bool taskPanelVisible_ = true;
    bool narrowLayout_ = false;
    bool narrowPanelOpen_ = false;
    std::optional<QUuid> active_;
    QString title_;
    QString emptyStatePrompt_;
    int todayCount_ = 0;
    int pendingCount_ = 0;
    bool viewShownOnce_ = false;
    QString inputText_;
    std::optional<QUuid> quotedID_;
    bool quotePreviewExpanded_ = false;
    std::optional<QString> attachmentNotice_;
    int composerFlareTrigger_ = 0;
    QList<AgentTarget> agentTargets_;
    ConversationScrollState scroll_;
    ConversationAutoScrollPolicy autoScroll_;
    ScrollStateKey lastStateKey_;
    ScrollProgressKey lastProgressKey_;
};

} // namespace vesk
