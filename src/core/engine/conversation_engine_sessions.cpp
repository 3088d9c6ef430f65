#include "core/engine/conversation_engine.h"

#include "core/engine/conversation_agent_turns.h"
#include "core/engine/conversation_summaries.h"
#include "core/oplog/operation_log.h"

namespace vesk {

// --- what the session list asks of the rest of the chat -------------------------------------------

void ConversationEngine::fillSnapshot(AgentConversationSnapshot& snapshot) const
{
    snapshot.drafts = drafts_;
    snapshot.panelStates = panelStates_;
    snapshot.summaries = summaries_->summaries();
    snapshot.resultSets = resultSetRecords_;
}

void ConversationEngine::sessionCreated(const QUuid& sessionID)
{
    panelStates_.insert(sessionID, ConversationPanelState{});
    emit panelStatesChanged();
}

void ConversationEngine::sessionStarted(const QUuid& sessionID)
{
    if (memoryStore_)
        (void)memory_->freezeSnapshot(sessionID);
}

void ConversationEngine::sessionDeleted(const ConversationSession& removed)
{
    const QUuid sessionID = removed.id;
    bool draftsRemoved = false;
    for (const QUuid& draftID : removed.draftTaskIDs)
        draftsRemoved = drafts_.remove(draftID) > 0 || draftsRemoved;
    if (draftsRemoved)
        emit draftsChanged();
    removeKey(panelStates_, sessionID, &ConversationEngine::panelStatesChanged);
    summaries_->forgetSession(sessionID);
    removeKey(resultSetRecords_, sessionID, &ConversationEngine::resultSetRecordsChanged);
    removeKey(reviewDraftsBySession_, sessionID, &ConversationEngine::reviewDraftsBySessionChanged);
    removeKey(reviewSourceItems_, sessionID, &ConversationEngine::reviewSourceItemsChanged);
    journal_->forgetSession(sessionID);
    agentTurns_->forgetSession(sessionID);
    QList<QUuid> removedMessageIDs;
    for (const ConversationMessage& message : removed.messages)
        removedMessageIDs.append(message.id);
    progress_->forgetMessages(removedMessageIDs);
}

void ConversationEngine::userMessageAppended(const QUuid& sessionID, qint64 turn, const QString& text,
                                             const std::optional<QString>& quotedSnippet, const std::optional<QUuid>& quotedMessageID)
{
    clearComposerAttachments(sessionID);
    respond(sessionID, turn, text, quotedSnippet, quotedMessageID);
}

void ConversationEngine::messageAppended(const ConversationMessage& message, const QUuid& sessionID)
{
    if (message.role != ConversationMessage::Role::vesk)
        return;
    journal_->linkPending(message.id, sessionID);
    progress_->replyPosted(message.id, sessionID);
}

std::optional<qint64> ConversationEngine::runningTurn(const QUuid& sessionID) const
{
    return turnQueue_->processingTurn(sessionID);
}

void ConversationEngine::cancelReview(const QUuid& sessionID)
{
    removeKey(reviewDraftsBySession_, sessionID, &ConversationEngine::reviewDraftsBySessionChanged);
    removeKey(reviewSourceItems_, sessionID, &ConversationEngine::reviewSourceItemsChanged);
}

void ConversationEngine::dropTailState(const QUuid& sessionID)
{
    turnQueue_->forget(sessionID);
    removeKey(composerDrafts_, sessionID, &ConversationEngine::composerDraftsChanged);
}

QList<ConversationDraftTask> ConversationEngine::drafts(const QUuid& sessionID) const
{
    QList<ConversationDraftTask> list;
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return list;
    for (const QUuid& id : sessions_->sessions().at(index).draftTaskIDs) {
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
    for (const ConversationSession& session : sessions_->sessions()) {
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

} // namespace vesk
