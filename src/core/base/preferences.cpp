#include "core/base/preferences.h"

#include "core/base/json.h"
#include "core/base/log.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace vesk {

namespace {

const QString kPreferencesTag = QStringLiteral("Preferences");
const QString kDataKey = QStringLiteral("$data");
const QString kMapKey = QStringLiteral("$map");

enum class Kind { none, boolean, number, text, data, list, map };

Kind kindOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Kind::boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::number;
    case QMetaType::QString:
        return Kind::text;
    case QMetaType::QByteArray:
        return Kind::data;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::list;
    case QMetaType::QVariantMap:
        return Kind::map;
    default:
        return Kind::none;
    }
}

bool isStorable(const QVariant& value)
{
    const Kind kind = kindOf(value);
    if (kind == Kind::list) {
        for (const auto& element : value.toList()) {
            if (!isStorable(element))
                return false;
        }
    } else if (kind == Kind::map) {
        for (const auto& element : value.toMap()) {
            if (!isStorable(element))
                return false;
        }
    }
    return kind != Kind::none;
}

// Texts, numbers, Booleans and lists are stored as plain JSON; data and maps are wrapped in an
// object with one marker key, so that every JSON object in the file is unambiguous.
QJsonValue encode(const QVariant& value)
{
    switch (kindOf(value)) {
    case Kind::boolean:
        return value.toBool();
    case Kind::number:
        return value.toDouble();
    case Kind::text:
        return value.toString();
    case Kind::data:
        return QJsonObject{{kDataKey, QString::fromLatin1(value.toByteArray().toBase64())}};
    case Kind::list: {
        QJsonArray array;
        for (const auto& element : value.toList())
            array.append(encode(element));
        return array;
    }
    case Kind::map: {
        QJsonObject inner;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            inner.insert(it.key(), encode(it.value()));
        return QJsonObject{{kMapKey, inner}};
    }
    case Kind::none:
        break;
    }
    return {};
}

QVariant decode(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const auto& element : value.toArray()) {
            QVariant decoded = decode(element);
            if (decoded.isValid())
                list.append(decoded);
        }
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.value(kDataKey).isString())
            return QByteArray::fromBase64(object.value(kDataKey).toString().toLatin1());
        // Tolerate hand-edited files with a plain object in place of the wrapped map.
        const QJsonObject inner =
            object.size() == 1 && object.value(kMapKey).isObject() ? object.value(kMapKey).toObject() : object;
        QVariantMap map;
        for (auto it = inner.constBegin(); it != inner.constEnd(); ++it) {
            QVariant decoded = decode(it.value());
            if (decoded.isValid())
                map.insert(it.key(), decoded);
        }
        return map;
    }
    default:
        return {};
    }
}

} // namespace

Preferences::Preferences() = default;

Preferences::Preferences(QString filePath)
    : filePath_(std::move(filePath))
{
    load();
}

Preferences::~Preferences() = default;

QString Preferences::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Vesk");
}

std::unique_ptr<Preferences> Preferences::openSuite(const QString& suiteName, const QString& folder)
{
    static const QRegularExpression allowed(QStringLiteral(R"(^[A-Za-z0-9_][A-Za-z0-9_.\-]*$)"));
    if (!allowed.match(suiteName).hasMatch() || suiteName.contains(QStringLiteral(".."))) {
        logLine(kPreferencesTag, QStringLiteral("refused suite name %1").arg(suiteName));
        return nullptr;
    }
    return std::make_unique<Preferences>(folder + QLatin1Char('/') + suiteName + QStringLiteral(".json"));
}

void Preferences::load()
{
    const JsonFile::ReadResult result = JsonFile::read(filePath_, kPreferencesTag);
    if (result.status != JsonFile::Status::ok)
        return;
    if (!result.document.isObject()) {
        JsonFile::keepAside(filePath_, kPreferencesTag, QStringLiteral("not a JSON object"));
        return;
    }
    const QJsonObject root = result.document.object();
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        QVariant decoded = decode(it.value());
        if (decoded.isValid())
            values_.insert(it.key(), decoded);
    }
}

