#pragma once

#include "core/memory/memory_entry.h"
#include "core/oplog/operation_undo_service.h"
#include "core/relationships/relationship_memory_store.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace vesk {

// Reads and restores journalled relationship records (people, projects, links) for the undo
// service: one handler per object kind of RelationshipObjectKind, all over the same store. An
// update is undone by writing back the logged fields it can (never ids, sources, confidence or
// creation dates); a creation by removing the record, refused for a person or project that live
// links still name. A record that is gone is reported, never re-created. Every restore is one
// transaction of the store: all of it is stored or nothing. Main thread (the undo service calls
// it there); reads and restores hold the store's lock for their whole access to the graph.
class RelationshipUndoHandler : public OperationUndoHandler {
public:
    // `now` dates every restored record; called once per restore.
    RelationshipUndoHandler(std::shared_ptr<RelationshipMemoryStore> store, std::function<QDateTime()> now);

    // Registers one handler for each kind of RelationshipObjectKind::all over the store, each with
    // the mask that keeps undo texts from quoting a record whose texts the memory's screening
    // (asked on every use; none: nothing is masked) now rejects.
    static void registerIn(OperationUndoRegistry& registry, const std::shared_ptr<RelationshipMemoryStore>& store,
                           const std::function<QDateTime()>& now,
                           std::function<std::shared_ptr<const MemoryContentScreening>()> screening = {});

    // The record's logged fields restricted to `fields`; absent when no record of that kind has
    // the id, or the kind is not a relationship kind.
    OperationState currentState(const OperationObjectRef& object, const QSet<QString>& fields) override;
    // Failed with a Chinese reason for the user when a rule refuses, the record is gone or the
    // write failed; the graph is then unchanged.
    OperationRestoreOutcome restore(const OperationObjectRef& object, const OperationState& state) override;

private:
    std::shared_ptr<RelationshipMemoryStore> store_;
    std::function<QDateTime()> now_;
};

} // namespace vesk
