#pragma once

#include "core/base/date_coding.h"
#include "core/base/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reading large stored documents (the plan files, the inbox). Qt's JSON reader builds a document
// that costs more to build and to query than everything else of a start-up; these files are read
// instead into a small tree over the file's bytes (strings are decoded only when read), with the
// same strict rules as the base readers: a required key must be present, not null and of its type;
// an optional key reads missing and null alike as absent, but a present value of the wrong type
// fails the record. Every failure is a DecodeError naming the key.
namespace vesk::jsontree {

class Tree;

// One value of a parsed document; valid while its tree lives.
class Value {
public:
    enum class Type : std::uint8_t { null, boolean, number, string, array, object };

    Type type() const;
    bool isNull() const { return type() == Type::null; }
    bool isString() const { return type() == Type::string; }
    bool isNumber() const { return type() == Type::number; }
    bool isBool() const { return type() == Type::boolean; }
    bool isArray() const { return type() == Type::array; }
    bool isObject() const { return type() == Type::object; }

    QString string() const;
    // The value's own JSON text as it stands in the document (a view into the tree's bytes).
    QByteArrayView text() const;
    bool boolean() const;
    double number() const;
    // The number when it has no fractional part and fits qint64.
    std::optional<qint64> integer() const;

    // Object members: the value of `key` (the last one when the key repeats); nothing when absent.
    std::optional<Value> member(const char* key) const;
    // Array elements and object members, in order.
    qsizetype size() const;
    template <class F>
    void forEachElement(F f) const
    {
        for (std::uint32_t child = firstChild(); child != none; child = nextSibling(child))
            f(Value(tree_, child));
    }
    template <class F>
    void forEachMember(F f) const
    {
        for (std::uint32_t child = firstChild(); child != none; child = nextSibling(child))
            f(key(child), Value(tree_, child));
    }

private:
    friend class Tree;
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    Value(const Tree* tree, std::uint32_t index)
        : tree_(tree)
        , index_(index)
    {
    }
    std::uint32_t firstChild() const;
    std::uint32_t nextSibling(std::uint32_t child) const;
    QString key(std::uint32_t child) const;

    const Tree* tree_;
    std::uint32_t index_;
};

// A parsed JSON document over `bytes`, which must outlive it. Throws DecodeError for text that is
// not JSON (also trailing content, nesting deeper than 128 levels).
class Tree {
public:
    explicit Tree(const QByteArray& bytes);
    Tree(QByteArray&&) = delete; // a temporary would be gone before the tree is read
    Value root() const { return Value(this, 0); }

private:
    friend class Value;
    struct Node {
        Value::Type type = Value::Type::null;
        bool escaped = false;    // a string (or key) with backslash escapes
        bool keyEscaped = false;
        bool sortedKeys = false; // object: every key plain and each after the one before, byte-wise
        std::uint32_t start = 0; // string: content offset; array, object: first child
        std::uint32_t length = 0; // string: content bytes; array, object: child count
        std::uint32_t next = Value::none;
        std::uint32_t keyStart = 0;
        std::uint32_t keyLength = 0;
        std::uint32_t textStart = 0; // the value's JSON text: its first byte and one past its last
        std::uint32_t textEnd = 0;
        std::uint32_t membersAt = 0; // object with sortedKeys: where its children stand in members_
        double number = 0;
    };

    std::uint32_t parseValue(int depth);
    std::uint32_t parseValueAt(std::uint32_t index, int depth);
    void parseString(std::uint32_t& start, std::uint32_t& length, bool& escaped);
    void skipSpace();
    [[noreturn]] void fail(const char* what) const;
    // Byte-wise order of a key of the document and another text: below, equal or above zero.
    int compareKey(std::uint32_t start, std::uint32_t length, const char* key, std::size_t keyLength) const;
    int compareKeys(std::uint32_t start, std::uint32_t length, std::uint32_t otherStart, std::uint32_t otherLength) const;
    QString text(std::uint32_t start, std::uint32_t length, bool escaped) const;

    const QByteArray& bytes_;
    qsizetype at_ = 0;
    std::vector<Node> nodes_;
    // The children of each object with sorted keys, object after object, so that a member is
    // found by halving instead of by a walk over every key; `open_` holds those of the objects
    // being parsed.
    std::vector<std::uint32_t> members_;
    std::vector<std::uint32_t> open_;
};

// --- Strict field reads ---

QString requiredString(const Value& object, const char* key);
std::optional<QString> optionalString(const Value& object, const char* key);
bool requiredBool(const Value& object, const char* key);
std::optional<bool> optionalBool(const Value& object, const char* key);
qint64 requiredInt(const Value& object, const char* key);
std::optional<qint64> optionalInt(const Value& object, const char* key);
double requiredNumber(const Value& object, const char* key);
std::optional<double> optionalNumber(const Value& object, const char* key);
// A stored date: the whole-second UTC form ("2025-03-12T02:00:00Z") is read directly, any other
// text or number through dates::fromJson.
QDateTime requiredDate(const Value& object, const char* key, DateEncoding encoding);
std::optional<QDateTime> optionalDate(const Value& object, const char* key, DateEncoding encoding);
Value requiredObject(const Value& object, const char* key);
std::optional<Value> optionalObject(const Value& object, const char* key);
Value requiredArray(const Value& object, const char* key);
std::optional<Value> optionalArray(const Value& object, const char* key);
std::optional<QStringList> optionalStringList(const Value& object, const char* key);
// Every element of an array must be an object.
Value asObject(const Value& value, const char* context);

template <class E>
E requiredEnum(const Value& object, const char* key, std::optional<E> (*fromRaw)(const QString&))
{
    const QString raw = requiredString(object, key);
    if (auto value = fromRaw(raw))
        return *value;
    throw DecodeError(std::string("unknown value \"") + raw.toStdString() + "\" for key \"" + key + "\"");
}

template <class E>
std::optional<E> optionalEnum(const Value& object, const char* key, std::optional<E> (*fromRaw)(const QString&))
{
    const auto raw = optionalString(object, key);
    if (!raw)
        return std::nullopt;
    if (auto value = fromRaw(*raw))
        return value;
    throw DecodeError(std::string("unknown value \"") + raw->toStdString() + "\" for key \"" + key + "\"");
}

// Decodes every element (each an object) with `decode`; one bad element fails the list.
template <class T, class Decode>
QList<T> listOf(const Value& array, const char* context, Decode decode)
{
    QList<T> list;
    list.reserve(array.size());
    array.forEachElement([&](const Value& element) { list.append(decode(asObject(element, context))); });
    return list;
}

// The instant of exactly "yyyy-MM-ddTHH:mm:ssZ", else nothing. In Qt::UTC, which a date holds
// without a time-zone object of its own: a year of stored dates must not cost one each.
std::optional<QDateTime> wholeSecondUtc(QStringView text);
std::optional<QDateTime> wholeSecondUtc(QByteArrayView text);

// The compact JSON text of a Qt object, for the decoders that are handed one.
QByteArray compactText(const QJsonObject& object);
// `decode(const Value&)` over a Qt object: a record with a tree decoder has that one decoder, and
// what is handed a Qt object reads it through its compact text.
template <class Decode>
auto decodeQtObject(const QJsonObject& object, Decode decode)
{
    const QByteArray text = compactText(object);
    const Tree tree(text);
    return decode(tree.root());
}
// An object of the tree as Qt's JSON object, for the decoders of small records that take one.
QJsonObject qtObject(const Value& object);

} // namespace vesk::jsontree
