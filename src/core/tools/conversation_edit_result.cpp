#include "core/tools/conversation_edit_result.h"

namespace vesk {

ConversationToolResult ConversationEditResult::toolResult(const QString& callID, const QList<ConversationEditResult>& results)
{
    ConversationToolResult tool;
    tool.callID = callID;
    for (const ConversationEditResult& result : results) {
        ConversationToolItemResult item;
        item.ref = result.ref;
        switch (result.outcome.kind) {
        case Outcome::Case::updated:
            item.code = QStringLiteral("updated");
            item.entityID = result.outcome.payload;
            tool.entityRefs.append(result.ref);
            break;
        case Outcome::Case::conflict:
            item.status = ConversationToolItemResult::Status::failed;
            item.code = QStringLiteral("conflict");
            item.reason = QStringLiteral("任务发生冲突：") + result.outcome.payload;
            item.latestFact = result.outcome.payload;
            break;
        case Outcome::Case::failed:
            item.status = ConversationToolItemResult::Status::failed;
            item.code = QStringLiteral("failed");
            item.reason = result.outcome.payload;
            break;
        }
        tool.items.append(item);
    }
    tool.status = ConversationToolResult::derivedStatus(tool.items);
    return tool;
}

QList<ConversationEditResult> ConversationEditResult::fromToolResult(const ConversationToolResult& result)
{
    const QString noResult = QStringLiteral("没有收到操作结果");
    QList<ConversationEditResult> results;
    for (const ConversationToolItemResult& item : result.items) {
        if (!item.ref)
            continue;
        Outcome outcome;
        if (item.code == QLatin1String("updated")) {
            outcome = Outcome::updated(item.entityID.value_or(item.ref->id));
        } else if (item.code == QLatin1String("conflict")) {
            outcome = Outcome::conflict(
                item.latestFact.value_or(item.reason.value_or(result.failureReason.value_or(QStringLiteral("任务内容在核对期间发生变化")))));
        } else {
            outcome = Outcome::failed(item.reason.value_or(result.failureReason.value_or(noResult)));
        }
        results.append({*item.ref, outcome});
    }
    return results;
}

} // namespace vesk
