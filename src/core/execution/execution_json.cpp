#include "core/execution/execution_json.h"

#include "core/base/date_coding.h"
#include "core/base/json_tree.h"

namespace vesk::executionjson {

namespace {

std::optional<QDateTime> readDate(const QJsonObject& object, const QString& key, bool required)
{
    const std::optional<QString> text = recordjson::optionalString(object, key);
    if (!text) {
        if (required)
            throw DecodeError("missing key \"" + key.toStdString() + "\"");
        return std::nullopt;
    }
    if (auto fast = jsontree::wholeSecondUtc(QStringView(*text)))
        return fast;
    if (auto parsed = dates::fromJson(QJsonValue(*text), DateEncoding::iso8601))
        return parsed;
    throw DecodeError("no ISO-8601 date for key \"" + key.toStdString() + "\"");
}

} // namespace

QDateTime requiredDate(const QJsonObject& object, const QString& key)
{
    return *readDate(object, key, true);
}

std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key)
{
    return readDate(object, key, false);
}

namespace {

std::optional<QDateTime> readTreeDate(const jsontree::Value& object, const char* key, bool required)
{
    const std::optional<jsontree::Value> value = object.member(key);
    if (!value || value->isNull()) {
        if (required)
            throw DecodeError(std::string("missing key \"") + key + "\"");
        return std::nullopt;
    }
    if (!value->isString())
        throw DecodeError(std::string("wrong type for key \"") + key + "\"");
    // The quoted text of a date without escapes holds its bytes.
    const QByteArrayView quoted = value->text();
    if (auto fast = jsontree::wholeSecondUtc(quoted.sliced(1, quoted.size() - 2)))
        return fast;
    const QString text = value->string();
    if (auto fast = jsontree::wholeSecondUtc(QStringView(text)))
        return fast;
    if (auto parsed = dates::fromJson(QJsonValue(text), DateEncoding::iso8601))
        return parsed;
    throw DecodeError(std::string("no ISO-8601 date for key \"") + key + "\"");
}

} // namespace

QDateTime requiredDate(const jsontree::Value& object, const char* key)
{
    return *readTreeDate(object, key, true);
}

std::optional<QDateTime> optionalDate(const jsontree::Value& object, const char* key)
{
    return readTreeDate(object, key, false);
}

QStringList requiredStringList(const jsontree::Value& object, const char* key)
{
    if (auto list = jsontree::optionalStringList(object, key))
        return *list;
    throw DecodeError(std::string("missing key \"") + key + "\"");
}

} // namespace vesk::executionjson
