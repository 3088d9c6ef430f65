#include "core/base/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace vesk {

void JsonTextWriter::string(const QString& text)
{
    out_.append('"');
    const QByteArray utf8 = text.toUtf8();
    qsizetype plain = 0; // start of the run not copied yet
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out_.append(utf8.constData() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"':
            out_.append("\\\"");
            break;
        case '\\':
            out_.append("\\\\");
            break;
        case '\b':
            out_.append("\\b");
            break;
        case '\f':
            out_.append("\\f");
            break;
        case '\n':
            out_.append("\\n");
            break;
        case '\r':
            out_.append("\\r");
            break;
        case '\t':
            out_.append("\\t");
            break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF], '\0'};
            out_.append(escaped);
        }
        }
    }
    out_.append(utf8.constData() + plain, utf8.size() - plain);
    out_.append('"');
}

void JsonTextWriter::number(double value)
{
    if (!std::isfinite(value)) {
        out_.append("null"); // JSON has no infinities; Qt's writer does the same
        return;
    }
    // Qt keeps an integral double that a double holds exactly as an integer, and writes it so.
    constexpr double exactIntegers = 9007199254740992.0; // 2^53
    if (value == std::trunc(value) && std::abs(value) <= exactIntegers) {
        out_.append(QByteArray::number(static_cast<qint64>(value)));
        return;
    }
    out_.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

bool JsonTextWriter::appendWholeSecondUtc(const QDateTime& value)
{
    // The text dates::toIso8601 gives, "yyyy-MM-ddTHH:mm:ssZ", built directly: a large document
    // holds tens of thousands of dates, and QDateTime's formatter costs microseconds each.
    if (!value.isValid())
        return false;
    const qint64 msecs = value.toMSecsSinceEpoch();
    const qint64 secs = msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
    const qint64 days = secs / 86400 - (secs % 86400 < 0 ? 1 : 0);
    const qint64 ofDay = secs - days * 86400;
    const QDate date = QDate(1970, 1, 1).addDays(days);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return false;
    char text[22] = "\"0000-00-00T00:00:00Z";
    const auto put = [&text](int at, int width, qint64 number) {
        for (int i = at + width - 1; i >= at; --i, number /= 10)
            text[i] = char('0' + number % 10);
    };
    put(1, 4, date.year());
    put(6, 2, date.month());
    put(9, 2, date.day());
    put(12, 2, ofDay / 3600);
    put(15, 2, ofDay / 60 % 60);
    put(18, 2, ofDay % 60);
    out_.append(text, 21);
    out_.append('"');
    return true;
}

void JsonTextWriter::date(const QDateTime& value, DateEncoding encoding)
{
    switch (encoding) {
    case DateEncoding::referenceSeconds:
        number(dates::toReferenceSeconds(value));
        return;
    case DateEncoding::iso8601:
        if (appendWholeSecondUtc(value))
            return;
        string(dates::toIso8601(value));
        return;
    case DateEncoding::iso8601Fractional:
        string(dates::toIso8601Fractional(value));
        return;
    }
}

void JsonTextWriter::begin()
{
    out_.append('{');
    first_ = true;
}

void JsonTextWriter::startMember(int level)
{
    out_.append(first_ ? "\n" : ",\n");
    first_ = false;
    indent(level + 1);
}

void JsonTextWriter::key(int level, const char* name)
{
    startMember(level);
    out_.append('"');
    out_.append(name);
    out_.append("\": ");
}

void JsonTextWriter::key(int level, const QString& name)
{
    startMember(level);
    string(name);
    out_.append(": ");
}

void JsonTextWriter::end(int level)
{
    if (!first_) {
        out_.append('\n');
        indent(level);
    }
    out_.append('}');
    first_ = false; // the enclosing object, if any, has at least the member this closes
}

void JsonTextWriter::stringList(const QStringList& list, int level)
{
    array(list.size(), level, [&](qsizetype i, int) { string(list[i]); });
}

void JsonTextWriter::value(const QJsonValue& value, int level)
{
    if ((value.isArray() && value.toArray().isEmpty()) || (value.isObject() && value.toObject().isEmpty())) {
        out_.append(value.isArray() ? "[]" : "{}");
        return;
    }
    QByteArray text;
    if (value.isObject())
        text = QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    else if (value.isArray())
        text = QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    else
        text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
    if (text.endsWith('\n'))
        text.chop(1);
    if (level > 0)
        text.replace("\n", "\n" + QByteArray(qsizetype(level) * 4, ' '));
    out_.append(text);
}

} // namespace vesk
