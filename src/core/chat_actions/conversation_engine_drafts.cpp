// The task actions on a session's draft tasks; members of the engine defined above its layer.
#include "core/engine/conversation_engine.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"

namespace vesk {

QList<WorkItemReference> ConversationEngine::draftRefs(const QUuid& sessionID) const
{
    QList<WorkItemReference> refs;
    for (const ConversationDraftTask& draft : drafts(sessionID))
        refs.append(WorkItemReference{WorkItemReference::Source::sessionDraft, draft.id.toString(QUuid::WithoutBraces).toUpper()});
    return refs;
}

void ConversationEngine::addDrafts(const QList<ConversationDraftTask>& added, const QUuid& sessionID)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return;
    bool changed = false;
    for (const ConversationDraftTask& draft : added) {
        if (sessions_->sessions().at(index).draftTaskIDs.contains(draft.id))
            continue;
        drafts_.insert(draft.id, draft);
        sessions_->editAt(index).draftTaskIDs.append(draft.id);
        noteChanged(sessionID);
        changed = true;
    }
    if (changed) {
        emit draftsChanged();
        sessions_->notifySessionsChanged();
    }
    ConversationPanelState panel = panelStates_.value(sessionID);
    QList<WorkItemReference> others;
    for (const WorkItemReference& ref : panel.refs) {
        if (ref.source != WorkItemReference::Source::sessionDraft)
            others.append(ref);
    }
    panel.replaceRecommendations(others, draftRefs(sessionID));
    panelStates_.insert(sessionID, panel);
    noteChanged(sessionID);
    emit panelStatesChanged();
    save();
}

void ConversationEngine::setDraftTitle(const QUuid& draftID, const QString& title)
{
    updateDraft(draftID, [&](ConversationDraftTask& draft) { draft.title = title; });
}

void ConversationEngine::setDraftTime(const QUuid& draftID, const std::optional<QDateTime>& time)
{
    updateDraft(draftID, [&](ConversationDraftTask& draft) { draft.scheduledAt = time; });
}

void ConversationEngine::setDraftExecutor(const QUuid& draftID, ConversationDraftTask::Executor executor,
                                          const std::optional<QString>& agentName)
{
    updateDraft(draftID, [&](ConversationDraftTask& draft) {
        draft.executor = executor;
        draft.agentName = executor == ConversationDraftTask::Executor::agent ? agentName : std::nullopt;
    });
}

void ConversationEngine::splitDraft(const QUuid& draftID)
{
    const auto it = drafts_.constFind(draftID);
    if (it == drafts_.constEnd())
        return;
    for (const ConversationSession& session : sessions_->sessions()) {
        if (!session.draftTaskIDs.contains(draftID))
            continue;
        ConversationDraftTask copy;
        copy.id = QUuid::createUuid();
        copy.title = L10n::format(QStringLiteral("%@（拆分项）"), it->title);
        copy.detail = it->detail;
        copy.executor = it->executor;
        copy.agentName = it->agentName;
        copy.scheduledAt = it->scheduledAt;
        // A copy: adding reads the conversation's messages if they were not read yet, which can
        // move the list `session` lives in.
        const QUuid sessionID = session.id;
        addDrafts({copy}, sessionID);
        return;
    }
}

void ConversationEngine::removeDraft(const QUuid& draftID)
{
    QList<QUuid> holders;
    for (const ConversationSession& session : sessions_->sessions()) {
        if (session.draftTaskIDs.contains(draftID))
            holders.append(session.id);
    }
    const WorkItemReference ref{WorkItemReference::Source::sessionDraft, draftID.toString(QUuid::WithoutBraces).toUpper()};
    for (const QUuid& sessionID : holders)
        completePanelItems(sessionID, {ref}, {});
}

void ConversationEngine::saveDraftsOnly(const QUuid& sessionID)
{
    if (drafts(sessionID).isEmpty())
        return;
    noteReceipt(L10n::string(QStringLiteral("草案已保存在这段对话，也可在「任务」查看。")), sessionID);
}

} // namespace vesk
