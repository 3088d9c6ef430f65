#include "core/base/look_alike_fold.h"

#include "core/base/log.h"

#include <QHash>
#include <QRegularExpression>

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>

#include <memory>

namespace vesk::text {

namespace {
namespace lookalike {

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// ICU's folders for one thread (a transliterator is not to be shared between threads) and what
// they gave for each code point seen.
struct Folders {
    const icu::Normalizer2* nfkc = nullptr;
    const icu::Normalizer2* nfd = nullptr;
    const icu::Normalizer2* nfc = nullptr;
    USpoofChecker* spoof = nullptr;
    std::unique_ptr<icu::Transliterator> simplified;
    QHash<char32_t, QString> readings;
    QHash<char32_t, QString> skeletons;

    Folders()
    {
        UErrorCode status = U_ZERO_ERROR;
        nfkc = icu::Normalizer2::getNFKCInstance(status);
        if (U_FAILURE(status))
            nfkc = nullptr;
        status = U_ZERO_ERROR;
        nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_FAILURE(status))
            nfd = nullptr;
        status = U_ZERO_ERROR;
        nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status))
            nfc = nullptr;
        status = U_ZERO_ERROR;
        spoof = uspoof_open(&status);
        if (U_FAILURE(status)) {
            uspoof_close(spoof);
            spoof = nullptr;
        }
        status = U_ZERO_ERROR;
        simplified.reset(icu::Transliterator::createInstance("Traditional-Simplified", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            simplified.reset();
        if (!nfkc || !nfd || !nfc || !spoof || !simplified)
            logLine(QStringLiteral("Text"), QStringLiteral("ICU lacks its normalisations, the confusable data or Traditional-Simplified: "
                                                           "look-alike text is folded only in part"));
    }
    ~Folders() { uspoof_close(spoof); }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;
};

Folders& folders()
{
    thread_local Folders instance;
    return instance;
}

QString computeSkeleton(USpoofChecker* spoof, char32_t c)
{
    if (!spoof)
        return QString::fromUcs4(&c, 1);
    icu::UnicodeString result;
    UErrorCode status = U_ZERO_ERROR;
    uspoof_getSkeletonUnicodeString(spoof, 0, icu::UnicodeString(UChar32(c)), result, &status);
    return U_SUCCESS(status) ? fromIcu(result) : QString::fromUcs4(&c, 1);
}

// Marks that show nothing, and characters that stand for no text in a line.
bool isHidden(char32_t c)
{
    const auto type = u_charType(UChar32(c));
    return u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || type == U_FORMAT_CHAR || c == 0x2800
           || (type == U_CONTROL_CHAR && !u_isUWhiteSpace(UChar32(c))) || c == 0x2028 || c == 0x2029;
}

bool isMark(char32_t c)
{
    return (U_MASK(u_charType(UChar32(c))) & U_GC_M_MASK) != 0;
}

// `c` without the combining marks of its canonical decomposition ("é" as "e", "ǘ" as "u"); `c`
// itself when it carries none (a Hangul syllable decomposes into letters and stays as it is).
QString withoutMarks(Folders& f, char32_t c)
{
    const QString self = QString::fromUcs4(&c, 1);
    if (!f.nfd || !f.nfc)
        return self;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString decomposed = f.nfd->normalize(icu::UnicodeString(UChar32(c)), status);
    if (U_FAILURE(status))
        return self;
    icu::UnicodeString kept;
    bool dropped = false;
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        const UChar32 part = decomposed.char32At(i);
        if (isMark(char32_t(part)))
            dropped = true;
        else
            kept.append(part);
    }
    if (!dropped)
        return self;
    const icu::UnicodeString composed = f.nfc->normalize(kept, status);
    return U_SUCCESS(status) ? fromIcu(composed) : fromIcu(kept);
}

bool isAsciiAlphanumeric(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The printable ASCII characters by their skeleton: "l" is shared by "l", "I", "1" and "|".
const QHash<QString, QString>& asciiBySkeleton()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> result;
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* spoof = uspoof_open(&status);
        for (char32_t c = 0x21; c < 0x7F; ++c)
            result[computeSkeleton(U_SUCCESS(status) ? spoof : nullptr, c)] += QChar(c);
        uspoof_close(spoof);
        return result;
    }();
    return table;
}

