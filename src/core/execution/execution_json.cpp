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

} // namespace vesk::executionjson
