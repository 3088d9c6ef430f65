#pragma once

#include "core/identity/task_catalog_item.h"
#include "core/identity/task_group.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// A decision the user made on a suggestion, as the session store hands it over.
struct TaskHandledDecision {
    enum class Kind { accepted, skipped, completed, draftOnly };

    QString decisionID;
    QString taskID;
    QString title;
    Kind kind = Kind::accepted;
    QDateTime at;

    bool operator==(const TaskHandledDecision&) const = default;

    // "done" for accepted and completed, "skipped", and "pending" for draftOnly.
    QString catalogStatus() const;
};

QString toRaw(TaskHandledDecision::Kind kind);
std::optional<TaskHandledDecision::Kind> taskHandledDecisionKindFromRaw(const QString& raw);

// Builds the reconciler's catalog from what the stores prepared. Pure; any thread.
class TaskCatalogAssembly {
public:
    TaskCatalogAssembly() = delete;

    // Open suggestions unchanged, then handled inbox items (provenance handledInbox), plan items
    // (handledTimeline) and decisions other than draftOnly (handledDecision entries with id, title
    // and status only). The first occurrence of an id wins; later ones are dropped, not merged.
    static TaskCatalogSnapshot snapshot(const QList<TaskCatalogItem>& openItems, const QList<TaskCatalogItem>& inboxItems,
                                        const QList<TaskCatalogItem>& timelineItems,
                                        const QList<TaskHandledDecision>& decisions, const QList<TaskGroupRecord>& groups);
    // The items still open: provenance openPending and status exactly "pending", in order.
    static QList<TaskCatalogItem> openItems(const TaskCatalogSnapshot& snapshot);
};

} // namespace vesk
