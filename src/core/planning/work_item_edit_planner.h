#pragma once

#include "core/tools/conversation_edit_request.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <variant>

namespace vesk {

// Decides what a chat edit of one plan item comes to before anything is written: the values to
// store, a conflict (a newer or hand-made fact, stated in the text) or a failure. All or nothing:
// the first refusal in field order ends it. Pure; any thread.
namespace WorkItemEditPlanner {

struct Current {
    QString title;
    std::optional<QString> detail;
    QDateTime scheduledDate;
    bool contentIsUserEdited = false;
    bool timeIsUserSpecified = false;

    bool operator==(const Current&) const = default;
};

struct Applied {
    QString title;
    std::optional<QString> detail;
    QDateTime scheduledDate;
    bool contentIsUserEdited = false;
    bool timeIsUserSpecified = false;
    bool changed = false;  // title, detail or time differ from the current values

    bool operator==(const Applied&) const = default;
};

struct Conflict {
    QString latestFact;
    bool operator==(const Conflict&) const = default;
};

struct Failed {
    QString reason;
    bool operator==(const Failed&) const = default;
};

using Outcome = std::variant<Applied, Conflict, Failed>;

// The first field whose value changed since the chat read it (`expected`), as the text that says
// so; nothing without an expectation. Only the kind of each field matters: a title is stale when
// the expectation has a title that differs exactly; a detail when the two differ with an absent one
// taken as ""; a time when both are known and lie a second or more apart. Executor fields are not
// checked.
std::optional<QString> staleFact(const QList<ConversationEditField>& fields, const QString& title,
                                 const std::optional<QString>& detail, const std::optional<QDateTime>& scheduledAt,
                                 const std::optional<ConversationEditExpectation>& expected);

// The stale-read check first; then hand-made content is kept unless `allowOverwriteUserEdits`
// (a different title or detail is a conflict), a user-set time likewise, a time outside the
// schedulable window (`dayIsInWindow`, called during the call only) fails, and executor fields
// fail (a plan item has no place for them). A field present marks content or time as the user's
// own, whether or not its value changed.
Outcome plan(const QList<ConversationEditField>& fields, const Current& current, bool allowOverwriteUserEdits,
             const std::optional<ConversationEditExpectation>& expected,
             const std::function<bool(const QDateTime&)>& dayIsInWindow, const QTimeZone& timeZone);

} // namespace WorkItemEditPlanner

namespace WorkItemActionRules {

// `scheduledAt` when present, else `anchor`, time of day kept.
QDateTime draftTargetDay(const std::optional<QDateTime>& scheduledAt, const QDateTime& anchor);
// Whether `scheduledAt` is present and on the same day as `targetDay` in `timeZone`.
bool shouldPreserveTime(const std::optional<QDateTime>& scheduledAt, const QDateTime& targetDay, const QTimeZone& timeZone);

} // namespace WorkItemActionRules

} // namespace vesk
