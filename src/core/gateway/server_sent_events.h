#pragma once

#include "core/gateway/http_exchange.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// Reads a streamed reply body as server-sent events, the way chat-completions providers stream an
// answer: each line "data: <payload>" carries one event, the payload "[DONE]" or the end of the
// body ends the stream, and every other line (blank separators, comments, "event:" or "id:"
// fields) is skipped. Lines are read as UTF-8 and trimmed. A body that ends without "[DONE]" ends
// the stream too; endedByDone() tells the two apart, since a provider's answer that breaks off at
// a clean end of the body looks the same otherwise.
//
// Reads from a stream the caller owns and keeps alive while awaiting; main thread, like the stream.
// Throws what the stream throws (URLError when the transfer fails midway or the body grows past its
// request's size limit, CancellationError when its request is cancelled). The limit counts every
// byte of the body, skipped lines included, so neither an endless stream nor one endless line is
// held in memory.
class ServerSentEventReader {
public:
    explicit ServerSentEventReader(HttpByteStream& stream)
        : stream_(stream)
    {
    }

    // The payload of the next data line; absent once the stream has ended.
    QCoro::Task<std::optional<QString>> nextData();
    // The next payload that is a JSON object; payloads that are not are skipped.
    QCoro::Task<std::optional<QJsonObject>> nextJsonObject();
    // The first `maxLines` lines of a body that is not an event stream (the error page of a
    // refused request), joined with "\n"; a long page is not drained.
    QCoro::Task<QString> leadingText(int maxLines);
    // The stream ended on a "[DONE]" event (not merely at the end of the body).
    bool endedByDone() const { return endedByDone_; }

private:
    HttpByteStream& stream_;
    bool ended_ = false;
    bool endedByDone_ = false;
};

} // namespace vesk
