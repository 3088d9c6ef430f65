#include "core/base/prompt_fence.h"

#include <algorithm>

namespace vesk {

namespace {

constexpr char16_t fullWidthLess = u'\uFF1C';
constexpr char16_t fullWidthGreater = u'\uFF1E';

// The characters that read as "<", "/" and ">" (the single angle quotation marks, the full-width,
// small, CJK and mathematical angle brackets, the modifier arrowheads), and the marks that show
// nothing (format characters, variation selectors, the combining grapheme joiner, fillers), as
// regular-expression classes.
constexpr char lessLike[] = "[<\\x{2039}\\x{FF1C}\\x{FE64}\\x{2329}\\x{3008}\\x{27E8}\\x{02C2}\\x{1438}]";
constexpr char greaterLike[] = "[>\\x{203A}\\x{FF1E}\\x{FE65}\\x{232A}\\x{3009}\\x{27E9}\\x{02C3}\\x{1433}]";
constexpr char notBracket[] = "[^<>\\x{2039}\\x{FF1C}\\x{FE64}\\x{2329}\\x{3008}\\x{27E8}\\x{02C2}\\x{1438}"
                              "\\x{203A}\\x{FF1E}\\x{FE65}\\x{232A}\\x{3009}\\x{27E9}\\x{02C3}\\x{1433}]";
constexpr char slashLike[] = "[/\\x{FF0F}\\x{2044}\\x{2215}\\x{29F8}]";
constexpr char invisible[] = "[\\p{Cf}\\x{034F}\\x{115F}\\x{1160}\\x{17B4}\\x{17B5}\\x{180B}-\\x{180F}"
                             "\\x{2800}\\x{3164}\\x{FE00}-\\x{FE0F}\\x{FFA0}]";

bool isLessLike(QChar c)
{
    static const QString set = QStringLiteral("<\u2039\uFF1C\uFE64\u2329\u3008\u27E8\u02C2\u1438");
    return set.contains(c);
}

bool isGreaterLike(QChar c)
{
    static const QString set = QStringLiteral(">\u203A\uFF1E\uFE65\u232A\u3009\u27E9\u02C3\u1433");
    return set.contains(c);
}

// A "<" or a look-alike, blanks and invisible marks, an optional "/" or look-alike, blanks and
// marks, the name with invisible marks allowed between its characters, then anything up to the
// next bracket and that bracket when it reads as ">". A match holds exactly one opening bracket
// (its first character); after the replacement no such bracket of the text is followed by the
// name, since the characters between a bracket and the name are never changed.
QString markerPattern(const QString& name)
{
    QStringList characters;
    for (const QChar c : name)
        characters.append(QRegularExpression::escape(QString(c)));
    const QString gap = QStringLiteral("(?:\\s|") + QLatin1String(invisible) + QStringLiteral(")*");
    const QString marks = QLatin1String(invisible) + QLatin1Char('*');
    return QLatin1String(lessLike) + gap + QLatin1String(slashLike) + QLatin1Char('?') + gap + characters.join(marks)
           + QLatin1String(notBracket) + QLatin1Char('*') + QLatin1String(greaterLike) + QLatin1Char('?');
}

} // namespace

PromptFence::PromptFence(const QString& name)
    : name_(name)
    , marker_(markerPattern(name), QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption)
{
}

QString PromptFence::neutralized(const QString& text) const
{
    if (std::none_of(text.cbegin(), text.cend(), isLessLike))
        return text;
    QString result = text;
    QRegularExpressionMatchIterator matches = marker_.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result[match.capturedStart()] = QChar(fullWidthLess);
        const qsizetype last = match.capturedEnd() - 1;
        if (isGreaterLike(result[last]))
            result[last] = QChar(fullWidthGreater);
    }
    return result;
}

QString PromptFence::wrap(const QString& text) const
{
    return open() + QLatin1Char('\n') + neutralized(text) + QLatin1Char('\n') + close();
}

} // namespace vesk
