#include "core/execution/dispatch_verification_copy.h"

#include "core/base/text_units.h"

namespace vesk {

namespace {

using text::u;

QString toolName(AgentTarget target)
{
    return descriptor(target).displayName;
}

} // namespace

const QString DispatchVerificationCopy::fullPromptSectionTitle = QStringLiteral("完整正文预览");
const QString DispatchVerificationCopy::autoSubmitNotice = QStringLiteral("提交后自动开跑，不再二次确认");
const QString DispatchVerificationCopy::submissionMarkKey =
    QStringLiteral("本次提交标记 run=%@：正文头部的【Vesk 回执标记】与它一致，Vesk 靠它确认这条已提交落库。");

QString DispatchVerificationCopy::submissionMarkLine(const std::optional<QString>& runID)
{
    if (!runID || runID->isEmpty())
        return u("这条是旧记录，没有本次提交标记；下面按当时发出去的正文原文回放。");
    return QString(submissionMarkKey).replace(u("%@"), *runID);
}

std::optional<QString> DispatchVerificationCopy::autoSubmitSideEffectSubmitLine(AgentTarget)
{
    return u("提交由 Vesk 自动完成，失败时正文留在输入框等你按回车");
}

std::optional<QString> DispatchVerificationCopy::dispatchPreviewSubmitHint(AgentTarget)
{
    return u("确认后 Vesk 自动填入并替你提交；失败时正文留在输入框等你按回车。");
}

std::optional<QString> DispatchVerificationCopy::dispatchReceipt(const QString& title, AgentTarget target,
                                                                 AgentExecutionStatus status,
                                                                 const std::optional<QString>& fallbackReason,
                                                                 bool isClipboardFallback)
{
    const QString quoted = u("「") + title + u("」");
    switch (status) {
    case AgentExecutionStatus::awaitingUser:
        if (!isClipboardFallback)
            return quoted + u("已填入") + toolName(target) + u("，等你按回车提交。");
        if (fallbackReason)
            return quoted + u("待你在") + toolName(target) + u("中粘贴并提交") + u("（") + *fallbackReason + u("）");
        return quoted + u("待你在") + toolName(target) + u("中粘贴并提交") + u("。");
    case AgentExecutionStatus::delivered:
        return quoted + u("已提交到") + toolName(target) + u("，正在确认对方收到。");
    default:
        return std::nullopt;
    }
}

const QStringList& DispatchVerificationCopy::receiptKeys()
{
    static const QStringList keys{
        u("「%@」已填入%@，等你按回车提交。"),
        u("「%@」待你在%@中粘贴并提交（%@）"),
        u("「%@」待你在%@中粘贴并提交。"),
        u("「%@」已提交到%@，正在确认对方收到。"),
        u("「%@」已交接给 %@（处理中）。"),
        u("「%@」分发失败，可在历史的任务分派重试。"),
        u("「%@」已在 %@ 执行中。"),
        u("「%@」已发往 %@，去那边提交后开始执行。"),
        u("「%@」已交接给 %@（%@）。"),
        u("已填入%@，等你按回车提交"),
    };
    return keys;
}

QString DispatchVerificationCopy::autoSubmitNoAccessibilityNotice(AgentTarget target)
{
    return u("已填入") + toolName(target) + u("，正文在输入框里等你按回车（Vesk 还没有辅助功能权限，自动提交这次跳过）");
}

QString DispatchVerificationCopy::autoSubmitFillOnlyReceipt(AgentTarget target)
{
    return u("已填入") + toolName(target) + u("，等你按回车提交");
}

QString DispatchVerificationCopy::executionStatusText(AgentExecutionStatus status, AgentTarget)
{
    switch (status) {
    case AgentExecutionStatus::preparing: return u("准备中");
    case AgentExecutionStatus::awaitingConfirmation: return u("等待确认");
    case AgentExecutionStatus::openingTool: return u("正在打开");
    case AgentExecutionStatus::locatingSession: return u("正在定位会话");
    case AgentExecutionStatus::delivered: return u("已提交");
    case AgentExecutionStatus::running: return u("执行中");
    case AgentExecutionStatus::awaitingUser: return u("已填入");
    case AgentExecutionStatus::completed: return u("已完成");
    case AgentExecutionStatus::partiallyCompleted: return u("部分完成");
    case AgentExecutionStatus::failed: return u("失败");
    case AgentExecutionStatus::cancelled: return u("已取消");
    case AgentExecutionStatus::resultUnknown: return u("结果未知");
    case AgentExecutionStatus::verified: return u("已验证");
    }
    return {};
}

std::optional<QString> DispatchVerificationCopy::snapshotRunStatusText(AgentExecutionStatus status, AgentTarget target)
{
    switch (status) {
    case AgentExecutionStatus::delivered:
    case AgentExecutionStatus::running:
    case AgentExecutionStatus::awaitingUser:
    case AgentExecutionStatus::resultUnknown:
        return executionStatusText(status, target);
    default:
        return std::nullopt;
    }
}

} // namespace vesk
