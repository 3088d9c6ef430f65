#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// The facts on which every same-task decision works: the texts of a task, two user flags and the
// normalised account, environment and date mentions found in its text.
struct TaskIdentityFields {
    QString id;
    QString title;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    std::optional<QString> projectID;
    std::optional<QString> recipientName;
    std::optional<QString> sourceTaskName;
    bool userEdited = false;
    bool explicitNewInstance = false;
    QSet<QString> accounts;
    QSet<QString> environments;
    QSet<QString> instanceDates;

    bool operator==(const TaskIdentityFields&) const = default;
};

} // namespace vesk
