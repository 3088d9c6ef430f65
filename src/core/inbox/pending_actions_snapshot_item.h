#pragma once

#include "core/base/date_coding.h"
#include "core/vision/task_identity_fields.h"
#include "core/identity/task_update_patch.h"
#include "core/inbox/incremental_suggestion_merge.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>

namespace vesk {

// The stored form of one suggestion of the cross-session inbox: the 23 fields of the suggestion
// card with its kind and status as raw texts. Changed only through the copy helpers, which never
// touch a user's edit with an automatic merge or patch.
struct PendingActionsSnapshotItem {
    QString id;
    QString title;
    QString actionType;
    qint64 priority = 0;
    std::optional<QString> sourceTaskName;
    std::optional<QString> relatedApp;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    double confidence = 0;
    std::optional<QString> projectID;
    std::optional<QString> recipientName;
    std::optional<QString> recipientReason;
    std::optional<QStringList> acceptanceCriteria;
    std::optional<QStringList> confirmationNotes;
    QString status; // "pending", "done" or "skipped"; unknown texts are kept as they stand
    std::optional<bool> userEdited; // absent only on items read from a document; read as false
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> lastActivityAt;
    std::optional<QDateTime> archivedAt;
    std::optional<QString> resolvedBy;
    std::optional<QDateTime> suspectedCompleteAt;
    std::optional<QString> suspectedCompleteEvidence;
    std::optional<QString> groupID;

    bool operator==(const PendingActionsSnapshotItem&) const = default;

    bool isUserEdited() const { return userEdited.value_or(false); }

    // A three-way change of one optional lifecycle field: keep it (no value), set it, or clear it.
    template <class T>
    struct Change {
        bool given = false;
        std::optional<T> value;
        static Change keep() { return {}; }
        static Change set(T v) { return {true, std::move(v)}; }
        static Change clear() { return {true, std::nullopt}; }
    };

    // Each copy helper writes an absent userEdited as false.
    PendingActionsSnapshotItem withStatus(const QString& status) const;
    PendingActionsSnapshotItem withGroup(const std::optional<QString>& groupID) const;
    // createdAt and lastActivityAt can be set but never cleared here; the other four are three-way.
    PendingActionsSnapshotItem withLifecycle(const std::optional<QDateTime>& createdAt, const std::optional<QDateTime>& lastActivityAt,
                                             const Change<QDateTime>& archivedAt, const Change<QString>& resolvedBy,
                                             const Change<QDateTime>& suspectedCompleteAt,
                                             const Change<QString>& suspectedCompleteEvidence) const;
    // Nothing for a user-edited item or one whose body moved on since the patch was made;
    // otherwise the copy with the patch's `after` body and userEdited false.
    std::optional<PendingActionsSnapshotItem> applying(const TaskUpdatePatch& patch) const;
    // Nothing for a user-edited item or one whose detail, deliverable and criteria differ from the
    // patch's `after`; otherwise the copy with the `before` body back and userEdited false.
    std::optional<PendingActionsSnapshotItem> undoing(const TaskUpdatePatch& patch) const;
    // The 13 body fields replaced; userEdited true when `edited` or already true.
    PendingActionsSnapshotItem applying(const IncrementalSuggestionMerge::Content& content, bool edited) const;

    IncrementalSuggestionMerge::Content content() const;
    TaskIdentityFields identityFields() const;

    // Required: id, title, actionType, priority, confidence, status (DecodeError otherwise). Read
    // by the inbox file's own reader (inboxjson::item).
    static PendingActionsSnapshotItem fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

// The inbox as it was at one moment: the prior state of an undoable bulk change.
struct PendingActionsSnapshot {
    QDateTime takenAt;
    QList<PendingActionsSnapshotItem> actions;

    bool operator==(const PendingActionsSnapshot&) const = default;

    static PendingActionsSnapshot fromJson(const QJsonObject& object, DateEncoding encoding);
    QJsonObject toJson(DateEncoding encoding) const;
};

} // namespace vesk
