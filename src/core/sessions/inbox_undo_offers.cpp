#include "core/sessions/inbox_undo_offers.h"

#include "core/inbox/pending_inbox_persistence.h"
#include "core/organizer/history_organizer_archive.h"

#include <exception>

namespace vesk {

InboxUndoOffers::InboxUndoOffers(PendingInboxPersistence& inbox, HistoryOrganizerArchive& archive, QObject* parent)
    : QObject(parent)
    , inbox_(inbox)
    , archive_(archive)
{
}

void InboxUndoOffers::refresh()
{
    using P = PendingInboxPersistence;
    std::optional<P::AppliedBatch> batch;
    try {
        batch = inbox_.appliedBatch();
    } catch (const PendingInboxError&) {
        // Logged by the inbox file; no undo can read it either.
    }
    // A back-fill pass without merges leaves a snapshot equal to what it committed.
    const bool tidy = batch
        && ((batch->kind == P::backfillKind && batch->recordCount > 0) || batch->kind == P::completionKind
            || batch->kind == P::manualKind);
    bool final = false;
    if (batch && batch->kind == P::finalKind) {
        try {
            const auto receipt = archive_.latestUndoableFinalReconciliation();
            final = receipt && receipt->receiptKey == batch->source;
        } catch (const std::exception&) {
            // The undo could not read the receipt either.
        }
    }
    if (tidy != canUndoTidy_) {
        canUndoTidy_ = tidy;
        emit canUndoTidyChanged();
    }
    if (final != canUndoFinalSynthesis_) {
        canUndoFinalSynthesis_ = final;
        emit canUndoFinalSynthesisChanged();
    }
}

} // namespace vesk
