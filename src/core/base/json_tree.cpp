#include "core/base/json_tree.h"

#include "core/base/hex_digit.h"
#include "core/base/text_units.h"

#include <QJsonDocument>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vesk::jsontree {

namespace {

constexpr int maxDepth = 128;

// The value of `count` ASCII digits at `from`, or -1.
int digits(QStringView text, qsizetype from, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[from + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The value of `count` ASCII digits at `from`, or -1.
int digits(QByteArrayView text, qsizetype from, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[from + i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Days from 1970-01-01 to a date of the Gregorian calendar from year 1 on.
constexpr qint64 daysSinceEpoch(int year, int month, int day)
{
    // Counted in years that begin in March, so that a leap day ends its year.
    const int y = month <= 2 ? year - 1 : year;
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}

// Stored files hold thousands of these dates: the text is taken apart and its instant computed
// directly, which Qt's date and time types would do through their calendar's general steps.
template <class Text>
std::optional<QDateTime> wholeSecondUtcOf(Text text)
{
    if (text.size() != 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
        || text[16] != u':' || text[19] != u'Z')
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // Year 0 has no place in Qt's calendar; a minus sign is not a digit.
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (day > monthDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return std::nullopt;
    const qint64 seconds = daysSinceEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
}

[[noreturn]] void missing(const char* key)
{
    throw DecodeError(std::string("missing key \"") + key + "\"");
}

[[noreturn]] void wrongType(const char* key)
{
    throw DecodeError(std::string("wrong type for key \"") + key + "\"");
}

// The member, or nothing when it is absent or null.
std::optional<Value> present(const Value& object, const char* key)
{
    auto value = object.member(key);
    if (value && value->isNull())
        return std::nullopt;
    return value;
}

} // namespace

// --- Tree ---

Tree::Tree(const QByteArray& bytes)
    : bytes_(bytes)
{
    nodes_.reserve(std::size_t(bytes.size() / 24 + 16));
    skipSpace();
    parseValue(0);
    skipSpace();
    if (at_ != bytes_.size())
        fail("content after the document");
}

int Tree::compareKey(std::uint32_t start, std::uint32_t length, const char* key, std::size_t keyLength) const
{
    const int order = std::memcmp(bytes_.constData() + start, key, std::min<std::size_t>(length, keyLength));
    if (order != 0)
        return order;
    return length < keyLength ? -1 : (length > keyLength ? 1 : 0);
}

int Tree::compareKeys(std::uint32_t start, std::uint32_t length, std::uint32_t otherStart, std::uint32_t otherLength) const
{
    return compareKey(start, length, bytes_.constData() + otherStart, otherLength);
}

void Tree::fail(const char* what) const
{
    throw DecodeError(std::string("not a JSON document: ") + what + " at offset " + std::to_string(at_));
}

void Tree::skipSpace()
{
    while (at_ < bytes_.size()) {
        const char c = bytes_[at_];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return;
        ++at_;
    }
}

void Tree::parseString(std::uint32_t& start, std::uint32_t& length, bool& escaped)
{
    ++at_; // the opening quote
    start = std::uint32_t(at_);
    escaped = false;
    const char* data = bytes_.constData();
    const qsizetype size = bytes_.size();
    while (at_ < size) {
        // Eight bytes at a time while none of them is a quote, a backslash or a control character:
        // most of a large document's bytes are plain text inside strings.
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        constexpr std::uint64_t highs = 0x8080808080808080ull;
        while (at_ + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + at_, 8);
            const std::uint64_t quote = word ^ (ones * '"');
            const std::uint64_t backslash = word ^ (ones * '\\');
            const std::uint64_t special =
                (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word)) & highs;
            if (special) {
                // The lowest flagged byte is the first special one (flags above it may be false).
                at_ += std::countr_zero(special) / 8;
                break;
            }
            at_ += 8;
        }
        if (at_ >= size)
            break;
        const auto c = static_cast<unsigned char>(data[at_]);
        if (c == '"') {
            length = std::uint32_t(at_ - start);
            ++at_;
            return;
        }
        if (c < 0x20)
            fail("control character in a string");
        if (c == '\\') {
            escaped = true;
            if (++at_ >= size)
                break;
            const char e = data[at_];
            if (e == 'u') {
                if (at_ + 4 >= size)
                    break;
                for (int i = 1; i <= 4; ++i) {
                    if (hexDigitValue(data[at_ + i]) < 0)
                        fail("bad \\u escape");
                }
                at_ += 4;
            } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
                fail("bad escape");
            }
        }
        ++at_;
    }
    fail("unterminated string");
}

std::uint32_t Tree::parseValue(int depth)
{
    if (depth > maxDepth)
        fail("nesting too deep");
    if (at_ >= bytes_.size())
        fail("unexpected end");
    const auto index = std::uint32_t(nodes_.size());
    nodes_.emplace_back();
    nodes_[index].textStart = std::uint32_t(at_);
    const std::uint32_t value = parseValueAt(index, depth);
    nodes_[value].textEnd = std::uint32_t(at_);
    return value;
}

std::uint32_t Tree::parseValueAt(std::uint32_t index, int depth)
{
    const char c = bytes_[at_];
    if (c == '{' || c == '[') {
        const bool object = c == '{';
        nodes_[index].type = object ? Value::Type::object : Value::Type::array;
        const char close = object ? '}' : ']';
        ++at_;
        skipSpace();
        std::uint32_t previous = Value::none;
        std::uint32_t count = 0;
        bool sorted = object;
        const std::size_t openAt = open_.size();
        if (at_ < bytes_.size() && bytes_[at_] == close) {
            ++at_;
        } else {
            while (true) {
                std::uint32_t keyStart = 0;
                std::uint32_t keyLength = 0;
                bool keyEscaped = false;
                if (object) {
                    if (at_ >= bytes_.size() || bytes_[at_] != '"')
                        fail("expected a key");
                    parseString(keyStart, keyLength, keyEscaped);
                    skipSpace();
                    if (at_ >= bytes_.size() || bytes_[at_] != ':')
                        fail("expected ':'");
                    ++at_;
                    skipSpace();
                }
                const std::uint32_t child = parseValue(depth + 1);
                nodes_[child].keyStart = keyStart;
                nodes_[child].keyLength = keyLength;
                nodes_[child].keyEscaped = keyEscaped;
                if (sorted) {
                    sorted = !keyEscaped
                        && (previous == Value::none
                            || compareKeys(nodes_[previous].keyStart, nodes_[previous].keyLength, keyStart, keyLength) < 0);
                    if (sorted)
                        open_.push_back(child);
                }
                if (previous == Value::none)
                    nodes_[index].start = child;
                else
                    nodes_[previous].next = child;
                previous = child;
                ++count;
                skipSpace();
                if (at_ >= bytes_.size())
                    fail("unexpected end");
                if (bytes_[at_] == ',') {
                    ++at_;
                    skipSpace();
                    continue;
                }
                if (bytes_[at_] != close)
                    fail("expected ',' or a closing bracket");
                ++at_;
                break;
            }
        }
        if (count == 0)
            nodes_[index].start = Value::none;
        nodes_[index].length = count;
        if (sorted && count > 0) {
            nodes_[index].sortedKeys = true;
            nodes_[index].membersAt = std::uint32_t(members_.size());
            members_.insert(members_.end(), open_.begin() + std::ptrdiff_t(openAt), open_.end());
        }
        open_.resize(openAt);
        return index;
    }
    if (c == '"') {
        Node& node = nodes_[index];
        node.type = Value::Type::string;
        std::uint32_t start = 0;
        std::uint32_t length = 0;
        bool escaped = false;
        parseString(start, length, escaped);
        nodes_[index].start = start;
        nodes_[index].length = length;
        nodes_[index].escaped = escaped;
        return index;
    }
    const auto literal = [&](const char* word, Value::Type type, bool truth) {
        const qsizetype length = qsizetype(std::strlen(word));
        if (bytes_.size() - at_ < length || std::memcmp(bytes_.constData() + at_, word, std::size_t(length)) != 0)
            fail("unknown literal");
        at_ += length;
        nodes_[index].type = type;
        nodes_[index].number = truth ? 1 : 0;
        return index;
    };
    if (c == 't')
        return literal("true", Value::Type::boolean, true);
    if (c == 'f')
        return literal("false", Value::Type::boolean, false);
    if (c == 'n')
        return literal("null", Value::Type::null, false);

    // A number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    const qsizetype begin = at_;
    const char* data = bytes_.constData();
    const qsizetype size = bytes_.size();
    const auto digitRun = [&] {
        const qsizetype from = at_;
        while (at_ < size && data[at_] >= '0' && data[at_] <= '9')
            ++at_;
        return at_ - from;
    };
    if (at_ < size && data[at_] == '-')
        ++at_;
    if (at_ < size && data[at_] == '0')
        ++at_;
    else if (digitRun() == 0)
        fail("unexpected character");
    if (at_ < size && data[at_] == '.') {
        ++at_;
        if (digitRun() == 0)
            fail("bad number");
    }
    if (at_ < size && (data[at_] == 'e' || data[at_] == 'E')) {
        ++at_;
        if (at_ < size && (data[at_] == '+' || data[at_] == '-'))
            ++at_;
        if (digitRun() == 0)
            fail("bad number");
    }
    double number = 0;
    const auto result = std::from_chars(data + begin, data + at_, number);
    if (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)
        fail("bad number");
    nodes_[index].type = Value::Type::number;
    nodes_[index].number = number;
    return index;
}

QString Tree::text(std::uint32_t start, std::uint32_t length, bool escaped) const
{
    const char* data = bytes_.constData() + start;
    // A tree's texts are read into records that are kept: each at its own size.
    if (!escaped)
        return text::fromUtf8Fitted(data, length);
    QString out;
    out.reserve(length);
    std::uint32_t plain = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (data[i] != '\\')
            continue;
        out.append(QString::fromUtf8(data + plain, i - plain));
        const char e = data[++i];
        switch (e) {
        case 'b':
            out.append(QChar(u'\b'));
            break;
        case 'f':
            out.append(QChar(u'\f'));
            break;
        case 'n':
            out.append(QChar(u'\n'));
            break;
        case 'r':
            out.append(QChar(u'\r'));
            break;
        case 't':
            out.append(QChar(u'\t'));
            break;
        case 'u': {
            char16_t code = 0;
            for (int k = 1; k <= 4; ++k)
                code = char16_t(code * 16 + hexDigitValue(data[i + k]));
            out.append(QChar(code));
            i += 4;
            break;
        }
        default: // '"', '\\', '/'
            out.append(QLatin1Char(e));
        }
        plain = i + 1;
    }
    out.append(QString::fromUtf8(data + plain, length - plain));
    return text::fitted(std::move(out));
}

// --- Value ---

Value::Type Value::type() const
{
    return tree_->nodes_[index_].type;
}

QString Value::string() const
{
    const Tree::Node& node = tree_->nodes_[index_];
    return tree_->text(node.start, node.length, node.escaped);
}

QByteArrayView Value::text() const
{
    const Tree::Node& node = tree_->nodes_[index_];
    return QByteArrayView(tree_->bytes_.constData() + node.textStart, node.textEnd - node.textStart);
}

bool Value::boolean() const
{
    return tree_->nodes_[index_].number != 0;
}

double Value::number() const
{
    return tree_->nodes_[index_].number;
}

std::optional<qint64> Value::integer() const
{
    const double value = number();
    // 2^63 is exactly representable; every double below it in magnitude with no fraction fits.
    if (!std::isfinite(value) || std::floor(value) != value || value >= 9223372036854775808.0
        || value < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(value);
}

std::uint32_t Value::firstChild() const
{
    const Tree::Node& node = tree_->nodes_[index_];
    return (node.type == Type::array || node.type == Type::object) ? node.start : none;
}

std::uint32_t Value::nextSibling(std::uint32_t child) const
{
    return tree_->nodes_[child].next;
}

QString Value::key(std::uint32_t child) const
{
    const Tree::Node& node = tree_->nodes_[child];
    return tree_->text(node.keyStart, node.keyLength, node.keyEscaped);
}

qsizetype Value::size() const
{
    const Tree::Node& node = tree_->nodes_[index_];
    return (node.type == Type::array || node.type == Type::object) ? node.length : 0;
}

std::optional<Value> Value::member(const char* key) const
{
    if (type() != Type::object)
        return std::nullopt;
    const std::size_t length = std::strlen(key);
    const Tree::Node& object = tree_->nodes_[index_];
    if (object.sortedKeys) {
        // Keys in order and none repeated: the first match is the only one.
        const std::uint32_t* low = tree_->members_.data() + object.membersAt;
        const std::uint32_t* high = low + object.length;
        while (low < high) {
            const std::uint32_t* middle = low + (high - low) / 2;
            const Tree::Node& node = tree_->nodes_[*middle];
            const int order = tree_->compareKey(node.keyStart, node.keyLength, key, length);
            if (order == 0)
                return Value(tree_, *middle);
            if (order < 0)
                low = middle + 1;
            else
                high = middle;
        }
        return std::nullopt;
    }
    std::optional<Value> found;
    for (std::uint32_t child = firstChild(); child != none; child = nextSibling(child)) {
        const Tree::Node& node = tree_->nodes_[child];
        const bool equal = node.keyEscaped
            ? tree_->text(node.keyStart, node.keyLength, true) == QLatin1String(key)
            : node.keyLength == length && std::memcmp(tree_->bytes_.constData() + node.keyStart, key, length) == 0;
        if (equal)
            found = Value(tree_, child);
    }
    return found;
}

// --- Strict field reads ---

QString requiredString(const Value& object, const char* key)
{
    const auto value = present(object, key);
    if (!value)
        missing(key);
    if (!value->isString())
        wrongType(key);
    return value->string();
}

std::optional<QString> optionalString(const Value& object, const char* key)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        wrongType(key);
    return value->string();
}

bool requiredBool(const Value& object, const char* key)
{
    const auto value = present(object, key);
    if (!value)
        missing(key);
    if (!value->isBool())
        wrongType(key);
    return value->boolean();
}

std::optional<bool> optionalBool(const Value& object, const char* key)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isBool())
        wrongType(key);
    return value->boolean();
}

