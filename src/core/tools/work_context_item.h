#pragma once

#include "core/base/date_coding.h"
#include "core/tools/work_item_reference.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// One task as the chat sees it at one moment: its reference and the facts shown and cited.
struct WorkContextItem {
    WorkItemReference ref;
    QString title;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    std::optional<QStringList> acceptanceCriteria;
    std::optional<QStringList> confirmationNotes;
    std::optional<QDateTime> date;
    std::optional<qint64> priority; // 1 (highest) to 3 for plan items
    std::optional<QString> prioritySource;
    bool isScheduled = false;
    QString statusText;

    bool operator==(const WorkContextItem&) const = default;

    // "ref" and "title" are required; a missing "isScheduled" reads as false, a missing
    // "statusText" as the empty text, other missing keys as absent. Wrong types fail.
    QJsonObject toJson(DateEncoding encoding = DateEncoding::referenceSeconds) const;
    static WorkContextItem fromJson(const QJsonObject& object,
                                    DateEncoding encoding = DateEncoding::referenceSeconds);
};

// The intent of a chat message as the work-context query classifies it; the panel state keeps the
// last one by its raw value.
enum class WorkContextQueryIntent {
    queryAll,
    queryUrgent,
    queryPending,
    queryDelegatable,
    newTask,
    modifySelection,
    conversation,
    followUp,
    scheduleSelection,
    prepareDispatch,
    confirmDispatch,
    cancelDispatch,
    queryExecutions,
    explainPrevious,
    explainMethod,
    modifyRequest,
};

QString toRaw(WorkContextQueryIntent intent);
// Exact, case-sensitive; nothing for any other text.
std::optional<WorkContextQueryIntent> workContextQueryIntentFromRaw(const QString& raw);

} // namespace vesk
