// A run file of the execution store ("execution-runs/<id>.json") as found on disk. Whatever it
// holds, the run decoder gives a run or refuses it with DecodeError, and a run survives the file's
// own encoding (indented JSON) and a second decode unchanged.
#include "core/base/json.h"
#include "core/execution/agent_execution_run.h"
#include "core/execution/agent_execution_store.h"
#include "fuzz/fuzz_support.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const QJsonDocument document = fuzz::jsonOf(fuzz::bytesOf(data, size));
    if (!document.isObject())
        return 0;
    try {
        const AgentExecutionRun run = AgentExecutionRun::fromJson(document.object());
        (void)AgentExecutionStore::isValidRunID(run.id());
        const QByteArray written = QJsonDocument(run.toJson()).toJson(QJsonDocument::Indented);
        const QJsonDocument again = fuzz::jsonOf(written);
        fuzz::require(again.isObject(), "a written run is a JSON object");
        fuzz::require(AgentExecutionRun::fromJson(again.object()) == run, "a run reads back as it was read");
    } catch (const DecodeError&) {
    }
    return 0;
}
