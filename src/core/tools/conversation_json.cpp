#include "core/tools/conversation_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace vesk {

ConversationJSON::ConversationJSON(bool value)
    : kind_(Kind::boolean)
    , bool_(value)
{
}

ConversationJSON::ConversationJSON(double value)
    : kind_(Kind::number)
    , number_(value)
{
}

ConversationJSON::ConversationJSON(int value)
    : ConversationJSON(static_cast<double>(value))
{
}

ConversationJSON::ConversationJSON(qint64 value)
    : ConversationJSON(static_cast<double>(value))
{
}

ConversationJSON::ConversationJSON(const QString& value)
    : kind_(Kind::string)
    , string_(value)
{
}

ConversationJSON::ConversationJSON(const char* value)
    : ConversationJSON(QString::fromUtf8(value))
{
}

ConversationJSON::ConversationJSON(Array value)
    : kind_(Kind::array)
    , array_(std::make_shared<const Array>(std::move(value)))
{
}

ConversationJSON::ConversationJSON(Object value)
    : kind_(Kind::object)
    , object_(std::make_shared<const Object>(std::move(value)))
{
}

ConversationJSON ConversationJSON::object(std::initializer_list<std::pair<QString, ConversationJSON>> members)
{
    Object map;
    for (const auto& member : members)
        map.insert(member.first, member.second);
    return ConversationJSON(std::move(map));
}

ConversationJSON ConversationJSON::array(std::initializer_list<ConversationJSON> elements)
{
    return ConversationJSON(Array(elements));
}

std::optional<ConversationJSON::Object> ConversationJSON::objectValue() const
{
    if (kind_ != Kind::object)
        return std::nullopt;
    return *object_;
}

std::optional<QString> ConversationJSON::stringValue() const
{
    if (kind_ != Kind::string)
        return std::nullopt;
    return string_;
}

std::optional<ConversationJSON::Array> ConversationJSON::arrayValue() const
{
    if (kind_ != Kind::array)
        return std::nullopt;
    return *array_;
}

bool ConversationJSON::operator==(const ConversationJSON& other) const
{
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
    case Kind::null:
        return true;
    case Kind::boolean:
        return bool_ == other.bool_;
    case Kind::number:
        return number_ == other.number_;
    case Kind::string:
        return string_ == other.string_;
    case Kind::array:
        return *array_ == *other.array_;
    case Kind::object:
        return *object_ == *other.object_;
    }
    return false;
}

QJsonValue ConversationJSON::toJsonValue() const
{
    switch (kind_) {
    case Kind::null:
        return QJsonValue(QJsonValue::Null);
    case Kind::boolean:
        return bool_;
    case Kind::number:
        if (!std::isfinite(number_))
            throw EncodeError("a non-finite number cannot be written as JSON");
        return number_;
    case Kind::string:
        return string_;
    case Kind::array: {
        QJsonArray array;
        for (const ConversationJSON& element : *array_)
            array.append(element.toJsonValue());
        return array;
    }
    case Kind::object: {
        QJsonObject object;
        for (auto it = object_->constBegin(); it != object_->constEnd(); ++it)
            object.insert(it.key(), it.value().toJsonValue());
        return object;
    }
    }
    return {};
}

QByteArray ConversationJSON::toJsonText() const
{
    const QJsonValue value = toJsonValue();
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar: wrap it in an array and cut the brackets off, so Qt's number and string writing
    // (and escaping) are the same as inside documents.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

ConversationJSON ConversationJSON::fromJsonValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return ConversationJSON(value.toBool());
    case QJsonValue::Double:
        return ConversationJSON(value.toDouble());
    case QJsonValue::String:
        return ConversationJSON(value.toString());
    case QJsonValue::Array: {
        Array array;
        const QJsonArray source = value.toArray();
        array.reserve(source.size());
        for (const QJsonValue& element : source)
            array.append(fromJsonValue(element));
        return ConversationJSON(std::move(array));
    }
    case QJsonValue::Object: {
        Object object;
        const QJsonObject source = value.toObject();
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            object.insert(it.key(), fromJsonValue(it.value()));
        return ConversationJSON(std::move(object));
    }
    }
    return {};
}

ConversationJSON ConversationJSON::fromJsonText(const QByteArray& text)
{
    // Qt reads only documents (an object or an array); a scalar is read as the one element of an
    // array around it.
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject())
            return fromJsonValue(document.object());
        return fromJsonValue(document.array());
    }
    document = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw DecodeError("not a JSON value");
    return fromJsonValue(document.array().at(0));
}

QJsonValue ConversationJSON::checkedFinite(const QJsonValue& value)
{
    fromJsonValue(value).toJsonValue(); // throws EncodeError for a non-finite number
    return value;
}

} // namespace vesk
