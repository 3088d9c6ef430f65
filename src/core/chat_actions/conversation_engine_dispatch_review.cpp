// The dispatch review of a session: the drafts that would be handed over, each bound to its tool;
// members of the engine defined above its layer. The review lives in memory only, so no hand-off
// survives a restart without the user seeing it again.
#include "core/engine/conversation_engine.h"

#include "core/config/l10n.h"
#include "core/execution/agent_discovery.h"
#include "core/identity/task_merge_ledger.h"
#include "core/toolhost/conversation_tool_host.h"

#include <variant>

namespace vesk {

struct ConversationEngine::ReviewBuild {
    struct Ready {
        QList<ConversationDraftTask> drafts;
        AgentTarget target;
    };
    struct AgentUnavailable {
        QString name;
    };
    struct NoScope {};
    struct NoAgents {};
    struct NothingDispatchable {};
    std::variant<Ready, AgentUnavailable, NoScope, NoAgents, NothingDispatchable> outcome;
};

namespace {

std::optional<WorkContextItem> reviewFindItem(const QList<WorkContextItem>& all, WorkItemReference::Source source,
                                              const QString& id)
{
    for (const WorkContextItem& item : all) {
        if (item.ref.source == source && item.ref.id == id)
            return item;
    }
    return std::nullopt;
}

// Draft identifiers are written upper-case but read in any case.
QString reviewCanonicalID(const WorkItemReference& ref)
{
    if (ref.source != WorkItemReference::Source::sessionDraft)
        return ref.id;
    const QUuid id = QUuid::fromString(ref.id);
    return id.isNull() ? ref.id : id.toString(QUuid::WithoutBraces).toUpper();
}

QString reviewContent(const QList<ConversationDraftTask>& review, AgentTarget target)
{
    QStringList lines;
    for (const ConversationDraftTask& draft : review) {
        QString line = QStringLiteral("- ") + draft.title;
        if (!draft.detail.isEmpty())
            line += QStringLiteral("（") + draft.detail + QStringLiteral("）");
        lines.append(line);
    }
    return QStringLiteral("【目标 Agent】") + descriptor(target).displayName + QStringLiteral("\n【任务列表】\n")
        + lines.join(QLatin1Char('\n')) + QStringLiteral("\n【自动提交】") + QStringLiteral("支持");
}

// A new review draft standing for a work item that is not one of the session's own drafts.
ConversationDraftTask reviewDraftFromItem(const WorkContextItem& item)
{
    ConversationDraftTask draft;
    const QUuid parsed = QUuid::fromString(item.ref.id);
    draft.id = parsed.isNull() ? QUuid::createUuid() : parsed;
    draft.title = item.title;
    draft.detail = item.detail.value_or(QString());
    draft.scheduledAt = item.date;
    draft.deliverable = item.deliverable;
    draft.acceptanceCriteria = item.acceptanceCriteria;
    draft.confirmationNotes = item.confirmationNotes;
    return draft;
}

} // namespace

ConversationEngine::ReviewBuild ConversationEngine::buildDispatchReview(const QUuid& sessionID,
                                                                        const std::optional<QList<WorkItemReference>>& refs,
                                                                        const std::optional<QString>& agentName)
{
    const WorkContextSnapshot snapshot = board_->scopedSnapshot(sessionID);
    const QList<WorkItemReference> requested = refs ? *refs : board_->selectedPanelRefs(sessionID);

    // A reference to a task merged into another one stands for the surviving task.
    const QList<WorkContextItem> all = snapshot.allItems();
    QList<WorkItemReference> resolved;
    for (const WorkItemReference& ref : requested) {
        std::optional<WorkContextItem> found = reviewFindItem(all, ref.source, reviewCanonicalID(ref));
        if (!found && !ref.id.isEmpty()) {
            const QString primary = mergeLedger_->primaryID(ref.id);
            if (primary != ref.id)
                found = reviewFindItem(all, ref.source, primary);
        }
        if (found && !resolved.contains(found->ref))
            resolved.append(found->ref);
    }
    if (resolved.isEmpty())
        return {ReviewBuild::NoScope{}};

    const QList<AgentTarget> installed = toolHost_ ? toolHost_->installedAgentTargets() : QList<AgentTarget>();
    if (installed.isEmpty())
        return {ReviewBuild::NoAgents{}};

    const ConversationPanelState panel = board_->panelStates().value(sessionID);
    QList<ConversationDraftTask> review;
    QSet<QString> takenIDs;
    std::optional<AgentTarget> lastTarget;
    for (const WorkItemReference& ref : std::as_const(resolved)) {
        if (ref.source == WorkItemReference::Source::execution)
            continue;
        const std::optional<WorkContextItem> item = snapshot.item(ref);
        if (!item || takenIDs.contains(item->ref.id))
            continue;
        takenIDs.insert(item->ref.id);

        const QUuid draftID = ref.source == WorkItemReference::Source::sessionDraft ? QUuid::fromString(ref.id) : QUuid();
        std::optional<QString> chosen = agentName;
        if (!chosen) {
            const auto panelChoice = panel.agentNames.constFind(ConversationPanelState::key(ref));
            if (panelChoice != panel.agentNames.constEnd())
                chosen = *panelChoice;
            else if (!draftID.isNull() && board_->drafts().contains(draftID))
                chosen = board_->drafts().value(draftID).agentName;
        }
        const std::optional<AgentTarget> target = resolveAgentTarget(chosen, installed);
        if (!target) {
            board_->dropReview(sessionID);
            return {ReviewBuild::AgentUnavailable{chosen.value_or(QStringLiteral("所选 Agent"))}};
        }
        ConversationDraftTask draft = !draftID.isNull() && board_->drafts().contains(draftID) ? board_->drafts().value(draftID)
                                                                                     : reviewDraftFromItem(*item);
        draft.sourceReference = ref;
        draft.executor = ConversationDraftTask::Executor::agent;
        draft.agentName = descriptor(*target).displayName;
        review.append(draft);
        lastTarget = target;
    }
    if (review.isEmpty())
        return {ReviewBuild::NothingDispatchable{}};

    QList<WorkContextItem> sources;
    for (const ConversationDraftTask& draft : std::as_const(review)) {
        if (const std::optional<WorkContextItem> item = snapshot.item(*draft.sourceReference))
            sources.append(*item);
    }
    board_->setReview(sessionID, review);
    board_->setReviewSources(sessionID, sources);
    return {ReviewBuild::Ready{review, *lastTarget}};
}

void ConversationEngine::prepareDispatch(const QUuid& sessionID, const std::optional<QList<WorkItemReference>>& refs,
                                         const std::optional<QString>& agentName)
{
    const ReviewBuild build = buildDispatchReview(sessionID, refs, agentName);
    const QString notice = std::visit(
        [](const auto& outcome) -> QString {
            using Outcome = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Outcome, ReviewBuild::Ready>)
                return L10n::format(QStringLiteral("已准备 %lld 项任务的执行核对。请核对下方的任务内容和目标；确认后才会交接。"),
                                    qint64(outcome.drafts.size()));
            else if constexpr (std::is_same_v<Outcome, ReviewBuild::AgentUnavailable>)
                return L10n::format(QStringLiteral("%@ 当前未检测到。这项未派发，请到「连接器」检查或换一个目标。"),
                                    L10n::string(outcome.name));
            else if constexpr (std::is_same_v<Outcome, ReviewBuild::NoScope>)
                return L10n::string(QStringLiteral("先选择要执行的任务，或告诉我是第几项。"));
            else if constexpr (std::is_same_v<Outcome, ReviewBuild::NoAgents>)
                return L10n::string(QStringLiteral("本机还没有可用的执行 Agent。去「连接器」连接后，回到这段对话继续。"));
            else
                return L10n::string(QStringLiteral("这些任务已经处理或不支持派发，请重新选择。"));
        },
        build.outcome);
    noteReceipt(notice, sessionID);
}

