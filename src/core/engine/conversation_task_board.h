#pragma once

#include "core/agentdb/agent_conversation_store.h"
#include "core/conversation/composer_attachment_draft.h"
#include "core/conversation/conversation_draft_task.h"
#include "core/conversation/conversation_panel_state.h"
#include "core/planning/work_context_snapshot.h"
#include "core/tools/conversation_result_set_record.h"
#include "core/tools/work_context_item.h"
#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesk {

class ConversationSessionStore;
class ConversationToolHost;
class TaskMergeLedger;

// What the chat keeps beside each conversation's messages to act on tasks: its draft tasks, its
// task panel (the listed and ticked items, their chosen tools, the last query), the drafts under
// dispatch review with the items they stand for, the composer's staged attachments and the
// result sets of its task queries.
//
// Main thread only. Every map has its own change signal: assigning an equal value emits nothing;
// in-place changes, and every write of the panels and composer drafts, emit. The drafts, panels
// and result sets are saved with their conversation (the session store reads them for each save);
// the reviews and composer drafts live in memory only.
class ConversationTaskBoard final : public QObject {
    Q_OBJECT
public:
    // What the board reads from the chat's current setup, each asked for at every use.
    struct Context {
        // The host answering work context; null: none.
        std::function<ConversationToolHost*()> toolHost;
        std::function<QDateTime()> now;
        std::function<const TaskMergeLedger&()> mergeLedger;
    };
    ConversationTaskBoard(ConversationSessionStore& sessions, Context context, QObject* parent = nullptr);

    // --- observed state ----------------------------------------------------------------------
    const QHash<QUuid, ConversationDraftTask>& drafts() const { return drafts_; }
    const QHash<QUuid, ConversationPanelState>& panelStates() const { return panelStates_; }
    const QHash<QUuid, QList<ConversationResultSetRecord>>& resultSetRecords() const { return resultSetRecords_; }
    const QHash<QUuid, QList<ConversationDraftTask>>& reviewDraftsBySession() const { return reviewDraftsBySession_; }
    const QHash<QUuid, QList<WorkContextItem>>& reviewSourceItems() const { return reviewSourceItems_; }
    const QHash<QUuid, ComposerAttachmentDraft>& composerDrafts() const { return composerDrafts_; }
    QList<ConversationResultSetRecord> resultSets(const QUuid& sessionID) const { return resultSetRecords_.value(sessionID); }

    // --- loading, saving and the life of a session --------------------------------------------
    // The stored state as loaded; emits nothing.
    void adopt(QHash<QUuid, ConversationDraftTask> drafts, QHash<QUuid, ConversationPanelState> panels,
               QHash<QUuid, QList<ConversationResultSetRecord>> resultSets);
    // The drafts, panels and result sets of a save.
    void fillSnapshot(AgentConversationSnapshot& snapshot) const;
    void sessionCreated(const QUuid& sessionID);
    // Everything of the removed session but its composer draft (see forgetComposer()).
    void sessionDeleted(const ConversationSession& removed);
    void forgetComposer(const QUuid& sessionID) { clearComposerAttachments(sessionID); }
    // A panel for each stored session that has none: its last recommendations and its own drafts,
    // ticked as the legacy selection says.
    static void fillMissingPanels(AgentConversationSnapshot& snapshot,
                                  const std::optional<QHash<QUuid, QSet<QString>>>& legacySelection);

    // --- drafts --------------------------------------------------------------------------------
    QList<ConversationDraftTask> drafts(const QUuid& sessionID) const;
    QList<WorkItemReference> draftRefs(const QUuid& sessionID) const;
    // Saves; any change drops the reviews of the sessions holding the draft.
    void updateDraft(const QUuid& draftID, const std::function<void(ConversationDraftTask&)>& edit);
    void addDrafts(const QList<ConversationDraftTask>& drafts, const QUuid& sessionID);
    void setDraftTitle(const QUuid& draftID, const QString& title);
    void setDraftTime(const QUuid& draftID, const std::optional<QDateTime>& time);
    void setDraftExecutor(const QUuid& draftID, ConversationDraftTask::Executor executor, const std::optional<QString>& agentName);
    void splitDraft(const QUuid& draftID);
    void removeDraft(const QUuid& draftID);
    void saveDraftsOnly(const QUuid& sessionID);

