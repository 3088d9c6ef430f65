#include "core/memory/memory_review_receipt.h"

#include "core/base/text_units.h"

namespace vesk {

QString MemoryReviewReceipt::conversationLabel()
{
    return text::u("后台复盘");
}

QString MemoryReviewReceipt::recognitionLabel()
{
    return text::u("识别复盘");
}

std::optional<QString> MemoryReviewReceipt::render(const QString& label, const QList<ConversationToolResult>& results)
{
    QStringList lines;
    for (const ConversationToolResult& result : results) {
        for (const ConversationToolItemResult& item : result.items) {
            std::optional<QString> line;
            if (item.code == QLatin1String("memory_updated") || item.code == QLatin1String("relationship_updated"))
                line = item.summary;
            else if (item.code == QLatin1String("memory_blocked"))
                line = text::u("记忆未更新：") + item.reason.value_or(text::u("内容被安全检查拒绝"));
            if (line && !lines.contains(*line))
                lines.append(*line);
        }
    }
    if (lines.isEmpty())
        return std::nullopt;
    for (QString& line : lines)
        line = label + text::u(" · ") + line;
    return lines.join(QLatin1Char('\n'));
}

bool MemoryReviewReceipt::isReviewReceipt(const QString& text)
{
    return text.startsWith(conversationLabel() + text::u(" · ")) || text.startsWith(recognitionLabel() + text::u(" · "));
}

} // namespace vesk
