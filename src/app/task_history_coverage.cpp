#include "app/task_history_coverage.h"

#include "core/base/json.h"
#include "core/base/log.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {

namespace {

const QString coverageTag = QStringLiteral("TaskMemory");
constexpr int coverageVersion = 1;

// A digest as stored: lower-case hex; anything else reads as none.
QByteArray digestFrom(const QJsonValue& value)
{
    if (!value.isString())
        return {};
    const QByteArray hex = value.toString().toLatin1();
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    }
    return hex.size() % 2 == 0 ? QByteArray::fromHex(hex) : QByteArray();
}

} // namespace

TaskHistoryCoverage TaskHistoryCoverage::load(const QString& folder)
{
    TaskHistoryCoverage coverage;
    const QString path = QDir(folder).filePath(fileName);
    if (!QFileInfo::exists(path))
        return coverage;
    const JsonFile::BytesResult read = JsonFile::readBytes(path, coverageTag);
    if (read.status != JsonFile::Status::ok)
        return coverage;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
    const QJsonObject root = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || root.value(QStringLiteral("version")).toInt(-1) != coverageVersion || !root.value(QStringLiteral("units")).isObject()) {
        // Only a note of what was imported: without it everything is imported again.
        logLine(coverageTag, QStringLiteral("history import record unreadable, importing everything again: ") + path);
        return coverage;
    }
    coverage.planSources = digestFrom(root.value(QStringLiteral("plan")));
    const QJsonObject units = root.value(QStringLiteral("units")).toObject();
    coverage.units.reserve(units.size());
    for (auto it = units.constBegin(); it != units.constEnd(); ++it) {
        // [facts, sources]: an entry of another shape covers nothing.
        const QJsonArray pair = it.value().toArray();
        Unit unit{digestFrom(pair.at(0)), digestFrom(pair.at(1))};
        if (pair.size() == 2 && !unit.facts.isEmpty())
            coverage.units.insert(it.key(), std::move(unit));
    }
    return coverage;
}

bool TaskHistoryCoverage::save(const QString& folder) const
{
    QJsonObject units;
    for (auto it = this->units.constBegin(); it != this->units.constEnd(); ++it)
        units.insert(it.key(), QJsonArray{QString::fromLatin1(it->facts.toHex()), QString::fromLatin1(it->sources.toHex())});
    const QJsonObject root{{QStringLiteral("version"), coverageVersion},
                           {QStringLiteral("plan"), QString::fromLatin1(planSources.toHex())},
                           {QStringLiteral("units"), units}};
    QString error;
    if (JsonFile::writeBytes(QDir(folder).filePath(fileName), QJsonDocument(root).toJson(QJsonDocument::Compact), &error))
        return true;
    logLine(coverageTag, QStringLiteral("history import record not saved: ") + error);
    return false;
}

} // namespace vesk
