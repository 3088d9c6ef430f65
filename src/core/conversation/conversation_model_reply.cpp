#include "core/conversation/conversation_model_reply.h"

namespace vesk {

ConversationModelReply::StopReason ConversationModelReply::StopReason::other(const QString& text)
{
    StopReason reason(Case::other);
    reason.text_ = text;
    return reason;
}

QString ConversationModelReply::StopReason::wireValue() const
{
    switch (case_) {
    case Case::stop:
        return QStringLiteral("stop");
    case Case::length:
        return QStringLiteral("length");
    case Case::toolCalls:
        return QStringLiteral("tool_calls");
    case Case::contentFilter:
        return QStringLiteral("content_filter");
    case Case::other:
        return text_;
    }
    return {};
}

ConversationModelReply ConversationModelReply::make(std::optional<QString> text, QList<ConversationModelToolCall> toolCalls,
                                                    StopReason stopReason)
{
    ConversationModelReply reply;
    reply.text = std::move(text);
    reply.toolCalls = std::move(toolCalls);
    reply.stopReason = stopReason;
    return reply;
}

ConversationModelReply ConversationModelReply::malformed(const QString& raw, const QString& reason,
                                                         std::optional<QString> correction, StopReason stopReason)
{
    ConversationModelReply reply;
    reply.formatIssue = FormatIssue{raw, reason, std::move(correction)};
    reply.stopReason = stopReason;
    return reply;
}

} // namespace vesk
