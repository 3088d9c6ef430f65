#include "core/timeline/timeline_persistence.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/log.h"
#include "core/timeline/timeline_files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {

namespace {

namespace strict = json::strict;

constexpr DateEncoding encoding = DateEncoding::iso8601;
const QString logTag = QStringLiteral("TimelinePersistence");
const QString warnTag = QStringLiteral("TimelinePersistence][WARN");

QList<TimelineItem> decodeItems(const QJsonArray& array, const char* key)
{
    return strict::listOf<TimelineItem>(
        array, [key](const QJsonValue& value) { return TimelineItem::fromJson(strict::asObject(value, key), encoding); });
}

QJsonArray encodeItems(const QList<TimelineItem>& items)
{
    QJsonArray array;
    for (const TimelineItem& item : items)
        array.append(item.toJson(encoding));
    return array;
}

} // namespace

TimelineSnapshot TimelineSnapshot::fromJson(const QJsonObject& object)
{
    TimelineSnapshot snapshot;
    snapshot.days = strict::listOf<TimelineDay>(strict::requiredArray(object, "days"), [](const QJsonValue& value) {
        const QJsonObject day = strict::asObject(value, "days");
        return TimelineDay{strict::requiredString(day, "dateLabel"), strict::requiredDate(day, "date", encoding),
                           decodeItems(strict::requiredArray(day, "items"), "items")};
    });
    if (const auto narrative = strict::optionalObject(object, "currentNarrative"))
        snapshot.currentNarrative = ProcessNarrative::fromJson(*narrative);
    snapshot.migrationSuggestions = strict::listOf<MigrationSuggestion>(
        strict::requiredArray(object, "migrationSuggestions"),
        [](const QJsonValue& value) { return MigrationSuggestion::fromJson(strict::asObject(value, "migrationSuggestions")); });
    snapshot.draftActions = strict::listOf<DraftAction>(
        strict::requiredArray(object, "draftActions"),
        [](const QJsonValue& value) { return DraftAction::fromJson(strict::asObject(value, "draftActions"), encoding); });
    snapshot.savedAt = strict::requiredDate(object, "savedAt", encoding);
    if (const auto unscheduled = strict::optionalArray(object, "unscheduledItems"))
        snapshot.unscheduledItems = decodeItems(*unscheduled, "unscheduledItems");
    return snapshot;
}

QJsonObject TimelineSnapshot::toJson() const
{
    QJsonArray dayArray;
    for (const TimelineDay& day : days) {
        dayArray.append(QJsonObject{{QStringLiteral("dateLabel"), day.dateLabel},
                                    {QStringLiteral("date"), dates::toJson(day.date, encoding)},
                                    {QStringLiteral("items"), encodeItems(day.items)}});
    }
    QJsonArray suggestions;
    for (const MigrationSuggestion& suggestion : migrationSuggestions)
        suggestions.append(suggestion.toJson());
    QJsonArray drafts;
    for (const DraftAction& draft : draftActions)
        drafts.append(draft.toJson(encoding));
    QJsonObject object{{QStringLiteral("days"), dayArray},
                       {QStringLiteral("migrationSuggestions"), suggestions},
                       {QStringLiteral("draftActions"), drafts},
                       {QStringLiteral("savedAt"), dates::toJson(savedAt, encoding)}};
    if (currentNarrative)
        object.insert(QStringLiteral("currentNarrative"), currentNarrative->toJson());
    if (unscheduledItems)
        object.insert(QStringLiteral("unscheduledItems"), encodeItems(*unscheduledItems));
    return object;
}

TimelinePersistence::LoadResult TimelinePersistence::load(const QString& folder)
{
    const QString path = QDir(folder).filePath(fileName);
    LoadResult result;
    if (!QFile::exists(path)) {
        logLine(logTag, QStringLiteral("no persisted file found"));
        return result;
    }
    const timelinefiles::Read read = timelinefiles::readDocument(path, warnTag);
    QString error = read.error;
    if (read.status == timelinefiles::Read::Status::ok) {
        try {
            if (!read.document.isObject())
                throw DecodeError("the document is not an object");
            result.snapshot = TimelineSnapshot::fromJson(read.document.object());
            logLine(logTag, QStringLiteral("loaded %1 days from disk").arg(result.snapshot->days.size()));
            return result;
        } catch (const DecodeError& decodeError) {
            error = QString::fromUtf8(decodeError.what());
            result.mustNotOverwrite = !timelinefiles::setAside(path, warnTag, error);
        }
    } else {
        result.mustNotOverwrite = read.mustNotOverwrite;
    }
    logLine(logTag, QStringLiteral("load error: ") + error);
    return result;
}

bool TimelinePersistence::save(const QString& folder, const TimelineSnapshot& snapshot)
{
    const QByteArray bytes = json::pretty(QJsonDocument(snapshot.toJson()));
    QString error;
    if (!JsonFile::writeBytes(QDir(folder).filePath(fileName), bytes, &error)) {
        logLine(logTag, QStringLiteral("save error: ") + error);
        return false;
    }
    logLine(logTag, QStringLiteral("saved %1 days to disk (%2 bytes)").arg(snapshot.days.size()).arg(bytes.size()));
    return true;
}

} // namespace vesk
