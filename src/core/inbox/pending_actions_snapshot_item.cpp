#include "core/inbox/pending_actions_snapshot_item.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/inbox/inbox_json_reader.h"

#include <QJsonDocument>

#include <utility>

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
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return jsonreader::readObject(text, [encoding](jsonreader::od::object& read) { return inboxjson::item(read, encoding); });
}

PendingActionsSnapshotItem inboxjson::item(jsonreader::od::object& object, DateEncoding encoding, TextPool* pool)
{
    using jsonreader::boolean;
    using jsonreader::date;
    using jsonreader::forEachField;
    using jsonreader::integer;
    using jsonreader::number;
    using jsonreader::text;
    using jsonreader::textList;
    namespace od = jsonreader::od;
    // A recurring text, from the pool where there is one.
    const auto shared = [pool](od::value& value, const char* key) {
        if (!pool)
            return text(value, key);
        if (jsonreader::typeOf(value) != jsonreader::Type::string)
            jsonreader::wrongType(key);
        return pool->text(jsonreader::take(value.get_string()));
    };
    const auto sharedList = [pool, &shared](od::value& value, const char* key) {
        if (!pool)
            return textList(value, key);
        if (jsonreader::typeOf(value) != jsonreader::Type::array)
            jsonreader::wrongType(key);
        QStringList list;
        od::array array = jsonreader::take(value.get_array());
        for (auto each : array) {
            od::value read = jsonreader::take(std::move(each));
            list.append(shared(read, key));
        }
        return list;
    };
    PendingActionsSnapshotItem item;
    enum : unsigned { idBit = 1, titleBit = 2, actionTypeBit = 4, priorityBit = 8, confidenceBit = 16, statusBit = 32 };
    unsigned seen = 0;
    // The writer sorts the keys; the first letter narrows each to a few candidates.
    forEachField(object, [&](std::string_view key, od::value& value) {
        if (key.empty())
            return;
        switch (key.front()) {
        case 'a':
            if (key == "acceptanceCriteria")
                item.acceptanceCriteria = sharedList(value, "acceptanceCriteria");
            else if (key == "actionType") {
                item.actionType = shared(value, "actionType");
                seen |= actionTypeBit;
            } else if (key == "archivedAt")
                item.archivedAt = date(value, "archivedAt", encoding);
            break;
        case 'c':
            if (key == "confidence") {
                item.confidence = number(value, "confidence");
                seen |= confidenceBit;
            } else if (key == "confirmationNotes")
                item.confirmationNotes = sharedList(value, "confirmationNotes");
            else if (key == "createdAt")
                item.createdAt = date(value, "createdAt", encoding);
            break;
        case 'd':
            if (key == "detail")
                item.detail = text(value, "detail");
            else if (key == "deliverable")
                item.deliverable = shared(value, "deliverable");
            break;
        case 'g':
            if (key == "groupID")
                item.groupID = shared(value, "groupID");
            break;
        case 'i':
            if (key == "id") {
                item.id = text(value, "id");
                seen |= idBit;
            }
            break;
        case 'l':
            if (key == "lastActivityAt")
                item.lastActivityAt = date(value, "lastActivityAt", encoding);
            break;
        case 'p':
            if (key == "priority") {
                item.priority = integer(value, "priority");
                seen |= priorityBit;
            } else if (key == "projectID")
                item.projectID = shared(value, "projectID");
            break;
        case 'r':
            if (key == "recipientName")
                item.recipientName = shared(value, "recipientName");
            else if (key == "recipientReason")
                item.recipientReason = text(value, "recipientReason");
            else if (key == "relatedApp")
                item.relatedApp = shared(value, "relatedApp");
            else if (key == "resolvedBy")
                item.resolvedBy = shared(value, "resolvedBy");
            break;
        case 's':
            if (key == "status") {
                item.status = shared(value, "status");
                seen |= statusBit;
            } else if (key == "sourceTaskName")
                item.sourceTaskName = text(value, "sourceTaskName");
            else if (key == "suspectedCompleteAt")
                item.suspectedCompleteAt = date(value, "suspectedCompleteAt", encoding);
            else if (key == "suspectedCompleteEvidence")
                item.suspectedCompleteEvidence = text(value, "suspectedCompleteEvidence");
            break;
        case 't':
            if (key == "title") {
                item.title = text(value, "title");
                seen |= titleBit;
            }
            break;
        case 'u':
            if (key == "userEdited")
                item.userEdited = boolean(value, "userEdited");
            break;
        default:
            break;
        }
    });
    // Named in the order the record lists them, so that a missing one is named the same way always.
    const std::pair<unsigned, const char*> required[] = {{idBit, "id"},         {titleBit, "title"},
                                                         {actionTypeBit, "actionType"}, {priorityBit, "priority"},
                                                         {confidenceBit, "confidence"}, {statusBit, "status"}};
    for (const auto& [bit, name] : required) {
        if (!(seen & bit))
            jsonreader::missing(name);
    }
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
