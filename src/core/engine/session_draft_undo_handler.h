#pragma once

#include "core/oplog/operation_undo_service.h"

#include <QPointer>
#include <QSet>
#include <QString>

namespace vesk {

class ConversationEngine;

// Reads and restores the five undoable fields of a session draft ("title", "detail",
// "scheduledAt", "executor", "agentName") through the engine's one draft update. Holds the engine
// weakly: once it is gone every draft reads as absent and every restore fails. An undo never
// removes a draft that an operation created. Main thread.
class SessionDraftUndoHandler final : public OperationUndoHandler {
public:
    static inline const QString kind = QStringLiteral("sessionDraft");
    static const QSet<QString>& allFields();

    explicit SessionDraftUndoHandler(QPointer<ConversationEngine> engine);

    OperationState currentState(const OperationObjectRef& object, const QSet<QString>& fields) override;
    OperationRestoreOutcome restore(const OperationObjectRef& object, const OperationState& state) override;

private:
    QPointer<ConversationEngine> engine_;
};

} // namespace vesk
