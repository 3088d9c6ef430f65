#pragma once

#include "core/conversation/conversation_model_message.h"

#include <QList>
#include <QString>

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

} // namespace vesk
