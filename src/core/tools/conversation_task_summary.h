#pragma once

#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// One task line of a `query_tasks` page.
struct ConversationTaskSummary {
    WorkItemReference ref;
    QString title;
    std::optional<QDateTime> scheduledDate;
    QString status;
    std::optional<qint64> priority;

    bool operator==(const ConversationTaskSummary&) const = default;

    // "ref", "title" and "status" required; dates as seconds since 2001.
    QJsonObject toJson() const;
    static ConversationTaskSummary fromJson(const QJsonObject& object);
};

} // namespace vesk
