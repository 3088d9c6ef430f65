#pragma once

#include "core/oplog/operation_log.h"
#include "core/oplog/operation_record.h"
#include "core/oplog/operation_state_describer.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vesk {

// What writing a state back came to: restored, or failed with a reason for the user, in the
// running language.
struct OperationRestoreOutcome {
    std::optional<QString> failureReason; // none: restored

    static OperationRestoreOutcome restored() { return {}; }
    static OperationRestoreOutcome failed(QString reason) { return {std::move(reason)}; }
    bool isRestored() const { return !failureReason; }
};

// Implemented by the owner of each undoable object kind. Main thread.
class OperationUndoHandler {
public:
    virtual ~OperationUndoHandler() = default;
    // The object's present state restricted to `fields`, or `absent` when it no longer exists.
    // An empty set asks only whether it exists.
    virtual OperationState currentState(const OperationObjectRef& object, const QSet<QString>& fields) = 0;
    // Writes `state` back: `absent` removes the object, a field map re-creates it or sets those fields.
    virtual OperationRestoreOutcome restore(const OperationObjectRef& object, const OperationState& state) = 0;
    // Waits until what the restores so far changed is on disk. The record is marked undone only
    // after this succeeded for every handler the undo went through: a kill right after an undo
    // must find the objects as they were restored, never a record marked undone over the edit it
    // undid. An owner whose restore writes before it returns keeps this default.
    virtual OperationRestoreOutcome persistRestored() { return OperationRestoreOutcome::restored(); }
};

// Object-kind key to handler. Created once by the engine; handlers registered at start-up. Main thread.
class OperationUndoRegistry {
public:
    // A later registration for the same key replaces the earlier one.
    void registerHandler(const QString& kind, std::shared_ptr<OperationUndoHandler> handler);
    std::shared_ptr<OperationUndoHandler> handler(const QString& kind) const;
    // The owner of a kind whose texts may be hostile installs a mask, so that undo summaries and
    // conflict texts never quote such a text; a later installation replaces the earlier one.
    void installTextMask(const QString& kind, OperationTextMask mask);
    OperationTextMask textMask(const QString& kind) const;
    // Sorted ascending.
    QStringList kinds() const;

private:
    QMap<QString, std::shared_ptr<OperationUndoHandler>> handlers_;
    QMap<QString, OperationTextMask> masks_;
};

struct OperationUndoAvailability {
    enum class Case { conflict, unsupported, undoable, undone };
    Case value = Case::undoable;
    QString reason; // for conflict and unsupported

    bool isUndoable() const { return value == Case::undoable; }
};

struct OperationUndoOutcome {
    enum class Case { undone, conflict, alreadyUndone, unsupported, failed, notFound };
    Case value = Case::notFound;
    std::optional<QUuid> recordID; // none for notFound
    QString title;
    // The summary for undone, the reason for conflict, unsupported, failed and notFound.
    QString detail;

    static OperationUndoOutcome notFound(QString reason) { return {Case::notFound, std::nullopt, {}, std::move(reason)}; }
    bool isSuccess() const { return value == Case::undone; }
    // The line shown in the chat, in the running language.
    QString text() const;
    // The forms of the lines written in Chinese (by an earlier version), for L10n::fromComposed.
    static const QStringList& composedKeys();
};

// Decides whether a journalled operation can still be undone and undoes it through the handlers,
// never over a later change, journalling the undo as a record of its own. Built whenever needed;
// keeps only its three references. Main thread.
class OperationUndoService {
public:
    OperationUndoService(std::shared_ptr<OperationLog> log, std::shared_ptr<OperationUndoRegistry> registry,
                         std::function<QDateTime()> now);

    OperationUndoAvailability availability(const OperationRecord& record) const;
    // Checks availability itself. `source`, `batchID`, `turn` and `messageID` describe the request
    // and go into the undo record. The record is marked undone once the restored objects are on
    // disk; when they could not be written, they are put back and the record stays undoable.
    OperationUndoOutcome undo(const OperationRecord& record, OperationSource source, const QString& batchID,
                              std::optional<qint64> turn, const std::optional<QUuid>& messageID);

    // Every field of `expected` is in `current` with an equal value (a missing field is null);
    // extra current fields do not matter.
    static bool matches(const OperationState& current, const OperationState& expected);
    // "已撤销…，已恢复到操作前：" and the states before the operation, masked texts hidden; in the
    // running language.
    QString summary(const OperationRecord& record) const;

private:
    QString describe(const OperationChange& change, const OperationState& state) const;
    QString conflictReason(const OperationRecord& record, const OperationChange& change,
                           const OperationState& current) const;
    QString beforeText(const OperationChange& change) const;
    // The record's title, or the masked title when its first change's text is masked.
    QString shownTitle(const OperationRecord& record) const;

    std::shared_ptr<OperationLog> log_;
    std::shared_ptr<OperationUndoRegistry> registry_;
    std::function<QDateTime()> now_;
};

} // namespace vesk
