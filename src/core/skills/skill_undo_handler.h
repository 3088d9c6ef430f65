#pragma once

#include "core/oplog/operation_undo_service.h"
#include "core/skills/skill_version_service.h"

#include <functional>
#include <optional>

namespace vesk {

// Undoes journalled skill changes by writing the earlier text back as an "undo" version. A skill
// is never removed by an undo. The service is asked for on every call, so the handler outlives the
// engine that supplies it. Main thread (the undo service calls it there).
class SkillUndoHandler : public OperationUndoHandler {
public:
    using ServiceProvider = std::function<std::optional<SkillVersionService>()>;

    explicit SkillUndoHandler(ServiceProvider service);

    // The skill's current text under "content" when asked for; absent when the file is gone.
    OperationState currentState(const OperationObjectRef& object, const QSet<QString>& fields) override;
    OperationRestoreOutcome restore(const OperationObjectRef& object, const OperationState& state) override;

private:
    ServiceProvider service_;
};

} // namespace vesk
