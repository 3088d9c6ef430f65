#pragma once

#include "core/base/json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vesk {

// A value that cannot be written as JSON (a non-finite number).
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One JSON value passed between the model, the agent runner and the tools: tool arguments,
// parameter schemas, structured result data. A plain immutable value with structural equality
// (numbers by IEEE equality, so NaN equals nothing; object member order plays no part).
class ConversationJSON {
public:
    using Array = QList<ConversationJSON>;
    using Object = QMap<QString, ConversationJSON>;
    enum class Kind { boolean, number, string, array, object, null };

    ConversationJSON() = default; // null
    ConversationJSON(std::nullptr_t) {}
    ConversationJSON(bool value);
    ConversationJSON(double value);
    ConversationJSON(int value);
    ConversationJSON(qint64 value);
    ConversationJSON(const QString& value);
    ConversationJSON(const char* value);
    ConversationJSON(Array value);
    ConversationJSON(Object value);
    // An object from key-value pairs; a repeated key keeps its last value.
    static ConversationJSON object(std::initializer_list<std::pair<QString, ConversationJSON>> members);
    static ConversationJSON array(std::initializer_list<ConversationJSON> elements);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::null; }
    // Only for the matching kind; each gives its zero value otherwise.
    bool boolValue() const { return kind_ == Kind::boolean && bool_; }
    double numberValue() const { return kind_ == Kind::number ? number_ : 0; }

    std::optional<Object> objectValue() const;
    std::optional<QString> stringValue() const;
    std::optional<Array> arrayValue() const;

    bool operator==(const ConversationJSON& other) const;

    // Writing fails with EncodeError for a non-finite number.
    QJsonValue toJsonValue() const;
    QByteArray toJsonText() const;
    static ConversationJSON fromJsonValue(const QJsonValue& value);
    // DecodeError when the text is not one JSON value.
    static ConversationJSON fromJsonText(const QByteArray& text);

    // The bridge between typed records and values: a record's JSON form read as a value, and a
    // value read as a record (DecodeError when it does not fit). Dates inside records take the
    // seconds-since-2001 form their toJson() writes by default.
    template <class T>
    static ConversationJSON encoding(const T& record)
    {
        return fromJsonValue(checkedFinite(QJsonValue(record.toJson())));
    }
    // The record as a value, or nothing when it cannot be written (a non-finite number).
    template <class T>
    static std::optional<ConversationJSON> tryEncoding(const T& record)
    {
        try {
            return encoding(record);
        } catch (const EncodeError&) {
            return std::nullopt;
        }
    }
    template <class T>
    T decoded() const
    {
        const QJsonValue value = toJsonValue();
        if (!value.isObject())
            throw DecodeError("expected an object");
        return T::fromJson(value.toObject());
    }

private:
    static QJsonValue checkedFinite(const QJsonValue& value);

    Kind kind_ = Kind::null;
    bool bool_ = false;
    double number_ = 0;
    QString string_;
    std::shared_ptr<const Array> array_;
    std::shared_ptr<const Object> object_;
};

} // namespace vesk
