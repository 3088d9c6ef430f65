#include "ui/insights/report_source_sheet.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Row = ReportSourceSheet::Row;

TEST(ReportSourceSheetTest, ConfidenceAsAWholePercentage)
{
    const std::pair<double, const char*> cases[] = {{0.875, "88%"}, {0.5, "50%"}, {0.004, "0%"}, {1, "100%"}, {0.125, "13%"}};
    for (const auto& [confidence, text] : cases)
        EXPECT_EQ(ReportSourceSheet::confidenceText(confidence), QString::fromUtf8(text)) << confidence;
}

TEST(ReportSourceSheetTest, RowsOfPresentFieldsInOrder)
{
    PendingAction bare;
    bare.title = QStringLiteral("回复产品");
    bare.confidence = 0.5;
    bare.detail = QString();
    bare.acceptanceCriteria = QStringList();
    EXPECT_EQ(ReportSourceSheet::rows(bare), (QList<Row>{{Row::Kind::labeled, "可信度", "50%", {}}}));

    PendingAction full = bare;
    full.sourceTaskName = QStringLiteral("发版");
    full.relatedApp = QStringLiteral("Slack");
    full.recipientName = QStringLiteral("王伟");
    full.detail = QStringLiteral("他在等回复");
    full.deliverable = QStringLiteral("一条消息");
    full.acceptanceCriteria = QStringList{"说明时间", "说明时间"};
    full.confirmationNotes = QStringList{"先问测试"};
    const QList<Row> rows = ReportSourceSheet::rows(full);
    QStringList labels;
    for (const Row& row : rows)
        labels.append(row.label);
    EXPECT_EQ(labels, (QStringList{"可信度", "来源任务", "相关应用", "对象", "细节", "交付物", "做完的标准", "执行前需先决定"}));
    EXPECT_EQ(rows[6].items.size(), 2); // repeats stay
    EXPECT_EQ(rows[6].kind, Row::Kind::bullets);

    const QVariantMap sheet = ReportSourceSheet::toVariant(full);
    EXPECT_EQ(sheet.value("title"), QStringLiteral("回复产品"));
    EXPECT_EQ(sheet.value("rows").toList().size(), 8);
}

} // namespace
} // namespace vesk
