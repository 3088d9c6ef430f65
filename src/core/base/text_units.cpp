#include "core/base/text_units.h"

#include <QHashFunctions>
#include <QTextBoundaryFinder>

#include <charconv>

namespace vesk::text {

namespace {

template <class Visit>
void forEachGrapheme(const QString& text, Visit visit)
{
    if (text.isEmpty())
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (true) {
        const qsizetype end = finder.toNextBoundary();
        if (end < 0)
            break;
        if (end > start && !visit(start, end))
            return;
        start = end;
    }
}

} // namespace

TextBlock::Place TextBlock::add(std::string_view utf8)
{
    Q_ASSERT(!sealed_);
    Place place{block_.size(), 0};
    if (isAscii(utf8))
        block_.append(QLatin1StringView(utf8.data(), qsizetype(utf8.size())));
    else
        block_.append(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    place.size = block_.size() - place.from;
    block_.append(QChar(0));
    return place;
}

void TextBlock::seal()
{
    block_.squeeze();
    sealed_ = true;
}

QString TextBlock::text(Place place) const
{
    Q_ASSERT(sealed_);
    // An empty text is the empty text Qt's conversions give, holding nothing of the block.
    if (place.size == 0)
        return QString::fromLatin1("", 0);
    QString part = block_;
    QString::DataPointer& data = part.data_ptr();
    data.setBegin(data.data() + place.from);
    data.size = place.size;
    return part;
}

QStringList uList(std::initializer_list<const char*> utf8)
{
    QStringList list;
    list.reserve(qsizetype(utf8.size()));
    for (const char* text : utf8)
        list.append(QString::fromUtf8(text));
    return list;
}

bool isLineBreak(QChar c)
{
    const char16_t unit = c.unicode();
    return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

QStringList splitAtLineBreaks(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

qsizetype graphemeCount(const QString& text)
{
    qsizetype count = 0;
    forEachGrapheme(text, [&](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString graphemePrefix(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    qsizetype taken = 0;
    qsizetype cut = text.size();
    forEachGrapheme(text, [&](qsizetype, qsizetype end) {
        if (++taken == count) {
            cut = end;
            return false;
        }
        return true;
    });
    return text.left(cut);
}

QStringList graphemes(const QString& text)
{
    QStringList out;
    forEachGrapheme(text, [&](qsizetype start, qsizetype end) {
        out.append(text.mid(start, end - start));
        return true;
    });
    return out;
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

bool isAlphanumeric(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

size_t canonicalHash(const QString& text, size_t seed)
{
    return qHash(text.normalized(QString::NormalizationForm_C), seed);
}

QString shortestDecimal(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace vesk::text
