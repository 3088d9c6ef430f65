// The recognition of execution receipts among the assistant's messages by their first line.
#include "core/agentdb/receipt_classifier.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Kind = VeskReceiptInfo::Kind;

TEST(VeskReceiptClassifierTest, TheFirstLineDecidesTheKindTheToolAndTheTitle)
{
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    const auto info = [&](Kind kind, const char* agent, const char* title) {
        return std::optional<VeskReceiptInfo>(VeskReceiptInfo{kind, agent ? std::optional<QString>(s(agent)) : std::nullopt,
                                                              title ? std::optional<QString>(s(title)) : std::nullopt});
    };
    const struct {
        const char* text;
        std::optional<VeskReceiptInfo> expected;
    } cases[] = {
        {"Qoder 报告「整理周报」已完成（依据对方的执行状态，Vesk 没有核实内容），已自动把它标为完成。如果不对，可以撤销。",
         info(Kind::completed, "Qoder", "整理周报")},
        {"Qoder 报告「整理周报」已完成，但 Vesk 没能自动把它标为完成：任务不存在或已删除。", info(Kind::attention, "Qoder", "整理周报")},
        {"CodePilot 执行「修复登录」失败了。", info(Kind::attention, "CodePilot", "修复登录")},
        {"QoderWork 在等你：「发布说明」需要你回到 QoderWork 里处理后才能继续。", info(Kind::attention, "QoderWork", "发布说明")},
        {"「整理周报」已在 Qoder 执行中。", info(Kind::running, "Qoder", "整理周报")},
        {"\n\n「整理周报」已在 Qoder 执行中。", info(Kind::running, "Qoder", "整理周报")},
        {"「检查 执行中 的任务」已在 Qoder 执行中。", info(Kind::running, "Qoder", "检查 执行中 的任务")},
        {"「整理周报」已在  执行中。", info(Kind::running, nullptr, "整理周报")},
        {"「」已在 Qoder 执行中。", info(Kind::running, "Qoder", nullptr)},
        {"「整理周报」已填入Qoder，等你按回车提交。", info(Kind::staged, nullptr, "整理周报")},
        {"已填入Qoder，等你按回车提交", info(Kind::staged, nullptr, nullptr)},
        {"Qoder 报告「」已完成", info(Kind::completed, "Qoder", nullptr)},
        {"Qoder 报告「整理周报」已完成\n未完成项（摘自对方回复）：", info(Kind::completed, "Qoder", "整理周报")},
        // Both a report and a problem: the report rule reads it (and finds the failure after it).
        {"Qoder 报告「整理周报」已完成 CodePilot 执行「修复」失败", info(Kind::attention, "Qoder", "整理周报")},
        {"Qoder 报告「整理周报」已完成 CodePilot 执行「修复」", info(Kind::completed, "Qoder", "整理周报")},
        {"「整理周报」已发往 Qoder，去那边提交后开始执行。", std::nullopt},
        {"「整理周报」已交接给 Qoder（处理中）。", std::nullopt},
        {"Qoder 的「整理周报」状态：执行中。", std::nullopt},
        {"「整理周报」已在 Qoder 排队。", std::nullopt},
        {"Qoder 报告「整理周报", std::nullopt},
        {"报告「整理周报」已完成", std::nullopt},
        {" 报告「整理周报」已完成", std::nullopt},
        {"好的\nQoder 报告「整理周报」已完成", std::nullopt},
        {"", std::nullopt},
        {"\n\n", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VeskReceiptClassifier::classify(s(c.text)), c.expected) << c.text;
    EXPECT_EQ(VeskReceiptInfo::header(Kind::staged), s("派发状态 · 已填入"));
}

} // namespace
} // namespace vesk