qint64 requiredInt(const Value& object, const char* key)
{
    const auto value = optionalInt(object, key);
    if (!value)
        missing(key);
    return *value;
}

std::optional<qint64> optionalInt(const Value& object, const char* key)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    const auto integer = value->isNumber() ? value->integer() : std::nullopt;
    if (!integer)
        wrongType(key);
    return integer;
}

double requiredNumber(const Value& object, const char* key)
{
    const auto value = optionalNumber(object, key);
    if (!value)
        missing(key);
    return *value;
}

std::optional<double> optionalNumber(const Value& object, const char* key)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isNumber())
        wrongType(key);
    return value->number();
}

QDateTime requiredDate(const Value& object, const char* key, DateEncoding encoding)
{
    if (auto date = optionalDate(object, key, encoding))
        return *date;
    missing(key);
}

std::optional<QDateTime> optionalDate(const Value& object, const char* key, DateEncoding encoding)
{
    const auto value = present(object, key);
    if (!value)
        return std::nullopt;
    if (value->isString()) {
        if (encoding != DateEncoding::referenceSeconds) {
            // The stored form: the quoted text holds no escape, so its bytes are the date's.
            const QByteArrayView quoted = value->text();
            if (auto fast = wholeSecondUtcOf(quoted.sliced(1, quoted.size() - 2)))
                return fast;
        }
        if (auto date = dates::fromJson(QJsonValue(value->string()), encoding))
            return date;
    } else if (value->isNumber()) {
        if (auto date = dates::fromJson(QJsonValue(value->number()), encoding))
            return date;
    }
    wrongType(key);
}