    // --- the task panel --------------------------------------------------------------------------
    // The host's work context (an empty one stamped now without it) with the session's own drafts.
    WorkContextSnapshot scopedSnapshot(const QUuid& sessionID) const;
    QList<WorkContextItem> panelItems(const QUuid& sessionID) const;
    QList<WorkItemReference> selectedPanelRefs(const QUuid& sessionID) const;
    void togglePanelSelection(const QString& key, const QUuid& sessionID);
    void setPanelAgent(const WorkItemReference& ref, const QString& name, const QUuid& sessionID);
    void completePanelItems(const QUuid& sessionID, const QList<WorkItemReference>& refs, const QList<WorkItemReference>& resolved);
    void removeDispatchedDrafts(const QUuid& sessionID, const QSet<QUuid>& ids);
    // Writes the session's panel whole, names the conversation changed and emits; does not save.
    void setPanel(const QUuid& sessionID, ConversationPanelState panel);
    // `recommended` replaces the panel's recommendations (the session's own drafts stay listed)
    // and any dispatch review is dropped: what a reply or a query page shows becomes the panel.
    void recommend(const QUuid& sessionID, const QList<WorkItemReference>& recommended);
    // The session's panel for an in-place change, which the caller ends with notePanelChanged().
    ConversationPanelState* editPanel(const QUuid& sessionID);
    void notePanelChanged(const QUuid& sessionID);
    // Assigns the session's result sets (emitting only on a change) and names the conversation changed.
    void setResultSets(const QUuid& sessionID, QList<ConversationResultSetRecord> records);

    // --- dispatch review -----------------------------------------------------------------------
    // Removes the session's drafts under dispatch review and their source items; does not save.
    void cancelReview(const QUuid& sessionID);
    // Removes the session's review drafts only (their source items stay); emits when there were some.
    void dropReview(const QUuid& sessionID);
    void setReview(const QUuid& sessionID, QList<ConversationDraftTask> drafts);
    void setReviewSources(const QUuid& sessionID, QList<WorkContextItem> items);
    // The session's review drafts for an in-place change, which the caller ends with noteReviewChanged().
    QList<ConversationDraftTask>* editReview(const QUuid& sessionID);
    void noteReviewChanged() { emit reviewDraftsBySessionChanged(); }

    // --- the composer's staged attachments -----------------------------------------------------
    QList<ConversationAttachment> composerAttachments(const QUuid& sessionID) const;
    std::optional<QString> stageComposerAttachments(const QList<ConversationAttachment>& attachments, const QUuid& sessionID);
    void removeComposerAttachment(const QUuid& attachmentID, const QUuid& sessionID);
    void clearComposerAttachments(const QUuid& sessionID);

signals:
    void draftsChanged();
    void panelStatesChanged();
    void resultSetRecordsChanged();
    void reviewDraftsBySessionChanged();
    void reviewSourceItemsChanged();
    void composerDraftsChanged();

private:
    // Removes a key of an observed map, emitting only when it was there.
    template <class Map, class Key>
    void removeKey(Map& map, const Key& key, void (ConversationTaskBoard::*signal)())
    {
        if (map.remove(key) > 0)
            (this->*signal)();
    }

    ConversationSessionStore& sessions_;
    Context context_;
    QHash<QUuid, ConversationDraftTask> drafts_;
    QHash<QUuid, ConversationPanelState> panelStates_;
    QHash<QUuid, QList<ConversationResultSetRecord>> resultSetRecords_;
    QHash<QUuid, QList<ConversationDraftTask>> reviewDraftsBySession_;
    QHash<QUuid, QList<WorkContextItem>> reviewSourceItems_;
    QHash<QUuid, ComposerAttachmentDraft> composerDrafts_;
};

} // namespace vesk