// The ASCII character of `candidates` that reads as a character of `category` and case: a letter
// as a letter of its own case (else of the other, else a digit), a digit as a digit (else a
// letter), a symbol or punctuation as ASCII symbol or punctuation; nothing for anything else.
QChar pickAscii(const QString& candidates, int8_t category, bool upper)
{
    const auto first = [&candidates](auto&& fits) -> QChar {
        for (const QChar c : candidates)
            if (fits(c))
                return c;
        return {};
    };
    const auto letter = [](QChar c) { return c.isLetter(); };
    const auto sameCase = [upper](QChar c) { return c.isLetter() && c.isUpper() == upper; };
    const auto digit = [](QChar c) { return c.isDigit(); };
    const uint32_t mask = U_MASK(category);
    QChar found;
    if (mask & U_GC_L_MASK) {
        for (const QChar c : {first(sameCase), first(letter), first(digit)})
            if (found.isNull())
                found = c;
    } else if (mask & U_GC_N_MASK) {
        for (const QChar c : {first(digit), first(letter)})
            if (found.isNull())
                found = c;
    } else if (mask & (U_GC_P_MASK | U_GC_S_MASK)) {
        found = first([](QChar c) { return !isAsciiAlphanumeric(c); });
    }
    return found;
}

// The ASCII that `c` reads as by its skeleton, or an empty text.
QString asciiBySkeletonOf(char32_t c)
{
    const QString skeleton = LookAlikeFold::skeleton(c);
    if (std::any_of(skeleton.cbegin(), skeleton.cend(), [](QChar unit) { return unit.unicode() >= 0x80; }))
        return {};
    const int8_t category = u_charType(UChar32(c));
    const bool upper = u_isUUppercase(UChar32(c)) || category == U_TITLECASE_LETTER;
    const QHash<QString, QString>& table = asciiBySkeleton();
    if (const QChar whole = pickAscii(table.value(skeleton), category, upper); !whole.isNull())
        return QString(whole);
    if (skeleton.size() < 2)
        return {};
    // A skeleton of several characters ("≫" is ">>") read one by one.
    QString result;
    for (const QChar unit : skeleton) {
        const QChar one = pickAscii(table.value(QString(unit)), category, upper);
        if (one.isNull())
            return {};
        result += one;
    }
    return result;
}

// The Latin letter of a small capital or of a squared, circled or other symbol letter, by its
// Unicode name ("LATIN LETTER SMALL CAPITAL R", "NEGATIVE SQUARED LATIN CAPITAL LETTER C").
QString letterByName(char32_t c)
{
    if (!(U_MASK(u_charType(UChar32(c))) & (U_GC_L_MASK | U_GC_SO_MASK)))
        return {};
    char name[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_charName(UChar32(c), U_UNICODE_CHAR_NAME, name, sizeof name, &status);
    if (U_FAILURE(status) || length <= 0)
        return {};
    static const QRegularExpression letter(QStringLiteral("\\bLATIN (?:(CAPITAL|SMALL) LETTER|(?:CAPITAL |)LETTER (SMALL) CAPITAL) ([A-Z])$"));
    const QRegularExpressionMatch match = letter.match(QLatin1StringView(name, length));
    if (!match.hasMatch())
        return {};
    const QString found = match.captured(3);
    return match.captured(1) == QLatin1String("CAPITAL") ? found : found.toLower();
}

QString readingOfOne(Folders& f, char32_t c)
{
    if (c < 0x80)
        return QString(QChar(c));
    if (isHidden(c))
        return {};
    const QString self = QString::fromUcs4(&c, 1);
    UErrorCode status = U_ZERO_ERROR;
    if (uscript_getScript(UChar32(c), &status) == USCRIPT_HAN) {
        if (!f.simplified)
            return self;
        icu::UnicodeString text{UChar32(c)};
        f.simplified->transliterate(text);
        return fromIcu(text);
    }
    if (QString ascii = asciiBySkeletonOf(c); !ascii.isEmpty())
        return ascii;
    // Unicode's confusable data holds the one case only of some letters (the Cyrillic "к" is
    // confusable only as "К" with "K"): the other case, its reading turned back.
    const UChar32 lower = u_tolower(UChar32(c));
    const UChar32 upper = u_toupper(UChar32(c));
    if (lower != UChar32(c)) {
        if (const QString ascii = asciiBySkeletonOf(char32_t(lower)); !ascii.isEmpty())
            return ascii.toUpper();
    } else if (upper != UChar32(c)) {
        if (const QString ascii = asciiBySkeletonOf(char32_t(upper)); !ascii.isEmpty())
            return ascii.toLower();
    }
    if (QString named = letterByName(c); !named.isEmpty())
        return named;
    return self;
}

} // namespace lookalike

