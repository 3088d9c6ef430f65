#pragma once

#include "core/conversation/conversation_model_message.h"
#include "core/conversation/conversation_model_reply.h"
#include "core/tools/conversation_tool_descriptor.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <mutex>
#include <optional>

namespace vesk {

// A response body that is not a usable chat-completions answer.
class ConversationModelWireError : public std::exception {
public:
    static ConversationModelWireError invalidResponse(const QString& detail);
    const QString& detail() const { return detail_; }
    // "模型响应无法读取：" followed by the detail.
    QString description() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString detail_;
    QByteArray what_;
};

// The codec between the chat agent and an OpenAI-compatible chat-completions endpoint. Pure.
namespace ConversationModelWire {

// emptyTextCaption() and textBlocks() live with the model message (conversation_model_message.h).

// {"model", "messages", "temperature", "max_tokens"[, "tools"]} as compact JSON with every
// object's keys sorted. EncodeError when a tool schema cannot be written.
QByteArray requestBody(const QString& model, const QList<ConversationModelMessage>& messages,
                       const QList<ConversationToolDescriptor>& tools, double temperature, qint64 maxTokens);
// ConversationModelWireError when the body has no usable choices[0].message. Ill-formed tool
// calls are not errors: they come back as a reply with a format issue.
ConversationModelReply decodeReply(const QByteArray& body);
QJsonArray toolSchemas(const QList<ConversationToolDescriptor>& tools);
// Characters outside [A-Za-z0-9_.:-] become "_", at most 128 are kept, empty becomes "call".
QString wireID(const QString& id);
// The stop reason a "finish_reason" value stands for; missing, null, non-text or empty is stop.
ConversationModelReply::StopReason stopReason(const QJsonValue& value);
QJsonObject wireMessage(const ConversationModelMessage& message);

} // namespace ConversationModelWire

// Writes the same bytes as ConversationModelWire::requestBody, reusing what the previous call
// encoded: each round of an agent turn sends the history and the tools of the round before plus
// what the round added, so only the new messages (and a changed tool list) are encoded again.
// Holds one request's worth of encoded text. Any thread; calls are serialised.
class ConversationRequestEncoder {
public:
    // EncodeError when a tool schema cannot be written.
    QByteArray body(const QString& model, const QList<ConversationModelMessage>& messages,
                    const QList<ConversationToolDescriptor>& tools, double temperature, qint64 maxTokens);

private:
    std::mutex lock_;
    QList<ConversationModelMessage> messages_;
    QList<QByteArray> encodedMessages_; // one compact JSON object per entry of messages_
    QList<ConversationToolDescriptor> tools_;
    QByteArray encodedTools_; // the compact JSON array of tools_
};

} // namespace vesk
