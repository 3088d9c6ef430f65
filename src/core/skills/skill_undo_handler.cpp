#include "core/skills/skill_undo_handler.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"

namespace vesk {

namespace {
const QString skillUndoContentField = QStringLiteral("content");
} // namespace

SkillUndoHandler::SkillUndoHandler(ServiceProvider service)
    : service_(std::move(service))
{
}

OperationState SkillUndoHandler::currentState(const OperationObjectRef& object, const QSet<QString>& fields)
{
    const std::optional<SkillVersionService> service = service_ ? service_() : std::nullopt;
    if (!service)
        return OperationState::absent();
    const std::optional<QString> text = service->rawText(object.id);
    if (!text)
        return OperationState::absent();
    OperationState state;
    if (fields.contains(skillUndoContentField))
        state.fields.insert(skillUndoContentField, ConversationJSON(*text));
    return state;
}

OperationRestoreOutcome SkillUndoHandler::restore(const OperationObjectRef& object, const OperationState& state)
{
    const std::optional<SkillVersionService> service = service_ ? service_() : std::nullopt;
    if (!service)
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("技能目录暂不可用")));
    const std::optional<QString> content =
        state.exists ? state.fields.value(skillUndoContentField).stringValue() : std::nullopt;
    if (!content)
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("技能不支持被移除，只能恢复成之前的内容")));
    if (const std::optional<QString> failure = service->restore(object.id, *content, text::u("撤销一次修补")))
        return OperationRestoreOutcome::failed(*failure);
    return OperationRestoreOutcome::restored();
}

} // namespace vesk
