// The suggestion inbox file ("pending-inbox.json") as found on disk. Whatever it holds, reading it
// gives the inbox with its undo batches and backfill state, or throws PendingInboxError; what was
// read survives a save and a fresh read unchanged.
#include "core/base/log.h"
#include "core/inbox/pending_inbox_persistence.h"
#include "fuzz/fuzz_support.h"

using namespace vesk;

namespace {

struct InboxRead {
    std::optional<PendingInboxPersistence::Items> items;
    std::optional<PendingInboxPersistence::UndoBatch> latest;
    std::optional<PendingInboxPersistence::UndoBatch> prepared;
    std::optional<SuggestionBackfillPlanner::State> backfill;
    bool operator==(const InboxRead&) const = default;
};

InboxRead readInbox(const QString& path)
{
    PendingInboxPersistence inbox(path);
    return {inbox.load(), inbox.latestBatch(), inbox.pendingBatch(), inbox.loadBackfillState()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const LogCapture quiet;
    const QString path = fuzz::freshFile(PendingInboxPersistence::fileName, data, size);
    InboxRead first;
    try {
        first = readInbox(path);
    } catch (const PendingInboxError&) {
        return 0;  // not an inbox; kept aside
    }
    fuzz::require(first.items.has_value(), "a file that reads has an inbox");
    try {
        PendingInboxPersistence(path).save(*first.items);
    } catch (const PendingInboxError&) {
        fuzz::require(false, "an inbox that was read can be saved");
    }
    fuzz::require(readInbox(path) == first, "the inbox reads back as it was read");
    return 0;
}
