#include "ui/insights/report_source_sheet.h"

#include <QVariantList>

#include <cmath>

namespace vesk {

QString ReportSourceSheet::confidenceText(double confidence)
{
    return QString::number(qint64(std::round(confidence * 100))) + QLatin1Char('%');
}

QList<ReportSourceSheet::Row> ReportSourceSheet::rows(const PendingAction& action)
{
    QList<Row> rows;
    rows.append({Row::Kind::labeled, QStringLiteral("可信度"), confidenceText(double(action.confidence)), {}});
    const auto labeled = [&](const char* label, const std::optional<QString>& value) {
        if (value && !value->isEmpty())
            rows.append({Row::Kind::labeled, QString::fromUtf8(label), *value, {}});
    };
    labeled("来源任务", action.sourceTaskName);
    labeled("相关应用", action.relatedApp);
    labeled("对象", action.recipientName);
    labeled("细节", action.detail);
    labeled("交付物", action.deliverable);
    const auto bullets = [&](const char* title, const std::optional<QStringList>& items) {
        if (items && !items->isEmpty())
            rows.append({Row::Kind::bullets, QString::fromUtf8(title), {}, *items});
    };
    bullets("做完的标准", action.acceptanceCriteria);
    bullets("执行前需先决定", action.confirmationNotes);
    return rows;
}

QVariantMap ReportSourceSheet::toVariant(const PendingAction& action)
{
    QVariantList rowList;
    for (const Row& row : rows(action)) {
        rowList.append(QVariantMap{{QStringLiteral("kind"), row.kind == Row::Kind::labeled ? QStringLiteral("labeled")
                                                                                          : QStringLiteral("bullets")},
                                   {QStringLiteral("label"), row.label},
                                   {QStringLiteral("value"), row.value},
                                   {QStringLiteral("items"), row.items}});
    }
    return {{QStringLiteral("id"), action.id}, {QStringLiteral("title"), action.title}, {QStringLiteral("rows"), rowList}};
}

} // namespace vesk
