#include "core/engine/conversation_task_board.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/engine/conversation_session_store.h"
#include "core/identity/task_merge_ledger.h"
#include "core/toolhost/conversation_tool_host.h"

namespace vesk {

ConversationTaskBoard::ConversationTaskBoard(ConversationSessionStore& sessions, Context context, QObject* parent)
    : QObject(parent)
    , sessions_(sessions)
    , context_(std::move(context))
{
}

void ConversationTaskBoard::adopt(QHash<QUuid, ConversationDraftTask> drafts, QHash<QUuid, ConversationPanelState> panels,
                                  QHash<QUuid, QList<ConversationResultSetRecord>> resultSets)
{
    drafts_ = std::move(drafts);
    panelStates_ = std::move(panels);
    resultSetRecords_ = std::move(resultSets);
}

void ConversationTaskBoard::fillSnapshot(AgentConversationSnapshot& snapshot) const
{
    snapshot.drafts = drafts_;
    snapshot.panelStates = panelStates_;
    snapshot.resultSets = resultSetRecords_;
}

void ConversationTaskBoard::sessionCreated(const QUuid& sessionID)
{
    panelStates_.insert(sessionID, ConversationPanelState{});
    emit panelStatesChanged();
}

void ConversationTaskBoard::sessionDeleted(const ConversationSession& removed)
{
    const QUuid sessionID = removed.id;
    bool draftsRemoved = false;
    for (const QUuid& draftID : removed.draftTaskIDs)
        draftsRemoved = drafts_.remove(draftID) > 0 || draftsRemoved;
    if (draftsRemoved)
        emit draftsChanged();
    removeKey(panelStates_, sessionID, &ConversationTaskBoard::panelStatesChanged);
    removeKey(resultSetRecords_, sessionID, &ConversationTaskBoard::resultSetRecordsChanged);
    removeKey(reviewDraftsBySession_, sessionID, &ConversationTaskBoard::reviewDraftsBySessionChanged);
    removeKey(reviewSourceItems_, sessionID, &ConversationTaskBoard::reviewSourceItemsChanged);
}

// --- drafts ----------------------------------------------------------------------------------------

QList<ConversationDraftTask> ConversationTaskBoard::drafts(const QUuid& sessionID) const
{
    QList<ConversationDraftTask> list;
    const qsizetype index = sessions_.indexOf(sessionID);
    if (index < 0)
        return list;
    for (const QUuid& id : sessions_.sessions().at(index).draftTaskIDs) {
        const auto it = drafts_.constFind(id);
        if (it != drafts_.constEnd())
            list.append(*it);
    }
    return list;
}

void ConversationTaskBoard::updateDraft(const QUuid& draftID, const std::function<void(ConversationDraftTask&)>& edit)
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
    for (const ConversationSession& session : sessions_.sessions()) {
        if (session.draftTaskIDs.contains(draftID))
            removeKey(reviewDraftsBySession_, session.id, &ConversationTaskBoard::reviewDraftsBySessionChanged);
    }
    sessions_.save();
}


QList<WorkItemReference> ConversationTaskBoard::draftRefs(const QUuid& sessionID) const
{
    QList<WorkItemReference> refs;
    for (const ConversationDraftTask& draft : drafts(sessionID))
        refs.append(WorkItemReference{WorkItemReference::Source::sessionDraft, draft.id.toString(QUuid::WithoutBraces).toUpper()});
    return refs;
}

void ConversationTaskBoard::addDrafts(const QList<ConversationDraftTask>& added, const QUuid& sessionID)
{
    const qsizetype index = sessions_.indexOf(sessionID);
    if (index < 0)
        return;
    bool changed = false;
    for (const ConversationDraftTask& draft : added) {
        if (sessions_.sessions().at(index).draftTaskIDs.contains(draft.id))
            continue;
        drafts_.insert(draft.id, draft);
        sessions_.editAt(index).draftTaskIDs.append(draft.id);
        sessions_.noteChanged(sessionID);
        changed = true;
    }
    if (changed) {
        emit draftsChanged();
        sessions_.notifySessionsChanged();
    }
    ConversationPanelState panel = panelStates_.value(sessionID);
    QList<WorkItemReference> others;
    for (const WorkItemReference& ref : panel.refs) {
        if (ref.source != WorkItemReference::Source::sessionDraft)
            others.append(ref);
    }
    panel.replaceRecommendations(others, draftRefs(sessionID));
    panelStates_.insert(sessionID, panel);
    sessions_.noteChanged(sessionID);
    emit panelStatesChanged();
    sessions_.save();
}

void ConversationTaskBoard::setDraftTitle(const QUuid& draftID, const QString& title)
{
    updateDraft(draftID, [&](ConversationDraftTask& draft) { draft.title = title; });
}

