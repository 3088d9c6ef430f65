#pragma once

#include "core/identity/task_group.h"
#include "core/inbox/pending_actions_snapshot_item.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// Cuts the inbox into sections for display: the members of a task group together under its title,
// where its first member stands, and the other suggestions in runs between them, in inbox order.
// Pure; any thread.
class PendingGrouping {
public:
    PendingGrouping() = delete;

    struct Section {
        QString id; // "group:<group id>" or "loose:<id of the run's first item>"
        std::optional<TaskGroupRecord> group;
        QStringList itemIDs; // in inbox order

        bool operator==(const Section&) const = default;
        std::optional<QString> title() const { return group ? std::optional<QString>(group->title) : std::nullopt; }
        bool isGrouped() const { return group.has_value(); }
        qsizetype count() const { return itemIDs.size(); }
    };

    // A group is shown only with at least one and at least `minimumMembers` of its members in the
    // list; an item in two shown groups belongs to the one whose first member comes first (the
    // smaller group id on a tie) and is listed in both. Item ids are taken as unique; for a repeated
    // id the first position counts.
    static QList<Section> sections(const QList<PendingActionsSnapshotItem>& items, const QList<TaskGroupRecord>& groups,
                                   qsizetype minimumMembers);
};

} // namespace vesk
