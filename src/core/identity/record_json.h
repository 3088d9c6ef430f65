#pragma once

#include "core/base/json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

// Strict field readers for the task records of identity and inbox: a key that is present with a
// value of the wrong JSON type fails the record with DecodeError; absent and null read alike.
// Unlike json::stringList, a list holding anything but texts fails too.
namespace vesk::recordjson {

QString requiredString(const QJsonObject& object, const QString& key);
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key);
qint64 requiredInteger(const QJsonObject& object, const QString& key);
std::optional<double> optionalNumber(const QJsonObject& object, const QString& key);
double requiredNumber(const QJsonObject& object, const QString& key);
// Absent or null gives `fallback`.
bool flag(const QJsonObject& object, const QString& key, bool fallback);
std::optional<bool> optionalFlag(const QJsonObject& object, const QString& key);
std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key, DateEncoding encoding);
QDateTime requiredDate(const QJsonObject& object, const QString& key, DateEncoding encoding);
std::optional<QStringList> optionalStringList(const QJsonObject& object, const QString& key);
QStringList requiredStringList(const QJsonObject& object, const QString& key);
QJsonObject requiredObject(const QJsonObject& object, const QString& key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key);
// The elements of an array that must all be objects.
QList<QJsonObject> objects(const QJsonArray& array, const QString& key);
std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key);
QJsonArray requiredArray(const QJsonObject& object, const QString& key);

QJsonArray toArray(const QStringList& list);
void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<QStringList>& list);

// Decodes every element of `array` with `decode` (which throws DecodeError); one bad element
// fails the whole list.
template <class T, class Decode>
QList<T> decodeAll(const QJsonArray& array, const QString& key, Decode decode)
{
    QList<T> out;
    out.reserve(array.size());
    for (const auto& element : objects(array, key))
        out.append(decode(element));
    return out;
}

template <class T, class Encode>
QJsonArray encodeAll(const QList<T>& list, Encode encode)
{
    QJsonArray out;
    for (const auto& element : list)
        out.append(encode(element));
    return out;
}

} // namespace vesk::recordjson
