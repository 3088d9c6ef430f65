#include "core/timeline/timeline_persistence.h"

#include "core/base/file_stamp.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/timeline/timeline_files.h"
#include "core/base/json_tree.h"
#include "core/timeline/plan_json_reader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <future>
#include <system_error>


namespace vesk {

namespace {

constexpr DateEncoding planDates = DateEncoding::iso8601;
const QString planLogTag = QStringLiteral("TimelinePersistence");
const QString planWarnTag = QStringLiteral("TimelinePersistence][WARN");

void logLoaded(const TimelineSnapshot& snapshot)
{
    logLine(planLogTag, QStringLiteral("loaded %1 days from disk").arg(snapshot.days.size()));
    // Counted where the items stand: a list of all of them was a copy of the whole plan.
    QList<const QList<TimelineItem>*> lists;
    if (snapshot.unscheduledItems)
        lists.append(&*snapshot.unscheduledItems);
    for (const TimelineDay& day : snapshot.days)
        lists.append(&day.items);
    logDecodedSubTasks(lists, TimelinePersistence::fileName);
}

QJsonArray encodeItems(const QList<TimelineItem>& items)
{
    QJsonArray array;
    for (const TimelineItem& item : items)
        array.append(item.toJson(planDates));
    return array;
}

} // namespace

TimelineSnapshot TimelineSnapshot::fromJson(const QJsonObject& object)
{
    return planjson::snapshot(jsontree::compactText(object));
}

TimelineSnapshot TimelineSnapshot::fromJsonText(const QByteArray& text)
{
    return planjson::snapshot(text);
}

QJsonObject TimelineSnapshot::toJson() const
{
    QJsonArray dayArray;
    for (const TimelineDay& day : days) {
        dayArray.append(QJsonObject{{QStringLiteral("dateLabel"), day.dateLabel},
                                    {QStringLiteral("date"), dates::toJson(day.date, planDates)},
                                    {QStringLiteral("items"), encodeItems(day.items)}});
    }
    QJsonArray suggestions;
    for (const MigrationSuggestion& suggestion : migrationSuggestions)
        suggestions.append(suggestion.toJson());
    QJsonArray drafts;
    for (const DraftAction& draft : draftActions)
        drafts.append(draft.toJson(planDates));
    QJsonObject object{{QStringLiteral("days"), dayArray},
                       {QStringLiteral("migrationSuggestions"), suggestions},
                       {QStringLiteral("draftActions"), drafts},
                       {QStringLiteral("savedAt"), dates::toJson(savedAt, planDates)}};
    if (currentNarrative)
        object.insert(QStringLiteral("currentNarrative"), currentNarrative->toJson());
    if (unscheduledItems)
        object.insert(QStringLiteral("unscheduledItems"), encodeItems(*unscheduledItems));
    return object;
}

namespace {

struct EarlyParse {
    std::optional<FileStamp> stamp;          // taken before the bytes were read
    std::optional<TimelineSnapshot> snapshot; // only when the file was read and decoded
};

// Reads and decodes without a side effect: no log line, nothing moved aside.
EarlyParse parseQuietly(const QString& path)
{
    EarlyParse parse;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return parse;
    const std::optional<FileStamp> stamp = FileStamp::ofDescriptor(file.handle());
    if (!stamp)
        return parse;
    // Any failure here is the load's to meet and report when it reads the file again.
    try {
        const std::optional<QByteArray> bytes = JsonFile::readOpenFile(file);
        if (!bytes)
            return parse;
        parse.snapshot = planjson::snapshot(*bytes);
        parse.stamp = stamp;
    } catch (const std::exception&) {
        parse.snapshot.reset();
    }
    return parse;
}

} // namespace

class TimelineEarlyLoad {
public:
    explicit TimelineEarlyLoad(QString path)
        : path(std::move(path))
        , parse(std::async(std::launch::async, parseQuietly, this->path))
    {
    }

