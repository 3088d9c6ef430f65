#include "core/inbox/pending_actions_snapshot_item.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/json_tree.h"

namespace vesk {

namespace strict = json::strict;

namespace {

template <class T>
void applyChange(std::optional<T>& field, const PendingActionsSnapshotItem::Change<T>& change)
{
    if (change.given)
        field = change.value;
}

} // namespace

PendingActionsSnapshotItem PendingActionsSnapshotItem::withStatus(const QString& newStatus) const
{
    PendingActionsSnapshotItem copy = *this;
    copy.status = newStatus;
    copy.userEdited = isUserEdited();
    return copy;
}

PendingActionsSnapshotItem PendingActionsSnapshotItem::withGroup(const std::optional<QString>& newGroupID) const
{
    PendingActionsSnapshotItem copy = *this;
    copy.groupID = newGroupID;
    copy.userEdited = isUserEdited();
    return copy;
}

PendingActionsSnapshotItem PendingActionsSnapshotItem::withLifecycle(const std::optional<QDateTime>& newCreatedAt,
                                                                     const std::optional<QDateTime>& newLastActivityAt,
                                                                     const Change<QDateTime>& newArchivedAt,
                                                                     const Change<QString>& newResolvedBy,
                                                                     const Change<QDateTime>& newSuspectedCompleteAt,
                                                                     const Change<QString>& newSuspectedCompleteEvidence) const
{
    PendingActionsSnapshotItem copy = *this;
    if (newCreatedAt)
        copy.createdAt = newCreatedAt;
    if (newLastActivityAt)
        copy.lastActivityAt = newLastActivityAt;
    applyChange(copy.archivedAt, newArchivedAt);
    applyChange(copy.resolvedBy, newResolvedBy);
    applyChange(copy.suspectedCompleteAt, newSuspectedCompleteAt);
    applyChange(copy.suspectedCompleteEvidence, newSuspectedCompleteEvidence);
    copy.userEdited = isUserEdited();
    return copy;
}

std::optional<PendingActionsSnapshotItem> PendingActionsSnapshotItem::applying(const TaskUpdatePatch& patch) const
{
    if (isUserEdited() || !patch.matchesBefore(detail, deliverable, acceptanceCriteria, lastActivityAt))
        return std::nullopt;
    PendingActionsSnapshotItem copy = *this;
    copy.detail = patch.after.detail;
    copy.deliverable = patch.after.deliverable;
    copy.acceptanceCriteria = patch.after.acceptanceCriteria;
    copy.lastActivityAt = patch.after.lastActivityAt;
    copy.userEdited = false;
    return copy;
}

std::optional<PendingActionsSnapshotItem> PendingActionsSnapshotItem::undoing(const TaskUpdatePatch& patch) const
{
    if (isUserEdited() || !patch.matchesAfter(detail, deliverable, acceptanceCriteria))
        return std::nullopt;
    PendingActionsSnapshotItem copy = *this;
    copy.detail = patch.before.detail;
    copy.deliverable = patch.before.deliverable;
    copy.acceptanceCriteria = patch.before.acceptanceCriteria;
    copy.lastActivityAt = patch.before.lastActivityAt;
    copy.userEdited = false;
    return copy;
}

PendingActionsSnapshotItem PendingActionsSnapshotItem::applying(const IncrementalSuggestionMerge::Content& body,
                                                                       bool edited) const
{
    PendingActionsSnapshotItem copy = *this;
    copy.title = body.title;
    copy.actionType = body.actionType;
    copy.priority = body.priority;
    copy.sourceTaskName = body.sourceTaskName;
    copy.relatedApp = body.relatedApp;
    copy.detail = body.detail;
    copy.deliverable = body.deliverable;
    copy.confidence = body.confidence;
    copy.projectID = body.projectID;
    copy.recipientName = body.recipientName;
    copy.recipientReason = body.recipientReason;
    copy.acceptanceCriteria = body.acceptanceCriteria;
    copy.confirmationNotes = body.confirmationNotes;
    copy.userEdited = edited || isUserEdited();
    return copy;
}

IncrementalSuggestionMerge::Content PendingActionsSnapshotItem::content() const
{
    return {title,      actionType,    priority,        sourceTaskName,     relatedApp,       detail, deliverable,
            confidence, projectID,     recipientName,   recipientReason,    acceptanceCriteria, confirmationNotes};
}

TaskIdentityFields PendingActionsSnapshotItem::identityFields() const
{
    return TaskIdentityFields(id, title, detail, deliverable, projectID, recipientName, sourceTaskName, std::nullopt,
                              std::nullopt, std::nullopt, isUserEdited(), false);
}

PendingActionsSnapshotItem PendingActionsSnapshotItem::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    const QByteArray text = jsontree::compactText(object);
    const jsontree::Tree tree(text);
    return fromJson(tree.root(), encoding);
}

