#pragma once

#include "core/conversation/conversation_attachment.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// One tool call requested by the model; its JSON form is also a stored format (turn state).
struct ConversationModelToolCall {
    QString id;
    QString name;
    QString arguments; // JSON text

    bool operator==(const ConversationModelToolCall&) const = default;

    // Exactly "id", "name", "arguments"; all three required strings.
    QJsonObject toJson() const;
    static ConversationModelToolCall fromJson(const QJsonObject& object);
};

// One message of the history a chat turn sends to the model.
struct ConversationModelMessage {
    QString role; // "system", "user", "assistant" or "tool"; any text is accepted
    QString content;
    std::optional<QList<ConversationModelAttachment>> attachments;
    QList<ConversationModelToolCall> toolCalls;
    std::optional<QString> toolCallID;

    bool operator==(const ConversationModelMessage&) const = default;

    // UTF-8 byte counts; role, tool call id and JSON punctuation are not counted.
    qint64 textWireBytes() const;
    qint64 attachmentTextWireBytes() const;
    qint64 imageWireBytes() const;
    qint64 wireByteCount() const; // textWireBytes + attachmentTextWireBytes
    // The text for a client that cannot send attachments: content, then every attachment's
    // wireText (images included), separated by blank lines.
    QString textForModel() const;

    // "role", "content" and "toolCalls" required; "attachments" and "toolCallID" optional.
    QJsonObject toJson() const;
    static ConversationModelMessage fromJson(const QJsonObject& object);
};

// The text parts of a user message as the chat-completions request carries them; the wire codec
// (agentdb) and the composer's send check both build on them.
namespace ConversationModelWire {
// Stands in for an empty user text that carries only images.
QString emptyTextCaption();
// The user text followed by the textContribution of every attachment that is not an image.
QStringList textBlocks(const QString& userText, const QList<ConversationModelAttachment>& attachments);
} // namespace ConversationModelWire

} // namespace vesk
