// The plan's readers of text it does not control: the answers of the day scheduler and of the
// typed-input parser (model output), and the plan file's reader (a file on disk can hold anything).
// Whatever the bytes, each either decodes or throws its documented error; nothing crashes. A plan
// that was read survives the file's own encoding and a second read unchanged.
#include "core/base/json.h"
#include "core/timeline/ai_scheduler.h"
#include "core/timeline/timeline_input_parser.h"
#include "core/timeline/timeline_persistence.h"
#include "fuzz/fuzz_support.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vesk;

namespace {

// The input as the content of a chat-completions reply.
QByteArray asReply(const QByteArray& content)
{
    const QJsonObject message{{QStringLiteral("content"), QString::fromUtf8(content)}};
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    try {
        const TimelineSnapshot snapshot = TimelineSnapshot::fromJsonText(bytes);
        const QByteArray written = TimelinePersistence::encode(snapshot);
        fuzz::require(TimelineSnapshot::fromJsonText(written) == snapshot, "the plan reads back as it was read");
        // Where Qt's JSON reader takes the text too (it refuses malformed UTF-8, which the plan's
        // own reader reads as U+FFFD), both read the same plan.
        const QJsonDocument document = fuzz::jsonOf(bytes);
        fuzz::require(!document.isObject() || TimelineSnapshot::fromJson(document.object()) == snapshot,
                      "both JSON readers read the same plan");
    } catch (const DecodeError&) {
    }
    for (const QByteArray& body : {bytes, asReply(bytes)}) {
        try {
            (void)AIScheduler::parseReply(body);
        } catch (const SchedulerError&) {
        } catch (const DecodeError&) {
        }
        try {
            static const TimelineInputParser parser(QStringLiteral("key"), QUrl(), QStringLiteral("model"));
            (void)parser.parseReply(body, QDateTime::currentDateTimeUtc());
        } catch (const TimelineInputError&) {
        } catch (const DecodeError&) {
        }
    }
    return 0;
}
