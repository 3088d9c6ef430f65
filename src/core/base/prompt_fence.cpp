#include "core/base/prompt_fence.h"

namespace vesk {

namespace {

constexpr char16_t fullWidthLess = u'\uFF1C';
constexpr char16_t fullWidthGreater = u'\uFF1E';

} // namespace

// "<", blanks, an optional "/", blanks, the name, then anything up to the next angle bracket and
// that bracket when it is ">". A match holds exactly one "<" (its first character); after the
// replacement no "<" of the text is followed by the name, since the characters between a "<" and
// the name are never changed.
PromptFence::PromptFence(const QString& name)
    : name_(name)
    , marker_(QStringLiteral("<\\s*/?\\s*") + QRegularExpression::escape(name) + QStringLiteral("[^<>]*>?"),
              QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption)
{
}

QString PromptFence::neutralized(const QString& text) const
{
    if (!text.contains(QLatin1Char('<')))
        return text;
    QString result = text;
    QRegularExpressionMatchIterator matches = marker_.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result[match.capturedStart()] = QChar(fullWidthLess);
        const qsizetype last = match.capturedEnd() - 1;
        if (result[last] == QLatin1Char('>'))
            result[last] = QChar(fullWidthGreater);
    }
    return result;
}

QString PromptFence::wrap(const QString& text) const
{
    return open() + QLatin1Char('\n') + neutralized(text) + QLatin1Char('\n') + close();
}

} // namespace vesk
