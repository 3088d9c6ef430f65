// Changes of tool or time for the items a message names, carried out without the model; members of
// the engine defined above its layer.
#include "core/engine/conversation_engine.h"

#include "core/config/l10n.h"
#include "core/execution/agent_discovery.h"
#include "core/inbox/schedule_text_hint.h"

namespace vesk {

bool ConversationEngine::applySelectionEdit(const QString& userText, const QUuid& sessionID, const WorkContextSnapshot& snapshot)
{
    const QList<WorkItemReference> refs = resolveMention(userText, sessionID, snapshot);
    if (refs.isEmpty()) {
        noteReceipt(L10n::string(QStringLiteral("请说明要修改第几项任务。")), sessionID);
        return true;
    }
    // A named tool always means a change of tool, even when a time is named too.
    if (const std::optional<AgentTarget> target = mentionedAgentTarget(userText)) {
        const QString name = descriptor(*target).displayName;
        for (const WorkItemReference& ref : refs)
            board_->setPanelAgent(ref, name, sessionID);
        noteReceipt(L10n::format(QStringLiteral("已把所选任务的执行目标改为%@，派发前还会核对。"), L10n::string(name)), sessionID);
        return true;
    }
    const QDateTime current = now();
    const ScheduleTextHint hint = ScheduleTextHint::extract(userText, current, timeZone_);
    if (hint.isEmpty())
        return false;
    const bool draftsOnly = std::all_of(refs.cbegin(), refs.cend(), [](const WorkItemReference& ref) {
        return ref.source == WorkItemReference::Source::sessionDraft;
    });
    if (!draftsOnly) {
        schedule(sessionID, userText, refs, ConversationToolOrigin::conversation);
        return true;
    }
    for (const WorkItemReference& ref : refs) {
        const QUuid id = QUuid::fromString(ref.id);
        if (id.isNull() || !board_->drafts().contains(id))
            continue;
        const std::optional<QDateTime> had = board_->drafts().value(id).scheduledAt;
        const QDate day = (hint.date ? *hint.date : had ? *had : current).toTimeZone(timeZone_).date();
        int hour = 9;
        int minute = 0;
        if (hint.time) {
            hour = hint.time->hour;
            minute = hint.time->minute;
        } else if (had) {
            const QTime kept = had->toTimeZone(timeZone_).time();
            hour = kept.hour();
            minute = kept.minute();
        }
        const std::optional<QDateTime> moved = timeOfDayOn(day, hour, minute);
        board_->updateDraft(id, [&](ConversationDraftTask& draft) { draft.scheduledAt = moved; });
    }
    board_->dropReview(sessionID);
    noteReceipt(L10n::string(QStringLiteral("已修改所选草案的时间；告诉我“加入日历”就能安排。")), sessionID);
    return true;
}

} // namespace vesk
