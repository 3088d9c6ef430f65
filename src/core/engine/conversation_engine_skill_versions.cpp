#include "core/engine/conversation_engine.h"

#include "core/config/l10n.h"
#include "core/skills/skill_patch_tool_host.h"

#include <variant>

namespace vesk {

SkillRollbackOutcome ConversationEngine::rollbackSkill(const QString& name, int version, const std::optional<QUuid>& sessionID)
{
    const std::optional<SkillVersionService> service = skillVersionService();
    if (!service)
        return SkillRollbackOutcome::failed(L10n::string(QStringLiteral("技能目录或数据库暂不可用")));
    const SkillChangeOutcome outcome = service->rollback(name, version);
    if (const auto* error = std::get_if<SkillPatchError>(&outcome))
        return SkillRollbackOutcome::failed(error->message());
    const SkillChangeApplied& change = std::get<SkillChangeApplied>(outcome);
    if (sessionID && indexOfSession(*sessionID) >= 0) {
        // The receipt takes only the rollback: a turn running in the session keeps its own
        // operations for its own reply.
        withIsolatedOperationLinks(*sessionID, [&] {
            recordOperationBatch(OperationBatch{*sessionID, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                currentTurn(*sessionID), OperationSource::user, now(), {change.effect()}});
            noteReceipt(SkillPatchReceipt::rolledBack(change, version), *sessionID);
        });
    }
    return SkillRollbackOutcome::rolledBack(change.version);
}

} // namespace vesk
