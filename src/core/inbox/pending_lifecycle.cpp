#include "core/inbox/pending_lifecycle.h"

#include "core/inbox/inbox_text.h"

#include <QSet>

#include <cmath>

namespace vesk {

namespace {

QString days(double seconds)
{
    return QString::number(static_cast<qint64>(std::trunc(seconds / 86400.0)));
}

} // namespace

QString toRaw(PendingLifecycle::Disposition disposition)
{
    switch (disposition) {
    case PendingLifecycle::Disposition::active:
        return QStringLiteral("active");
    case PendingLifecycle::Disposition::sunk:
        return QStringLiteral("sunk");
    case PendingLifecycle::Disposition::archived:
        return QStringLiteral("archived");
    }
    return {};
}

std::optional<PendingLifecycle::Disposition> pendingLifecycleDispositionFromRaw(const QString& raw)
{
    using D = PendingLifecycle::Disposition;
    for (const auto d : {D::active, D::sunk, D::archived}) {
        if (toRaw(d) == raw)
            return d;
    }
    return std::nullopt;
}

QString PendingLifecycle::manualArchiveReason()
{
    return QStringLiteral("已手动归档");
}

QString PendingLifecycle::sinkReason(const Policy& policy)
{
    return QStringLiteral("超过 ") + days(policy.sinkAfter) + QStringLiteral(" 天没有新进展");
}

QString PendingLifecycle::archiveByAgeReason(const Policy& policy)
{
    return QStringLiteral("超过 ") + days(policy.archiveAfter) + QStringLiteral(" 天没有新进展");
}

QString PendingLifecycle::visibleMaximumReason(const Policy& policy)
{
    return QStringLiteral("未归档建议超过 ") + QString::number(policy.maxVisible) + QStringLiteral(" 条，按最旧归档");
}

PendingLifecycle::Report PendingLifecycle::evaluate(const QList<Item>& items, const QDateTime& now, const Policy& policy)
{
    Report report;
    QList<const Item*> visible;
    for (const Item& item : items) {
        if (item.status != QLatin1String("pending")) {
            report.dispositions.insert(item.id, Disposition::active);
            continue;
        }
        if (item.archivedAt) {
            report.dispositions.insert(item.id, Disposition::archived);
            report.reasons.insert(item.id, manualArchiveReason());
            continue;
        }
        const std::optional<QDateTime> reference = item.lastActivityAt ? item.lastActivityAt : item.createdAt;
        if (!reference) {
            report.dispositions.insert(item.id, Disposition::active);
            report.unknownAgeIDs.append(item.id);
            continue;
        }
        const double age = std::max(0.0, reference->msecsTo(now) / 1000.0);
        if (!item.userEdited && age >= policy.archiveAfter) {
            report.dispositions.insert(item.id, Disposition::archived);
            report.archivedIDs.append(item.id);
            report.reasons.insert(item.id, archiveByAgeReason(policy));
            continue;
        }
        if (age >= policy.sinkAfter) {
            report.dispositions.insert(item.id, Disposition::sunk);
            report.reasons.insert(item.id, sinkReason(policy));
        } else {
            report.dispositions.insert(item.id, Disposition::active);
        }
        visible.append(&item);
    }

    if (visible.size() > policy.maxVisible) {
        // Oldest created first; an item without dates sorts last; ties by identifier.
        const auto key = [](const Item* item) -> std::optional<QDateTime> {
            return item->createdAt ? item->createdAt : item->lastActivityAt;
        };
        std::stable_sort(visible.begin(), visible.end(), [&](const Item* a, const Item* b) {
            const auto ka = key(a);
            const auto kb = key(b);
            if (ka != kb) {
                if (!ka || !kb)
                    return ka.has_value();
                return *ka < *kb;
            }
            return inboxtext::codePointLess(a->id, b->id);
        });
        qint64 excess = visible.size() - policy.maxVisible;
        for (const Item* item : visible) {
            if (excess < 1)
                break;
            if (item->userEdited)
                continue;
            const Disposition current = report.disposition(item->id);
            if (current != Disposition::active && current != Disposition::sunk)
                continue;
            report.dispositions.insert(item->id, Disposition::archived);
            report.archivedIDs.append(item->id);
            report.reasons.insert(item->id, visibleMaximumReason(policy));
            --excess;
        }
    }

    QSet<QString> listed;
    for (const Item& item : items) {
        if (!listed.contains(item.id) && report.disposition(item.id) == Disposition::sunk) {
            listed.insert(item.id);
            report.sunkIDs.append(item.id);
        }
    }
    return report;
}

} // namespace vesk