    const QString path;
    std::future<EarlyParse> parse;
};

std::shared_ptr<TimelineEarlyLoad> TimelinePersistence::beginLoad(const QString& folder)
{
    try {
        return std::make_shared<TimelineEarlyLoad>(QDir(folder).filePath(fileName));
    } catch (const std::system_error&) {
        return nullptr; // no thread to be had: the load reads the file itself
    }
}

void TimelinePersistence::waitFor(const TimelineEarlyLoad& early)
{
    if (early.parse.valid())
        early.parse.wait();
}

TimelinePersistence::LoadResult TimelinePersistence::load(const QString& folder, std::shared_ptr<TimelineEarlyLoad> early)
{
    const QString path = QDir(folder).filePath(fileName);
    if (!early || early->path != path || !early->parse.valid())
        return load(folder);
    EarlyParse parse = early->parse.get();
    // Used only when nothing has happened to the file since it was read; anything else (a file
    // saved, removed or created meanwhile, one that did not read or decode) is read again below,
    // so that the result and the handling of a bad file are the load's own.
    if (!parse.snapshot || !parse.stamp || FileStamp::of(path) != parse.stamp)
        return load(folder);
    LoadResult result;
    result.snapshot = std::move(parse.snapshot);
    logLoaded(*result.snapshot);
    return result;
}

TimelinePersistence::LoadResult TimelinePersistence::load(const QString& folder)
{
    const QString path = QDir(folder).filePath(fileName);
    LoadResult result;
    if (!QFile::exists(path)) {
        logLine(planLogTag, QStringLiteral("no persisted file found"));
        return result;
    }
    const timelinefiles::Read read = timelinefiles::readBytes(path, planWarnTag);
    QString error = read.error;
    if (read.status == timelinefiles::Read::Status::ok) {
        try {
            result.snapshot = planjson::snapshot(read.bytes);
            logLoaded(*result.snapshot);
            return result;
        } catch (const DecodeError& decodeError) {
            error = QString::fromUtf8(decodeError.what());
            result.mustNotOverwrite = !timelinefiles::setAside(path, planWarnTag, error);
        }
    } else {
        result.mustNotOverwrite = read.mustNotOverwrite;
    }
    logLine(planLogTag, QStringLiteral("load error: ") + error);
    return result;
}

namespace {

// A small value as pretty text at `depth`: Qt's indented layout with every line after the first
// shifted by the depth.
QByteArray embedded(const QJsonValue& value, int depth)
{
    QByteArray text = (value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
                          .toJson(QJsonDocument::Indented)
                          .trimmed();
    text.replace("\n", "\n" + QByteArray(qsizetype(depth) * 4, ' '));
    return text;
}

void appendItems(TimelineJsonText& writer, QByteArray& out, const QList<TimelineItem>& items, int depth,
                 TimelineItemTextCache* cache)
{
    if (items.isEmpty()) {
        out.append("[]");
        return;
    }
    out.append("[\n");
    for (qsizetype i = 0; i < items.size(); ++i) {
        writer.indent(depth + 1);
        if (cache) {
            cache->append(out, items[i], depth + 1);
        } else {
            writer.item(items[i], depth + 1, planDates);
        }
        out.append(i + 1 < items.size() ? ",\n" : "\n");
    }
    writer.indent(depth);
    out.append(']');
}

// The text of the file; with a cache, for a write to `path`.
QByteArray encodeFor(const TimelineSnapshot& snapshot, TimelineItemTextCache* cache, const QString& path)
{
    QByteArray out;
    qsizetype itemCount = snapshot.unscheduledItems ? snapshot.unscheduledItems->size() : 0;
    for (const TimelineDay& day : snapshot.days)
        itemCount += day.items.size();
    out.reserve(256 + itemCount * 1024);
    if (cache)
        cache->beginPass(path);
    // Keys in byte-wise order, as in every object of the file.
    TimelineJsonText writer(out);
    writer.begin();
    if (snapshot.currentNarrative) {
        writer.key(0, "currentNarrative");
        out.append(embedded(snapshot.currentNarrative->toJson(), 1));
    }
    writer.key(0, "days");
    if (snapshot.days.isEmpty()) {
        out.append("[]");
    } else {
        out.append("[\n");
        for (qsizetype d = 0; d < snapshot.days.size(); ++d) {
            const TimelineDay& day = snapshot.days[d];
            writer.indent(2);
            TimelineJsonText dayWriter(out);
            dayWriter.begin();
            dayWriter.key(2, "date");
            dayWriter.date(day.date, planDates);
            dayWriter.key(2, "dateLabel");
            dayWriter.string(day.dateLabel);
            dayWriter.key(2, "items");
            appendItems(dayWriter, out, day.items, 3, cache);
            dayWriter.end(2, false);
            out.append(d + 1 < snapshot.days.size() ? ",\n" : "\n");
        }
        writer.indent(1);
        out.append(']');
    }
    QJsonArray drafts;
    for (const DraftAction& draft : snapshot.draftActions)
        drafts.append(draft.toJson(planDates));
    writer.key(0, "draftActions");
    out.append(embedded(drafts, 1));
    QJsonArray suggestions;
    for (const MigrationSuggestion& suggestion : snapshot.migrationSuggestions)
        suggestions.append(suggestion.toJson());
    writer.key(0, "migrationSuggestions");
    out.append(embedded(suggestions, 1));
    writer.key(0, "savedAt");
    writer.date(snapshot.savedAt, planDates);
    if (snapshot.unscheduledItems) {
        writer.key(0, "unscheduledItems");
        appendItems(writer, out, *snapshot.unscheduledItems, 1, cache);
    }
    writer.end(0, false);
    out.append('\n');
    if (cache)
        cache->endPass();
    return out;
}

} // namespace

QByteArray TimelinePersistence::encode(const TimelineSnapshot& snapshot, TimelineItemTextCache* cache)
{
    return encodeFor(snapshot, cache, {});
}

bool TimelinePersistence::save(const QString& folder, const TimelineSnapshot& snapshot, TimelineItemTextCache* cache,
                               QString* error)
{
    const QString path = QDir(folder).filePath(fileName);
    const QByteArray bytes = encodeFor(snapshot, cache, path);
    QString why;
    const bool written = JsonFile::writeBytes(path, bytes, &why);
    if (cache)
        cache->written(written);
    if (!written) {
        logLine(planLogTag, QStringLiteral("save error: ") + why);
        if (error)
            *error = why;
        return false;
    }
    logLine(planLogTag, QStringLiteral("saved %1 days to disk (%2 bytes)").arg(snapshot.days.size()).arg(bytes.size()));
    return true;
}

} // namespace vesk
