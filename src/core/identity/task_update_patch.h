#pragma once

#include "core/base/date_coding.h"
#include "core/identity/relation_review.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace vesk {

// A content update of one task: its body before and after, the criteria it adds and when it was
// made. Applied only to a task whose body is still exactly `before`, undone only on one whose body
// is still `after`, so it never overwrites a later change. Immutable value.
struct TaskUpdatePatch {
    // The four body fields of a task: the only fields a content update changes.
    struct Body {
        std::optional<QString> detail;
        std::optional<QString> deliverable;
        std::optional<QStringList> acceptanceCriteria; // absent and empty differ
        std::optional<QDateTime> lastActivityAt;

        // Texts by canonical equivalence, lists element by element, dates as exact instants.
        bool operator==(const Body& other) const;

        // Absent fields are left out; a wrong type fails with DecodeError.
        static Body fromJson(const QJsonObject& object, DateEncoding encoding);
        QJsonObject toJson(DateEncoding encoding) const;
    };

    QString observationID;
    QString targetID;
    Body before;
    Body after;
    QStringList addedAcceptanceCriteria;
    QDateTime appliedAt;

    bool operator==(const TaskUpdatePatch&) const = default;

    // True when a task with these four values may take the patch.
    bool matchesBefore(const std::optional<QString>& detail, const std::optional<QString>& deliverable,
                       const std::optional<QStringList>& acceptanceCriteria,
                       const std::optional<QDateTime>& lastActivityAt) const;
    // True when a task with these three values may give the patch back; the time is not compared.
    bool matchesAfter(const std::optional<QString>& detail, const std::optional<QString>& deliverable,
                      const std::optional<QStringList>& acceptanceCriteria) const;

    // "addedAcceptanceCriteria" missing or null reads as empty; every other key is required.
    static TaskUpdatePatch fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

// The answer of re-checking a stored patch against its target's current body. Memory only.
struct TaskUpdateRevalidation {
    enum class Outcome { applied, none, unsure };

    Outcome outcome = Outcome::none;
    std::optional<TaskUpdatePatch> patch;     // exactly with `applied`
    QString reason;                           // Chinese
    std::optional<SuspectedRelation> suspect; // exactly with `unsure`

    bool operator==(const TaskUpdateRevalidation&) const = default;
};

QString toRaw(TaskUpdateRevalidation::Outcome outcome);
// Exact and case-sensitive.
std::optional<TaskUpdateRevalidation::Outcome> taskUpdateRevalidationOutcomeFromRaw(const QString& raw);

} // namespace vesk
