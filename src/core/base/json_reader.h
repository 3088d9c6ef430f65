#pragma once

#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/text_units.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The library is built with threads, which changes the layout of its parser: every source that
// includes it must see it the same way.
#ifndef SIMDJSON_THREADS_ENABLED
#define SIMDJSON_THREADS_ENABLED 1
#endif
#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

// The field reads of the readers that decode large stored files in one pass, straight into their
// records (simdjson's on-demand reader over the file's bytes: no document tree, no member
// lookups). A reader walks each object's members once with forEachField and keeps what it knows.
//
// The rules are the stored records' strict ones: a required key must be present, not null and of
// its type (the reader checks presence itself, after the walk); an optional key reads missing and
// null alike as absent, but a present value of the wrong type fails the record; unknown keys are
// ignored. Every failure, text that is not JSON included (trailing content too), is a DecodeError
// naming the key. Bytes that are not valid UTF-8 read as Qt reads them, each bad sequence as
// U+FFFD.
//
// Stateless; any thread (a parser is used by one thread at a time).
namespace vesk::jsonreader {

namespace od = simdjson::ondemand;
using Type = od::json_type;

[[noreturn]] void missing(const char* key);
[[noreturn]] void wrongType(const char* key);
[[noreturn]] void notJson(simdjson::error_code error);
[[noreturn]] void unknownValue(const QString& raw, const char* key);

template <class T>
T take(simdjson::simdjson_result<T>&& result)
{
    T value{};
    if (const simdjson::error_code error = std::move(result).get(value))
        notJson(error);
    return value;
}

// The reads done for every field are defined here, so that each reader's walk inlines them.
inline Type typeOf(od::value& value)
{
    return take(value.type());
}

// Null reads as absent; a null literal is checked, since nothing else reads it.
inline bool isNull(od::value& value)
{
    if (typeOf(value) != Type::null)
        return false;
    if (!take(value.is_null()))
        notJson(simdjson::INCORRECT_TYPE);
    return true;
}

// UTF-8 bytes as a text of its own size. Most stored texts (ids, dates, paths) are ASCII: checked
// eight bytes at a time and widened by Qt's Latin-1 conversion; any other is decoded and copied to
// its size, since the UTF-8 decoder reserves a unit for every byte.
inline QString decodedText(std::string_view bytes)
{
    if (vesk::text::isAscii(bytes))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return vesk::text::fromUtf8Fitted(bytes.data(), qsizetype(bytes.size()));
}

inline QString text(od::value& value, const char* key)
{
    if (typeOf(value) != Type::string)
        wrongType(key);
    // The large files read this way are read to be kept: each text at its own size.
    return decodedText(take(value.get_string()));
}

// True when a member's key is `name`: the length first, then the bytes, inlined (a chain of
// string_view comparisons is a call each, for every member of every record).
template <std::size_t N>
inline bool isKey(std::string_view key, const char (&name)[N])
{
    return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

inline bool boolean(od::value& value, const char* key)
{
    if (typeOf(value) != Type::boolean)
        wrongType(key);
    return take(value.get_bool());
}

inline double number(od::value& value, const char* key)
{
    if (typeOf(value) != Type::number)
        wrongType(key);
    return take(value.get_double());
}

// A number with no fractional part that fits qint64.
qint64 integer(od::value& value, const char* key);
// The same within int; a larger one fails as out of range.
int smallInteger(od::value& value, const char* key);
// A stored date: the whole-second UTC text ("2025-03-12T02:00:00Z") is read directly; any other
// text or number as the encoding's general reader takes it.
QDateTime date(od::value& value, const char* key, DateEncoding encoding);
inline od::object objectOf(od::value& value, const char* key)
{
    if (typeOf(value) != Type::object)
        wrongType(key);
    return take(value.get_object());
}
// An array of texts (anything else in it fails the key).
QStringList textList(od::value& value, const char* key);

// A text whose raw value must be one of an enumeration's. `fromRaw` only compares the text it is
// given and keeps nothing of it: a short ASCII value (every raw value) is handed over as a view
// of a buffer on the stack, since a store reads tens of thousands of them.
template <class E>
E enumeration(od::value& value, const char* key, std::optional<E> (*fromRaw)(const QString&))
{
    if (typeOf(value) != Type::string)
        wrongType(key);
    const std::string_view view = take(value.get_string());
    char16_t wide[64];
    bool ascii = view.size() <= std::size(wide);
    for (std::size_t i = 0; ascii && i < view.size(); ++i) {
        const auto c = static_cast<unsigned char>(view[i]);
        ascii = c < 0x80;
        wide[i] = char16_t(c);
    }
    const QString raw = ascii ? QString::fromRawData(reinterpret_cast<const QChar*>(wide), qsizetype(view.size()))
                              : QString::fromUtf8(view.data(), qsizetype(view.size()));
    if (auto read = fromRaw(raw))
        return *read;
    unknownValue(raw, key);
}

// The short texts that recur across a document's records (kinds, statuses, names, places),
// decoded once per read and shared by every record that holds the same bytes: thousands of
// records hold a handful of such values, and each would otherwise be a conversion and an
// allocation of its own. The keys are views of the reader's unescaped strings, which live as long
// as the document being read: a pool serves one document of one parser.
class TextPool {
public:
    QString text(std::string_view bytes);
    // The member's text, or a wrong type for `key`.
    QString text(od::value& value, const char* key)
    {
        if (typeOf(value) != Type::string)
            wrongType(key);
        return text(take(value.get_string()));
    }

private:
    // Longer texts (titles, details) are seldom repeated; a pool this full has met a field whose
    // values do not recur, and stops growing.
    static constexpr std::size_t longest = 64;
    static constexpr std::size_t capacity = 2048;
    std::unordered_map<std::string_view, QString> texts_;
};

// Calls `field(key, value)` for every member, null ones included, in the document's order: a key
// that repeats is read each time, so its last value holds, whatever that is.
template <class F>
void forEachMember(od::object& object, F field)
{
    for (auto member : object) {
        // Read in place: a copy of the member made here costs a stalled load for every member.
        if (const simdjson::error_code error = member.error())
            notJson(error);
        od::field& read = member.value_unsafe();
        const std::string_view key = take(read.unescaped_key());
        field(key, read.value());
    }
}

// Calls `field(key, value)` for every member whose value is not null, in the document's order.
// A key that repeats is read each time, so the last one holds.
template <class F>
void forEachField(od::object& object, F field)
{
    forEachMember(object, [&](std::string_view key, od::value& value) {
        if (!isNull(value))
            field(key, value);
    });
}

// Calls `element(object)` for every element of an array, each of which must be an object.
// With `list`, that list is made as long as the array first: a list grown element by element moves
// every record it holds at each growth.
template <class F, class List = QList<int>>
void forEachObject(od::value& value, const char* key, F element, List* list = nullptr)
{
    if (typeOf(value) != Type::array)
        wrongType(key);
    od::array array = take(value.get_array());
    if (list)
        list->reserve(qsizetype(take(array.count_elements())));
    for (auto each : array) {
        od::value read = take(std::move(each));
        if (typeOf(read) != Type::object)
            throw DecodeError(std::string("an element of \"") + key + "\" is not an object");
        od::object object = take(read.get_object());
        element(object);
    }
}

// Starts reading `text` with `parser`; `text` must outlive the document, and so must `storage`,
// which receives the padded copy the document reads from when `text` has no room for the padding
// after it (JsonFile's reads have it), or a repaired copy when the text has bad UTF-8.
od::document iterate(od::parser& parser, const QByteArray& text, simdjson::padded_string& storage);
// Refuses anything after the document's value, once that value has been read.
void requireEnd(od::document& document);

// The text of one JSON string value, quotes included (a token kept from an earlier read); empty
// for anything else.
QString stringValue(QByteArrayView json);

// Parses `text` as one JSON object with `parser` and hands it to `decode`; the whole text must be
// that object.
template <class Decode>
auto readObject(od::parser& parser, const QByteArray& text, Decode decode)
{
    simdjson::padded_string storage;
    od::document document = iterate(parser, text, storage);
    if (take(document.type()) != Type::object)
        throw DecodeError("the document is not an object");
    od::object object = take(document.get_object());
    auto result = decode(object);
    requireEnd(document);
    return result;
}

// The same with a parser of its own, for a single document.
template <class Decode>
auto readObject(const QByteArray& text, Decode decode)
{
    od::parser parser;
    return readObject(parser, text, decode);
}

} // namespace vesk::jsonreader
