// The event-stream reader over a real loopback socket: the input is the streamed body, cut into
// chunks at each 0x01 byte, read with a small size limit. The reader may end with URLError (the
// limit, or a broken transfer); anything else, or a crash or hang, is a finding.
#include "core/config/url_error.h"
#include "core/gateway/http_exchange.h"
#include "core/gateway/server_sent_events.h"
#include "fuzz/fuzz_support.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <cstdlib>

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    static ScriptedHttpServer* server = [] {
        auto* s = new ScriptedHttpServer;  // lives for the process
        if (!s->listen())
            std::abort();
        return s;
    }();

    QList<ScriptedReply::Piece> pieces;
    for (const QByteArray& chunk : fuzz::bytesOf(data, size).split('\x01'))
        pieces.append({std::chrono::milliseconds(0), chunk});
    server->setRoute("GET", QStringLiteral("/stream"), ScriptedReply::eventStream(pieces));

    HttpRequest request;
    request.url = server->url(QStringLiteral("/stream"));
    request.maxBodyBytes = 4096;
    try {
        HttpStreamResponse response = test::runTask(http::sendStreaming(sharedNetworkAccessManager(), request));
        ServerSentEventReader reader(*response.stream);
        while (test::runTask(reader.nextJsonObject())) {
        }
    } catch (const URLError&) {
    }
    server->clearRequests();
    return 0;
}
