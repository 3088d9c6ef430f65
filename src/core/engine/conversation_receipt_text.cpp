#include "core/engine/conversation_receipt_text.h"

#include "core/agentdb/execution_result_event_text.h"
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "core/execution/dispatch_verification_copy.h"
#include "core/memory/memory_entry.h"
#include "core/memory/memory_review_receipt.h"
#include "core/oplog/operation_undo_service.h"
#include "core/relationships/relationship_delta.h"
#include "core/relationships/relationship_tool_host.h"
#include "core/skills/skill_patch_tool_host.h"

namespace vesk::ConversationReceiptText {

namespace {

// The engine's own notes with a value in them, as it wrote them in Chinese.
const QStringList& engineKeys()
{
    static const QStringList keys{
        QStringLiteral("已照原样再建一项「%@」，这是一项独立的新任务，不影响原来的任务。"),
        QStringLiteral("没有创建新任务：%@"),
        QStringLiteral("「%@」未加入，请重试。"),
        QStringLiteral("「%@」已加入日程。"),
        QStringLiteral("「%@」已有安排，没有重复添加。"),
        QStringLiteral("「%@」在待排期里，还没有排日期。"),
        QStringLiteral("「%@」未加入：%@。"),
        QStringLiteral("「%@」已在其他位置处理，已从待处理清单移除。"),
        QStringLiteral("已把所选任务的执行目标改为%@，派发前还会核对。"),
        QStringLiteral("「%@」已更新。"),
        QStringLiteral("「%@」发生冲突：%@"),
        QStringLiteral("「%@」没有改动：%@"),
        QStringLiteral("已确认 %lld 项任务，正在交接。"),
        QStringLiteral("交接没有发出：%@"),
        QStringLiteral("已按你的原话确认 %lld 项任务，正在交接。"),
        QStringLiteral("已按你的原话确认 %lld 项任务（含高风险动作：%@，已随原话一并确认），正在交接。"),
        QStringLiteral("已准备 %lld 项任务的执行核对。请核对下方的任务内容和目标；确认后才会交接。"),
        QStringLiteral("已准备 %lld 项任务的执行核对。"),
        QStringLiteral("%@ 当前未检测到。这项未派发，请到「连接器」检查或换一个目标。"),
        QStringLiteral("「%@」含高风险动作（%@），没有按原话自动交接，请在核对区勾选确认后再派发。"),
        QStringLiteral("「%@」要交给会自动执行的工具，没有按原话自动交接，请在核对区确认后再派发。"),
        QStringLiteral("「%@」没有可核验的执行记录，无法确认执行完成。"),
        QStringLiteral("已自动把「%@」标为完成。"),
        QStringLiteral("有 %lld 个技能不能用，已跳过："),
        QStringLiteral("· 「%@」%@"),
        QStringLiteral("的 SKILL.md 超过 %lld KB，已跳过"),
        QStringLiteral("的 %@ 读不出来（需要 UTF-8 文本），已跳过"),
        QStringLiteral("的 %@ 开头缺少 frontmatter（--- 包起来的 name 和 description），已跳过"),
        QStringLiteral("的 name「%@」与目录名不一致，已跳过"),
        QStringLiteral("的名称%@，已跳过"),
        QStringLiteral("超过 %lld 个字符"),
        QStringLiteral("（本次使用技能：%@）"),
        QStringLiteral("你在设置页撤销了一步：%@"),
        // Why a dispatch did not happen, as its receipt keeps it and the chat's line names it.
        QStringLiteral("已有派发：%@"),
        QStringLiteral("还有 %lld 项高风险动作未核对"),
        QStringLiteral("无法保存派发记录：%@"),
        QStringLiteral("%@，「%@」这项还没发，保留在待处理面板"),
        QStringLiteral("%@，这条保留在待处理面板"),
        // The side-effect receipts of a turn: "<prefix>：<detail>".
        QStringLiteral("记忆未更新：%@"),
        QStringLiteral("记忆没有变化：%@"),
        QStringLiteral("关系库未更新：%@"),
        QStringLiteral("关系库没有变化：%@"),
        QStringLiteral("技能未修补（冲突）：%@"),
        QStringLiteral("技能未修补：%@"),
    };
    return keys;
}

} // namespace

const QStringList& composedKeys()
{
    static const QStringList keys = engineKeys() + OperationUndoOutcome::composedKeys() + SkillPatchReceipt::composedKeys()
                                    + RelationshipToolHost::receiptKeys() + RelationshipDelta::lineKeys()
                                    + ExecutionResultEventText::composedKeys() + DispatchVerificationCopy::receiptKeys();
    return keys;
}

QString shownLine(const QString& line)
{
    if (line.isEmpty())
        return line;
    if (!VeskLanguage::current().isEnglish()) {
        // A line an English run wrote reads in Chinese once the window is; the quoted sides of a
        // skill's change are read back too.
        static const QStringList chineseKeys =
            composedKeys() + QStringList{QStringLiteral("「%@」"), QStringLiteral("（删除这一段）")};
        return L10n::toChinese(line, chineseKeys);
    }
    // A background review's line carries its label: the label and the line after it are shown.
    for (const QString& label : {MemoryReviewReceipt::conversationLabel(), MemoryReviewReceipt::recognitionLabel()}) {
        const QString head = label + QStringLiteral(" · ");
        if (line.startsWith(head))
            return L10n::format(head + QStringLiteral("%@"), shownLine(line.mid(head.size())));
    }
    const QString memory = shownMemoryChangeText(line);
    if (memory != line)
        return memory;
    // The relationship changes of one update are joined with "；": each is read on its own.
    const QString relationships = QStringLiteral("已更新关系库：");
    if (line.startsWith(relationships)) {
        QStringList changes;
        for (const QString& change : line.mid(relationships.size()).split(QStringLiteral("；")))
            changes.append(L10n::fromComposed(change, RelationshipDelta::lineKeys()));
        return L10n::format(relationships + QStringLiteral("%@"), changes.join(L10n::listSeparator()));
    }
    return L10n::fromComposed(line, composedKeys());
}

} // namespace vesk::ConversationReceiptText
