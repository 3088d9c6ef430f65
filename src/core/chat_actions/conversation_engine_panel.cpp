// The task actions on a session's task panel; members of the engine defined above its layer.
#include "core/engine/conversation_engine.h"

#include "core/identity/task_merge_ledger.h"
#include "core/toolhost/conversation_tool_host.h"

namespace vesk {

namespace {

std::optional<QUuid> draftIDOf(const WorkItemReference& ref)
{
    if (ref.source != WorkItemReference::Source::sessionDraft)
        return std::nullopt;
    const QUuid id = QUuid::fromString(ref.id);
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

WorkContextSnapshot ConversationEngine::scopedSnapshot(const QUuid& sessionID) const
{
    std::optional<WorkContextSnapshot> base;
    if (toolHost_)
        base = toolHost_->workContextSnapshot();
    if (!base) {
        base = WorkContextSnapshot{};
        base->generatedAt = now();
    }
    return base->scoped(drafts(sessionID));
}

namespace {

// The items of the references, without two of the same reference: the host's answer when it has
// task facts, else the scoped snapshot with merged tasks followed to their surviving task.
QList<WorkContextItem> resolvePanelItems(const QList<WorkItemReference>& refs, ConversationToolHost* host,
                                         const WorkContextSnapshot& scoped, const TaskMergeLedger& ledger)
{
    QList<WorkContextItem> items;
    QSet<WorkItemReference> taken;
    if (host) {
        if (std::optional<QList<WorkContextItem>> answered = host->workContextItems(refs)) {
            for (const WorkContextItem& item : *answered) {
                if (!taken.contains(item.ref)) {
                    taken.insert(item.ref);
                    items.append(item);
                }
            }
            return items;
        }
    }
    const QList<WorkContextItem> all = scoped.allItems();
    auto find = [&](WorkItemReference::Source source, const QString& id) -> std::optional<WorkContextItem> {
        for (const WorkContextItem& item : all) {
            if (item.ref.source == source && item.ref.id == id)
                return item;
        }
        return std::nullopt;
    };
    for (const WorkItemReference& ref : refs) {
        std::optional<WorkContextItem> found = find(ref.source, ref.id);
        if (!found && !ref.id.isEmpty()) {
            const QString primary = ledger.primaryID(ref.id);
            if (primary != ref.id)
                found = find(ref.source, primary);
        }
        if (found && !taken.contains(found->ref)) {
            taken.insert(found->ref);
            items.append(*found);
        }
    }
    return items;
}

} // namespace

QList<WorkContextItem> ConversationEngine::panelItems(const QUuid& sessionID) const
{
    const QList<WorkItemReference> refs = panelStates_.value(sessionID).refs;
    return resolvePanelItems(refs, toolHost_.get(), scopedSnapshot(sessionID), *mergeLedger_);
}

QList<WorkItemReference> ConversationEngine::selectedPanelRefs(const QUuid& sessionID) const
{
    const QList<WorkItemReference> refs = panelStates_.value(sessionID).selectedRefs();
    QList<WorkItemReference> resolved;
    for (const WorkContextItem& item : resolvePanelItems(refs, toolHost_.get(), scopedSnapshot(sessionID), *mergeLedger_))
        resolved.append(item.ref);
    return resolved;
}

void ConversationEngine::togglePanelSelection(const QString& key, const QUuid& sessionID)
{
    const auto it = panelStates_.find(sessionID);
    if (it == panelStates_.end())
        return;
    const bool listed = std::any_of(it->refs.cbegin(), it->refs.cend(),
                                    [&](const WorkItemReference& ref) { return ConversationPanelState::key(ref) == key; });
    if (!listed)
        return;
    if (!it->selectedKeys.remove(key))
        it->selectedKeys.insert(key);
    noteChanged(sessionID);
    emit panelStatesChanged();
    removeKey(reviewDraftsBySession_, sessionID, &ConversationEngine::reviewDraftsBySessionChanged);
    save();
}

void ConversationEngine::setPanelAgent(const WorkItemReference& ref, const QString& name, const QUuid& sessionID)
{
    const auto it = panelStates_.find(sessionID);
    if (it == panelStates_.end() || !it->refs.contains(ref))
        return;
    it->agentNames.insert(ConversationPanelState::key(ref), name);
    noteChanged(sessionID);
    emit panelStatesChanged();
    if (const std::optional<QUuid> draftID = draftIDOf(ref)) {
        // The draft update saves and drops the review; the panel change above rides along.
        updateDraft(*draftID, [&](ConversationDraftTask& draft) {
            draft.executor = ConversationDraftTask::Executor::agent;
            draft.agentName = name;
        });
    }
    removeKey(reviewDraftsBySession_, sessionID, &ConversationEngine::reviewDraftsBySessionChanged);
    save();
}

void ConversationEngine::completePanelItems(const QUuid& sessionID, const QList<WorkItemReference>& refs,
                                            const QList<WorkItemReference>& resolved)
{
    const qsizetype index = indexOfSession(sessionID);
    if (index < 0)
        return;
    QSet<QUuid> owned;
    for (const WorkItemReference& ref : refs) {
        if (const std::optional<QUuid> id = draftIDOf(ref); id && sessions_->sessions().at(index).draftTaskIDs.contains(*id))
            owned.insert(*id);
    }
    if (!owned.isEmpty()) {
        for (const QUuid& id : owned)
            drafts_.remove(id);
        sessions_->editAt(index).draftTaskIDs.removeIf([&](const QUuid& id) { return owned.contains(id); });
        noteChanged(sessionID);
        emit draftsChanged();
        sessions_->notifySessionsChanged();
    }
    if (const auto panel = panelStates_.find(sessionID); panel != panelStates_.end()) {
        panel->settle(refs, resolved);
        noteChanged(sessionID);
        emit panelStatesChanged();
    }
    removeKey(reviewDraftsBySession_, sessionID, &ConversationEngine::reviewDraftsBySessionChanged);
    save();
}

void ConversationEngine::removeDispatchedDrafts(const QUuid& sessionID, const QSet<QUuid>& ids)
{
    QList<WorkItemReference> refs;
    for (const QUuid& id : ids)
        refs.append(WorkItemReference{WorkItemReference::Source::sessionDraft, id.toString(QUuid::WithoutBraces).toUpper()});
    completePanelItems(sessionID, refs, {});
}

void ConversationEngine::fillMissingPanels(AgentConversationSnapshot& snapshot,
                                           const std::optional<QHash<QUuid, QSet<QString>>>& legacySelection)
{
    for (const ConversationSession& session : std::as_const(snapshot.sessions)) {
        if (snapshot.panelStates.contains(session.id))
            continue;
        QList<WorkItemReference> recommended;
        for (auto it = session.messages.crbegin(); it != session.messages.crend(); ++it) {
            if (it->recommendedRefs) {
                recommended = *it->recommendedRefs;
                break;
            }
        }
        QList<WorkItemReference> own;
        for (const QUuid& id : session.draftTaskIDs) {
            if (snapshot.drafts.contains(id))
                own.append(WorkItemReference{WorkItemReference::Source::sessionDraft, id.toString(QUuid::WithoutBraces).toUpper()});
        }
        ConversationPanelState panel;
        panel.replaceRecommendations(recommended, own);
        if (legacySelection) {
            if (const auto chosen = legacySelection->constFind(session.id); chosen != legacySelection->constEnd()) {
                QSet<QString> keys;
                for (const WorkItemReference& ref : panel.refs) {
                    if (chosen->contains(ConversationPanelState::key(ref)))
                        keys.insert(ConversationPanelState::key(ref));
                }
                panel.selectedKeys = keys;
            }
        }
        snapshot.panelStates.insert(session.id, panel);
    }
}

} // namespace vesk