std::optional<ConversationPrepareDispatchResultData>
ConversationEngine::prepareDispatchReview(const QUuid& sessionID, const std::optional<QList<WorkItemReference>>& refs,
                                          const std::optional<QString>& agentName)
{
    const ReviewBuild build = buildDispatchReview(sessionID, refs, agentName);
    const auto* ready = std::get_if<ReviewBuild::Ready>(&build.outcome);
    if (!ready)
        return std::nullopt;
    ConversationPrepareDispatchResultData data;
    // The engine keeps no record of this identifier; the review is the session's.
    data.reviewID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    data.targetAgent = descriptor(ready->target).displayName;
    data.fullContent = reviewContent(ready->drafts, ready->target);
    data.supportsAutoSubmit = true;
    data.tasksCount = ready->drafts.size();
    return data;
}

QString ConversationEngine::prepareDispatchFailureReason(const QUuid& sessionID,
                                                         const std::optional<QList<WorkItemReference>>& refs,
                                                         const std::optional<QString>& agentName)
{
    const ReviewBuild build = buildDispatchReview(sessionID, refs, agentName);
    return std::visit(
        [](const auto& outcome) -> QString {
            using Outcome = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Outcome, ReviewBuild::Ready>)
                return L10n::format(QStringLiteral("已准备 %lld 项任务的执行核对。"), qint64(outcome.drafts.size()));
            else if constexpr (std::is_same_v<Outcome, ReviewBuild::AgentUnavailable>)
                return L10n::format(QStringLiteral("%@ 当前未检测到，请到「连接器」检查或换一个目标。"), L10n::string(outcome.name));
            else if constexpr (std::is_same_v<Outcome, ReviewBuild::NoScope>)
                return L10n::string(QStringLiteral("没有可派发的任务：需要先有明确的任务范围。"));
            else if constexpr (std::is_same_v<Outcome, ReviewBuild::NoAgents>)
                return L10n::string(QStringLiteral("本机还没有可用的执行 Agent，请到「连接器」连接后重试。"));
            else
                return L10n::string(QStringLiteral("这些任务已经处理或不支持派发。"));
        },
        build.outcome);
}

void ConversationEngine::setReviewAgent(const QUuid& draftID, const QString& name, const QUuid& sessionID)
{
    const QList<AgentTarget> installed = toolHost_ ? toolHost_->installedAgentTargets() : QList<AgentTarget>();
    const std::optional<AgentTarget> target = resolveAgentTarget(name, installed);
    if (!target)
        return;
    QList<ConversationDraftTask>* review = board_->editReview(sessionID);
    if (!review)
        return;
    for (ConversationDraftTask& draft : *review) {
        if (draft.id == draftID) {
            draft.agentName = descriptor(*target).displayName;
            board_->noteReviewChanged();
            return;
        }
    }
}

} // namespace vesk
