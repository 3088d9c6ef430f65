#include "core/sessions/history_organizer_text.h"

#include "core/config/l10n.h"

#include <QStringList>

namespace vesk::HistoryOrganizerText {

namespace {

QString counts(qint64 scanned, qint64 merged, qint64 kept)
{
    return L10n::format(QStringLiteral("扫描 %lld · 合并 %lld · 保留 %lld"), scanned, merged, kept);
}

} // namespace

QString summaryLine(const TaskHistoryOrganizer::Report& report)
{
    return counts(report.scanned, report.merged, report.kept);
}

QString summaryLine(const TaskHistoryBatchReport& report)
{
    return counts(report.scanned, report.merged, report.kept);
}

QString workstreamSummaryLine(const TaskHistoryOrganizer::Report& report)
{
    QStringList parts{L10n::format(QStringLiteral("扫描 %lld"), qint64(report.scanned)),
                      L10n::format(QStringLiteral("合并 %lld"), qint64(report.merged))};
    if (report.groupedTitles && !report.groupedTitles->isEmpty())
        parts.append(L10n::format(QStringLiteral("任务组 %lld"), qint64(report.groupedTitles->size())));
    if (report.independentTitles && !report.independentTitles->isEmpty())
        parts.append(L10n::format(QStringLiteral("独立 %lld"), qint64(report.independentTitles->size())));
    if (report.removedScheduleIDs && !report.removedScheduleIDs->isEmpty())
        parts.append(L10n::format(QStringLiteral("日程移除 %lld"), qint64(report.removedScheduleIDs->size())));
    return parts.join(QStringLiteral(" · "));
}

QString reason(const QString& text)
{
    // The composed forms the organizer writes; the fixed ones are looked up whole. The last key
    // splits a list ("同一项目、标题相近", "done、pending") so that each item is read on its own.
    static const QStringList keys{
        QStringLiteral("成员「%@」来自外部日历，本批不处理"),
        QStringLiteral("成员「%@」已在日程或归档，本批不处理"),
        QStringLiteral("成员状态不一致（%@），保留待人工确认"),
        QStringLiteral("同一项成员状态不一致（%@），保留待人工确认"),
        QStringLiteral("字段冲突（%@），保留待人工确认"),
        QStringLiteral("成员「%@」来自外部日历，保留原条目"),
        QStringLiteral("与组内成员「%@」存在硬实例冲突，不归入同一个任务组"),
        QStringLiteral("疑似同一项：%@，需你确认"),
        QStringLiteral("共享主题信号「%@」：%lld 条同一项、%lld 条同组、%lld 条独立"),
        QStringLiteral("%@、%@"),
    };
    return L10n::fromComposed(text, keys);
}

} // namespace vesk::HistoryOrganizerText
