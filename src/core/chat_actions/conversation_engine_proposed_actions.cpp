// The edit and create actions a local reply proposes; members of the engine defined above its layer.
#include "core/engine/conversation_engine.h"

#include "core/config/l10n.h"
#include "core/inbox/schedule_text_hint.h"

namespace vesk {

void ConversationEngine::applyActionEdit(const ProposedAction& action, const QUuid& sessionID)
{
    if (action.refs.isEmpty()) {
        noteReceipt(L10n::string(QStringLiteral("请说明要修改哪一项任务，或者告诉我第几项。")), sessionID);
        return;
    }
    const WorkContextSnapshot snapshot = board_->scopedSnapshot(sessionID);
    QList<WorkItemReference> kept;
    for (const WorkItemReference& ref : action.refs) {
        if (!ref.id.isEmpty() && snapshot.item(ref))
            kept.append(ref);
    }
    if (kept.isEmpty()) {
        noteReceipt(L10n::string(QStringLiteral("要修改的任务不存在或已不在当前清单中，没有做任何改动。")), sessionID);
        return;
    }
    writeResults(performEdit(kept, action.fields, QString(), sessionID), sessionID);
}

void ConversationEngine::applyActionCreateInstance(const ProposedAction& action, const QString& userText, const QUuid& sessionID)
{
    // A time of day without a day does not date the new task.
    const ScheduleTextHint hint = ScheduleTextHint::extract(userText, now(), timeZone_);
    std::optional<QDateTime> scheduledAt;
    if (hint.date) {
        scheduledAt = hint.time ? timeOfDayOn(hint.date->toTimeZone(timeZone_).date(), hint.time->hour, hint.time->minute)
                                : hint.date;
    }
    const QString title = action.createTitle.value_or(QString());
    const ConversationCreateInstanceResult::Outcome outcome =
        performCreateInstance(title, action.createDetail, scheduledAt, action.agentName, sessionID).outcome;
    if (outcome.kind == ConversationCreateInstanceResult::Outcome::Case::created) {
        noteReceipt(L10n::format(QStringLiteral("已照原样再建一项「%@」，这是一项独立的新任务，不影响原来的任务。"), title), sessionID);
        recordReceipt(sessionID, OperationReceipt::Kind::createInstance, title, OperationReceiptStatus::created, std::nullopt,
                      std::nullopt, outcome.payload);
    } else {
        noteReceipt(L10n::format(QStringLiteral("没有创建新任务：%@"), L10n::string(outcome.payload)), sessionID);
        recordReceipt(sessionID, OperationReceipt::Kind::createInstance, title, OperationReceiptStatus::failed, outcome.payload,
                      std::nullopt, std::nullopt);
    }
}

} // namespace vesk
