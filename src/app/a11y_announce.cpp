#include "app/a11y_announce.h"

#include "core/base/log.h"

#include <QStringList>

namespace vesk {

void A11yAnnounce::post(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        announce(trimmed, mediumPriority);
}

QString A11yAnnounce::scheduleSummary(int added, int existed, int failed)
{
    QStringList parts;
    if (added >= 1)
        parts.append(QString::number(added) + QStringLiteral(" 项已加入日程"));
    if (existed >= 1)
        parts.append(QString::number(existed) + QStringLiteral(" 项已有安排"));
    if (failed >= 1)
        parts.append(QString::number(failed) + QStringLiteral(" 项未加入"));
    if (parts.isEmpty())
        return {};
    return QStringLiteral("批量加入完成：") + parts.join(QStringLiteral("，")) + QStringLiteral("。");
}

void LoggingA11yAnnounce::announce(const QString& text, int priority)
{
    logLine(QStringLiteral("A11yAnnounce"), QStringLiteral("announce (priority %1): %2").arg(priority).arg(text));
}

} // namespace vesk
