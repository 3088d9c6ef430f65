#include "core/engine/conversation_engine.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/memory/memory_store.h"
#include "core/oplog/operation_log.h"

#include <algorithm>

namespace vesk {

namespace {

// Line feeds become blanks, then both ends are trimmed.
QString oneLine(const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text::trimmed(line);
}

QString cutToLimit(const QString& text, int limit)
{
    if (text::graphemeCount(text) <= limit)
        return text;
    return text::graphemePrefix(text, limit) + QChar(0x2026);
}

} // namespace

qsizetype ConversationEngine::indexOfSession(const QUuid& sessionID) const
{
    for (qsizetype i = 0; i < sessions_.size(); ++i) {
        if (sessions_.at(i).id == sessionID) {
            if (!messagesInStore_.isEmpty() && messagesInStore_.contains(sessionID))
                readMessages(i);
            return i;
        }
    }
    return -1;
}

// Writes into sessions_, which may then stop sharing its storage with the store's copy: a caller
// must hold no reference into sessions_ across a lookup of another session.
void ConversationEngine::readMessages(qsizetype index) const
{
    ConversationSession& session = sessions_[index];
    QList<ConversationMessage> stored;
    try {
        stored = agentStore_->loadMessages(session.id);
    } catch (const std::exception& error) {
        // Left to be read again on the next ask; the conversation shows what this run added.
        const auto* database = dynamic_cast<const AgentDatabaseError*>(&error);
        const std::optional<QString> failure = QStringLiteral("对话记录读取失败：")
            + (database && !database->message().isEmpty() ? database->message() : QString::fromUtf8(error.what()));
        if (failure != readFailure_) {
            readFailure_ = failure;
            // Called from accessors, often inside a view's read: told once control is back.
            QMetaObject::invokeMethod(const_cast<ConversationEngine*>(this), &ConversationEngine::storageFailureChanged,
                                      Qt::QueuedConnection);
        }
        return;
    }
    messagesInStore_.remove(session.id);
    if (!session.messages.isEmpty()) {
        // Messages this run added before the stored ones were read follow them.
        QSet<QUuid> storedIDs;
        for (const ConversationMessage& message : std::as_const(stored))
            storedIDs.insert(message.id);
        for (const ConversationMessage& message : std::as_const(session.messages)) {
            if (!storedIDs.contains(message.id))
                stored.append(message);
        }
    }
    session.messages = std::move(stored);
    if (readFailure_) {
        readFailure_.reset();
        QMetaObject::invokeMethod(const_cast<ConversationEngine*>(this), &ConversationEngine::storageFailureChanged,
                                  Qt::QueuedConnection);
    }
}

std::optional<QUuid> ConversationEngine::activeOrLatestSessionID() const
{
    if (activeSessionID_ && indexOfSession(*activeSessionID_) >= 0)
        return activeSessionID_;
    std::optional<QUuid> latest;
    QDateTime latestAt;
    for (const ConversationSession& candidate : sessions_) {
        if (!latest || candidate.updatedAt > latestAt) {
            latest = candidate.id;
            latestAt = candidate.updatedAt;
        }
    }
    return latest;
}

std::optional<ConversationSession> ConversationEngine::session(const QUuid& sessionID) const
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return std::nullopt;
    return sessions_.at(index);
}

std::optional<ConversationSession> ConversationEngine::activeSession() const
{
    if (!activeSessionID_)
        return std::nullopt;
    return session(*activeSessionID_);
}

void ConversationEngine::setActiveSessionID(std::optional<QUuid> id)
{
    assign(activeSessionID_, id, &ConversationEngine::activeSessionIDChanged);
}

