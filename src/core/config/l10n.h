#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

namespace vesk {

// Turns the Chinese texts written at their place of use into the running language: the Chinese
// text is the key of the English table compiled into the library (resource
// ":/vesk/l10n/en/Localizable.json"); with Chinese active the key itself is the result. Any thread.
namespace L10n {

// The English entry for `key` while English is active (the key when the table has none); the key
// unchanged while Chinese is active.
QString string(const QString& key);

// Looks `key` up as string() does and, when arguments are given, fills its printf-style
// placeholders (%lld, %d, %@, %s, %.1f, %%, positional %1$@ …) with them in the locale of the
// running language. Without arguments the text is returned as it is, "%" included. A placeholder
// whose argument is missing or of another kind is left as written. An English entry with forms
// for one and for other counts ("1 recording", "2 recordings") is chosen by the first number
// among the arguments; string() gives its form for other counts.
QString formatList(const QString& key, const QVariantList& arguments);

template <class... Args>
QString format(const QString& key, const Args&... arguments)
{
    return formatList(key, QVariantList{QVariant::fromValue(arguments)...});
}

// A text written in Chinese from one of `keys` (its %@ and %lld filled in order, no other
// placeholder), in the running language: the English form of the first key it fits, filled with
// the same values, each %@ value read through fromComposed itself (so a nested text is put into
// English and a name stays as written; a value of plain digits counts for the English form of one);
// any other text is looked up whole, as string() does. For texts kept in Chinese because something
// reads them back, or stored by an earlier version.
QString fromComposed(const QString& text, const QStringList& keys);

// The reverse, while Chinese is active: a text an English run wrote from one of `keys` (an English
// form of the key, for one or for other counts) back in the key's Chinese, each %@ value read the
// same way; any other text unchanged. So what an English run stored follows a window switched to
// Chinese. Forms with positional placeholders, and at the top forms with almost no words of their
// own, are not read back.
QString toChinese(const QString& text, const QStringList& keys);

// Separator between items written into one line: "；" in Chinese, "; " in English.
QString listSeparator();

// Whether the English table holds an entry for `key`, whatever the running language.
bool hasEnglishEntry(const QString& key);

// The English entry for `key` whatever the running language (the key when the table has none).
QString englishForm(const QString& key);

} // namespace L10n

// The English form while English is active, else the Chinese form.
QString P(const QString& zh, const QString& en);

} // namespace vesk
