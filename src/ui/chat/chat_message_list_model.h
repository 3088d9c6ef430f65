#pragma once

#include "core/base/clock.h"
#include "core/conversation/conversation_session.h"
#include "core/conversation/conversation_turn_event.h"
#include "core/execution/agent_execution_run.h"
#include "core/agentdb/receipt_classifier.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace vesk {

class ConversationEngine;

// Turn steps as the views read them: [{id, title, state ("running", "succeeded", "failed"), count}].
QVariantList stepRows(const QList<TurnActivityStep>& steps);

// The messages of the conversation the chat screen shows, one row each in stored order, with what
// the engine knows about each reply (its undo state, its archived turn steps and their fold), the
// entrance and the step-by-step reveal of a message that arrives while the screen shows it (none
// while the desktop has animations off) and the copy button's confirmation. Rows are added and
// changed in place as the engine appends, so a long conversation is never rebuilt for one reply.
// Main thread; the engine and the clock must outlive it.
class ChatMessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat screen owns its message list")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        IsUserRole,
        TextRole,          // the whole text
        RevealedCountRole, // the UTF-16 units of the text revealed while a reveal runs, else -1
        RevealingRole,
        EnteringRole,      // the message has just arrived: its bubble fades in
        CopiedRole,        // the copy button says "已复制"
        TimeTextRole,      // "HH:mm" of its creation, in the user's time zone
        QuotedSnippetRole, // empty without one
        AttachmentsRole,   // [{id, fileName, size, isImage, preview, expandedPreview, imageSource}]
        StopBadgeRole,     // the stop badge's title, empty without one
        StopKindRole,      // "cancelled", "error", "budget" or "other"
        UndoKindRole,      // "undoable", "conflict", "undone" or ""
        UndoCountRole,
        UndoReasonRole,
        CompletedStepsRole, // [{id, title, state, count}]
        CompletedExpandedRole,
        HasFailedStepRole,
        ReceiptKindRole,   // "completed", "running", "staged", "attention", or "" for no receipt
        ReceiptHeaderRole,
        ReceiptAgentRole,
        ReceiptTitleRole,
        UnsavedRole,       // the database refused the message: it is gone after a restart
        RowNameRole,       // its first words on one line: what its controls are read out with
    };

    // A reply created this close to now that the screen has not shown yet reveals step by step.
    static constexpr qint64 freshWindowMs = 1200;
    // The reveal advances at least one stop per 24 ms and is whole after 1.1 s.
    static constexpr qint64 revealStepMs = 24;
    static constexpr qint64 revealTotalMs = 1100;
    // How long a new message counts as entering (its bubble's spring has settled by then).
    static constexpr qint64 entranceMs = 700;
    // How long the copy button says "已复制".
    static constexpr std::chrono::milliseconds copiedFor{1500};

    // The run store's run with that id, or nothing.
    using RunLookup = std::function<std::optional<AgentExecutionRun>(const QString& runID)>;

    ChatMessageListModel(ConversationEngine& engine, Clock& clock, QObject* parent = nullptr);

    // Where a receipt's run is read; without it every receipt shows as stored.
    void setRunLookup(RunLookup lookup) { runLookup_ = std::move(lookup); }

    // A reply read as an execution receipt: by the first line of its text, except a turn's own
    // reply (it carries a stop reason), which is the model's text and reports on no run.
    static std::optional<VeskReceiptInfo> receiptInfo(const ConversationMessage& message);
    // What a message shows and copies: a one-line receipt of a completed run becomes the fuller
    // receipt built from the run the message names; anything else, and a receipt without a run
    // id (stored before receipts carried one), shows as stored. Vesk's own lines in it read in the
    // running language (ChatText::shownVeskText).
    QString displayText(const ConversationMessage& message) const;
    // A receipt's text as stored, or the automatic completion's receipt rebuilt from its run.
    QString receiptText(const ConversationMessage& message) const;

    // The conversation shown; its present messages count as seen (history never reveals).
    void setSession(std::optional<QUuid> sessionID);
    std::optional<QUuid> session() const { return session_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(messages_.size()); }
    QString lastMessageID() const;

    // The archived steps of a reply open or closed.
    Q_INVOKABLE void setCompletedExpanded(const QString& messageID, bool expanded);
    // The copy button of that message says "已复制" for `copiedFor`, counted from this press
    // (a second press does not make it longer).
    void markCopied(const QUuid& messageID);
    // Advances the running reveals and entrances to the clock's time (the timer calls it every
    // 16 ms).
    void advanceReveals();
    bool isRevealing() const { return !reveals_.isEmpty(); }

signals:
    void countChanged();

private:
    struct Reveal {
        QList<qsizetype> offsets;
        qint64 startedAtMs = 0;
        int index = 0; // offsets[index - 1] is shown
    };

    void follow();
    void refreshAnnotations();
    void changed(const QUuid& id, const QList<int>& roles);
    QCoro::Task<void> clearCopied(QUuid id);
    void startRevealIfFresh(const ConversationMessage& message);
    QVariant rowValue(const ConversationMessage& message, int role) const;

    ConversationEngine& engine_;
    Clock& clock_;
    std::optional<QUuid> session_;
    QList<ConversationMessage> messages_;
    QSet<QUuid> seen_;
    QHash<QUuid, Reveal> reveals_;
    QHash<QUuid, qint64> entering_; // arrival, in ms since the epoch
    QSet<QUuid> copied_;
    QTimer revealTimer_;
    RunLookup runLookup_;
};

} // namespace vesk