// The stored inbox has thousands of items with a few dates each: read over the file's bytes, the
// whole-second form of the dates taken apart directly.
PendingActionsSnapshotItem PendingActionsSnapshotItem::fromJson(const jsontree::Value& object, DateEncoding encoding)
{
    using namespace jsontree;
    PendingActionsSnapshotItem item;
    item.id = requiredString(object, "id");
    item.title = requiredString(object, "title");
    item.actionType = requiredString(object, "actionType");
    item.priority = requiredInt(object, "priority");
    item.sourceTaskName = optionalString(object, "sourceTaskName");
    item.relatedApp = optionalString(object, "relatedApp");
    item.detail = optionalString(object, "detail");
    item.deliverable = optionalString(object, "deliverable");
    item.confidence = requiredNumber(object, "confidence");
    item.projectID = optionalString(object, "projectID");
    item.recipientName = optionalString(object, "recipientName");
    item.recipientReason = optionalString(object, "recipientReason");
    item.acceptanceCriteria = optionalStringList(object, "acceptanceCriteria");
    item.confirmationNotes = optionalStringList(object, "confirmationNotes");
    item.status = requiredString(object, "status");
    item.userEdited = optionalBool(object, "userEdited");
    item.createdAt = optionalDate(object, "createdAt", encoding);
    item.lastActivityAt = optionalDate(object, "lastActivityAt", encoding);
    item.archivedAt = optionalDate(object, "archivedAt", encoding);
    item.resolvedBy = optionalString(object, "resolvedBy");
    item.suspectedCompleteAt = optionalDate(object, "suspectedCompleteAt", encoding);
    item.suspectedCompleteEvidence = optionalString(object, "suspectedCompleteEvidence");
    item.groupID = optionalString(object, "groupID");
    return item;
}

QJsonObject PendingActionsSnapshotItem::toJson(DateEncoding encoding) const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("actionType"), actionType},
                       {QStringLiteral("priority"), priority},
                       {QStringLiteral("confidence"), confidence},
                       {QStringLiteral("status"), status}};
    json::insertIfPresent(object, QStringLiteral("sourceTaskName"), sourceTaskName);
    json::insertIfPresent(object, QStringLiteral("relatedApp"), relatedApp);
    json::insertIfPresent(object, QStringLiteral("detail"), detail);
    json::insertIfPresent(object, QStringLiteral("deliverable"), deliverable);
    json::insertIfPresent(object, QStringLiteral("projectID"), projectID);
    json::insertIfPresent(object, QStringLiteral("recipientName"), recipientName);
    json::insertIfPresent(object, QStringLiteral("recipientReason"), recipientReason);
    strict::insertIfPresent(object, "acceptanceCriteria", acceptanceCriteria);
    strict::insertIfPresent(object, "confirmationNotes", confirmationNotes);
    json::insertIfPresent(object, QStringLiteral("userEdited"), userEdited);
    json::insertIfPresent(object, QStringLiteral("createdAt"), createdAt, encoding);
    json::insertIfPresent(object, QStringLiteral("lastActivityAt"), lastActivityAt, encoding);
    json::insertIfPresent(object, QStringLiteral("archivedAt"), archivedAt, encoding);
    json::insertIfPresent(object, QStringLiteral("resolvedBy"), resolvedBy);
    json::insertIfPresent(object, QStringLiteral("suspectedCompleteAt"), suspectedCompleteAt, encoding);
    json::insertIfPresent(object, QStringLiteral("suspectedCompleteEvidence"), suspectedCompleteEvidence);
    json::insertIfPresent(object, QStringLiteral("groupID"), groupID);
    return object;
}

PendingActionsSnapshot PendingActionsSnapshot::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    PendingActionsSnapshot snapshot;
    snapshot.takenAt = strict::requiredDate(object, "takenAt", encoding);
    snapshot.actions = strict::listOf<PendingActionsSnapshotItem>(
        strict::requiredArray(object, "actions"), [encoding](const QJsonValue& v) {
            return PendingActionsSnapshotItem::fromJson(strict::asObject(v, "actions"), encoding);
        });
    return snapshot;
}

QJsonObject PendingActionsSnapshot::toJson(DateEncoding encoding) const
{
    return QJsonObject{{QStringLiteral("takenAt"), dates::toJson(takenAt, encoding)},
                       {QStringLiteral("actions"), strict::arrayOf(actions, [encoding](const PendingActionsSnapshotItem& item) {
                            return item.toJson(encoding);
                        })}};
}

} // namespace vesk
