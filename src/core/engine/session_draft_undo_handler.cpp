#include "core/engine/session_draft_undo_handler.h"

#include "core/config/l10n.h"
#include "core/engine/conversation_engine.h"



namespace vesk {

const QSet<QString>& SessionDraftUndoHandler::allFields()
{
    static const QSet<QString> fields{QStringLiteral("title"), QStringLiteral("detail"), QStringLiteral("scheduledAt"),
                                      QStringLiteral("executor"), QStringLiteral("agentName")};
    return fields;
}

SessionDraftUndoHandler::SessionDraftUndoHandler(QPointer<ConversationEngine> engine)
    : engine_(std::move(engine))
{
}

OperationState SessionDraftUndoHandler::currentState(const OperationObjectRef& object, const QSet<QString>& fields)
{
    const QUuid id = QUuid::fromString(object.id);
    if (id.isNull() || !engine_ || !engine_->taskBoard().drafts().contains(id))
        return OperationState::absent();
    const ConversationDraftTask draft = engine_->taskBoard().drafts().value(id);
    QMap<QString, ConversationJSON> all{
        {QStringLiteral("title"), ConversationJSON(draft.title)},
        {QStringLiteral("detail"), ConversationJSON(draft.detail)},
        {QStringLiteral("scheduledAt"),
         draft.scheduledAt ? ConversationJSON(static_cast<double>(draft.scheduledAt->toMSecsSinceEpoch()) / 1000.0) : ConversationJSON()},
        {QStringLiteral("executor"),
         ConversationJSON(draft.executor == ConversationDraftTask::Executor::agent ? QStringLiteral("agent") : QStringLiteral("me"))},
        {QStringLiteral("agentName"), draft.agentName ? ConversationJSON(*draft.agentName) : ConversationJSON()},
    };
    OperationState state;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (fields.contains(it.key()))
            state.fields.insert(it.key(), it.value());
    }
    return state;
}

OperationRestoreOutcome SessionDraftUndoHandler::restore(const OperationObjectRef& object, const OperationState& state)
{
    const QUuid id = QUuid::fromString(object.id);
    if (id.isNull() || !engine_ || !engine_->taskBoard().drafts().contains(id))
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("草案已不存在")));
    if (!state.exists)
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("草案不支持移除")));
    const QMap<QString, ConversationJSON>& fields = state.fields;
    engine_->taskBoard().updateDraft(id, [&](ConversationDraftTask& draft) {
        if (const auto title = fields.constFind(QStringLiteral("title")); title != fields.constEnd() && title->stringValue())
            draft.title = *title->stringValue();
        if (const auto detail = fields.constFind(QStringLiteral("detail")); detail != fields.constEnd() && detail->stringValue())
            draft.detail = *detail->stringValue();
        if (const auto at = fields.constFind(QStringLiteral("scheduledAt")); at != fields.constEnd()) {
            if (at->kind() == ConversationJSON::Kind::number)
                draft.scheduledAt = QDateTime::fromMSecsSinceEpoch(qRound64(at->numberValue() * 1000.0), Qt::UTC);
            else
                draft.scheduledAt.reset();
        }
        if (const auto executor = fields.constFind(QStringLiteral("executor")); executor != fields.constEnd()) {
            const std::optional<QString> raw = executor->stringValue();
            if (raw == QStringLiteral("me"))
                draft.executor = ConversationDraftTask::Executor::me;
            else if (raw == QStringLiteral("agent"))
                draft.executor = ConversationDraftTask::Executor::agent;
        }
        if (const auto name = fields.constFind(QStringLiteral("agentName")); name != fields.constEnd())
            draft.agentName = name->stringValue();
    });
    return OperationRestoreOutcome::restored();
}

} // namespace vesk
