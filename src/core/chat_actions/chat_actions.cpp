#include "core/chat_actions/chat_actions.h"

#include "core/chat_actions/chat_dispatch_review.h"
#include "core/chat_actions/chat_scheduling.h"
#include "core/chat_actions/chat_task_edits.h"
#include "core/chat_actions/local_reply_path.h"
#include "core/engine/conversation_engine.h"

#include <QPointer>

namespace vesk {

ChatActions::ChatActions(ConversationEngine& engine)
    : QObject(&engine)
    , dispatchReview_(std::make_unique<ChatDispatchReview>(engine, engine.taskBoard()))
    , scheduling_(std::make_unique<ChatScheduling>(engine, engine.taskBoard()))
    , edits_(std::make_unique<ChatTaskEdits>(engine, engine.taskBoard(), *scheduling_))
    , local_(std::make_unique<LocalReplyPath>(engine))
{
}

ChatActions::~ChatActions() = default;

ChatActions& ChatActions::attach(ConversationEngine& engine)
{
    if (ChatActions* existing = of(engine))
        return *existing;
    auto* actions = new ChatActions(engine);
    // Turns without the agent loop take the task actions' local path.
    engine.setLocalTurnPath(LocalReplyPath::turnPath());
    const QPointer<ChatActions> weak(actions);
    engine.setInstructedDispatchHook([weak](QUuid sessionID, QString userText, QString ledgerTail) -> QCoro::Task<bool> {
        if (!weak)
            return []() -> QCoro::Task<bool> { co_return false; }();
        return weak->dispatchReview().autoConfirmInstructedDispatch(std::move(sessionID), std::move(userText),
                                                                    std::move(ledgerTail));
    });
    return *actions;
}

ChatActions* ChatActions::of(const ConversationEngine& engine)
{
    return engine.findChild<ChatActions*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace vesk
