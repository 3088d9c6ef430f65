#pragma once

#include "core/base/date_coding.h"
#include "core/base/json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Strict reading and writing of stored records: a required key must be present, not null and of
// its type; an optional key reads missing and null alike as absent, but a present value of the wrong
// type is an error. Every failure is a DecodeError naming the key, so that the caller can refuse
// the whole record instead of filling in defaults.
namespace vesk::json::strict {

QString requiredString(const QJsonObject& object, const char* key);
std::optional<QString> optionalString(const QJsonObject& object, const char* key);
bool requiredBool(const QJsonObject& object, const char* key);
std::optional<bool> optionalBool(const QJsonObject& object, const char* key);
// A JSON number without fractional part in the range of qint64.
qint64 requiredInt(const QJsonObject& object, const char* key);
std::optional<qint64> optionalInt(const QJsonObject& object, const char* key);
double requiredDouble(const QJsonObject& object, const char* key);
std::optional<double> optionalDouble(const QJsonObject& object, const char* key);
QDateTime requiredDate(const QJsonObject& object, const char* key, DateEncoding encoding);
std::optional<QDateTime> optionalDate(const QJsonObject& object, const char* key, DateEncoding encoding);
// The 36-character hyphenated form, either case.
QUuid requiredUUID(const QJsonObject& object, const char* key);
std::optional<QUuid> optionalUUID(const QJsonObject& object, const char* key);
QJsonObject requiredObject(const QJsonObject& object, const char* key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const char* key);
QJsonArray requiredArray(const QJsonObject& object, const char* key);
std::optional<QJsonArray> optionalArray(const QJsonObject& object, const char* key);
// Every element must be a string.
QStringList requiredStringList(const QJsonObject& object, const char* key);
std::optional<QStringList> optionalStringList(const QJsonObject& object, const char* key);
// A JSON object whose every value is a string.
QMap<QString, QString> requiredStringMap(const QJsonObject& object, const char* key);

// One element of a list (or any nested value) that must be an object / a string.
QJsonObject asObject(const QJsonValue& value, const char* context);
QString asString(const QJsonValue& value, const char* context);
QStringList asStringList(const QJsonValue& value, const char* context);
QUuid asUUID(const QJsonValue& value, const char* context);

// Decodes every element of an array with `decode(const QJsonValue&)`; one failing element fails all.
template <class T, class Decode>
QList<T> listOf(const QJsonArray& array, Decode decode)
{
    QList<T> list;
    list.reserve(array.size());
    for (const QJsonValue& element : array)
        list.append(decode(element));
    return list;
}

// Writes every element of a list with `encode(const T&) -> QJsonValue`.
template <class T, class Encode>
QJsonArray arrayOf(const QList<T>& list, Encode encode)
{
    QJsonArray array;
    for (const T& element : list)
        array.append(encode(element));
    return array;
}

QJsonArray stringArray(const QStringList& list);
QJsonArray uuidArray(const QList<QUuid>& list);
QList<QUuid> asUUIDList(const QJsonValue& value, const char* context);

// Sets `key` only when the value is present; absent optionals are left out, never written as null.
void insertIfPresent(QJsonObject& object, const char* key, const std::optional<QString>& value);
void insertIfPresent(QJsonObject& object, const char* key, const std::optional<qint64>& value);
void insertIfPresent(QJsonObject& object, const char* key, const std::optional<bool>& value);
void insertIfPresent(QJsonObject& object, const char* key, const std::optional<QUuid>& value);
void insertIfPresent(QJsonObject& object, const char* key, const std::optional<QDateTime>& value,
                     DateEncoding encoding);
void insertIfPresent(QJsonObject& object, const char* key, const std::optional<QStringList>& value);

// Compact UTF-8 text of an object or array. Qt writes object keys in sorted order.
QByteArray compact(const QJsonObject& object);
QByteArray compact(const QJsonArray& array);

} // namespace vesk::json::strict
