#pragma once

#include "core/base/date_coding.h"
#include "core/base/json_tree.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// One line of work of a session: task segments (possibly far apart and in different applications)
// that serve one goal. Identified by `id`.
struct Storyline {
    QString id;
    QString title;
    QString summary;
    QStringList taskIds; // `taskId`s of the segments it groups, in task order
    std::optional<QDateTime> startTime;
    std::optional<QDateTime> endTime;
    std::optional<double> totalSeconds; // working time: the sum of its tasks' windows

    bool operator==(const Storyline&) const = default;

    // `id`, `title`, `summary` and `taskIds` are required; DecodeError otherwise.
    static Storyline fromJson(const QJsonObject& object, DateEncoding dateEncoding = DateEncoding::iso8601);
    static Storyline fromJson(const jsontree::Value& object, DateEncoding dateEncoding);
    // Absent optionals are left out.
    QJsonObject toJson(DateEncoding dateEncoding = DateEncoding::iso8601) const;
};

} // namespace vesk
