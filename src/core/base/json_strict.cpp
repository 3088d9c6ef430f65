#include "core/base/json_strict.h"

#include "core/base/uuid.h"

#include <QJsonDocument>

namespace vesk::json::strict {

namespace {

QString keyText(const char* key)
{
    return QString::fromLatin1(key);
}

[[noreturn]] void fail(const char* what, const char* key)
{
    throw DecodeError(std::string(what) + " \"" + key + "\"");
}

template <class T>
std::optional<T> optionalOf(const Field<T>& field)
{
    if (field.wrongType())
        field.required(); // throws with the key
    return field.optional();
}

} // namespace

QString requiredString(const QJsonObject& object, const char* key)
{
    return string(object, keyText(key)).required();
}

std::optional<QString> optionalString(const QJsonObject& object, const char* key)
{
    return optionalOf(string(object, keyText(key)));
}

bool requiredBool(const QJsonObject& object, const char* key)
{
    return boolean(object, keyText(key)).required();
}

std::optional<bool> optionalBool(const QJsonObject& object, const char* key)
{
    return optionalOf(boolean(object, keyText(key)));
}

qint64 requiredInt(const QJsonObject& object, const char* key)
{
    return integer(object, keyText(key)).required();
}

std::optional<qint64> optionalInt(const QJsonObject& object, const char* key)
{
    return optionalOf(integer(object, keyText(key)));
}

double requiredDouble(const QJsonObject& object, const char* key)
{
    return number(object, keyText(key)).required();
}

std::optional<double> optionalDouble(const QJsonObject& object, const char* key)
{
    return optionalOf(number(object, keyText(key)));
}

QDateTime requiredDate(const QJsonObject& object, const char* key, DateEncoding encoding)
{
    return date(object, keyText(key), encoding).required();
}

std::optional<QDateTime> optionalDate(const QJsonObject& object, const char* key, DateEncoding encoding)
{
    return optionalOf(date(object, keyText(key), encoding));
}

QUuid requiredUUID(const QJsonObject& object, const char* key)
{
    const QString text = requiredString(object, key);
    const std::optional<QUuid> id = uuidFromString(text);
    if (!id)
        fail("not an identifier:", key);
    return *id;
}

std::optional<QUuid> optionalUUID(const QJsonObject& object, const char* key)
{
    const std::optional<QString> text = optionalString(object, key);
    if (!text)
        return std::nullopt;
    const std::optional<QUuid> id = uuidFromString(*text);
    if (!id)
        fail("not an identifier:", key);
    return id;
}

QJsonObject requiredObject(const QJsonObject& object, const char* key)
{
    return json::object(object, keyText(key)).required();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const char* key)
{
    return optionalOf(json::object(object, keyText(key)));
}

QJsonArray requiredArray(const QJsonObject& object, const char* key)
{
    return array(object, keyText(key)).required();
}

std::optional<QJsonArray> optionalArray(const QJsonObject& object, const char* key)
{
    return optionalOf(array(object, keyText(key)));
}

QStringList requiredStringList(const QJsonObject& object, const char* key)
{
    return asStringList(requiredArray(object, key), key);
}

std::optional<QStringList> optionalStringList(const QJsonObject& object, const char* key)
{
    const std::optional<QJsonArray> array = optionalArray(object, key);
    if (!array)
        return std::nullopt;
    return asStringList(*array, key);
}

QMap<QString, QString> requiredStringMap(const QJsonObject& object, const char* key)
{
    const QJsonObject map = requiredObject(object, key);
    QMap<QString, QString> result;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        result.insert(it.key(), asString(it.value(), key));
    return result;
}

QJsonObject asObject(const QJsonValue& value, const char* context)
{
    if (!value.isObject())
        fail("expected an object in", context);
    return value.toObject();
}

QString asString(const QJsonValue& value, const char* context)
{
    if (!value.isString())
        fail("expected a string in", context);
    return value.toString();
}

QStringList asStringList(const QJsonValue& value, const char* context)
{
    if (!value.isArray())
        fail("expected a list in", context);
    QStringList list;
    for (const QJsonValue& element : value.toArray())
        list.append(asString(element, context));
    return list;
}

QUuid asUUID(const QJsonValue& value, const char* context)
{
    const std::optional<QUuid> id = uuidFromString(asString(value, context));
    if (!id)
        fail("not an identifier in", context);
    return *id;
}

QList<QUuid> asUUIDList(const QJsonValue& value, const char* context)
{
    if (!value.isArray())
        fail("expected a list in", context);
    QList<QUuid> list;
    for (const QJsonValue& element : value.toArray())
        list.append(asUUID(element, context));
    return list;
}

QJsonArray stringArray(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

QJsonArray uuidArray(const QList<QUuid>& list)
{
    QJsonArray array;
    for (const QUuid& id : list)
        array.append(uuidString(id));
    return array;
}

void insertIfPresent(QJsonObject& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object.insert(keyText(key), *value);
}

void insertIfPresent(QJsonObject& object, const char* key, const std::optional<qint64>& value)
{
    if (value)
        object.insert(keyText(key), *value);
}

void insertIfPresent(QJsonObject& object, const char* key, const std::optional<bool>& value)
{
    if (value)
        object.insert(keyText(key), *value);
}

void insertIfPresent(QJsonObject& object, const char* key, const std::optional<QUuid>& value)
{
    if (value)
        object.insert(keyText(key), uuidString(*value));
}

void insertIfPresent(QJsonObject& object, const char* key, const std::optional<QDateTime>& value,
                     DateEncoding encoding)
{
    if (value)
        object.insert(keyText(key), dates::toJson(*value, encoding));
}

void insertIfPresent(QJsonObject& object, const char* key, const std::optional<QStringList>& value)
{
    if (value)
        object.insert(keyText(key), stringArray(*value));
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace vesk::json::strict