QList<ConversationSession> ConversationEngine::orderedSessions() const
{
    QList<ConversationSession> live;
    for (const ConversationSession& session : sessions_) {
        if (!session.isArchived())
            live.append(session);
    }
    std::sort(live.begin(), live.end(), [](const ConversationSession& a, const ConversationSession& b) {
        if (a.isPinned() != b.isPinned())
            return a.isPinned();
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        return a.id.toString(QUuid::WithoutBraces).toUpper() < b.id.toString(QUuid::WithoutBraces).toUpper();
    });
    return live;
}

QList<ConversationSession> ConversationEngine::archivedSessions() const
{
    QList<ConversationSession> archived;
    for (const ConversationSession& session : sessions_) {
        if (session.isArchived())
            archived.append(session);
    }
    std::sort(archived.begin(), archived.end(), [](const ConversationSession& a, const ConversationSession& b) {
        if (*a.archivedAt != *b.archivedAt)
            return *a.archivedAt > *b.archivedAt;
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        return a.id.toString(QUuid::WithoutBraces).toUpper() < b.id.toString(QUuid::WithoutBraces).toUpper();
    });
    return archived;
}

void ConversationEngine::select(const QUuid& sessionID)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return;
    setActiveSessionID(sessionID);
    if (sessions_[index].unreadAt) {
        sessions_[index].unreadAt.reset();
        noteChanged(sessionID);
        emit sessionsChanged();
    }
    save();
}

void ConversationEngine::clearActive()
{
    setActiveSessionID(std::nullopt);
    save();
}

void ConversationEngine::markSessionUnread(const QUuid& sessionID)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0 || sessions_.at(index).isArchived())
        return;
    sessions_[index].unreadAt = now();
    noteChanged(sessionID);
    emit sessionsChanged();
    save();
}

void ConversationEngine::archiveSession(const QUuid& sessionID)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0 || sessions_.at(index).isArchived())
        return;
    sessions_[index].archivedAt = now();
    sessions_[index].unreadAt.reset();
    noteChanged(sessionID);
    emit sessionsChanged();
    if (activeSessionID_ == sessionID)
        setActiveSessionID(std::nullopt);
    save();
}

void ConversationEngine::unarchiveSession(const QUuid& sessionID)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0 || !sessions_.at(index).isArchived())
        return;
    sessions_[index].archivedAt.reset();
    noteChanged(sessionID);
    emit sessionsChanged();
    save();
}

bool ConversationEngine::renameSession(const QUuid& sessionID, const QString& title)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return false;
    const QString cleaned = oneLine(title);
    if (cleaned.isEmpty())
        return false;
    const QString kept = text::graphemePrefix(cleaned, 60);
    if (kept == sessions_.at(index).title)
        return false;
    sessions_[index].title = kept;
    noteChanged(sessionID);
    emit sessionsChanged();
    save();
    return true;
}

void ConversationEngine::setSessionPinned(const QUuid& sessionID, bool pinned)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0 || sessions_.at(index).isPinned() == pinned)
        return;
    if (pinned)
        sessions_[index].pinnedAt = now();
    else
        sessions_[index].pinnedAt.reset();
    noteChanged(sessionID);
    emit sessionsChanged();
    save();
}

bool ConversationEngine::toggleSessionPinned(const QUuid& sessionID)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return false;
    setSessionPinned(sessionID, !sessions_.at(index).isPinned());
    return sessions_.at(indexOfSession(sessionID)).isPinned();
}

void ConversationEngine::dropTailState(const QUuid& sessionID)
{
    turnQueue_->forget(sessionID);
    removeKey(composerDrafts_, sessionID, &ConversationEngine::composerDraftsChanged);
}

