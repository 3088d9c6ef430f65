#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>

namespace vesk {

// Ages the pending suggestions of the inbox: quiet for a while they sink, quiet for longer (and
// not edited by the user) they are archived, and past the visible maximum the oldest are archived
// too. Each evaluation decides afresh and writes nothing; only a manual archive (archivedAt) is
// stored. Also the newest-first order of every inbox list. Pure; any thread.
class PendingLifecycle {
public:
    PendingLifecycle() = delete;

    struct Policy {
        double sinkAfter = 0;           // seconds since the last news
        double archiveAfter = 0;        // seconds since the last news
        qint64 maxVisible = 0;          // active and sunk suggestions shown at most
        double manualArchiveSnooze = 0; // seconds; read by no rule
        bool operator==(const Policy&) const = default;
    };

    enum class Disposition { active, sunk, archived };

    struct Item {
        QString id;
        QString title;
        std::optional<QDateTime> createdAt;
        std::optional<QDateTime> lastActivityAt;
        std::optional<QDateTime> archivedAt;
        bool userEdited = false;
        QString status; // "pending", "done" or "skipped"
        bool operator==(const Item&) const = default;
    };

    struct Report {
        QHash<QString, Disposition> dispositions;
        QStringList archivedIDs;   // by age, then by the visible maximum; not the manual ones
        QStringList sunkIDs;       // final disposition sunk; order not defined
        QStringList unknownAgeIDs; // pending without either date, in input order
        QHash<QString, QString> reasons;
        bool operator==(const Report&) const = default;

        // `active` for an identifier the report does not hold.
        Disposition disposition(const QString& id) const { return dispositions.value(id, Disposition::active); }
    };

    static Report evaluate(const QList<Item>& items, const QDateTime& now, const Policy& policy);

    // Latest first by createdAt, else lastActivityAt; elements without either last; stable.
    template <class T, class Created, class Active>
    static QList<T> newestFirst(QList<T> elements, Created createdAt, Active lastActivityAt)
    {
        const auto key = [&](const T& element) -> QDateTime {
            if (const std::optional<QDateTime> created = createdAt(element))
                return *created;
            if (const std::optional<QDateTime> active = lastActivityAt(element))
                return *active;
            return {};
        };
        // An invalid QDateTime (no date) sorts before every valid one, so latest first puts it last.
        std::stable_sort(elements.begin(), elements.end(), [&](const T& a, const T& b) { return key(b) < key(a); });
        return elements;
    }

    static QString manualArchiveReason();
    static QString sinkReason(const Policy& policy);
    static QString archiveByAgeReason(const Policy& policy);
    static QString visibleMaximumReason(const Policy& policy);
};

QString toRaw(PendingLifecycle::Disposition disposition);
std::optional<PendingLifecycle::Disposition> pendingLifecycleDispositionFromRaw(const QString& raw);

} // namespace vesk
