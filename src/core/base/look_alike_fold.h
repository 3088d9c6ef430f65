#pragma once

#include <QList>
#include <QString>

namespace vesk::text {

// Outside text written to read as a word or marker while not being it: full-width and other
// compatibility forms, letters of another script inside a Latin word ("раssword" with a Cyrillic
// "р"), small capitals and squared letters, traditional Chinese characters, invisible marks between
// the letters. Folding takes each code point to what it reads as, from Unicode's own data (ICU):
// characters that show nothing are dropped (the default-ignorable ones, format characters, the
// blank braille pattern, control characters other than white space, the line and paragraph
// separators); the rest is put in NFKC; combining marks are dropped, those a character carries too
// ("ú", as one character or as "u" and U+0301, reads as "u"); a non-ASCII letter, digit or symbol
// that Unicode's confusable skeleton (UTS #39) takes to ASCII of its own class becomes that ASCII
// ("ѕ" to "s", "∕" to "/"), and one that Unicode names as a small capital or a squared or circled
// Latin letter becomes that letter; a traditional Chinese character becomes its simplified form.
// ASCII stays as it is, and case is kept. Any thread.
struct LookAlikeFold {
    QString text;
    // Per UTF-16 unit of `text`: the offset in the original of the code point it came from.
    QList<qsizetype> origin;

    enum class LineContinuations { kept, joined };

    // `continuations`: `joined` also drops a backslash that ends a line with its line break, so a
    // command continued on the next line reads as one line. The backslash and the break are found
    // on the folding: a full-width "＼" or an invisible mark before the break joins the line too.
    static LookAlikeFold of(const QString& original, LineContinuations continuations = LineContinuations::kept);

    // What one code point reads as, by the rules above; empty for one that shows nothing.
    static QString reading(char32_t codePoint);

    // Unicode's confusable skeleton (UTS #39) of one code point, the prototype that everything
    // confusable with it shares ("〈" and "⟨" both give "❬"); the code point itself when ICU has none.
    static QString skeleton(char32_t codePoint);
};

} // namespace vesk::text
