#pragma once

#include "core/engine/memory_settings.h"
#include "core/memory/memory_entry.h"
#include "core/oplog/operation_record.h"
#include "core/oplog/operation_undo_service.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace vesk {

class ConversationSessionAccess;
class MemoryStore;
class OperationJournal;

// Long-term memory as the chat and the memory settings page change it: every change that lands is
// journalled in a conversation so that it can be undone, and its receipt is posted there.
//
// Main thread only. Shares the memory store (absent without a database: the page reads as
// unavailable and nothing is written); refers to the conversations and the journal, which must
// outlive it. The store's refusals are outcomes with the text the page or the chat shows; a
// journal write that fails leaves the memory changed and says that the step cannot be undone.
class ConversationMemory final {
public:
    ConversationMemory(ConversationSessionAccess& sessions, OperationJournal& journal, std::shared_ptr<MemoryStore> store);

    const std::shared_ptr<MemoryStore>& store() const { return store_; }

    // Freezes the memory the session sees from now on; nothing without a memory store.
    std::optional<QString> freezeSnapshot(const QUuid& sessionID);
    // Applies the batch as a whole or not at all; an update is journalled in the session and its
    // receipt posted there, a screening refusal is posted as well.
    std::optional<MemoryApplyResult> write(const MemoryBatch& batch, const QUuid& sessionID, OperationSource source,
                                           const QSet<MemorySource>& allowedSources);

    // Both blocks as the page shows them; none without a memory store.
    std::optional<MemorySettingsOverview> overview() const;
    // Checks and applies one edit of the page (as the user's own words, exempt from the rule on
    // derivable facts), journals it in the active session (else the most recently updated one),
    // and posts its receipt when that session is the active one.
    MemoryEditOutcome edit(const MemoryEdit& edit);
    OperationUndoAvailability undoAvailability(const QUuid& operationID) const;
    // Always raises the journal's revision; a successful undo posts its receipt in the active
    // session when the edit was journalled there.
    MemoryEditUndoOutcome undo(const QUuid& operationID);

private:
    ConversationSessionAccess& sessions_;
    OperationJournal& journal_;
    std::shared_ptr<MemoryStore> store_;
};

} // namespace vesk
