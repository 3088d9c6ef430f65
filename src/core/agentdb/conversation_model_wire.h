#pragma once

#include "core/conversation/conversation_model_message.h"
#include "core/tools/conversation_tool_descriptor.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace vesk {

// The decoded answer of a chat-completions request.
struct ConversationModelReply {
    // The reply broke the tool-call format; no tool call survives.
    struct FormatIssue {
        QString raw;
        QString reason;
        std::optional<QString> correction;
        bool operator==(const FormatIssue&) const = default;
    };

    class StopReason {
    public:
        enum class Case { stop, length, toolCalls, contentFilter, other };
        StopReason(Case value = Case::stop)
            : case_(value)
        {
        }
        static StopReason other(const QString& text);
        Case value() const { return case_; }
        // "stop", "length", "tool_calls", "content_filter", or the other text.
        QString wireValue() const;
        bool isTruncated() const { return case_ == Case::length; }
        bool operator==(const StopReason& other) const
        {
            return case_ == other.case_ && (case_ != Case::other || text_ == other.text_);
        }

    private:
        Case case_;
        QString text_;
    };

    std::optional<QString> text;
    QList<ConversationModelToolCall> toolCalls;
    std::optional<FormatIssue> formatIssue;
    StopReason stopReason;

    static ConversationModelReply make(std::optional<QString> text, QList<ConversationModelToolCall> toolCalls,
                                       StopReason stopReason);
    static ConversationModelReply malformed(const QString& raw, const QString& reason, std::optional<QString> correction,
                                            StopReason stopReason);

    bool operator==(const ConversationModelReply&) const = default;
};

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

QString emptyTextCaption();

// {"model", "messages", "temperature", "max_tokens"[, "tools"]} as compact JSON with every
// object's keys sorted. EncodeError when a tool schema cannot be written.
QByteArray requestBody(const QString& model, const QList<ConversationModelMessage>& messages,
                       const QList<ConversationToolDescriptor>& tools, double temperature, qint64 maxTokens);
// ConversationModelWireError when the body has no usable choices[0].message. Ill-formed tool
// calls are not errors: they come back as a reply with a format issue.
ConversationModelReply decodeReply(const QByteArray& body);
// The user text followed by the note of every attachment that is not an image; an empty text
// with only images becomes the empty-text caption.
QStringList textBlocks(const QString& userText, const QList<ConversationModelAttachment>& attachments);
QJsonArray toolSchemas(const QList<ConversationToolDescriptor>& tools);
// Characters outside [A-Za-z0-9_.:-] become "_", at most 128 are kept, empty becomes "call".
QString wireID(const QString& id);
// The stop reason a "finish_reason" value stands for; missing, null, non-text or empty is stop.
ConversationModelReply::StopReason stopReason(const QJsonValue& value);
QJsonObject wireMessage(const ConversationModelMessage& message);

} // namespace ConversationModelWire

} // namespace vesk
