#include "core/memory/memory_entry_undo_handler.h"

#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"

namespace vesk {

MemoryEntryUndoHandler::MemoryEntryUndoHandler(std::shared_ptr<MemoryStore> store)
    : store_(std::move(store))
{
}

void MemoryEntryUndoHandler::registerIn(OperationUndoRegistry& registry, const std::shared_ptr<MemoryStore>& store)
{
    registry.registerHandler(MemoryEntry::objectKind, std::make_shared<MemoryEntryUndoHandler>(store));
    const std::weak_ptr<MemoryStore> weak = store;
    registry.installTextMask(MemoryEntry::objectKind, [weak](const OperationObjectRef& object, const OperationState& state) {
        const std::shared_ptr<MemoryStore> owner = weak.lock();
        if (!owner || !state.exists)
            return false;
        // A state that names no source (a replace that kept it) is judged with the entry's own.
        MemorySource source = MemorySource::inferred;
        if (const std::optional<QUuid> id = uuidFromString(object.id)) {
            if (const std::optional<MemoryEntry> entry = owner->entry(*id))
                source = entry->source;
        }
        return owner->isHostileState(state.fields, source);
    });
}

OperationState MemoryEntryUndoHandler::currentState(const OperationObjectRef& object, const QSet<QString>& fields)
{
    const std::optional<QUuid> id = uuidFromString(object.id);
    if (!id)
        return OperationState::absent();
    const std::optional<MemoryEntry> entry = store_->entry(*id);
    if (!entry)
        return OperationState::absent();
    QMap<QString, ConversationJSON> map = entry->operationFields();
    map.removeIf([&fields](const auto& item) { return !fields.contains(item.key()); });
    return OperationState{true, map};
}

OperationRestoreOutcome MemoryEntryUndoHandler::restore(const OperationObjectRef& object, const OperationState& state)
{
    const std::optional<QUuid> id = uuidFromString(object.id);
    if (!id)
        return OperationRestoreOutcome::failed(L10n::string(QStringLiteral("记忆条目编号无效")));
    const std::optional<QString> failure =
        state.exists ? store_->restoreEntry(*id, state.fields) : store_->removeEntry(*id);
    return failure ? OperationRestoreOutcome::failed(*failure) : OperationRestoreOutcome::restored();
}

} // namespace vesk
