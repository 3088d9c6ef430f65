#include "core/base/json_reader.h"

#include "core/base/json_tree.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace vesk::jsonreader {

void missing(const char* key)
{
    throw DecodeError(std::string("missing key \"") + key + "\"");
}

void wrongType(const char* key)
{
    throw DecodeError(std::string("wrong type for key \"") + key + "\"");
}

void notJson(simdjson::error_code error)
{
    throw DecodeError(std::string("not JSON: ") + simdjson::error_message(error));
}

void unknownValue(const QString& raw, const char* key)
{
    throw DecodeError("unknown value \"" + raw.toStdString() + "\" for key \"" + key + "\"");
}

qint64 integer(od::value& value, const char* key)
{
    const double read = number(value, key);
    // 2^63 is exactly representable; every double below it in magnitude with no fraction fits.
    if (!std::isfinite(read) || std::floor(read) != read || read >= 9223372036854775808.0
        || read < -9223372036854775808.0)
        wrongType(key);
    return static_cast<qint64>(read);
}

int smallInteger(od::value& value, const char* key)
{
    const qint64 read = integer(value, key);
    if (read < std::numeric_limits<int>::min() || read > std::numeric_limits<int>::max())
        throw DecodeError(std::string("number out of range for key \"") + key + "\"");
    return static_cast<int>(read);
}

QDateTime date(od::value& value, const char* key, DateEncoding encoding)
{
    const Type type = typeOf(value);
    if (type == Type::string) {
        const std::string_view view = take(value.get_string());
        if (encoding != DateEncoding::referenceSeconds) {
            if (auto fast = jsontree::wholeSecondUtc(QByteArrayView(view.data(), qsizetype(view.size()))))
                return *fast;
        }
        if (auto read = dates::fromJson(QJsonValue(QString::fromUtf8(view.data(), qsizetype(view.size()))), encoding))
            return *read;
    } else if (type == Type::number) {
        if (auto read = dates::fromJson(QJsonValue(take(value.get_double())), encoding))
            return *read;
    }
    wrongType(key);
}

QStringList textList(od::value& value, const char* key)
{
    if (typeOf(value) != Type::array)
        wrongType(key);
    QStringList list;
    od::array array = take(value.get_array());
    // Made as long as the array first: a list grown text by text keeps up to half its size again
    // as reserve, and the plan's and the inbox's lists stay in memory while Vesk runs.
    list.reserve(qsizetype(take(array.count_elements())));
    for (auto each : array) {
        od::value read = take(std::move(each));
        list.append(text(read, key));
    }
    return list;
}

QString TextPool::text(std::string_view bytes)
{
    if (bytes.size() > longest)
        return decodedText(bytes);
    if (const auto found = texts_.find(bytes); found != texts_.end())
        return found->second;
    QString decoded = decodedText(bytes);
    if (texts_.size() < capacity)
        texts_.emplace(bytes, decoded);
    return decoded;
}

static_assert(JsonFile::readSpare >= qsizetype(simdjson::SIMDJSON_PADDING));

od::document iterate(od::parser& parser, const QByteArray& text, simdjson::padded_string& storage)
{
    od::document document;
    simdjson::error_code error{};
    // A buffer with the parser's padding already allocated after its text (every file JsonFile
    // reads) is read where it is: the parser reads those bytes but never looks at their content.
    // Looked at only, never written; a text made any other way is copied.
    const qsizetype spare = const_cast<QByteArray&>(text).data_ptr().freeSpaceAtEnd();
    if (spare >= qsizetype(simdjson::SIMDJSON_PADDING)) {
        error = parser.iterate(text.constData(), std::size_t(text.size()), std::size_t(text.size() + spare)).get(document);
    } else {
        storage = simdjson::padded_string(text.constData(), std::size_t(text.size()));
        error = parser.iterate(storage).get(document);
    }
    if (error == simdjson::UTF8_ERROR) {
        // Qt reads a bad UTF-8 sequence as U+FFFD, and so did every earlier reader of these
        // files: a file with one stays readable, the same way.
        const QByteArray replaced = QString::fromUtf8(text).toUtf8();
        storage = simdjson::padded_string(replaced.constData(), std::size_t(replaced.size()));
        error = parser.iterate(storage).get(document);
    }
    if (error)
        notJson(error);
    return document;
}

void requireEnd(od::document& document)
{
    if (!document.current_location().error())
        throw DecodeError("not JSON: content after the document");
}

QString stringValue(QByteArrayView json)
{
    try {
        od::parser parser;
        simdjson::padded_string storage;
        od::document document = iterate(parser, json.toByteArray(), storage);
        const std::string_view view = take(document.get_string());
        requireEnd(document);
        return QString::fromUtf8(view.data(), qsizetype(view.size()));
    } catch (const DecodeError&) {
        return {};
    }
}

} // namespace vesk::jsonreader