void Preferences::persistLocked()
{
    if (filePath_.isEmpty())
        return;
    QJsonObject root;
    for (auto it = values_.cbegin(); it != values_.cend(); ++it)
        root.insert(it.key(), encode(it.value()));
    QString error;
    if (!JsonFile::write(filePath_, QJsonDocument(root), &error)) {
        logLine(kPreferencesTag, QStringLiteral("cannot save %1: %2").arg(filePath_, error));
        writeFailure_ = error;
        return;
    }
    writeFailure_.reset();
}

std::optional<QString> Preferences::writeFailure() const
{
    std::lock_guard lock(mutex_);
    return writeFailure_;
}

std::optional<QString> Preferences::flush()
{
    std::lock_guard lock(mutex_);
    if (writeFailure_)
        persistLocked();
    return writeFailure_;
}

std::optional<bool> Preferences::boolValue(const QString& key) const
{
    const QVariant v = value(key);
    if (kindOf(v) != Kind::boolean)
        return std::nullopt;
    return v.toBool();
}

std::optional<double> Preferences::doubleValue(const QString& key) const
{
    const QVariant v = value(key);
    if (kindOf(v) != Kind::number)
        return std::nullopt;
    return v.toDouble();
}

std::optional<qint64> Preferences::integerValue(const QString& key) const
{
    const QVariant v = value(key);
    if (kindOf(v) != Kind::number)
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return v.toLongLong();
    case QMetaType::ULongLong:
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return v.toLongLong();
    default:
        break;
    }
    // A number that no qint64 holds (1e308, infinity, not a number) is of another type; converting
    // it would be undefined. -2^63 and 2^63 are exact doubles, so the bounds compare exactly.
    const double number = std::trunc(v.toDouble());
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<QString> Preferences::stringValue(const QString& key) const
{
    const QVariant v = value(key);
    if (kindOf(v) != Kind::text)
        return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> Preferences::dataValue(const QString& key) const
{
    const QVariant v = value(key);
    if (kindOf(v) != Kind::data)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QVariantList> Preferences::listValue(const QString& key) const
{
    const QVariant v = value(key);
    if (kindOf(v) != Kind::list)
        return std::nullopt;
    return v.toList();
}

std::optional<QVariantMap> Preferences::mapValue(const QString& key) const
{
    const QVariant v = value(key);
    if (kindOf(v) != Kind::map)
        return std::nullopt;
    return v.toMap();
}

QVariant Preferences::value(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.value(key);
}

bool Preferences::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

QStringList Preferences::keys() const
{
    std::lock_guard lock(mutex_);
    return values_.keys();
}

void Preferences::setBool(const QString& key, bool value)
{
    setValue(key, value);
}

void Preferences::setDouble(const QString& key, double value)
{
    setValue(key, value);
}

void Preferences::setInteger(const QString& key, qint64 value)
{
    setValue(key, value);
}

void Preferences::setString(const QString& key, const QString& value)
{
    setValue(key, value);
}

void Preferences::setData(const QString& key, const QByteArray& value)
{
    setValue(key, value);
}

void Preferences::setList(const QString& key, const QVariantList& value)
{
    setValue(key, value);
}

void Preferences::setMap(const QString& key, const QVariantMap& value)
{
    setValue(key, value);
}

bool Preferences::setValue(const QString& key, const QVariant& value)
{
    if (!isStorable(value)) {
        logLine(kPreferencesTag, QStringLiteral("value of unsupported type for key %1 not stored").arg(key));
        return false;
    }
    std::lock_guard lock(mutex_);
    values_.insert(key, value.typeId() == QMetaType::QStringList ? QVariant(value.toList()) : value);
    persistLocked();
    return true;
}

void Preferences::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    if (values_.remove(key) > 0)
        persistLocked();
}

} // namespace vesk
