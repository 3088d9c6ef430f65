#include "core/runner/review_chat_client.h"

#include "core/agentdb/conversation_model_wire.h"
#include "core/base/cancellation.h"
#include "core/base/json.h"
#include "core/base/text_units.h"
#include "core/config/api_failure.h"
#include "core/gateway/api_key_resolver.h"
#include "core/gateway/model_transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <variant>

namespace vesk {

ReviewChatError ReviewChatError::apiError(int statusCode, const QString& message)
{
    return ReviewChatError(Kind::apiError, statusCode, message);
}

ReviewChatError ReviewChatError::parseError(const QString& detail)
{
    return ReviewChatError(Kind::parseError, 0, detail);
}

ReviewChatError ReviewChatError::invalidResponse()
{
    return ReviewChatError(Kind::invalidResponse, 0, QString());
}

QString ReviewChatError::description() const
{
    switch (kind_) {
    case Kind::apiError:
        return QStringLiteral("ReviewChat API 错误 (") + QString::number(statusCode_) + QStringLiteral("): ") + message_;
    case Kind::parseError:
        return QStringLiteral("ReviewChat 解析失败: ") + message_;
    case Kind::invalidResponse:
        break;
    }
    return QStringLiteral("ReviewChat API 响应无效");
}

ReviewChatClient::ReviewChatClient(QString apiKey, QString baseURL, QString model,
                                   std::shared_ptr<ConversationRequestEncoder> encoder)
    : apiKey_(std::move(apiKey))
    , baseURL_(std::move(baseURL))
    , model_(std::move(model))
    , encoder_(std::move(encoder))
{
}

HttpRequest ReviewChatClient::request(const QByteArray& body) const
{
    HttpRequest request;
    request.url = QUrl(baseURL_);
    request.method = "POST";
    request.setHeader("Authorization", "Bearer " + apiKey_.toUtf8());
    request.setHeader("Content-Type", "application/json");
    request.body = body;
    request.timeout = requestTimeout;
    request.maxBodyBytes = ModelTransport::maxReplyBytes;
    return request;
}

void ReviewChatClient::checkStatus(const HttpResponse& response)
{
    if (!response.head.statusCode)
        throw ReviewChatError::invalidResponse();
    if (*response.head.statusCode != 200) {
        const QString text = http::strictUtf8(response.body);
        const bool readable = !text.isEmpty() || response.body.isEmpty();
        throw ReviewChatError::apiError(*response.head.statusCode, readable ? text : QStringLiteral("unknown"));
    }
}

QCoro::Task<QString> ReviewChatClient::complete(QList<ReviewChatMessage> messages, double temperature, qint64 maxTokens,
                                                std::stop_token stop) const
{
    QJsonArray list;
    for (const ReviewChatMessage& message : messages)
        list.append(QJsonObject{{QStringLiteral("role"), message.role}, {QStringLiteral("content"), message.content}});
    const QJsonObject body{{QStringLiteral("model"), model_},
                           {QStringLiteral("messages"), list},
                           {QStringLiteral("temperature"), temperature},
                           {QStringLiteral("max_tokens"), maxTokens}};
    const HttpResponse response = co_await ModelTransport::data(request(QJsonDocument(body).toJson(QJsonDocument::Compact)),
                                                                apiKey_, operation, std::nullopt, std::move(stop));
    checkStatus(response);
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DecodeError(parseError.errorString().toStdString());
    const QJsonValue content = document.object()
                                   .value(QStringLiteral("choices"))
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value(QStringLiteral("message"))
                                   .toObject()
                                   .value(QStringLiteral("content"));
    if (!document.isObject() || !content.isString())
        throw ReviewChatError::parseError(QStringLiteral("无法读取 choices[0].message.content"));
    co_return text::trimmed(content.toString());
}

QCoro::Task<ConversationModelReply> ReviewChatClient::completeStructured(QList<ConversationModelMessage> messages,
                                                                         QList<ConversationToolDescriptor> tools,
                                                                         double temperature, qint64 maxTokens,
                                                                         std::stop_token stop) const
{
    const QByteArray body = encoder_ ? encoder_->body(model_, messages, tools, temperature, maxTokens)
                                     : ConversationModelWire::requestBody(model_, messages, tools, temperature, maxTokens);
    const HttpResponse response =
        co_await ModelTransport::data(request(body), apiKey_, operation, std::nullopt, std::move(stop));
    checkStatus(response);
    try {
        co_return ConversationModelWire::decodeReply(response.body);
    } catch (const ConversationModelWireError& error) {
        throw ReviewChatError::parseError(error.description());
    } catch (const std::exception& error) {
        throw ReviewChatError::parseError(QString::fromUtf8(error.what()));
    }
}

namespace {

// The key to send, or the reason no call can be made (thrown unchanged, not recorded).
QString reviewChatKey(const QPointer<APIKeyResolver>& keys)
{
    if (!keys)
        throw ConversationModelUnavailable();
    auto resolved = keys->resolveKeyOrFailure();
    if (APIFailure* failure = std::get_if<APIFailure>(&resolved))
        throw *failure;
    return std::get<ResolvedAPIKey>(resolved).key;
}

// A failed call as the user sees it, recorded with the resolver; a stop is no failure.
[[noreturn]] void reviewChatFail(const QPointer<APIKeyResolver>& keys, std::exception_ptr error)
{
    std::optional<APIFailure> converted;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        throw;
    } catch (const ReviewChatError& chatError) {
        // The provider's own status decides, as for every other model client: a rejected key is
        // then remembered as rejected.
        if (chatError.kind() == ReviewChatError::Kind::apiError)
            converted = APIFailure::fromHTTP(chatError.statusCode(), chatError.message());
    } catch (...) {
    }
    const APIFailure failure = converted.value_or(APIFailure::from(error));
    if (keys)
        keys->noteAPIFailure(failure);
    throw failure;
}

QCoro::Task<QString> reviewChatText(QPointer<APIKeyResolver> keys, QString endpoint, QList<ConversationModelMessage> messages)
{
    const QString key = reviewChatKey(keys);
    QList<ReviewChatMessage> plain;
    for (const ConversationModelMessage& message : messages) {
        const bool attached = message.attachments && !message.attachments->isEmpty();
        plain.append({message.role, attached ? message.textForModel() : message.content});
    }
    std::exception_ptr error;
    try {
        co_return co_await ReviewChatClient(key, endpoint, ConversationModelProviders::model)
            .complete(plain, ConversationModelProviders::temperature, ConversationModelProviders::maxTokens);
    } catch (...) {
        error = std::current_exception();
    }
    reviewChatFail(keys, error);
}

QCoro::Task<ConversationModelReply> reviewChatStructured(QPointer<APIKeyResolver> keys, QString endpoint,
                                                         std::shared_ptr<ConversationRequestEncoder> encoder,
                                                         QList<ConversationModelMessage> messages,
                                                         QList<ConversationToolDescriptor> tools, std::stop_token stop)
{
    const QString key = reviewChatKey(keys);
    std::exception_ptr error;
    try {
        co_return co_await ReviewChatClient(key, endpoint, ConversationModelProviders::model, std::move(encoder))
            .completeStructured(messages, tools, ConversationModelProviders::temperature,
                                ConversationModelProviders::maxTokens, std::move(stop));
    } catch (...) {
        error = std::current_exception();
    }
    reviewChatFail(keys, error);
}

} // namespace

ConversationModelProviders ConversationModelProviders::make(QPointer<APIKeyResolver> keys, QString endpoint)
{
    ConversationModelProviders providers;
    providers.text = [keys, endpoint](QList<ConversationModelMessage> messages) {
        return reviewChatText(keys, endpoint, std::move(messages));
    };
    auto encoder = std::make_shared<ConversationRequestEncoder>();
    providers.structured = [keys, endpoint, encoder](QList<ConversationModelMessage> messages,
                                                     QList<ConversationToolDescriptor> tools, std::stop_token stop) {
        return reviewChatStructured(keys, endpoint, encoder, std::move(messages), std::move(tools), std::move(stop));
    };
    return providers;
}

} // namespace vesk
