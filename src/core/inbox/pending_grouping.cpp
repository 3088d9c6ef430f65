#include "core/inbox/pending_grouping.h"

#include "core/inbox/inbox_text.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace vesk {

QList<PendingGrouping::Section> PendingGrouping::sections(const QList<PendingActionsSnapshotItem>& items,
                                                          const QList<TaskGroupRecord>& groups, qsizetype minimumMembers)
{
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!position.contains(items[i].id))
            position.insert(items[i].id, i);
    }

    struct Qualified {
        const TaskGroupRecord* group;
        QSet<QString> present;
        qsizetype first;
    };
    QList<Qualified> qualified;
    for (const auto& group : groups) {
        qsizetype presentCount = 0;
        QSet<QString> present;
        qsizetype first = items.size();
        for (const auto& member : group.memberIDs) {
            const auto it = position.constFind(member);
            if (it == position.constEnd())
                continue;
            ++presentCount;
            present.insert(member);
            first = std::min(first, *it);
        }
        if (presentCount >= 1 && presentCount >= minimumMembers)
            qualified.append({&group, present, first});
    }
    std::stable_sort(qualified.begin(), qualified.end(), [](const Qualified& a, const Qualified& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return inboxtext::codePointLess(a.group->id, b.group->id);
    });

    QList<Section> out;
    QStringList run;
    QSet<const TaskGroupRecord*> emitted;
    const auto flushRun = [&] {
        if (run.isEmpty())
            return;
        out.append({QStringLiteral("loose:") + run.front(), std::nullopt, run});
        run.clear();
    };
    for (const auto& item : items) {
        const auto owner = std::find_if(qualified.cbegin(), qualified.cend(),
                                        [&](const Qualified& q) { return q.present.contains(item.id); });
        if (owner == qualified.cend()) {
            run.append(item.id);
            continue;
        }
        flushRun();
        if (emitted.contains(owner->group))
            continue;
        emitted.insert(owner->group);
        QStringList members;
        for (const auto& other : items) {
            if (owner->present.contains(other.id))
                members.append(other.id);
        }
        out.append({QStringLiteral("group:") + owner->group->id, *owner->group, members});
    }
    flushRun();
    return out;
}

} // namespace vesk
