#include "core/engine/conversation_engine.h"

#include "core/memory/memory_store.h"
#include "core/memory/memory_time_fact_rule.h"

namespace vesk {

std::optional<QString> ConversationEngine::freezeMemorySnapshot(const QUuid& sessionID)
{
    if (!memoryStore_)
        return std::nullopt;
    return memoryStore_->snapshotText(sessionID);
}

std::optional<MemoryApplyResult> ConversationEngine::writeMemory(const MemoryBatch& batch, const QUuid& sessionID,
                                                                 OperationSource source, const QSet<MemorySource>& allowedSources)
{
    if (!memoryStore_)
        return std::nullopt;
    const MemoryApplyResult result = memoryStore_->apply(batch, allowedSources, DerivableFactPolicy::enforced());
    if (result.status == MemoryApplyResult::Status::updated) {
        if (result.effect) {
            recordOperationBatch(OperationBatch{sessionID, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                currentTurn(sessionID), source, now(), {*result.effect}});
        }
        if (const std::optional<QString> line = result.receiptLine())
            noteReceipt(*line, sessionID);
    } else if (result.status == MemoryApplyResult::Status::rejected && result.rejection
               && result.rejection->kind == MemoryRejection::Kind::screening) {
        noteReceipt(QStringLiteral("记忆未更新：") + result.rejection->reason, sessionID);
    }
    return result;
}

} // namespace vesk
