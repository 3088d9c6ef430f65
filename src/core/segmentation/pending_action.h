#pragma once

#include "core/base/date_coding.h"
#include "core/base/json_tree.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <concepts>
#include <optional>

namespace vesk {

// The kind of a suggestion, stored as its raw text.
enum class ActionType { communication, documentation, action, attention, meeting };

QString toRaw(ActionType type);
// Exactly one of the five raw values; legacy spellings and anything else give nothing.
std::optional<ActionType> actionTypeFromRaw(const QString& raw);
// The reading of stored text: the raw values and the legacy spellings "followUp", "noteUpdate",
// "openURL" and "reminder" (compared exactly); any other text is `action`.
ActionType actionTypeFromStored(const QString& text);

// The life state of a card, stored as its raw text.
enum class ActionStatus { pending, done, skipped };

QString toRaw(ActionStatus status);
// Exactly "pending", "done" or "skipped"; anything else gives nothing.
std::optional<ActionStatus> actionStatusFromRaw(const QString& raw);

// A card's confidence: always within [0, 1]. Every value assigned is clamped, NaN becoming 1, so
// no way of making a card can break the range.
class CardConfidence {
public:
    CardConfidence(double value = 0.5); // NOLINT: implicit on purpose, it is a clamped double
    operator double() const { return value_; }
    bool operator==(const CardConfidence&) const = default;

private:
    double value_;
};

// The thirteen-field suggestion body as the inbox exchanges it (`IncrementalSuggestionMerge::Content`):
// fields named as on the card, the kind as raw text.
template <class C>
concept SuggestionContentLike = requires(const C& c) {
    { c.title } -> std::convertible_to<QString>;
    { c.actionType } -> std::convertible_to<QString>;
    { c.priority } -> std::convertible_to<qint64>;
    { c.sourceTaskName } -> std::convertible_to<std::optional<QString>>;
    { c.relatedApp } -> std::convertible_to<std::optional<QString>>;
    { c.detail } -> std::convertible_to<std::optional<QString>>;
    { c.deliverable } -> std::convertible_to<std::optional<QString>>;
    { c.confidence } -> std::convertible_to<double>;
    { c.projectID } -> std::convertible_to<std::optional<QString>>;
    { c.recipientName } -> std::convertible_to<std::optional<QString>>;
    { c.recipientReason } -> std::convertible_to<std::optional<QString>>;
    { c.acceptanceCriteria } -> std::convertible_to<std::optional<QStringList>>;
    { c.confirmationNotes } -> std::convertible_to<std::optional<QStringList>>;
};

// A reconciliation content patch (`TaskUpdatePatch`): the body before and after, the moment it was
// made, and the two exact-match tests.
template <class P>
concept TaskUpdatePatchLike = requires(const P& p, const std::optional<QString>& text,
                                       const std::optional<QStringList>& list, const std::optional<QDateTime>& date) {
    { p.before.detail } -> std::convertible_to<std::optional<QString>>;
    { p.before.deliverable } -> std::convertible_to<std::optional<QString>>;
    { p.before.acceptanceCriteria } -> std::convertible_to<std::optional<QStringList>>;
    { p.before.lastActivityAt } -> std::convertible_to<std::optional<QDateTime>>;
    { p.after.detail } -> std::convertible_to<std::optional<QString>>;
    { p.after.deliverable } -> std::convertible_to<std::optional<QString>>;
    { p.after.acceptanceCriteria } -> std::convertible_to<std::optional<QStringList>>;
    { p.appliedAt } -> std::convertible_to<QDateTime>;
    { p.matchesBefore(text, text, list, date) } -> std::convertible_to<bool>;
    { p.matchesAfter(text, text, list) } -> std::convertible_to<bool>;
};

// A suggestion card: one thing the assistant proposes that the user does next. Fields 2 to 14
// (title to confirmationNotes) are the card's body; the rest are its identity and life fields.
// Identified by `id`; an immutable value (every operation returns a new card).
//
// The body operations are templates over the inbox's body record and the reconciler's patch record,
// which live in areas above this one; any type with their documented fields fits.
struct PendingAction {
    QString id;
    QString title;
    ActionType actionType = ActionType::action;
    qint64 priority = 2; // as the generator set it; a smaller number ranks first
    std::optional<QString> sourceTaskName;
    std::optional<QString> relatedApp;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    CardConfidence confidence;
    std::optional<QString> projectID;
    std::optional<QString> recipientName;
    std::optional<QString> recipientReason;
    std::optional<QStringList> acceptanceCriteria;
    std::optional<QStringList> confirmationNotes;
    ActionStatus status = ActionStatus::pending;
    bool userEdited = false; // once set, reconciliation patches leave the body alone
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> lastActivityAt;
    std::optional<QDateTime> archivedAt;
    std::optional<QString> resolvedBy;
    std::optional<QDateTime> suspectedCompleteAt;
    std::optional<QString> suspectedCompleteEvidence;
    std::optional<QString> groupID;

