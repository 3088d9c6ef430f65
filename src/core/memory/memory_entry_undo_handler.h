#pragma once

#include "core/memory/memory_store.h"
#include "core/oplog/operation_undo_service.h"

#include <memory>

namespace vesk {

// Undoes journalled changes of memory entries through the store: an added entry is removed, a
// removed one re-created with its identifier, a replaced one written back. Caches nothing. Main
// thread (the undo service calls it there).
class MemoryEntryUndoHandler : public OperationUndoHandler {
public:
    explicit MemoryEntryUndoHandler(std::shared_ptr<MemoryStore> store);

    // Registers a handler over the store under the memory entry kind, with the mask that keeps
    // undo texts from quoting an entry text the store's current screening rejects.
    static void registerIn(OperationUndoRegistry& registry, const std::shared_ptr<MemoryStore>& store);

    OperationState currentState(const OperationObjectRef& object, const QSet<QString>& fields) override;
    OperationRestoreOutcome restore(const OperationObjectRef& object, const OperationState& state) override;

private:
    std::shared_ptr<MemoryStore> store_;
};

} // namespace vesk
