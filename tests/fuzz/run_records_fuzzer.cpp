// A run file of the execution store ("execution-runs/<id>.json") as found on disk. Whatever it
// holds, the store's reader of the raw bytes gives a run or refuses it with DecodeError, and a run
// survives the file's own encoding (indented JSON) and a second read unchanged; where Qt's reader
// takes the bytes too, the decoder over its document reads the same run.
#include "core/base/json.h"
#include "core/execution/agent_execution_run.h"
#include "core/execution/agent_execution_store.h"
#include "core/execution/run_json_reader.h"
#include "fuzz/fuzz_support.h"

#include <optional>

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    std::optional<AgentExecutionRun> raw;
    try {
        raw = runjson::run(bytes);
        const QByteArray written = QJsonDocument(raw->toJson()).toJson(QJsonDocument::Indented);
        fuzz::require(runjson::run(written) == *raw, "a run read from the file's bytes reads back as it was read");
    } catch (const DecodeError&) {
    }
    const QJsonDocument document = fuzz::jsonOf(bytes);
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