void ConversationEngine::deleteSession(const QUuid& sessionID)
{
    dropTailState(sessionID);
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return;
    const ConversationSession removed = sessions_.takeAt(index);
    noteChanged(sessionID);
    emit sessionsChanged();
    bool draftsRemoved = false;
    for (const QUuid& draftID : removed.draftTaskIDs)
        draftsRemoved = drafts_.remove(draftID) > 0 || draftsRemoved;
    if (draftsRemoved)
        emit draftsChanged();
    removeKey(panelStates_, sessionID, &ConversationEngine::panelStatesChanged);
    removeKey(summaries_, sessionID, &ConversationEngine::summariesChanged);
    removeKey(resultSetRecords_, sessionID, &ConversationEngine::resultSetRecordsChanged);
    removeKey(compactions_, sessionID, &ConversationEngine::compactionsChanged);
    compactionRetryAfterTurn_.remove(sessionID);
    removeKey(reviewDraftsBySession_, sessionID, &ConversationEngine::reviewDraftsBySessionChanged);
    removeKey(reviewSourceItems_, sessionID, &ConversationEngine::reviewSourceItemsChanged);
    journal_->forgetSession(sessionID);
    agentRunners_.remove(sessionID);
    QList<QUuid> removedMessageIDs;
    for (const ConversationMessage& message : removed.messages)
        removedMessageIDs.append(message.id);
    progress_->forgetMessages(removedMessageIDs);
    memoryTraces_.removeIf([&](const TurnTraceRecord& trace) { return trace.sessionID == sessionID; });
    if (activeSessionID_ == sessionID)
        setActiveSessionID(std::nullopt);
    save();
}

QList<ConversationDraftTask> ConversationEngine::drafts(const QUuid& sessionID) const
{
    QList<ConversationDraftTask> list;
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return list;
    for (const QUuid& id : sessions_.at(index).draftTaskIDs) {
        const auto it = drafts_.constFind(id);
        if (it != drafts_.constEnd())
            list.append(*it);
    }
    return list;
}

void ConversationEngine::updateDraft(const QUuid& draftID, const std::function<void(ConversationDraftTask&)>& edit)
{
    const auto it = drafts_.find(draftID);
    if (it == drafts_.end())
        return;
    ConversationDraftTask copy = *it;
    edit(copy);
    if (!(copy == *it)) {
        *it = std::move(copy);
        emit draftsChanged();
    }
    for (const ConversationSession& session : std::as_const(sessions_)) {
        if (session.draftTaskIDs.contains(draftID))
            removeKey(reviewDraftsBySession_, session.id, &ConversationEngine::reviewDraftsBySessionChanged);
    }
    save();
}

QList<ConversationAttachment> ConversationEngine::composerAttachments(const QUuid& sessionID) const
{
    return composerDrafts_.value(sessionID).files;
}

std::optional<QString> ConversationEngine::stageComposerAttachments(const QList<ConversationAttachment>& attachments,
                                                                     const QUuid& sessionID)
{
    ComposerAttachmentDraft draft = composerDrafts_.value(sessionID);
    const ComposerAttachmentAddReport report = draft.add(attachments);
    composerDrafts_.insert(sessionID, draft);
    emit composerDraftsChanged();
    return report.notice;
}

void ConversationEngine::removeComposerAttachment(const QUuid& attachmentID, const QUuid& sessionID)
{
    const auto it = composerDrafts_.find(sessionID);
    if (it == composerDrafts_.end())
        return;
    it->remove(attachmentID);
    emit composerDraftsChanged();
}

void ConversationEngine::clearComposerAttachments(const QUuid& sessionID)
{
    removeKey(composerDrafts_, sessionID, &ConversationEngine::composerDraftsChanged);
}

// --- messages ------------------------------------------------------------------------------------

QString ConversationEngine::deriveTitle(const QString& text, int limit)
{
    const QString line = oneLine(text);
    if (line.isEmpty())
        return L10n::string(QStringLiteral("新对话"));
    return cutToLimit(line, limit);
}

QString ConversationEngine::snippet(const QString& text, int limit)
{
    return cutToLimit(oneLine(text), limit);
}

