#include "core/base/log.h"
#include "core/segmentation/pending_action_filter.h"
#include "segmentation/fake_text_rules.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::kRules;

PendingAction card(const char* id, const char* title, double confidence = 0.8, qint64 priority = 2,
                   std::optional<QString> detail = QStringLiteral("周五前把数据补齐并发出"),
                   std::optional<QString> deliverable = QStringLiteral("更新后的周报"))
{
    PendingAction c;
    c.id = QString::fromUtf8(id);
    c.title = QString::fromUtf8(title);
    c.confidence = confidence;
    c.priority = priority;
    c.detail = std::move(detail);
    c.deliverable = std::move(deliverable);
    return c;
}

QStringList ids(const QList<PendingAction>& actions)
{
    QStringList out;
    for (const auto& a : actions)
        out.append(a.id);
    return out;
}

TEST(PendingActionFilterTest, FirstRuleThatFiresDecidesAndIsCounted)
{
    const QList<PendingAction> input{
        card("unusable", "Vesk"),                       // unusable and about the assistant: unusable wins
        card("self", "打开 Vesk 查看建议"),
        card("floor", "整理季度汇报材料", 0.39),
        card("floorPasses", "整理季度汇报材料 📊", 0.4),
        card("noDeliverable", "给李四发送会议纪要", 0.9, 2, QStringLiteral("会后当天发出纪要"), std::nullopt),
        card("shortDetail", "给李四发送会议纪要", 0.9, 2, QStringLiteral("当天发出"), QStringLiteral("会议纪要")),
        card("dup", "整理季度汇报材料！", 0.95),           // same key as floorPasses, higher confidence
        card("emojiDup", "整理 季度汇报 材料 📊📊", 0.95),
        card("template", "回复张三的邮件 ✉️", 0.7, 1, QStringLiteral("基于本次录制的邮件往来整理")),
        card("sanitized", "回复张三的邮件 ✉️", 0.7, 1, QStringLiteral("打开 Vesk 查看后再回复")),
    };
    const auto result = PendingActionFilter::apply(input, kRules);
    EXPECT_EQ(result.report, (PendingActionFilter::Report{10, 1, 1, 2, 1, 3, 1, 2}))
        << result.report.logLine().toStdString();
    EXPECT_EQ(ids(result.actions), (QStringList{"sanitized", "floorPasses"}));
    EXPECT_FALSE(result.actions[0].detail);
    EXPECT_EQ(result.actions[1].detail, input[3].detail);
}

TEST(PendingActionFilterTest, OrdersByConfidenceThenPriorityThenInput)
{
    const auto result = PendingActionFilter::apply(
        {card("a", "回复张三 💬 消息", 0.6, 1), card("b", "准备评审材料", 0.9, 3), card("c", "预约会议室 🏢", 0.9, 2),
         card("d", "提交报销单据", 0.9, 2)},
        kRules);
    EXPECT_EQ(ids(result.actions), (QStringList{"c", "d", "b", "a"}));
    EXPECT_EQ(result.report, (PendingActionFilter::Report{4, 0, 0, 0, 0, 0, 0, 4}));
}

TEST(PendingActionFilterTest, LogsOneTaggedLineOnlyWhenSomethingChanged)
{
    LogCapture log;
    const auto kept = PendingActionFilter::applyLogging(
        {card("1", "回复张三消息"), card("2", "准备评审材料", 0.5, 2, std::nullopt), card("3", "预约会议室 🏢"),
         card("4", "提交报销单据", 0.9, 2, QStringLiteral("明天上午提交"), QStringLiteral("单")), card("5", "整理评审纪要")},
        QStringLiteral("synthesis"), kRules);
    EXPECT_EQ(kept.size(), 3);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[Vesk][ACTION][synthesis] 输入 5 → 保留 3（自指 0 / 无效标题 0 / "
                                                      "重复 0 / 低可信度 0 / 上下文不足 2 / detail 模板串清洗 0）")});

    log.clear();
    EXPECT_EQ(PendingActionFilter::applyLogging({card("1", "回复张三消息"), card("2", "准备评审材料")},
                                                QStringLiteral("load"), kRules)
                  .size(),
              2);
    EXPECT_TRUE(PendingActionFilter::applyLogging({}, QStringLiteral("load"), kRules).isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());

    // A cleared detail is a change even when nothing was dropped.
    PendingActionFilter::applyLogging({card("1", "回复张三消息", 0.8, 2, QStringLiteral("在 vesk 里看完再回"))},
                                      QStringLiteral("heuristic"), kRules);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[Vesk][ACTION][heuristic] 输入 1 → 保留 1（")));
    EXPECT_TRUE(log.lines()[0].endsWith(QStringLiteral("detail 模板串清洗 1）")));
}

} // namespace
} // namespace vesk
