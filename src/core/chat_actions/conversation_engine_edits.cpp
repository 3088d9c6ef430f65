// Edits proposed in chat: the checks before edit_tasks runs; members of the engine defined above its
// layer.
#include "core/engine/conversation_engine.h"

#include "core/base/date_coding.h"
#include "core/config/l10n.h"
#include "core/execution/agent_discovery.h"
#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_tool_name.h"

namespace vesk {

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

QList<ConversationEditResult> ConversationEngine::performEdit(const QList<WorkItemReference>& refs,
                                                              const QList<ConversationEditField>& fields, const QString&,
                                                              const QUuid& sessionID)
{
    const WorkContextSnapshot snapshot = board_->scopedSnapshot(sessionID);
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
        const QList<AgentTarget> installed = toolHost_ ? toolHost_->installedAgentTargets() : QList<AgentTarget>();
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

    if (!toolHost_ || !toolHost_->availability(ConversationToolName::editTasks).isAvailable) {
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
    const std::shared_ptr<ConversationToolHost> host = toolHost_;
    const ConversationToolExecution execution = host->execute(call);
    // Editing never waits: a deferred answer counts as none.
    if (const std::optional<ConversationToolResult>& done = execution.doneResult()) {
        recordOperations(call, *done);
        results.append(ConversationEditResult::fromToolResult(*done));
    }
    return results;
}

void ConversationEngine::writeResults(const QList<ConversationEditResult>& results, const QUuid& sessionID)
{
    const WorkContextSnapshot snapshot = board_->scopedSnapshot(sessionID);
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
            recordReceipt(sessionID, OperationReceipt::Kind::edit, title, OperationReceiptStatus::updated, std::nullopt,
                          std::nullopt, payload);
            break;
        case Case::conflict:
            lines.append(L10n::format(QStringLiteral("「%@」发生冲突：%@"), title, L10n::string(payload)));
            recordReceipt(sessionID, OperationReceipt::Kind::edit, title, OperationReceiptStatus::failed,
                          QStringLiteral("冲突：") + payload, std::nullopt, std::nullopt);
            break;
        case Case::failed:
            lines.append(L10n::format(QStringLiteral("「%@」没有改动：%@"), title, L10n::string(payload)));
            recordReceipt(sessionID, OperationReceipt::Kind::edit, title, OperationReceiptStatus::failed, payload,
                          std::nullopt, std::nullopt);
            break;
        }
    }
    noteReceipt(lines.join(QLatin1Char('\n')), sessionID);
}

} // namespace vesk
