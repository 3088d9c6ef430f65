#include "core/skills/skill_patch_tool_host.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/tools/conversation_tool_catalog.h"
#include "core/tools/conversation_tool_name.h"

#include <algorithm>

namespace vesk {

namespace {

using text::u;
using PatchJ = ConversationJSON;

PatchJ patchStringProperty(const char* description)
{
    return PatchJ::object({{QStringLiteral("type"), PatchJ(QStringLiteral("string"))},
                           {QStringLiteral("description"), PatchJ(u(description))}});
}

ConversationToolDescriptor makePatchSkillDescriptor()
{
    ConversationToolDescriptor descriptor;
    descriptor.name = ConversationToolName::patchSkill;
    descriptor.purpose = u("按片段修补一个已有技能的正文：把 find（正文里恰好出现一次的原文片段）替换成 replace。只能修补已有技能，不能新建技能，也不能改名称和说明。先用 read_skill 读最新全文，find 要照抄原文。只在用技能的过程中确实发现它写错了或漏了步骤时才修补；用户一次性的偏好不是技能内容（那是记忆）。修补前旧全文会自动存为版本，用户可以撤销或回滚。如果技能文件被用户改过会返回冲突，要重新 read_skill。");
    descriptor.parameters = PatchJ::object({
        {QStringLiteral("type"), PatchJ(QStringLiteral("object"))},
        {QStringLiteral("properties"),
         PatchJ::object({
             {QStringLiteral("name"), patchStringProperty("技能名称，必须是系统提示里列出的已有技能。")},
             {QStringLiteral("find"), patchStringProperty("要替换的原文片段，必须在正文里恰好出现一次。")},
             {QStringLiteral("replace"), patchStringProperty("替换成的新内容。")},
             {QStringLiteral("reason"), patchStringProperty("一句话说明为什么修补（会显示给用户）。")},
         })},
        {QStringLiteral("required"),
         PatchJ::array({PatchJ(QStringLiteral("name")), PatchJ(QStringLiteral("find")), PatchJ(QStringLiteral("replace"))})},
    });
    descriptor.completion = ConversationToolDescriptor::Completion::immediate;
    descriptor.modelCallable = true;
    descriptor.availability = ConversationToolAvailability::available();
    return descriptor;
}

} // namespace

QString SkillPatchReceipt::patched(const SkillChangeApplied& change)
{
    // Shown as the turn's receipt, in the running language; the reason is the model's own words.
    const SkillDiff diff = change.diff();
    QString receipt = L10n::format(QStringLiteral("已修补技能：%@（第 %lld 版，+%lld -%lld 行）"), change.skill,
                                   qint64(change.version.number), qint64(diff.added()), qint64(diff.removed()));
    if (change.changeSummary)
        receipt = L10n::format(QStringLiteral("%@：%@"), receipt, *change.changeSummary);
    if (change.version.note && !change.version.note->isEmpty())
        receipt = L10n::format(QStringLiteral("%@，原因：%@"), receipt, *change.version.note);
    return receipt;
}

QString SkillPatchReceipt::rolledBack(const SkillChangeApplied& change, int restoredNumber)
{
    return L10n::format(QStringLiteral("已回滚技能：%@ 回到第 %lld 版的内容（现为第 %lld 版）"), change.skill,
                        qint64(restoredNumber), qint64(change.version.number));
}

const QStringList& SkillPatchReceipt::composedKeys()
{
    static const QStringList keys{
        QStringLiteral("已修补技能：%@（第 %lld 版，+%lld -%lld 行）：%@，原因：%@"),
        QStringLiteral("已修补技能：%@（第 %lld 版，+%lld -%lld 行）：%@"),
        QStringLiteral("已修补技能：%@（第 %lld 版，+%lld -%lld 行），原因：%@"),
        QStringLiteral("已修补技能：%@（第 %lld 版，+%lld -%lld 行）"),
        QStringLiteral("已回滚技能：%@ 回到第 %lld 版的内容（现为第 %lld 版）"),
        QStringLiteral("「%@」→%@"),
    };
    return keys;
}

SkillPatchToolHost::SkillPatchToolHost(std::shared_ptr<ConversationToolHost> base, SkillVersionService service)
    : base_(std::move(base))
    , service_(std::move(service))
{
}

const ConversationToolDescriptor& SkillPatchToolHost::descriptor()
{
    static const ConversationToolDescriptor shared = makePatchSkillDescriptor();
    return shared;
}

QList<ConversationToolDescriptor> SkillPatchToolHost::listTools()
{
    QList<ConversationToolDescriptor> tools = base_->listTools();
    const bool listed = std::any_of(tools.cbegin(), tools.cend(), [](const ConversationToolDescriptor& tool) {
        return tool.name == ConversationToolName::patchSkill;
    });
    if (!listed)
        tools.append(descriptor());
    return tools;
}

ConversationToolExecution SkillPatchToolHost::execute(const ConversationToolCall& call)
{
    if (call.name == ConversationToolName::patchSkill) {
        if (std::optional<ConversationToolResult> refused = ConversationToolCatalog::preflight(call, listTools()))
            return ConversationToolExecution::done(*refused);
        return ConversationToolExecution::done(patch(call));
    }
    ConversationToolExecution execution = base_->execute(call);
    if (call.name == ConversationToolName::readSkill)
        rememberRead(execution);
    return execution;
}

void SkillPatchToolHost::rememberRead(const ConversationToolExecution& execution)
{
    const std::optional<ConversationToolResult>& result = execution.doneResult();
    if (!result || result->status != ConversationToolStatus::ok || !result->data)
        return;
    const std::optional<PatchJ::Object> data = result->data->objectValue();
    const std::optional<QString> name = data ? data->value(QStringLiteral("name")).stringValue() : std::nullopt;
    if (!name)
        return;
    // A hand edit made since the last record becomes a version now, so that the patch that
    // follows this read is not refused for it.
    service_.recordManualEditIfNeeded(*name);
    // The same reading the service compares against, so an unchanged file always passes.
    if (const std::optional<QString> text = service_.rawText(*name))
        readTexts_.insert(skilltext::composed(*name), *text);
}

ConversationToolResult SkillPatchToolHost::patch(const ConversationToolCall& call)
{
    const PatchJ::Object arguments = call.arguments.objectValue().value_or(PatchJ::Object{});
    const std::optional<QString> givenName = arguments.value(QStringLiteral("name")).stringValue();
    const QString name = givenName ? skilltext::trimWhitespace(*givenName) : QString();
    if (name.isEmpty())
        return refusal(call, false, L10n::string(QStringLiteral("缺少技能名称（name）")));
    const std::optional<QString> find = arguments.value(QStringLiteral("find")).stringValue();
    if (!find)
        return refusal(call, false, L10n::string(QStringLiteral("缺少 find（要替换的原文片段）")));
    const std::optional<QString> replace = arguments.value(QStringLiteral("replace")).stringValue();
    if (!replace)
        return refusal(call, false, L10n::string(QStringLiteral("缺少 replace（替换成的新内容）")));
    if (patches_ >= maxPatchesPerTurn)
        return refusal(call, false,
                       L10n::format(QStringLiteral("本轮已经修补了 %lld 次，不再受理。其余的改动请告诉用户，留到下一轮。"),
                                    qint64(maxPatchesPerTurn)));
    const std::optional<QString> reason = arguments.value(QStringLiteral("reason")).stringValue();
    const auto read = readTexts_.constFind(skilltext::composed(name));
    const std::optional<QString> readText = read == readTexts_.cend() ? std::nullopt : std::optional<QString>(*read);

    const SkillChangeOutcome outcome = service_.patch(name, *find, *replace, reason, readText);
    if (const auto* error = std::get_if<SkillPatchError>(&outcome))
        return refusal(call, error->kind == SkillPatchError::Kind::conflict, error->message());
    const SkillChangeApplied& change = std::get<SkillChangeApplied>(outcome);
    ++patches_;
    readTexts_.insert(skilltext::composed(change.skill), change.after);
    const QString receipt = SkillPatchReceipt::patched(change);

    ConversationToolItemResult item;
    item.status = ConversationToolItemResult::Status::ok;
    item.code = ConversationSkillCode::patched;
    item.entityID = change.skill;
    item.effect = change.effect();
    item.summary = receipt;
    ConversationToolResult result;
    result.callID = call.callID;
    result.status = ConversationToolStatus::ok;
    result.items = {item};
    result.data = PatchJ::object({
        {QStringLiteral("code"), PatchJ(ConversationSkillCode::patched)},
        {QStringLiteral("name"), PatchJ(change.skill)},
        {QStringLiteral("version"), PatchJ(change.version.number)},
        {QStringLiteral("note"),
         PatchJ(u("已修补。回复里不必复述，Vesk 会在回复后面附上“已修补技能”的回执；用户可以撤销，也可以回滚到旧版本。"))},
    });
    return result;
}

ConversationToolResult SkillPatchToolHost::refusal(const ConversationToolCall& call, bool conflict,
                                                   const QString& message)
{
    const QString code = conflict ? ConversationSkillCode::conflict : ConversationSkillCode::rejected;
    ConversationToolItemResult item;
    item.status = ConversationToolItemResult::Status::failed;
    item.code = code;
    item.reason = message;
    ConversationToolResult result = ConversationToolResult::failed(call.callID, message);
    result.items = {item};
    result.data = PatchJ::object({{QStringLiteral("code"), PatchJ(code)}, {QStringLiteral("reason"), PatchJ(message)}});
    return result;
}

} // namespace vesk