void ConversationTaskBoard::setDraftTime(const QUuid& draftID, const std::optional<QDateTime>& time)
{
    updateDraft(draftID, [&](ConversationDraftTask& draft) { draft.scheduledAt = time; });
}

void ConversationTaskBoard::setDraftExecutor(const QUuid& draftID, ConversationDraftTask::Executor executor,
                                          const std::optional<QString>& agentName)
{
    updateDraft(draftID, [&](ConversationDraftTask& draft) {
        draft.executor = executor;
        draft.agentName = executor == ConversationDraftTask::Executor::agent ? agentName : std::nullopt;
    });
}

void ConversationTaskBoard::splitDraft(const QUuid& draftID)
{
    const auto it = drafts_.constFind(draftID);
    if (it == drafts_.constEnd())
        return;
    for (const ConversationSession& session : sessions_.sessions()) {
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

void ConversationTaskBoard::removeDraft(const QUuid& draftID)
{
    QList<QUuid> holders;
    for (const ConversationSession& session : sessions_.sessions()) {
        if (session.draftTaskIDs.contains(draftID))
            holders.append(session.id);
    }
    const WorkItemReference ref{WorkItemReference::Source::sessionDraft, draftID.toString(QUuid::WithoutBraces).toUpper()};
    for (const QUuid& sessionID : holders)
        completePanelItems(sessionID, {ref}, {});
}

void ConversationTaskBoard::saveDraftsOnly(const QUuid& sessionID)
{
    if (drafts(sessionID).isEmpty())
        return;
    sessions_.noteReceipt(L10n::string(QStringLiteral("草案已保存在这段对话，也可在「任务」查看。")), sessionID);
}


// --- the task panel ----------------------------------------------------------------------------------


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

WorkContextSnapshot ConversationTaskBoard::scopedSnapshot(const QUuid& sessionID) const
{
    std::optional<WorkContextSnapshot> base;
    if (ConversationToolHost* host = context_.toolHost())
        base = host->workContextSnapshot();
    if (!base) {
        base = WorkContextSnapshot{};
        base->generatedAt = context_.now();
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

QList<WorkContextItem> ConversationTaskBoard::panelItems(const QUuid& sessionID) const
{
    const QList<WorkItemReference> refs = panelStates_.value(sessionID).refs;
    return resolvePanelItems(refs, context_.toolHost(), scopedSnapshot(sessionID), context_.mergeLedger());
}

QList<WorkItemReference> ConversationTaskBoard::selectedPanelRefs(const QUuid& sessionID) const
{
    const QList<WorkItemReference> refs = panelStates_.value(sessionID).selectedRefs();
    QList<WorkItemReference> resolved;
    for (const WorkContextItem& item : resolvePanelItems(refs, context_.toolHost(), scopedSnapshot(sessionID), context_.mergeLedger()))
        resolved.append(item.ref);
    return resolved;
}

void ConversationTaskBoard::togglePanelSelection(const QString& key, const QUuid& sessionID)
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
    sessions_.noteChanged(sessionID);
    emit panelStatesChanged();
    removeKey(reviewDraftsBySession_, sessionID, &ConversationTaskBoard::reviewDraftsBySessionChanged);
    sessions_.save();
}

void ConversationTaskBoard::setPanelAgent(const WorkItemReference& ref, const QString& name, const QUuid& sessionID)
{
    const auto it = panelStates_.find(sessionID);
    if (it == panelStates_.end() || !it->refs.contains(ref))
        return;
    it->agentNames.insert(ConversationPanelState::key(ref), name);
    sessions_.noteChanged(sessionID);
    emit panelStatesChanged();
    if (const std::optional<QUuid> draftID = draftIDOf(ref)) {
        // The draft update saves and drops the review; the panel change above rides along.
        updateDraft(*draftID, [&](ConversationDraftTask& draft) {
            draft.executor = ConversationDraftTask::Executor::agent;
            draft.agentName = name;
        });
    }
    removeKey(reviewDraftsBySession_, sessionID, &ConversationTaskBoard::reviewDraftsBySessionChanged);
    sessions_.save();
}

void ConversationTaskBoard::completePanelItems(const QUuid& sessionID, const QList<WorkItemReference>& refs,
                                            const QList<WorkItemReference>& resolved)
{
    const qsizetype index = sessions_.indexOf(sessionID);
    if (index < 0)
        return;
    QSet<QUuid> owned;
    for (const WorkItemReference& ref : refs) {
        if (const std::optional<QUuid> id = draftIDOf(ref); id && sessions_.sessions().at(index).draftTaskIDs.contains(*id))
            owned.insert(*id);
    }
    if (!owned.isEmpty()) {
        for (const QUuid& id : owned)
            drafts_.remove(id);
        sessions_.editAt(index).draftTaskIDs.removeIf([&](const QUuid& id) { return owned.contains(id); });
        sessions_.noteChanged(sessionID);
        emit draftsChanged();
        sessions_.notifySessionsChanged();
    }
    if (const auto panel = panelStates_.find(sessionID); panel != panelStates_.end()) {
        panel->settle(refs, resolved);
        sessions_.noteChanged(sessionID);
        emit panelStatesChanged();
    }
    removeKey(reviewDraftsBySession_, sessionID, &ConversationTaskBoard::reviewDraftsBySessionChanged);
    sessions_.save();
}

void ConversationTaskBoard::removeDispatchedDrafts(const QUuid& sessionID, const QSet<QUuid>& ids)
{
    QList<WorkItemReference> refs;
    for (const QUuid& id : ids)
        refs.append(WorkItemReference{WorkItemReference::Source::sessionDraft, id.toString(QUuid::WithoutBraces).toUpper()});
    completePanelItems(sessionID, refs, {});
}

void ConversationTaskBoard::fillMissingPanels(AgentConversationSnapshot& snapshot,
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


void ConversationTaskBoard::setPanel(const QUuid& sessionID, ConversationPanelState panel)
{
    panelStates_.insert(sessionID, std::move(panel));
    sessions_.noteChanged(sessionID);
    emit panelStatesChanged();
}

void ConversationTaskBoard::recommend(const QUuid& sessionID, const QList<WorkItemReference>& recommended)
{
    ConversationPanelState panel = panelStates_.value(sessionID);
    panel.replaceRecommendations(recommended, draftRefs(sessionID));
    setPanel(sessionID, std::move(panel));
    dropReview(sessionID);
}

ConversationPanelState* ConversationTaskBoard::editPanel(const QUuid& sessionID)
{
    const auto it = panelStates_.find(sessionID);
    return it == panelStates_.end() ? nullptr : &*it;
}

void ConversationTaskBoard::notePanelChanged(const QUuid& sessionID)
{
    sessions_.noteChanged(sessionID);
    emit panelStatesChanged();
}

void ConversationTaskBoard::setResultSets(const QUuid& sessionID, QList<ConversationResultSetRecord> records)
{
    QList<ConversationResultSetRecord>& field = resultSetRecords_[sessionID];
    if (!(field == records)) {
        field = std::move(records);
        emit resultSetRecordsChanged();
    }
    sessions_.noteChanged(sessionID);
}

// --- dispatch review -----------------------------------------------------------------------------------

void ConversationTaskBoard::cancelReview(const QUuid& sessionID)
{
    removeKey(reviewDraftsBySession_, sessionID, &ConversationTaskBoard::reviewDraftsBySessionChanged);
    removeKey(reviewSourceItems_, sessionID, &ConversationTaskBoard::reviewSourceItemsChanged);
}

void ConversationTaskBoard::dropReview(const QUuid& sessionID)
{
    removeKey(reviewDraftsBySession_, sessionID, &ConversationTaskBoard::reviewDraftsBySessionChanged);
}

void ConversationTaskBoard::setReview(const QUuid& sessionID, QList<ConversationDraftTask> drafts)
{
    reviewDraftsBySession_.insert(sessionID, std::move(drafts));
    emit reviewDraftsBySessionChanged();
}

void ConversationTaskBoard::setReviewSources(const QUuid& sessionID, QList<WorkContextItem> items)
{
    reviewSourceItems_.insert(sessionID, std::move(items));
    emit reviewSourceItemsChanged();
}

QList<ConversationDraftTask>* ConversationTaskBoard::editReview(const QUuid& sessionID)
{
    const auto it = reviewDraftsBySession_.find(sessionID);
    return it == reviewDraftsBySession_.end() ? nullptr : &*it;
}

// --- the composer's staged attachments -------------------------------------------------------------------

QList<ConversationAttachment> ConversationTaskBoard::composerAttachments(const QUuid& sessionID) const
{
    return composerDrafts_.value(sessionID).files;
}

std::optional<QString> ConversationTaskBoard::stageComposerAttachments(const QList<ConversationAttachment>& attachments,
                                                                        const QUuid& sessionID)
{
    ComposerAttachmentDraft draft = composerDrafts_.value(sessionID);
    const ComposerAttachmentAddReport report = draft.add(attachments);
    composerDrafts_.insert(sessionID, draft);
    emit composerDraftsChanged();
    return report.notice;
}

void ConversationTaskBoard::removeComposerAttachment(const QUuid& attachmentID, const QUuid& sessionID)
{
    const auto it = composerDrafts_.find(sessionID);
    if (it == composerDrafts_.end())
        return;
    it->remove(attachmentID);
    emit composerDraftsChanged();
}

void ConversationTaskBoard::clearComposerAttachments(const QUuid& sessionID)
{
    removeKey(composerDrafts_, sessionID, &ConversationTaskBoard::composerDraftsChanged);
}

} // namespace vesk
