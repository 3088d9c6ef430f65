// The merge ledger file ("task-merge-ledger.json") as found on disk. Whatever it holds, the ledger
// loads what it can, resolves every id without looping, and what it loaded survives its own write
// and a fresh load unchanged.
#include "core/base/log.h"
#include "core/identity/task_merge_ledger.h"
#include "fuzz/fuzz_support.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const LogCapture quiet;
    const QString path = fuzz::freshFile(TaskMergeLedger::fileName, data, size);
    QList<TaskMergeRecord> first;
    {
        TaskMergeLedger ledger(path);
        first = ledger.records();
        for (const TaskMergeRecord& record : first.mid(0, 64)) {
            (void)ledger.primaryID(record.absorbedID);
            (void)ledger.history(record.primaryID);
        }
        ledger.removeRecords(QStringLiteral("\u0001no such source"));  // writes the file
    }
    fuzz::require(TaskMergeLedger(path).records() == first, "the ledger reads back as it was read");
    return 0;
}