    bool operator==(const PendingAction&) const = default;

    // The body as the inbox's content record, the kind as its raw text.
    template <class Content>
    Content mergeableContent() const
    {
        // Braces: the content record is an aggregate, and parenthesised aggregate initialisation is
        // not available on every compiler we build with.
        return Content{title, toRaw(actionType), priority, sourceTaskName, relatedApp, detail, deliverable,
                       double(confidence), projectID, recipientName, recipientReason, acceptanceCriteria,
                       confirmationNotes};
    }

    // The card with its body replaced. A kind text that is not one of the five raw values keeps the
    // card's kind; confidence is clamped. Does not set `userEdited`: a caller recording a user edit
    // sets it itself.
    template <SuggestionContentLike Content>
    PendingAction applying(const Content& content) const
    {
        PendingAction result = *this;
        result.title = content.title;
        result.actionType = actionTypeFromRaw(content.actionType).value_or(actionType);
        result.priority = content.priority;
        result.sourceTaskName = content.sourceTaskName;
        result.relatedApp = content.relatedApp;
        result.detail = content.detail;
        result.deliverable = content.deliverable;
        result.confidence = double(content.confidence);
        result.projectID = content.projectID;
        result.recipientName = content.recipientName;
        result.recipientReason = content.recipientReason;
        result.acceptanceCriteria = content.acceptanceCriteria;
        result.confirmationNotes = content.confirmationNotes;
        return result;
    }

    // The card with a reconciliation update applied, or nothing when the user edited it or its body
    // is no longer exactly the patch's before-body (last activity included). Refreshes
    // `lastActivityAt` and clears the suspected-completion fields.
    template <TaskUpdatePatchLike Patch>
    std::optional<PendingAction> applying(const Patch& patch) const
    {
        if (userEdited || !patch.matchesBefore(detail, deliverable, acceptanceCriteria, lastActivityAt))
            return std::nullopt;
        PendingAction result = withPatchedBody(patch.after.detail, patch.after.deliverable, patch.after.acceptanceCriteria);
        result.lastActivityAt = QDateTime(patch.appliedAt);
        result.suspectedCompleteAt.reset();
        result.suspectedCompleteEvidence.reset();
        return result;
    }

    // The card with a reconciliation update taken back, or nothing when the user edited it or it no
    // longer carries exactly the patch's after-body (last activity not compared). The
    // suspected-completion fields that applying cleared stay cleared.
    template <TaskUpdatePatchLike Patch>
    std::optional<PendingAction> undoing(const Patch& patch) const
    {
        if (userEdited || !patch.matchesAfter(detail, deliverable, acceptanceCriteria))
            return std::nullopt;
        PendingAction result =
            withPatchedBody(patch.before.detail, patch.before.deliverable, patch.before.acceptanceCriteria);
        result.lastActivityAt = patch.before.lastActivityAt;
        return result;
    }

    // Reads one card: `id`, `title` and `actionType` must be texts; every other key may be missing
    // or null and takes its default (priority 2, confidence 0.5, pending, not edited). A status text
    // outside the three raw values reads as pending, as the inbox reads it. A present field of the
    // wrong JSON type throws DecodeError.
    static PendingAction fromJson(const QJsonObject& object, DateEncoding dateEncoding = DateEncoding::iso8601);
    static PendingAction fromJson(const jsontree::Value& object, DateEncoding dateEncoding);
    // Reads a list card by card: a card that cannot be read is skipped with a log line, so one bad
    // card never costs the others.
    static QList<PendingAction> listFromJson(const QJsonArray& array, DateEncoding dateEncoding = DateEncoding::iso8601);
    static QList<PendingAction> listFromJson(const jsontree::Value& array, DateEncoding dateEncoding);
    // Keys in field order; absent optionals are left out.
    QJsonObject toJson(DateEncoding dateEncoding = DateEncoding::iso8601) const;
    static QJsonArray listToJson(const QList<PendingAction>& actions, DateEncoding dateEncoding = DateEncoding::iso8601);

private:
    PendingAction withPatchedBody(const std::optional<QString>& newDetail, const std::optional<QString>& newDeliverable,
                                  const std::optional<QStringList>& newCriteria) const;
};

} // namespace vesk
