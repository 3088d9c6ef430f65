#include "core/execution/dispatch_verification_copy.h"

#include "core/base/text_units.h"
#include "execution/execution_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Copy = DispatchVerificationCopy;
using S = AgentExecutionStatus;

using text::u;

TEST(DispatchVerificationCopy, Receipts)
{
    const QString title = u("整理周报 📊");
    EXPECT_EQ(Copy::dispatchReceipt(title, AgentTarget::qwenWork, S::awaitingUser, u("没有辅助功能权限"), true),
              u("「整理周报 📊」待你在千问办公中粘贴并提交（没有辅助功能权限）"));
    EXPECT_EQ(Copy::dispatchReceipt(title, AgentTarget::qwenWork, S::awaitingUser, std::nullopt, true),
              u("「整理周报 📊」待你在千问办公中粘贴并提交。"));
    EXPECT_EQ(Copy::dispatchReceipt(title, AgentTarget::workBuddyAI, S::awaitingUser, u("x"), false),
              u("「整理周报 📊」已填入WorkBuddy AI，等你按回车提交。"));
    for (const bool clipboard : {false, true})
        EXPECT_EQ(Copy::dispatchReceipt("", AgentTarget::qoder, S::delivered, u("x"), clipboard),
                  u("「」已提交到Qoder，正在确认对方收到。"));
    for (const S status : {S::running, S::failed, S::completed, S::preparing})
        EXPECT_FALSE(Copy::dispatchReceipt(title, AgentTarget::qoder, status, std::nullopt, false));
}

TEST(DispatchVerificationCopy, MarksNoticesAndLabels)
{
    const QString old = u("这条是旧记录，没有本次提交标记；下面按当时发出去的正文原文回放。");
    EXPECT_EQ(Copy::submissionMarkLine(std::nullopt), old);
    EXPECT_EQ(Copy::submissionMarkLine(QString()), old);
    EXPECT_EQ(Copy::submissionMarkLine(u("R1")), u("本次提交标记 run=R1：正文头部的【Vesk 回执标记】与它一致，Vesk 靠它确认这条已提交落库。"));
    EXPECT_EQ(Copy::autoSubmitNoAccessibilityNotice(AgentTarget::qoder),
              u("已填入Qoder，正文在输入框里等你按回车（Vesk 还没有辅助功能权限，自动提交这次跳过）"));
    EXPECT_EQ(Copy::autoSubmitFillOnlyReceipt(AgentTarget::codePilot), u("已填入CodePilot，等你按回车提交"));
    EXPECT_EQ(Copy::autoSubmitSideEffectSubmitLine(AgentTarget::qoder), u("提交由 Vesk 自动完成，失败时正文留在输入框等你按回车"));
    EXPECT_EQ(Copy::fullPromptSectionTitle, u("完整正文预览"));

    QStringList labels;
    for (const S status : allAgentExecutionStatuses) {
        labels << Copy::executionStatusText(status, AgentTarget::qoder);
        for (const AgentTarget target : allAgentTargets)
            EXPECT_EQ(Copy::executionStatusText(status, target), labels.back());
        const bool snapshot = status == S::delivered || status == S::running || status == S::awaitingUser || status == S::resultUnknown;
        EXPECT_EQ(Copy::snapshotRunStatusText(status, AgentTarget::qoder).has_value(), snapshot);
    }
    EXPECT_EQ(labels.join('|'), u("准备中|等待确认|正在打开|正在定位会话|已提交|执行中|已填入|已完成|部分完成|失败|已取消|结果未知|已验证"));
}

} // namespace
} // namespace vesk
