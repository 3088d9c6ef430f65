#include "core/chat_actions/chat_task_edits.h"

#include "core/base/date_coding.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/chat_actions/chat_scheduling.h"
#include "core/chat_actions/local_reply_path.h"
#include "core/config/l10n.h"
#include "core/engine/conversation_engine.h"
#include "core/engine/conversation_session_store.h"
#include "core/engine/operation_journal.h"
#include "core/engine/conversation_task_board.h"
#include "core/execution/agent_discovery.h"
#include "core/inbox/schedule_text_hint.h"
#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_tool_name.h"

namespace vesk {

ChatTaskEdits::ChatTaskEdits(ConversationEngine& engine, ConversationTaskBoard& board, ChatScheduling& scheduling)
    : engine_(engine)
    , board_(board)
    , scheduling_(scheduling)
{
}

const QTimeZone& ChatTaskEdits::timeZone() const
{
    return LocalReplyPath::attach(engine_).timeZone();
}

std::optional<QDateTime> ChatTaskEdits::timeOfDayOn(const QDate& day, int hour, int minute) const
{
    return LocalReplyPath::attach(engine_).timeOfDayOn(day, hour, minute);
}

QList<WorkItemReference> ChatTaskEdits::resolveMention(const QString& text, const QUuid& sessionID,
                                                       const WorkContextSnapshot& snapshot) const
{
    return LocalReplyPath::attach(engine_).resolveMention(text, sessionID, snapshot);
}


bool ChatTaskEdits::applySelectionEdit(const QString& userText, const QUuid& sessionID, const WorkContextSnapshot& snapshot)
{
    const QList<WorkItemReference> refs = resolveMention(userText, sessionID, snapshot);
    if (refs.isEmpty()) {
        engine_.sessionStore().noteReceipt(L10n::string(QStringLiteral("请说明要修改第几项任务。")), sessionID);
        return true;
    }
    // A named tool always means a change of tool, even when a time is named too.
    if (const std::optional<AgentTarget> target = mentionedAgentTarget(userText)) {
        const QString name = descriptor(*target).displayName;
        for (const WorkItemReference& ref : refs)
            board_.setPanelAgent(ref, name, sessionID);
        engine_.sessionStore().noteReceipt(L10n::format(QStringLiteral("已把所选任务的执行目标改为%@，派发前还会核对。"), L10n::string(name)), sessionID);
        return true;
    }
    const QDateTime current = engine_.now();
    const ScheduleTextHint hint = ScheduleTextHint::extract(userText, current, timeZone());
    if (hint.isEmpty())
        return false;
    const bool draftsOnly = std::all_of(refs.cbegin(), refs.cend(), [](const WorkItemReference& ref) {
        return ref.source == WorkItemReference::Source::sessionDraft;
    });
    if (!draftsOnly) {
        scheduling_.schedule(sessionID, userText, refs, ConversationToolOrigin::conversation);
        return true;
    }
    for (const WorkItemReference& ref : refs) {
        const QUuid id = QUuid::fromString(ref.id);
        if (id.isNull() || !board_.drafts().contains(id))
            continue;
        const std::optional<QDateTime> had = board_.drafts().value(id).scheduledAt;
        const QDate day = (hint.date ? *hint.date : had ? *had : current).toTimeZone(timeZone()).date();
        int hour = 9;
        int minute = 0;
        if (hint.time) {
            hour = hint.time->hour;
            minute = hint.time->minute;
        } else if (had) {
            const QTime kept = had->toTimeZone(timeZone()).time();
            hour = kept.hour();
            minute = kept.minute();
        }
        const std::optional<QDateTime> moved = timeOfDayOn(day, hour, minute);
        board_.updateDraft(id, [&](ConversationDraftTask& draft) { draft.scheduledAt = moved; });
    }
    board_.dropReview(sessionID);
    engine_.sessionStore().noteReceipt(L10n::string(QStringLiteral("已修改所选草案的时间；告诉我“加入日历”就能安排。")), sessionID);
    return true;
}



namespace {

// Whether the fields ask for any change at all.
bool editAsksForChange(const QList<ConversationEditField>& fields)
{
    return std::any_of(fields.cbegin(), fields.cend(), [](const ConversationEditField& field) {
        if (const auto* title = std::get_if<ConversationEditField::Title>(&field.value))
            return !title->text.trimmed().isEmpty();
        if (const auto* date = std::get_if<ConversationEditField::ScheduledAt>(&field.value))
            return date->date != dates::distantPast();
        return true;
    });
}

ConversationEditResult editFailure(const WorkItemReference& ref, const QString& reason)
{
    return {ref, ConversationEditResult::Outcome::failed(reason)};
}

} // namespace

QList<ConversationEditResult> ChatTaskEdits::performEdit(const QList<WorkItemReference>& refs,
                                                              const QList<ConversationEditField>& fields, const QString&,
                                                              const QUuid& sessionID)
{
    const WorkContextSnapshot snapshot = board_.scopedSnapshot(sessionID);
    QList<ConversationEditResult> results;
    if (!editAsksForChange(fields)) {
        for (const WorkItemReference& ref : refs)
            results.append(editFailure(ref, L10n::string(QStringLiteral("请说明要改的内容：标题、说明、安排时间，还是要换执行目标。"))));
        return results;
    }

    // Each entry is a failure, or nothing for a reference that passed the checks.
    QList<std::pair<WorkItemReference, std::optional<ConversationEditResult>>> checked;
    for (const WorkItemReference& ref : refs) {
        if (ref.source == WorkItemReference::Source::execution || !snapshot.item(ref)) {
            checked.append({ref, editFailure(ref, L10n::format(QStringLiteral("任务「%@」不存在或已不在当前清单中，无法修改"), ref.id))});
            continue;
        }
        const QList<AgentTarget> installed = engine_.toolHost() ? engine_.toolHost()->installedAgentTargets() : QList<AgentTarget>();
        bool failed = false;
        for (const ConversationEditField& field : fields) {
            const auto* agent = std::get_if<ConversationEditField::ExecutorAgent>(&field.value);
            if (!agent || agent->name.trimmed().isEmpty())
                continue;
            const QString key = agent->name.toLower().trimmed();
            const bool known = std::any_of(installed.cbegin(), installed.cend(), [&](AgentTarget target) {
                const QStringList names = agentTargetNames(target);
                return std::any_of(names.cbegin(), names.cend(), [&](const QString& name) { return name.toLower() == key; });
            });
            if (!known) {
                checked.append({ref, editFailure(ref, L10n::format(QStringLiteral("执行目标「%@」当前未检测到，未修改"), agent->name))});
                failed = true;
            }
        }
        if (!failed)
            checked.append({ref, std::nullopt});
    }

    if (!engine_.toolHost() || !engine_.toolHost()->availability(ConversationToolName::editTasks).isAvailable) {
        for (const auto& [ref, failure] : checked)
            results.append(failure.value_or(editFailure(ref, L10n::string(QStringLiteral("编辑暂不可用，任务没有改动")))));
        return results;
    }
    QList<WorkItemReference> accepted;
    for (const auto& [ref, failure] : checked) {
        if (failure)
            results.append(*failure);
        else
            accepted.append(ref);
    }
    if (accepted.isEmpty())
        return results;

    ConversationEditRequest request;
    request.refs = accepted;
    request.fields = fields;
    const ConversationToolCall call = ConversationToolCall::edit(request, sessionID, ConversationToolOrigin::conversation,
                                                                 QUuid::createUuid().toString(QUuid::WithoutBraces));
    const std::shared_ptr<ConversationToolHost> host = engine_.toolHost();
    const ConversationToolExecution execution = host->execute(call);
    // Editing never waits: a deferred answer counts as none.
    if (const std::optional<ConversationToolResult>& done = execution.doneResult()) {
        engine_.journal().recordToolCall(call, *done);
        results.append(ConversationEditResult::fromToolResult(*done));
    }
    return results;
}

void ChatTaskEdits::writeResults(const QList<ConversationEditResult>& results, const QUuid& sessionID)
{
    const WorkContextSnapshot snapshot = board_.scopedSnapshot(sessionID);
    QStringList lines;
    using Case = ConversationEditResult::Outcome::Case;
    for (const ConversationEditResult& result : results) {
        const std::optional<WorkContextItem> item = snapshot.item(result.ref);
        QString title = item ? item->title : L10n::string(QStringLiteral("该任务"));
        const QString& payload = result.outcome.payload;
        switch (result.outcome.kind) {
        case Case::updated:
            // An edit may move the task into the plan under a new identifier.
            if (const std::optional<WorkContextItem> now = snapshot.item({WorkItemReference::Source::timeline, payload}))
                title = now->title;
            lines.append(L10n::format(QStringLiteral("「%@」已更新。"), title));
            scheduling_.recordReceipt(sessionID, OperationReceipt::Kind::edit, title, OperationReceiptStatus::updated, std::nullopt,
                          std::nullopt, payload);
            break;
        case Case::conflict:
            lines.append(L10n::format(QStringLiteral("「%@」发生冲突：%@"), title, L10n::string(payload)));
            scheduling_.recordReceipt(sessionID, OperationReceipt::Kind::edit, title, OperationReceiptStatus::failed,
                          QStringLiteral("冲突：") + payload, std::nullopt, std::nullopt);
            break;
        case Case::failed:
            lines.append(L10n::format(QStringLiteral("「%@」没有改动：%@"), title, L10n::string(payload)));
            scheduling_.recordReceipt(sessionID, OperationReceipt::Kind::edit, title, OperationReceiptStatus::failed, payload,
                          std::nullopt, std::nullopt);
            break;
        }
    }
    engine_.sessionStore().noteReceipt(lines.join(QLatin1Char('\n')), sessionID);
}


ConversationCreateInstanceResult ChatTaskEdits::performCreateInstance(const QString& title, const QString& detail,
                                                                           const std::optional<QDateTime>& scheduledAt,
                                                                           const std::optional<QString>& agentName,
                                                                           const QUuid& sessionID)
{
    using Outcome = ConversationCreateInstanceResult::Outcome;
    const QString trimmedTitle = text::trimmed(title);
    if (trimmedTitle.isEmpty())
        return {Outcome::failed(L10n::string(QStringLiteral("请说明要新建的任务标题。")))};
    if (agentName) {
        const QList<AgentTarget> installed = engine_.toolHost() ? engine_.toolHost()->installedAgentTargets() : QList<AgentTarget>();
        if (!resolveAgentTarget(agentName, installed))
            return {Outcome::failed(L10n::format(QStringLiteral("执行目标「%@」当前未检测到，未创建"), *agentName))};
    }
    // The host's own reason names internals; the user learns only that creating is unavailable.
    if (!engine_.toolHost() || engine_.toolHost()->availability(ConversationToolName::createTaskInstance).reason())
        return {Outcome::failed(L10n::string(QStringLiteral("新建暂不可用，任务没有创建")))};

    ConversationCreateInstanceRequest request;
    request.title = trimmedTitle;
    request.detail = text::trimmed(detail);
    request.scheduledAt = scheduledAt;
    request.agentName = agentName;
    const ConversationToolCall call =
        ConversationToolCall::createInstance(request, sessionID, ConversationToolOrigin::conversation, newUUIDString());
    const std::shared_ptr<ConversationToolHost> host = engine_.toolHost();
    const ConversationToolExecution execution = host->execute(call);
    // Creating from chat does not wait for a deferred tool: that counts as no result.
    if (execution.isPending())
        return ConversationCreateInstanceResult::fromToolResult(
            ConversationToolResult::failed(call.callID, L10n::string(QStringLiteral("没有收到操作结果"))));
    const ConversationToolResult& result = *execution.doneResult();
    engine_.journal().recordToolCall(call, result);
    return ConversationCreateInstanceResult::fromToolResult(result);
}


void ChatTaskEdits::applyActionEdit(const LocalReplyText::ProposedAction& action, const QUuid& sessionID)
{
    if (action.refs.isEmpty()) {
        engine_.sessionStore().noteReceipt(L10n::string(QStringLiteral("请说明要修改哪一项任务，或者告诉我第几项。")), sessionID);
        return;
    }
    const WorkContextSnapshot snapshot = board_.scopedSnapshot(sessionID);
    QList<WorkItemReference> kept;
    for (const WorkItemReference& ref : action.refs) {
        if (!ref.id.isEmpty() && snapshot.item(ref))
            kept.append(ref);
    }
    if (kept.isEmpty()) {
        engine_.sessionStore().noteReceipt(L10n::string(QStringLiteral("要修改的任务不存在或已不在当前清单中，没有做任何改动。")), sessionID);
        return;
    }
    writeResults(performEdit(kept, action.fields, QString(), sessionID), sessionID);
}

void ChatTaskEdits::applyActionCreateInstance(const LocalReplyText::ProposedAction& action, const QString& userText, const QUuid& sessionID)
{
    // A time of day without a day does not date the new task.
    const ScheduleTextHint hint = ScheduleTextHint::extract(userText, engine_.now(), timeZone());
    std::optional<QDateTime> scheduledAt;
    if (hint.date) {
        scheduledAt = hint.time ? timeOfDayOn(hint.date->toTimeZone(timeZone()).date(), hint.time->hour, hint.time->minute)
                                : hint.date;
    }
    const QString title = action.createTitle.value_or(QString());
    const ConversationCreateInstanceResult::Outcome outcome =
        performCreateInstance(title, action.createDetail, scheduledAt, action.agentName, sessionID).outcome;
    if (outcome.kind == ConversationCreateInstanceResult::Outcome::Case::created) {
        engine_.sessionStore().noteReceipt(L10n::format(QStringLiteral("已照原样再建一项「%@」，这是一项独立的新任务，不影响原来的任务。"), title), sessionID);
        scheduling_.recordReceipt(sessionID, OperationReceipt::Kind::createInstance, title, OperationReceiptStatus::created, std::nullopt,
                      std::nullopt, outcome.payload);
    } else {
        engine_.sessionStore().noteReceipt(L10n::format(QStringLiteral("没有创建新任务：%@"), L10n::string(outcome.payload)), sessionID);
        scheduling_.recordReceipt(sessionID, OperationReceipt::Kind::createInstance, title, OperationReceiptStatus::failed, outcome.payload,
                      std::nullopt, std::nullopt);
    }
}

} // namespace vesk
