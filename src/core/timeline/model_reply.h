#pragma once

#include "core/gateway/http_exchange.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// The request and reply plumbing the plan's two model clients (the day scheduler and the
// typed-input parser) share.
namespace vesk::modelreply {

// A URL a request can be sent to: valid, with a scheme.
bool isRequestURL(const QUrl& url);

// POST of the compact JSON body with "Authorization: Bearer <key>" and "Content-Type:
// application/json", at most ModelTransport::maxReplyBytes back.
HttpRequest chatRequest(const QUrl& url, const QString& apiKey, const QJsonObject& body,
                        std::chrono::milliseconds timeout);

// The body as UTF-8 text, or "unknown" when it is not valid UTF-8.
QString bodyText(const QByteArray& body);

// The text of choices[0].message.content; nothing when the reply has no such string. Throws
// DecodeError when the body is not JSON at all.
std::optional<QString> firstMessageContent(const QByteArray& body);

} // namespace vesk::modelreply
