#pragma once

#include "core/base/date_coding.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace vesk {

// Writes pretty-printed JSON text straight into a buffer, for stores whose documents are large
// enough that Qt's JSON writer costs more than everything else of a save together, and that keep
// the text of unchanged records between saves. The layout is Qt's indented one (four spaces a
// level, `"key": value`, one member or element a line), except that an empty list or object is
// written "[]" or "{}". The caller chooses the key order. Writes only; no checks that the result
// is well formed.
//
// Levels: a value "at level L" starts where the writer stands and ends with its closing bracket
// indented L times; its members and elements stand at level L + 1.
class JsonTextWriter {
public:
    explicit JsonTextWriter(QByteArray& out)
        : out_(out)
    {
    }

    void raw(const char* text) { out_.append(text); }
    void raw(const QByteArray& text) { out_.append(text); }
    void indent(int level) { out_.append(qsizetype(level) * 4, ' '); }

    // A JSON string, UTF-8, with the escapes JSON needs (quote, backslash, control characters).
    void string(const QString& text);
    void number(qint64 value) { out_.append(QByteArray::number(value)); }
    // As Qt writes a double: an integral value of at most 2^53 as an integer, any other the
    // shortest text that reads back the same; null when not finite.
    void number(double value);
    void boolean(bool value) { out_.append(value ? "true" : "false"); }
    // A string, or a number of seconds for DateEncoding::referenceSeconds.
    void date(const QDateTime& value, DateEncoding encoding);

    // An object at `level`: begin() opens it, each key() starts a member on its own line (after
    // the comma of the previous one) and the caller writes the member's value at `level` + 1;
    // end() closes it ("{}" when it got no member). Objects nest: a member's value may be another
    // begin() ... end().
    void begin();
    void key(int level, const char* name);
    // A key that needs escaping, such as the key of a map.
    void key(int level, const QString& name);
    void end(int level);

    // A list at `level`: "[]" when `count` is 0, else one element a line, each written by
    // `element(i, level + 1)` after its indentation.
    template <class WriteElement>
    void array(qsizetype count, int level, WriteElement element)
    {
        if (count == 0) {
            out_.append("[]");
            return;
        }
        out_.append("[\n");
        for (qsizetype i = 0; i < count; ++i) {
            indent(level + 1);
            element(i, level + 1);
            out_.append(i + 1 < count ? ",\n" : "\n");
        }
        indent(level);
        out_.append(']');
    }
    void stringList(const QStringList& list, int level);

    // A small value in the text Qt's writer gives it, shifted to `level`: for the parts of a
    // document that are neither large nor kept between saves.
    void value(const QJsonValue& value, int level);

private:
    void startMember(int level);
    // The quoted whole-second UTC form of `value`; false (nothing written) outside years 1 to 9999.
    bool appendWholeSecondUtc(const QDateTime& value);

    QByteArray& out_;
    bool first_ = true; // no member written since the innermost begin()
};

} // namespace vesk