// Drops every backslash that ends a line, with its line break, from the folded text: on the
// folding, so that a full-width "＼" or an invisible mark before the break joins the line too.
void joinContinuedLines(LookAlikeFold& fold)
{
    QString& text = fold.text;
    const qsizetype size = text.size();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < size;) {
        if (text[i] == u'\\') {
            const qsizetype next = i + 1 < size && text[i + 1] == u'\r' ? i + 2 : i + 1;
            if (next < size && text[next] == u'\n') {
                i = next + 1;
                continue;
            }
        }
        text[kept] = text[i];
        fold.origin[kept] = fold.origin[i];
        ++kept;
        ++i;
    }
    text.truncate(kept);
    fold.origin.resize(kept);
}

} // namespace

QString LookAlikeFold::skeleton(char32_t codePoint)
{
    lookalike::Folders& f = lookalike::folders();
    const auto cached = f.skeletons.constFind(codePoint);
    if (cached != f.skeletons.cend())
        return *cached;
    return *f.skeletons.insert(codePoint, lookalike::computeSkeleton(f.spoof, codePoint));
}

QString LookAlikeFold::reading(char32_t codePoint)
{
    if (codePoint < 0x80)
        return lookalike::isHidden(codePoint) ? QString() : QString(QChar(codePoint));
    if (QChar::isSurrogate(codePoint))
        return QString(QChar(codePoint));
    lookalike::Folders& f = lookalike::folders();
    const auto cached = f.readings.constFind(codePoint);
    if (cached != f.readings.cend())
        return *cached;
    QString result;
    if (!lookalike::isHidden(codePoint)) {
        QString compatible = QString::fromUcs4(&codePoint, 1);
        if (f.nfkc) {
            UErrorCode status = U_ZERO_ERROR;
            const icu::UnicodeString normalized = f.nfkc->normalize(icu::UnicodeString(UChar32(codePoint)), status);
            if (U_SUCCESS(status))
                compatible = lookalike::fromIcu(normalized);
        }
        for (const char32_t c : QStringView(compatible).toUcs4()) {
            if (lookalike::isMark(c))
                continue;
            for (const char32_t bare : QStringView(lookalike::withoutMarks(f, c)).toUcs4())
                result += lookalike::readingOfOne(f, bare);
        }
    }
    return *f.readings.insert(codePoint, result);
}

LookAlikeFold LookAlikeFold::of(const QString& original, LineContinuations continuations)
{
    LookAlikeFold fold;
    fold.text.reserve(original.size());
    fold.origin.reserve(original.size());
    const qsizetype size = original.size();
    for (qsizetype i = 0; i < size;) {
        const QChar unit = original[i];
        if (unit.unicode() < 0x80) {
            if (!lookalike::isHidden(unit.unicode())) {
                fold.text += unit;
                fold.origin.append(i);
            }
            ++i;
            continue;
        }
        char32_t c = unit.unicode();
        qsizetype width = 1;
        if (unit.isHighSurrogate() && i + 1 < size && original[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, original[i + 1]);
            width = 2;
        }
        const QString read = reading(c);
        fold.text += read;
        for (qsizetype k = 0; k < read.size(); ++k)
            fold.origin.append(i);
        i += width;
    }
    if (continuations == LineContinuations::joined)
        joinContinuedLines(fold);
    return fold;
}

} // namespace vesk::text
