#pragma once

#include "core/config/api_failure.h"
#include "core/config/vesk_language.h"
#include "core/gateway/http_exchange.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stop_token>

namespace vesk {

// The single exit of every model request. A caller builds a complete chat-completions request
// (POST, JSON body, "Authorization: Bearer <key>", its own time-out) and hands it over with the key
// it used, an operation label and optionally the dispatch revision it belongs to.
//
// With a user's own provider key the request leaves exactly as built (the direct road). With
// `gatewayMarker` in the key slot it is wrapped in the gateway envelope and sent to the product's
// model gateway with the account's access token (the gateway road): it passes the dispatch gate and
// the gateway request limiter, and a reply outside 200-299 becomes an APIFailure that starts the
// gateway session's cooldown.
//
// Stateless; nothing is cached or retried. Coroutines run on the main thread (the network session's
// thread). Besides APIFailure they throw CancellationError (the request's revision is no longer
// current, or `stop` fired), URLError for transport failures and DecodeError for a request body
// that is not JSON, all for the caller to turn into an APIFailure with APIFailure::from.
class ModelTransport {
public:
    ModelTransport() = delete;

    // Put into the key slot to send through the gateway; compared exactly (letter case counts).
    static inline const QString gatewayMarker = QStringLiteral("gbyq-cecgbjvqsgikp-trvqthj");
    static constexpr std::chrono::seconds gatewayTimeout{100};
    // The gateway base URL from the build's VESK_CLOUD_API_URL, read anew on every call: absent in
    // the release smoke test, when the key is missing or not a URL, when its scheme is not exactly
    // "https" as written, or when it carries a user name or password.
    static std::optional<QUrl> endpoint();
    // The same checks for a given text (endpoint() applies them to the build's value).
    static std::optional<QUrl> validatedEndpoint(const QString& text);
    static bool isGateway(const QString& apiKey);
    // No gateway to send to: kind noKey, shown to the user.
    static APIFailure unavailable();

    // The gateway request for the caller's request: URL endpoint + "v1/ai/completions",
    // "Authorization: Bearer <token>", the envelope {requestID, operation, body} as body, 100 s
    // time-out; method and other headers kept. Throws APIFailure (badResponse, "gateway body
    // invalid") without a body or for a body that is not a JSON object, DecodeError when the body
    // does not parse.
    static HttpRequest rewrite(const HttpRequest& request, const QUrl& endpoint, const QString& token,
                               const QString& operation, const QString& requestID);

    // The request with the output-language sentence of `language` (VeskLanguage::
    // promptLanguageDirective) at the end of its leading system message, or as a system message of
    // its own before the conversation when none leads it: the prompts are written in Chinese, and a
    // model answers in their language unless told otherwise. Unchanged for Chinese, for a body that
    // is not a JSON object with a "messages" array, and when the sentence is already there. data()
    // and bytes() apply it with the running language, so every model request carries it.
    static HttpRequest withOutputLanguage(HttpRequest request, VeskLanguage language);

    // The request to send: unchanged on the direct road, rewritten with a fresh request id and the
    // account's token on the gateway road.
    static QCoro::Task<HttpRequest> prepare(HttpRequest request, QString apiKey, QString operation,
                                            std::optional<qint64> scope, std::stop_token stop = {});

    // Sends and returns the whole reply (at most maxReplyBytes). Direct road: any status is returned. Gateway road: a
    // returned reply has a status 200-299 (or none); other statuses are thrown as APIFailure.
    static QCoro::Task<HttpResponse> data(HttpRequest request, QString apiKey, QString operation,
                                          std::optional<qint64> scope, std::stop_token stop = {});

    // Like data(), but returns as soon as the reply head has arrived, with the body as a stream. On
    // the gateway road the limiter slot is given back when this returns, not when the stream ends.
    static QCoro::Task<HttpStreamResponse> bytes(HttpRequest request, QString apiKey, QString operation,
                                                 std::optional<qint64> scope, std::stop_token stop = {});

    // The longest error text read from a failed streamed gateway reply: reading stops after the
    // line with which the text exceeds this many UTF-8 bytes.
    static constexpr int streamedErrorTextLimit = 2000;

    // The most a model reply may hold, in bytes of its body (data() and bytes(), either road, any
    // status); past it the request ends with URLError dataLengthExceedsMaximum. The largest
    // max_tokens the clients ask for is a few thousand tokens: a token is a few bytes of text, and
    // streamed it comes in an event of a few hundred bytes, so a complete reply stays under 2 MB.
    // 16 MB leaves room for more than eight times that and stops a runaway stream long before it
    // costs the process real memory.
    static constexpr qint64 maxReplyBytes = 16 * 1024 * 1024;
};

} // namespace vesk
