#include "core/engine/conversation_session_store.h"

#include "core/agentdb/agent_database.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"

#include <QMetaObject>

#include <algorithm>

namespace vesk {

namespace {

const QString logTag = QStringLiteral("[Conversation]");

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

ConversationSessionStore::ConversationSessionStore(std::unique_ptr<AgentConversationStore> store, std::optional<QString> openFailure,
                                                   const ConversationSnapshotSource& source, ConversationSessionEvents& events,
                                                   std::function<QDateTime()> now, QObject* parent)
    : QObject(parent)
    , store_(std::move(store))
    , source_(source)
    , events_(events)
    , now_(std::move(now))
    , openFailure_(std::move(openFailure))
{
}

ConversationSessionStore::~ConversationSessionStore() = default;

void ConversationSessionStore::adopt(QList<ConversationSession> sessions, std::optional<QUuid> activeSessionID, bool messagesInStore,
                                     const QSet<QUuid>& changed)
{
    sessions_ = std::move(sessions);
    messagesInStore_.clear();
    if (messagesInStore && store_) {
        for (const ConversationSession& session : std::as_const(sessions_))
            messagesInStore_.insert(session.id);
    }
    activeSessionID_ = activeSessionID;
    changedSinceSave_.unite(changed);
}

void ConversationSessionStore::setReadFailure(std::optional<QString> failure)
{
    if (readFailure_ == failure)
        return;
    readFailure_ = std::move(failure);
    emit storageFailureChanged();
}

qsizetype ConversationSessionStore::indexOf(const QUuid& sessionID) const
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
void ConversationSessionStore::readMessages(qsizetype index) const
{
    ConversationSession& session = sessions_[index];
    QList<ConversationMessage> stored;
    try {
        stored = store_->loadMessages(session.id);
    } catch (const std::exception& error) {
        // Left to be read again on the next ask; the conversation shows what this run added.
        const std::optional<QString> failure = QStringLiteral("对话记录读取失败：") + databaseFailureReason(error);
        if (failure != readFailure_) {
            readFailure_ = failure;
            // Called from accessors, often inside a view's read: told once control is back.
            QMetaObject::invokeMethod(const_cast<ConversationSessionStore*>(this), &ConversationSessionStore::storageFailureChanged,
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
        QMetaObject::invokeMethod(const_cast<ConversationSessionStore*>(this), &ConversationSessionStore::storageFailureChanged,
                                  Qt::QueuedConnection);
    }
}

std::optional<QUuid> ConversationSessionStore::activeOrLatestSessionID() const
{
    if (activeSessionID_ && indexOf(*activeSessionID_) >= 0)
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

std::optional<ConversationSession> ConversationSessionStore::session(const QUuid& sessionID) const
{
    const qsizetype index = indexOf(sessionID);
    if (index < 0)
        return std::nullopt;
    return sessions_.at(index);
}

std::optional<ConversationSession> ConversationSessionStore::activeSession() const
{
    if (!activeSessionID_)
        return std::nullopt;
    return session(*activeSessionID_);
}

void ConversationSessionStore::setActiveSessionID(std::optional<QUuid> id)
{
    if (activeSessionID_ == id)
        return;
    activeSessionID_ = id;
    emit activeSessionIDChanged();
}

QList<ConversationSession> ConversationSessionStore::orderedSessions() const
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

QList<ConversationSession> ConversationSessionStore::archivedSessions() const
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

void ConversationSessionStore::select(const QUuid& sessionID)
{
    const qsizetype index = indexOf(sessionID);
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

void ConversationSessionStore::clearActive()
{
    setActiveSessionID(std::nullopt);
    save();
}

void ConversationSessionStore::markSessionUnread(const QUuid& sessionID)
{
    const qsizetype index = indexOf(sessionID);
    if (index < 0 || sessions_.at(index).isArchived())
        return;
    sessions_[index].unreadAt = now();
    noteChanged(sessionID);
    emit sessionsChanged();
    save();
}

void ConversationSessionStore::archiveSession(const QUuid& sessionID)
{
    const qsizetype index = indexOf(sessionID);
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

void ConversationSessionStore::unarchiveSession(const QUuid& sessionID)
{
    const qsizetype index = indexOf(sessionID);
    if (index < 0 || !sessions_.at(index).isArchived())
        return;
    sessions_[index].archivedAt.reset();
    noteChanged(sessionID);
    emit sessionsChanged();
    save();
}

bool ConversationSessionStore::renameSession(const QUuid& sessionID, const QString& title)
{
    const qsizetype index = indexOf(sessionID);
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

void ConversationSessionStore::setSessionPinned(const QUuid& sessionID, bool pinned)
{
    const qsizetype index = indexOf(sessionID);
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

bool ConversationSessionStore::toggleSessionPinned(const QUuid& sessionID)
{
    const qsizetype index = indexOf(sessionID);
    if (index < 0)
        return false;
    setSessionPinned(sessionID, !sessions_.at(index).isPinned());
    return sessions_.at(indexOf(sessionID)).isPinned();
}

void ConversationSessionStore::deleteSession(const QUuid& sessionID)
{
    events_.sessionDeleting(sessionID);
    const qsizetype index = indexOf(sessionID);
    if (index < 0)
        return;
    const ConversationSession removed = sessions_.takeAt(index);
    noteChanged(sessionID);
    emit sessionsChanged();
    events_.sessionDeleted(removed);
    if (activeSessionID_ == sessionID)
        setActiveSessionID(std::nullopt);
    save();
}

void ConversationSessionStore::moveToFront(const QUuid& sessionID)
{
    const qsizetype index = indexOf(sessionID);
    if (index <= 0)
        return;
    sessions_.move(index, 0);
    emit sessionsChanged();
}

// --- messages ------------------------------------------------------------------------------------

QString ConversationSessionStore::deriveTitle(const QString& text, int limit)
{
    const QString line = oneLine(text);
    if (line.isEmpty())
        return L10n::string(QStringLiteral("新对话"));
    return cutToLimit(line, limit);
}

QString ConversationSessionStore::snippet(const QString& text, int limit)
{
    return cutToLimit(oneLine(text), limit);
}

qint64 ConversationSessionStore::nextTurn(const QUuid& sessionID) const
{
    const qsizetype index = indexOf(sessionID);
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

std::optional<qint64> ConversationSessionStore::currentTurn(const QUuid& sessionID) const
{
    if (const std::optional<qint64> running = events_.runningTurn(sessionID))
        return running;
    const qsizetype index = indexOf(sessionID);
    if (index < 0)
        return std::nullopt;
    const QList<ConversationMessage>& messages = sessions_.at(index).messages;
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->role == ConversationMessage::Role::user)
            return it->turn;
    }
    return std::nullopt;
}

void ConversationSessionStore::append(const QString& userText, const QUuid& sessionID, std::optional<QUuid> quoting,
                                      std::optional<QList<ConversationAttachment>> attachments)
{
    const QString trimmedText = text::trimmed(userText);
    const bool hasAttachments = attachments && !attachments->isEmpty();
    if (trimmedText.isEmpty() && !hasAttachments)
        return;
    const qsizetype index = indexOf(sessionID);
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
    events_.userMessageAppended(sessionID, turn, trimmedText, quotedSnippet, quotedMessageID);
}

ConversationSession ConversationSessionStore::startNewSession(const QString& prompt)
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
    events_.sessionCreated(created.id);
    save();
    events_.sessionStarted(created.id);
    if (!trimmedPrompt.isEmpty())
        append(trimmedPrompt, created.id);
    return session(created.id).value_or(created);
}

void ConversationSessionStore::appendMessage(ConversationMessage message, const QUuid& sessionID)
{
    const qsizetype index = indexOf(sessionID);
    if (index < 0)
        return;
    ConversationSession& target = sessions_[index];
    if (!message.turn) {
        if (const std::optional<qint64> running = events_.runningTurn(sessionID)) {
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
    target.messages.append(message);
    target.updatedAt = now();
    noteChanged(sessionID);
    moveToFront(sessionID);
    emit sessionsChanged();
    save();
    events_.messageAppended(message, sessionID);
}

void ConversationSessionStore::noteReceipt(const QString& text, const QUuid& sessionID,
                                           std::optional<ConversationMessage::Origin> origin, std::optional<QString> runID)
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

// --- saving --------------------------------------------------------------------------------------

bool ConversationSessionStore::save()
{
    if (!store_)
        return false;
    AgentConversationSnapshot snapshot;
    source_.fillSnapshot(snapshot);
    snapshot.sessions = sessions_;
    snapshot.activeSessionID = activeSessionID_;
    try {
        store_->save(snapshot, changedSinceSave_);
    } catch (const std::exception& error) {
        logLine(logTag, QStringLiteral("会话写入 agent.sqlite 失败：") + QString::fromUtf8(error.what()));
        // The store's copy is what the database holds: every message outside it is not saved.
        const QSet<QUuid> saved = store_->persistedMessageIDs();
        QSet<QUuid> unsaved;
        for (const ConversationSession& session : std::as_const(sessions_)) {
            for (const ConversationMessage& message : session.messages) {
                if (!saved.contains(message.id))
                    unsaved.insert(message.id);
            }
        }
        setFailure(saveFailure_, QStringLiteral("消息未保存：") + databaseFailureReason(error));
        if (unsaved != unsavedMessageIDs_) {
            unsavedMessageIDs_ = std::move(unsaved);
            emit unsavedMessageIDsChanged();
        }
        return false;
    }
    changedSinceSave_.clear();
    setFailure(saveFailure_, std::nullopt);
    if (!unsavedMessageIDs_.isEmpty()) {
        unsavedMessageIDs_.clear();
        emit unsavedMessageIDsChanged();
    }
    return true;
}

std::optional<QString> ConversationSessionStore::storageFailure() const
{
    if (openFailure_)
        return openFailure_;
    if (saveFailure_)
        return saveFailure_;
    return readFailure_;
}

void ConversationSessionStore::setFailure(std::optional<QString>& which, std::optional<QString> failure)
{
    if (which == failure)
        return;
    which = std::move(failure);
    emit storageFailureChanged();
}

} // namespace vesk
