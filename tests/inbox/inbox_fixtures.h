#pragma once

#include "core/base/text_units.h"
#include "core/inbox/incremental_suggestion_merge.h"
#include "core/inbox/pending_actions_snapshot_item.h"

#include <QDateTime>
#include <QString>

namespace vesk::test {

using text::u;

inline const QDateTime inboxT0 = QDateTime(QDate(2025, 1, 6), QTime(9, 0), Qt::UTC);

// A suggestion body with a title and a kind; the rest absent or zero.
inline IncrementalSuggestionMerge::Content body(const char* title, const char* actionType = "action")
{
    IncrementalSuggestionMerge::Content content;
    content.title = u(title);
    content.actionType = u(actionType);
    content.priority = 2;
    content.confidence = 0.5;
    return content;
}

// An inbox item as built in code (userEdited present and false).
inline PendingActionsSnapshotItem inboxItem(const char* id, const char* title, const char* status = "pending")
{
    PendingActionsSnapshotItem item;
    item.id = u(id);
    item.title = u(title);
    item.actionType = u("action");
    item.priority = 2;
    item.confidence = 0.7;
    item.status = u(status);
    item.userEdited = false;
    return item;
}

} // namespace vesk::test
