#include "core/chat_actions/chat_scheduling.h"

#include "core/chat_actions/local_reply_path.h"
#include "core/config/l10n.h"
#include "core/engine/conversation_engine.h"
#include "core/engine/conversation_session_store.h"
#include "core/engine/operation_journal.h"
#include "core/engine/conversation_task_board.h"
#include "core/engine/conversation_turn_queue.h"
#include "core/inbox/schedule_text_hint.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/toolhost/conversation_dispatch_records.h"
#include "core/toolhost/conversation_tool_host.h"
#include "core/tools/conversation_tool_name.h"

namespace vesk {

ChatScheduling::ChatScheduling(ConversationEngine& engine, ConversationTaskBoard& board)
    : engine_(engine)
    , board_(board)
{
}

const QTimeZone& ChatScheduling::timeZone() const
{
    return LocalReplyPath::attach(engine_).timeZone();
}

std::optional<QDateTime> ChatScheduling::timeOfDayOn(const QDate& day, int hour, int minute) const
{
    return LocalReplyPath::attach(engine_).timeOfDayOn(day, hour, minute);
}


void ChatScheduling::recordReceipt(const QUuid& sessionID, OperationReceipt::Kind kind, const QString& itemTitle,
                                       OperationReceiptStatus status, const std::optional<QString>& failureReason,
                                       const std::optional<QString>& runID, const std::optional<QString>& itemID)
{
    if (!engine_.receiptStore())
        return;
    OperationReceipt receipt;
    receipt.id = QUuid::createUuid();
    receipt.sessionID = sessionID;
    receipt.kind = kind;
    receipt.itemTitle = itemTitle;
    receipt.itemID = itemID;
    receipt.turn = engine_.turnQueue().processingTurn(sessionID);
    receipt.status = status;
    receipt.failureReason = failureReason;
    receipt.runID = runID;
    receipt.createdAt = engine_.now();
    engine_.recordReceipts({receipt});
}

void ChatScheduling::schedule(const QUuid& sessionID, const QString& userText, const QList<WorkItemReference>& refs,
                                  ConversationToolOrigin origin)
{
    if (refs.isEmpty()) {
        engine_.sessionStore().noteReceipt(L10n::string(QStringLiteral("先选择要安排的任务，或告诉我是第几项。")), sessionID);
        return;
    }
    if (!engine_.toolHost() || !engine_.toolHost()->availability(ConversationToolName::scheduleTasks).isAvailable) {
        engine_.sessionStore().noteReceipt(L10n::string(QStringLiteral("日程暂时不可用，任务仍保留在待处理清单。")), sessionID);
        return;
    }
    // The day the words name (else now) and the time of day they name on that day; a time without
    // a day lands on today even when it has passed.
    const QDateTime current = engine_.now();
    const ScheduleTextHint hint = ScheduleTextHint::extract(userText, current, timeZone());
    ConversationScheduleRequest request;
    request.refs = refs;
    request.targetDate = hint.date.value_or(current);
    request.hasExplicitDate = hint.date.has_value();
    if (hint.time)
        request.explicitTime = timeOfDayOn(request.targetDate.toTimeZone(timeZone()).date(), hint.time->hour, hint.time->minute);
    const WorkContextSnapshot snapshot = board_.scopedSnapshot(sessionID);
    const ConversationToolCall call =
        ConversationToolCalls::schedule(request, sessionID, origin, QUuid::createUuid().toString(QUuid::WithoutBraces));
    const std::shared_ptr<ConversationToolHost> host = engine_.toolHost();
    const ConversationToolExecution execution = host->execute(call);
    ConversationToolResult result;
    if (const std::optional<ConversationToolResult>& done = execution.doneResult()) {
        engine_.journal().recordToolCall(call, *done);
        result = *done;
    } else {
        // Scheduling never waits: a deferred answer counts as none.
        result = ConversationToolResult::failed(call.callID, L10n::string(QStringLiteral("没有收到操作结果")));
    }

    const QList<ConversationScheduleResult> outcomes = ConversationScheduleResult::fromToolResult(result);
    QList<WorkItemReference> handled;
    QList<WorkItemReference> resolved;
    QStringList lines;
    using Case = ConversationScheduleResult::Outcome::Case;
    for (const WorkItemReference& ref : refs) {
        const std::optional<WorkContextItem> item = snapshot.item(ref);
        const QString title = item ? item->title : L10n::string(QStringLiteral("该任务"));
        const auto found = std::find_if(outcomes.cbegin(), outcomes.cend(), [&](const ConversationScheduleResult& r) {
            return r.ref.source == ref.source && r.ref.id == ref.id;
        });
        if (found == outcomes.cend()) {
            lines.append(L10n::format(QStringLiteral("「%@」未加入，请重试。"), title));
            continue;
        }
        const ConversationScheduleResult::Outcome& outcome = found->outcome;
        const WorkItemReference planned{WorkItemReference::Source::timeline, outcome.payload};
        switch (outcome.kind) {
        case Case::added:
        case Case::alreadyScheduled:
            lines.append(outcome.kind == Case::added ? L10n::format(QStringLiteral("「%@」已加入日程。"), title)
                                                     : L10n::format(QStringLiteral("「%@」已有安排，没有重复添加。"), title));
            handled.append(ref);
            resolved.append(planned);
            recordReceipt(sessionID, OperationReceipt::Kind::schedule, title, OperationReceiptStatus::scheduled, std::nullopt,
                          std::nullopt, outcome.payload);
            break;
        case Case::unscheduled:
        case Case::alreadyUnscheduled:
            lines.append(L10n::format(QStringLiteral("「%@」在待排期里，还没有排日期。"), title));
            handled.append(ref);
            resolved.append(planned);
            recordReceipt(sessionID, OperationReceipt::Kind::schedule, title, OperationReceiptStatus::unscheduled, std::nullopt,
                          std::nullopt, outcome.payload);
            break;
        case Case::failed:
            lines.append(L10n::format(QStringLiteral("「%@」未加入：%@。"), title, L10n::string(outcome.payload)));
            recordReceipt(sessionID, OperationReceipt::Kind::schedule, title, OperationReceiptStatus::failed, outcome.payload,
                          std::nullopt, std::nullopt);
            break;
        case Case::sourceGone:
            lines.append(L10n::format(QStringLiteral("「%@」已在其他位置处理，已从待处理清单移除。"), title));
            handled.append(ref);
            recordReceipt(sessionID, OperationReceipt::Kind::schedule, title, OperationReceiptStatus::sourceGone, std::nullopt,
                          std::nullopt, ref.id);
            break;
        }
    }
    board_.completePanelItems(sessionID, handled, resolved);
    board_.dropReview(sessionID);
    if (!resolved.isEmpty())
        lines.append(L10n::string(QStringLiteral("可在「任务」和「日历」查看；也可以继续告诉我把这些任务交给哪个 Agent。")));
    engine_.sessionStore().noteReceipt(lines.join(QLatin1Char('\n')), sessionID);
}

void ChatScheduling::addSelectedToSchedule(const QUuid& sessionID, const QString& userText)
{
    schedule(sessionID, userText, board_.selectedPanelRefs(sessionID), ConversationToolOrigin::panel);
}

} // namespace vesk
