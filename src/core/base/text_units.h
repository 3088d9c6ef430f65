#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace vesk::text {

// Source files are UTF-8: the short spelling of the many Chinese literals in rules, prompts and tests.
inline QString u(const char* utf8) { return QString::fromUtf8(utf8); }
// The same for a list of literals: keyword and cue tables.
QStringList uList(std::initializer_list<const char*> utf8);

// The text held in a block of its own size. Qt's UTF-8 decoder reserves a unit for every byte,
// three times what Chinese text needs, and a text a store keeps for the life of the process (a
// plan item's title, a suggestion's detail) keeps that reserve: such a text is copied to its size.
// (Shrinking it in place would leave a hole in the heap behind every record; the decoder's block
// is reused by the next text instead.) A text without reserve is handed back as it is.
inline QString fitted(QString text)
{
    if (text.capacity() > text.size())
        return QString(text.constData(), text.size());
    return text;
}
// UTF-8 bytes decoded as QString::fromUtf8 does (a bad sequence reads as U+FFFD), held at their size.
inline QString fromUtf8Fitted(const char* utf8, qsizetype size) { return fitted(QString::fromUtf8(utf8, size)); }

// True when every byte is below 0x80, checked eight bytes at a time: most stored texts (ids, dates,
// paths) are ASCII, which Qt's Latin-1 conversion widens far faster than its UTF-8 decoder.
inline bool isAscii(std::string_view bytes)
{
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    std::uint64_t any = 0;
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        any |= word;
    }
    for (; left > 0; ++at, --left)
        any |= static_cast<unsigned char>(*at);
    return (any & 0x8080808080808080ULL) == 0;
}

// Many short texts read together and kept together (the session index's ids and folders): their
// UTF-16 written one after another into one block, and each handed out as a view of its part that
// shares the block, in place of an allocation each. The block lives while any of its texts does; a
// text that is later changed is copied out of it, as any shared text is. Each text ends with a zero
// in the block, as Qt's own do.
class TextBlock {
public:
    struct Place {
        qsizetype from = 0;
        qsizetype size = 0;
    };
    explicit TextBlock(qsizetype units) { block_.reserve(units); }
    // UTF-8 bytes decoded as QString::fromUtf8 does (a bad sequence reads as U+FFFD), added after
    // the others.
    Place add(std::string_view utf8);
    // After the last add: the block held at its size. Texts are handed out only after it.
    void seal();
    QString text(Place place) const;

private:
    QString block_;
    bool sealed_ = false;
};

// Bytes of the text in UTF-8, the unit of wire and gateway limits.
inline qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }

// The Unicode line terminators: LF, VT, FF, CR, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
bool isLineBreak(QChar c);
// The text cut at every line terminator (so CR LF yields an empty line between); n terminators
// give n + 1 lines.
QStringList splitAtLineBreaks(const QString& text);

// Counts and cuts in user-perceived characters (extended grapheme clusters), the unit in which
// prompt rules and display limits are written; never in UTF-16 code units.
qsizetype graphemeCount(const QString& text);
// The first `count` user-perceived characters (the whole text when it has no more).
QString graphemePrefix(const QString& text, qsizetype count);
// The user-perceived characters of a text, in order.
QStringList graphemes(const QString& text);

// Trims white space and line ends at both ends.
QString trimmed(const QString& text);
// True when the text is empty after trimming.
bool isBlank(const QString& text);

// Equality under Unicode canonical equivalence (what users and stored records mean by "the same
// text"): equal code units, or equal after NFC normalisation.
bool canonicallyEqual(const QString& a, const QString& b);
// A hash that agrees with canonicallyEqual.
size_t canonicalHash(const QString& text, size_t seed = 0);

// Unicode general category letter, mark or number, decided on the code point.
bool isAlphanumeric(char32_t codePoint);

// Shortest decimal text that reads back exactly, always with a fractional part ("5.0", "1.5").
QString shortestDecimal(double value);

} // namespace vesk::text
