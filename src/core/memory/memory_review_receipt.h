#pragma once

#include "core/tools/conversation_tool_result.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The note a finished review posts into the conversation.
namespace MemoryReviewReceipt {

QString conversationLabel(); // "后台复盘"
QString recognitionLabel();  // "识别复盘"

// One line per change (memory and relationship updates, blocked memory writes), repeats dropped,
// each led by the label; none when nothing changed or was blocked.
std::optional<QString> render(const QString& label, const QList<ConversationToolResult>& results);
// Whether an assistant message is such a receipt.
bool isReviewReceipt(const QString& text);

} // namespace MemoryReviewReceipt

} // namespace vesk
