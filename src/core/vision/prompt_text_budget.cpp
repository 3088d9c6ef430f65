#include "core/vision/prompt_text_budget.h"

#include <algorithm>

namespace vesk {

namespace {

bool isContinuation(char byte)
{
    const auto b = static_cast<unsigned char>(byte);
    return b >= 0x80 && b <= 0xBF;
}

qsizetype sequenceLength(char lead)
{
    const auto b = static_cast<unsigned char>(lead);
    if (b < 0x80)
        return 1;
    if ((b & 0xE0) == 0xC0)
        return 2;
    if ((b & 0xF0) == 0xE0)
        return 3;
    return 4;
}

} // namespace

qsizetype PromptTextBudget::prefixByteCount(const QByteArray& bytes, qsizetype limit)
{
    qsizetype end = std::min(bytes.size(), limit);
    while (end >= 1) {
        qsizetype lead = end - 1;
        while (lead > 0 && isContinuation(bytes[lead]))
            --lead;
        if (lead + sequenceLength(bytes[lead]) <= end)
            return end;
        if (lead == 0)
            return 0;
        end = lead;
    }
    return end;
}

QString PromptTextBudget::clamp(const std::optional<QString>& text, qsizetype byteBudget)
{
    if (!text || byteBudget < 1)
        return {};
    const QString trimmed = text->trimmed();
    const QByteArray bytes = trimmed.toUtf8();
    const qsizetype n = bytes.size();
    if (n <= byteBudget)
        return trimmed;

    const qsizetype headLimit = byteBudget == 1 ? 1 : 2 * byteBudget / 3;
    const qsizetype head = prefixByteCount(bytes, headLimit);
    const qsizetype tailLength = byteBudget < 3 ? 1 : byteBudget / 3;
    qsizetype tail = std::clamp<qsizetype>(n - tailLength, 0, n);
    while (tail < n && isContinuation(bytes[tail]))
        ++tail;

    const qsizetype omitted = tail - head;
    if (omitted < 1)
        return trimmed;
    return QString::fromUtf8(bytes.left(head)) + QStringLiteral("\n…[已截断 ") + QString::number(omitted)
        + QStringLiteral(" 字节]…") + QString::fromUtf8(bytes.mid(tail));
}

} // namespace vesk
