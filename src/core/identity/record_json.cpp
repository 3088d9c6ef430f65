#include "core/identity/record_json.h"

namespace vesk::recordjson {

namespace {

template <class T>
std::optional<T> optional(const json::Field<T>& field)
{
    if (field.wrongType())
        field.required(); // throws, naming the key
    return field.optional();
}

} // namespace

QString requiredString(const QJsonObject& object, const QString& key)
{
    return json::string(object, key).required();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    return optional(json::string(object, key));
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key)
{
    return optional(json::integer(object, key));
}

qint64 requiredInteger(const QJsonObject& object, const QString& key)
{
    return json::integer(object, key).required();
}

std::optional<double> optionalNumber(const QJsonObject& object, const QString& key)
{
    return optional(json::number(object, key));
}

double requiredNumber(const QJsonObject& object, const QString& key)
{
    return json::number(object, key).required();
}

bool flag(const QJsonObject& object, const QString& key, bool fallback)
{
    return optional(json::boolean(object, key)).value_or(fallback);
}

std::optional<bool> optionalFlag(const QJsonObject& object, const QString& key)
{
    return optional(json::boolean(object, key));
}

std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key, DateEncoding encoding)
{
    return optional(json::date(object, key, encoding));
}

QDateTime requiredDate(const QJsonObject& object, const QString& key, DateEncoding encoding)
{
    return json::date(object, key, encoding).required();
}

std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key)
{
    return optional(json::array(object, key));
}

QJsonArray requiredArray(const QJsonObject& object, const QString& key)
{
    return json::array(object, key).required();
}

namespace {

QStringList strings(const QJsonArray& array, const QString& key)
{
    QStringList out;
    out.reserve(array.size());
    for (const auto& element : array) {
        if (!element.isString())
            throw DecodeError("wrong type for an element of \"" + key.toStdString() + "\"");
        out.append(element.toString());
    }
    return out;
}

} // namespace

std::optional<QStringList> optionalStringList(const QJsonObject& object, const QString& key)
{
    const auto array = optionalArray(object, key);
    if (!array)
        return std::nullopt;
    return strings(*array, key);
}

QStringList requiredStringList(const QJsonObject& object, const QString& key)
{
    return strings(requiredArray(object, key), key);
}

QJsonObject requiredObject(const QJsonObject& object, const QString& key)
{
    return json::object(object, key).required();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key)
{
    return optional(json::object(object, key));
}

QList<QJsonObject> objects(const QJsonArray& array, const QString& key)
{
    QList<QJsonObject> out;
    out.reserve(array.size());
    for (const auto& element : array) {
        if (!element.isObject())
            throw DecodeError("wrong type for an element of \"" + key.toStdString() + "\"");
        out.append(element.toObject());
    }
    return out;
}

QJsonArray toArray(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<QStringList>& list)
{
    if (list)
        object.insert(key, toArray(*list));
}

} // namespace vesk::recordjson
