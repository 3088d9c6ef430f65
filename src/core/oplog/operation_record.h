#pragma once

#include "core/tools/operation_effect.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

// The kind of an operation. Built from any text without failing: one of the thirteen known raw
// values (exactly, case and all) gives that case, every other text `unknown` holding the text, so a
// kind written by a newer build survives reading and writing.
class OperationKind {
public:
    enum class Case {
        schedule,
        adopt,
        unschedule,
        edit,
        create,
        ignore,
        deleteItem, // raw value "delete"
        complete,
        memory,
        relationship,
        skillPatch,
        skillRollback,
        undo,
        unknown,
    };

    explicit OperationKind(const QString& rawValue);
    explicit OperationKind(Case known); // not `unknown`

    Case value() const { return case_; }
    const QString& rawValue() const { return raw_; }
    // The name the undo summary uses, in the running language ("排期", "scheduling", ...); the
    // held text for `unknown`.
    QString displayName() const;

    // Same case, and for `unknown` the same text: both amount to equal raw values.
    bool operator==(const OperationKind& other) const { return raw_ == other.raw_; }

private:
    Case case_ = Case::unknown;
    QString raw_;
};

inline size_t qHash(const OperationKind& kind, size_t seed = 0) { return qHash(kind.rawValue(), seed); }

// Who caused an operation.
enum class OperationSource { user, model, auto_ };

QString toRaw(OperationSource source);
// Nothing for any text other than "user", "model" and "auto".
std::optional<OperationSource> operationSourceFromRaw(const QString& raw);

// The object-kind keys of the plan objects; the owners of other objects declare theirs beside
// their types.
namespace OperationObjectKind {
inline const QString timelineItem = QStringLiteral("timelineItem");
inline const QString pendingSuggestion = QStringLiteral("pendingSuggestion");
inline const QString sessionDraft = QStringLiteral("sessionDraft");
} // namespace OperationObjectKind

// The effects of one step, journalled together in one transaction.
struct OperationBatch {
    QUuid sessionID;
    QString batchID; // opaque text chosen by the caller
    std::optional<qint64> turn;
    OperationSource source = OperationSource::model;
    QDateTime at; // every record of the batch is created at this instant
    QList<OperationEffect> effects;
};

// One journalled effect as the log stores and returns it.
struct OperationRecord {
    QUuid id;
    QUuid sessionID;
    QString batchID;
    std::optional<qint64> turn;
    OperationEffect effect;
    OperationSource source = OperationSource::model;
    std::optional<QUuid> messageID; // the reply that reported it, linked later
    QDateTime createdAt;
    std::optional<QDateTime> undoneAt;
    std::optional<QUuid> undoOf; // only on the record of an undo: the record it reversed

    const QString& kind() const { return effect.kind; }
    const QString& title() const { return effect.title; }
    // Rests on `undoOf` alone: a record of kind "undo" without it is no undo record.
    bool isUndoRecord() const { return undoOf.has_value(); }

    bool operator==(const OperationRecord&) const = default;
};

} // namespace vesk
