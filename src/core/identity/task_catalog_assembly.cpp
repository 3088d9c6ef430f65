#include "core/identity/task_catalog_assembly.h"

#include <QSet>

namespace vesk {

QString toRaw(TaskHandledDecision::Kind kind)
{
    switch (kind) {
    case TaskHandledDecision::Kind::accepted:
        return QStringLiteral("accepted");
    case TaskHandledDecision::Kind::skipped:
        return QStringLiteral("skipped");
    case TaskHandledDecision::Kind::completed:
        return QStringLiteral("completed");
    case TaskHandledDecision::Kind::draftOnly:
        return QStringLiteral("draftOnly");
    }
    return {};
}

std::optional<TaskHandledDecision::Kind> taskHandledDecisionKindFromRaw(const QString& raw)
{
    using K = TaskHandledDecision::Kind;
    for (const auto kind : {K::accepted, K::skipped, K::completed, K::draftOnly}) {
        if (toRaw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString TaskHandledDecision::catalogStatus() const
{
    switch (kind) {
    case Kind::accepted:
    case Kind::completed:
        return QStringLiteral("done");
    case Kind::skipped:
        return QStringLiteral("skipped");
    case Kind::draftOnly:
        return QStringLiteral("pending");
    }
    return {};
}

TaskCatalogSnapshot TaskCatalogAssembly::snapshot(const QList<TaskCatalogItem>& openItems,
                                                  const QList<TaskCatalogItem>& inboxItems,
                                                  const QList<TaskCatalogItem>& timelineItems,
                                                  const QList<TaskHandledDecision>& decisions,
                                                  const QList<TaskGroupRecord>& groups)
{
    TaskCatalogSnapshot snapshot;
    snapshot.groups = groups;
    QSet<QString> seen;
    const auto append = [&](const TaskCatalogItem& item) {
        if (seen.contains(item.id))
            return;
        seen.insert(item.id);
        snapshot.items.append(item);
    };
    const auto appendAs = [&](const QList<TaskCatalogItem>& items, TaskCatalogProvenance provenance) {
        for (TaskCatalogItem item : items) {
            item.provenance = provenance;
            append(item);
        }
    };
    for (const auto& item : openItems)
        append(item);
    appendAs(inboxItems, TaskCatalogProvenance::handledInbox);
    appendAs(timelineItems, TaskCatalogProvenance::handledTimeline);
    for (const auto& decision : decisions) {
        if (decision.kind == TaskHandledDecision::Kind::draftOnly)
            continue;
        TaskCatalogItem item;
        item.id = decision.taskID;
        item.title = decision.title;
        item.status = decision.catalogStatus();
        item.provenance = TaskCatalogProvenance::handledDecision;
        append(item);
    }
    return snapshot;
}

QList<TaskCatalogItem> TaskCatalogAssembly::openItems(const TaskCatalogSnapshot& snapshot)
{
    QList<TaskCatalogItem> out;
    for (const auto& item : snapshot.items) {
        if (!item.isHandled())
            out.append(item);
    }
    return out;
}

} // namespace vesk