qint64 ConversationEngine::nextTurn(const QUuid& sessionID) const
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return 1;
    std::optional<qint64> largest;
    qint64 users = 0;
    for (const ConversationMessage& message : sessions_.at(index).messages) {
        if (message.turn)
            largest = std::max(largest.value_or(*message.turn), *message.turn);
        if (message.role == ConversationMessage::Role::user)
            ++users;
    }
    return largest ? *largest + 1 : users + 1;
}

void ConversationEngine::append(const QString& userText, const QUuid& sessionID, std::optional<QUuid> quoting,
                                std::optional<QList<ConversationAttachment>> attachments)
{
    const QString trimmedText = text::trimmed(userText);
    const bool hasAttachments = attachments && !attachments->isEmpty();
    if (trimmedText.isEmpty() && !hasAttachments)
        return;
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return;
    ConversationMessage message;
    message.id = QUuid::createUuid();
    message.role = ConversationMessage::Role::user;
    message.text = trimmedText;
    message.createdAt = now();
    if (quoting) {
        for (const ConversationMessage& candidate : sessions_.at(index).messages) {
            if (candidate.id == *quoting && candidate.role == ConversationMessage::Role::vesk) {
                message.quotedMessageID = candidate.id;
                message.quotedSnippet = snippet(candidate.text, 120);
                break;
            }
        }
    }
    const qint64 turn = nextTurn(sessionID);
    message.turn = turn;
    if (hasAttachments)
        message.attachments = attachments;
    const std::optional<QString> quotedSnippet = message.quotedSnippet;
    const std::optional<QUuid> quotedMessageID = message.quotedMessageID;
    appendMessage(std::move(message), sessionID);
    clearComposerAttachments(sessionID);
    respond(sessionID, turn, trimmedText, quotedSnippet, quotedMessageID);
}

ConversationSession ConversationEngine::startNewSession(const QString& prompt)
{
    const QString trimmedPrompt = text::trimmed(prompt);
    ConversationSession created;
    created.id = QUuid::createUuid();
    created.title = deriveTitle(trimmedPrompt, 18);
    created.createdAt = now();
    created.updatedAt = now();
    sessions_.prepend(created);
    noteChanged(created.id);
    emit sessionsChanged();
    setActiveSessionID(created.id);
    panelStates_.insert(created.id, ConversationPanelState{});
    emit panelStatesChanged();
    save();
    if (memoryStore_)
        (void)freezeMemorySnapshot(created.id);
    if (!trimmedPrompt.isEmpty())
        append(trimmedPrompt, created.id);
    return session(created.id).value_or(created);
}

void ConversationEngine::appendMessage(ConversationMessage message, const QUuid& sessionID)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return;
    ConversationSession& target = sessions_[index];
    if (!message.turn) {
        if (const std::optional<qint64> running = turnQueue_->processingTurn(sessionID)) {
            message.turn = running;
        } else {
            for (auto it = target.messages.crbegin(); it != target.messages.crend(); ++it) {
                if (it->role == ConversationMessage::Role::user) {
                    message.turn = it->turn;
                    break;
                }
            }
        }
    }
    const QUuid messageID = message.id;
    const bool isReply = message.role == ConversationMessage::Role::vesk;
    target.messages.append(message);
    target.updatedAt = now();
    noteChanged(sessionID);
    reorder(sessionID);
    emit sessionsChanged();
    save();
    if (message.role == ConversationMessage::Role::vesk)
        journal_->linkPending(message.id, sessionID);
    if (isReply)
        progress_->replyPosted(messageID, sessionID);
}

void ConversationEngine::noteReceipt(const QString& text, const QUuid& sessionID, std::optional<ConversationMessage::Origin> origin,
                                     std::optional<QString> runID)
{
    ConversationMessage message;
    message.id = QUuid::createUuid();
    message.role = ConversationMessage::Role::vesk;
    message.text = text;
    message.createdAt = now();
    message.origin = origin;
    message.runID = std::move(runID);
    appendMessage(std::move(message), sessionID);
}

} // namespace vesk
