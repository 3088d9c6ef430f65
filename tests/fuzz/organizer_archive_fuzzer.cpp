// The organizer archive ("history-organizer.json") as found on disk. Whatever it holds, every query
// answers, and what the archive read survives its own write and a fresh read unchanged.
#include "core/base/log.h"
#include "core/organizer/history_organizer_archive.h"
#include "fuzz/fuzz_support.h"

using namespace vesk;

namespace {

struct ArchiveRead {
    QList<HistoryOrganizerBatch> batches;
    QList<TaskGroupRecord> groups;
    std::optional<TaskGroupMutation> undoableMutation;
    QList<TaskReconciliationReceipt> receipts;
    std::optional<TaskReconciliationReceipt> undoableUpdate;
    std::optional<TaskReconciliationReceipt> undoableFinal;
    std::optional<TaskReconciliationReceipt> undoableCrossSession;
    QList<SuspectedRelation> suspects;
    bool operator==(const ArchiveRead&) const = default;
};

ArchiveRead readArchive(HistoryOrganizerArchive& archive)
{
    return {archive.batches(),
            archive.taskGroups(),
            archive.latestUndoableTaskGroupMutation(),
            archive.reconciliationReceipts(),
            archive.latestUndoableReconciliationUpdate(),
            archive.latestUndoableFinalReconciliation(),
            archive.latestUndoableCrossSessionReconciliation(),
            archive.suspectedRelations()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const LogCapture quiet;
    const QString path = fuzz::freshFile(HistoryOrganizerArchive::fileName, data, size);
    ArchiveRead first;
    {
        HistoryOrganizerArchive archive(path);
        first = readArchive(archive);
        try {
            archive.persist(QList<SuspectedRelation>{});  // rewrites the whole document
        } catch (const TaskReconciliationPersistenceError&) {
            fuzz::require(false, "an archive that was read can be written");
        }
    }
    HistoryOrganizerArchive again(path);
    fuzz::require(readArchive(again) == first, "the archive reads back as it was read");
    return 0;
}
