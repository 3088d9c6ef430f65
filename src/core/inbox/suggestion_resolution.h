#pragma once

#include "core/vision/task_identity_fields.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// Which pending suggestions a scheduled or completed plan item settles: those whose title says the
// same (equal title keys) and that no identity fact sets apart. Pure; any thread.
class SuggestionResolution {
public:
    SuggestionResolution() = delete;

    struct Candidate {
        QString id;
        QString title;
        std::optional<QString> detail;
        std::optional<QString> deliverable;
        std::optional<QString> projectID;
        std::optional<QString> recipientName;
        std::optional<QDateTime> createdAt;
        bool explicitNewInstance = false; // never settled by an existing item
        bool operator==(const Candidate&) const = default;
    };

    // In input order. Nothing for an item whose title key is empty. A suggestion created more than
    // an hour after the item is left alone; `now` is not consulted.
    static QStringList matchingSuggestionIDs(const QList<Candidate>& candidates, const TaskIdentityFields& item,
                                             const std::optional<QDateTime>& itemCreatedAt, const QDateTime& now);

    // Project, recipient, account, environment, date-or-cycle or deliverable set the two apart
    // (absent or empty values never do).
    static bool conflicts(const TaskIdentityFields& a, const TaskIdentityFields& b);
};

} // namespace vesk
