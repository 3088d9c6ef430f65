#pragma once

#include "core/agentdb/conversation_model_wire.h"
#include "core/conversation/conversation_model_message.h"
#include "core/conversation/conversation_model_reply.h"
#include "core/gateway/http_exchange.h"
#include "core/runner/conversation_agent_runner.h"
#include "core/tools/conversation_tool_descriptor.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>

namespace vesk {

class APIKeyResolver;

// A chat-completions reply the client could not use. Its description may quote the provider's
// body, so it is shown to the user and never logged as it is.
class ReviewChatError : public std::exception {
public:
    enum class Kind { apiError, parseError, invalidResponse };

    static ReviewChatError apiError(int statusCode, const QString& message);
    static ReviewChatError parseError(const QString& detail);
    static ReviewChatError invalidResponse();

    Kind kind() const { return kind_; }
    int statusCode() const { return statusCode_; }
    const QString& message() const { return message_; }
    // "ReviewChat API 错误 (<status>): <message>", "ReviewChat 解析失败: <detail>",
    // "ReviewChat API 响应无效".
    QString description() const;
    const char* what() const noexcept override { return "ReviewChatError"; }

private:
    ReviewChatError(Kind kind, int statusCode, QString message)
        : kind_(kind)
        , statusCode_(statusCode)
        , message_(std::move(message))
    {
    }

    Kind kind_;
    int statusCode_;
    QString message_;
};

// A model provider was called after the settings it was attached to went away.
class ConversationModelUnavailable : public std::exception {
public:
    const char* what() const noexcept override { return "ConversationModelUnavailable"; }
};

struct ReviewChatMessage {
    QString role;
    QString content;
};

// The chat's client of an OpenAI-compatible chat-completions endpoint. Every request is a POST to
// `baseURL` as given, with the key as bearer token, through the model transport under the
// operation "review" with a 45-second time-out. Keeps no state of its own; a shared request encoder
// lets the rounds of one conversation reuse what the round before encoded. Main thread.
class ReviewChatClient {
public:
    static constexpr std::chrono::seconds requestTimeout{45};
    static inline const QString operation = QStringLiteral("review");

    ReviewChatClient(QString apiKey, QString baseURL, QString model,
                     std::shared_ptr<ConversationRequestEncoder> encoder = nullptr);

    // The trimmed text of choices[0].message.content. Throws ReviewChatError, the JSON reader's
    // DecodeError for a body that is no JSON, and whatever the transport throws.
    QCoro::Task<QString> complete(QList<ReviewChatMessage> messages, double temperature, qint64 maxTokens,
                                  std::stop_token stop = {}) const;
    // The decoded reply with its tool calls. Throws ReviewChatError (the wire decoder's complaint
    // as a parse error) and whatever the transport throws.
    QCoro::Task<ConversationModelReply> completeStructured(QList<ConversationModelMessage> messages,
                                                           QList<ConversationToolDescriptor> tools, double temperature,
                                                           qint64 maxTokens, std::stop_token stop = {}) const;

private:
    HttpRequest request(const QByteArray& body) const;
    static void checkStatus(const HttpResponse& response);

    QString apiKey_;
    QString baseURL_;
    QString model_;
    std::shared_ptr<ConversationRequestEncoder> encoder_; // none: every request encoded whole
};

// The two model callbacks the conversation engine runs on: plain text for its replies and
// summaries, and the structured reply for agent turns. Each call resolves the key anew (so a key
// changed in the settings applies to the next call) and records a failed call with the key
// resolver. Once the resolver is gone every call throws ConversationModelUnavailable and sends
// nothing. Main thread.
struct ConversationModelProviders {
    static inline const QString model = QStringLiteral("qwen-max");
    static constexpr double temperature = 0.2;
    static constexpr qint64 maxTokens = 1800;

    std::function<QCoro::Task<QString>(QList<ConversationModelMessage>)> text;
    ConversationStructuredProvider structured;

    static ConversationModelProviders make(QPointer<APIKeyResolver> keys, QString endpoint);
};

} // namespace vesk
