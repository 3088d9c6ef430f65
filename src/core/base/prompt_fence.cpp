#include "core/base/prompt_fence.h"

#include "core/base/look_alike_fold.h"

#include <QRandomGenerator>
#include <QStringView>

#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

namespace vesk {

namespace {

constexpr char16_t fullWidthLess = u'\uFF1C';
constexpr char16_t fullWidthGreater = u'\uFF1E';

// The folded text with every character that reads as an angle bracket made "<" or ">". The fold
// leaves "<" and ">" for everything Unicode holds confusable with them ("‹", "❮", "﹤", "＜");
// the angle brackets ("〈", "⟨", "❬") share a skeleton of their own, and a double angle bracket
// ("《", "«", "⟪") reads as one bracket too.
void markBrackets(QString& folded)
{
    static const QString openingAngle = text::LookAlikeFold::skeleton(U'\u3008');
    static const QString closingAngle = text::LookAlikeFold::skeleton(U'\u3009');
    for (QChar& c : folded) {
        if (c.unicode() < 0x80 || !(U_MASK(u_charType(c.unicode())) & (U_GC_P_MASK | U_GC_S_MASK)))
            continue;
        if (c == u'\u300A' || c == u'\u00AB' || c == u'\u27EA')
            c = u'<';
        else if (c == u'\u300B' || c == u'\u00BB' || c == u'\u27EB')
            c = u'>';
        else if (const QString skeleton = text::LookAlikeFold::skeleton(c.unicode()); skeleton == openingAngle)
            c = u'<';
        else if (skeleton == closingAngle)
            c = u'>';
    }
}

// Over the folded text: a "<", blanks, an optional "/", blanks, the folded name with blanks
// allowed between its characters, then anything up to the next bracket and that bracket when it
// is ">". A match holds exactly one "<" (its first character), so after its replacement no "<"
// of the text is followed by the name: the characters between a bracket and the name are never
// changed.
QString markerPattern(const QString& name)
{
    QStringList characters;
    for (const char32_t c : QStringView(text::LookAlikeFold::of(name).text).toUcs4())
        characters.append(QRegularExpression::escape(QString::fromUcs4(&c, 1)));
    return QStringLiteral("<\\s*/?\\s*") + characters.join(QStringLiteral("\\s*")) + QStringLiteral("[^<>]*>?");
}

} // namespace

PromptFence::PromptFence(const QString& name)
    : name_(name)
    , marker_(markerPattern(name), QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption)
{
}

QString PromptFence::neutralized(const QString& text) const
{
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80 && c != u'<'; }))
        return text;
    text::LookAlikeFold fold = text::LookAlikeFold::of(text);
    markBrackets(fold.text);
    if (!fold.text.contains(u'<'))
        return text;
    QString result;
    qsizetype copied = 0;
    // The code point of the original that folded into `at` becomes `bracket`. One code point can
    // fold into several characters ("≪" into "<<"): it is replaced once.
    const auto replace = [&](qsizetype at, char16_t bracket) {
        const qsizetype from = fold.origin[at];
        if (from < copied)
            return;
        const bool pair = text[from].isHighSurrogate() && from + 1 < text.size() && text[from + 1].isLowSurrogate();
        result += QStringView(text).mid(copied, from - copied);
        result += QChar(bracket);
        copied = from + (pair ? 2 : 1);
    };
    QRegularExpressionMatchIterator matches = marker_.globalMatch(fold.text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        replace(match.capturedStart(), fullWidthLess);
        const qsizetype last = match.capturedEnd() - 1;
        if (fold.text[last] == u'>')
            replace(last, fullWidthGreater);
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

PromptFence::Block PromptFence::block() const
{
    return block(QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0'));
}

PromptFence::Block PromptFence::block(QString id) const
{
    return Block(*this, std::move(id));
}

PromptFence::Block::Block(const PromptFence& fence, QString id)
    : fence_(&fence)
    , id_(std::move(id))
{
}

QString PromptFence::Block::open() const
{
    return QLatin1Char('<') + fence_->name() + QStringLiteral(" id=") + id_ + QLatin1Char('>');
}

QString PromptFence::Block::close() const
{
    return QStringLiteral("</") + fence_->name() + QStringLiteral(" id=") + id_ + QLatin1Char('>');
}

QString PromptFence::Block::wrap(const QString& text) const
{
    return open() + QLatin1Char('\n') + fence_->neutralized(text) + QLatin1Char('\n') + close();
}

} // namespace vesk
