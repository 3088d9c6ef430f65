#pragma once

#include "core/tools/work_item_reference.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vesk {

// What a conversation keeps of one paged `query_tasks` result set: all its references, those
// already shown, where the next page starts and how many are left. A stored format.
struct ConversationResultSetRecord {
    QString id;
    QString scope;
    QList<WorkItemReference> allRefs;
    QList<WorkItemReference> shownRefs;
    qint64 nextCursor = 0;
    qint64 remainingCount = 0;

    bool operator==(const ConversationResultSetRecord&) const = default;

    // All six keys written and required.
    QJsonObject toJson() const;
    static ConversationResultSetRecord fromJson(const QJsonObject& object);
};

} // namespace vesk