Value requiredObject(const Value& object, const char* key)
{
    const auto value = optionalObject(object, key);
    if (!value)
        missing(key);
    return *value;
}

std::optional<Value> optionalObject(const Value& object, const char* key)
{
    const auto value = present(object, key);
    if (value && !value->isObject())
        wrongType(key);
    return value;
}

Value requiredArray(const Value& object, const char* key)
{
    const auto value = optionalArray(object, key);
    if (!value)
        missing(key);
    return *value;
}

std::optional<Value> optionalArray(const Value& object, const char* key)
{
    const auto value = present(object, key);
    if (value && !value->isArray())
        wrongType(key);
    return value;
}

std::optional<QStringList> optionalStringList(const Value& object, const char* key)
{
    const auto array = optionalArray(object, key);
    if (!array)
        return std::nullopt;
    QStringList list;
    list.reserve(array->size());
    array->forEachElement([&](const Value& element) {
        if (!element.isString())
            wrongType(key);
        list.append(element.string());
    });
    return list;
}

Value asObject(const Value& value, const char* context)
{
    if (!value.isObject())
        throw DecodeError(std::string("an element of \"") + context + "\" is not an object");
    return value;
}

std::optional<QDateTime> wholeSecondUtc(QStringView text)
{
    return wholeSecondUtcOf(text);
}

std::optional<QDateTime> wholeSecondUtc(QByteArrayView text)
{
    return wholeSecondUtcOf(text);
}

QByteArray compactText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject qtObject(const Value& object)
{
    return QJsonDocument::fromJson(object.text().toByteArray()).object();
}

} // namespace vesk::jsontree
