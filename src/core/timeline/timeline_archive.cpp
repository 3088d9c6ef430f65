#include "core/timeline/timeline_archive.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/timeline/timeline_files.h"
#include "core/timeline/plan_json_reader.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vesk {

namespace {

constexpr DateEncoding archiveDates = DateEncoding::iso8601;
const QString archiveLogTag = QStringLiteral("TimelineArchive");
const QString archiveWarnTag = QStringLiteral("TimelineArchive][WARN");

} // namespace

QList<TimelineItem> TimelineArchive::decode(const QByteArray& bytes)
{
    return planjson::archiveItems(bytes);
}

std::optional<QSet<QString>> TimelineArchive::storedIDs(const QString& folder)
{
    const QString path = QDir(folder).filePath(fileName);
    if (!QFile::exists(path))
        return QSet<QString>();
    // Read plainly: a file that cannot be used is set aside by load(), which says why.
    QString error;
    const std::optional<QByteArray> bytes = JsonFile::readFile(path, &error);
    if (!bytes)
        return std::nullopt;
    try {
        return planjson::archiveIDs(*bytes);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

TimelineArchive::LoadResult TimelineArchive::load(const QString& folder)
{
    const QString path = QDir(folder).filePath(fileName);
    LoadResult result;
    if (!QFile::exists(path)) {
        logLine(archiveLogTag, QStringLiteral("no archive file found"));
        return result;
    }
    const timelinefiles::Read read = timelinefiles::readBytes(path, archiveWarnTag);
    QString error = read.error;
    if (read.status == timelinefiles::Read::Status::ok) {
        try {
            result.items = decode(read.bytes);
            logLine(archiveLogTag, QStringLiteral("loaded %1 items from disk").arg(result.items.size()));
            logDecodedSubTasks(result.items, fileName);
            return result;
        } catch (const DecodeError& decodeError) {
            result.items.clear();
            error = QString::fromUtf8(decodeError.what());
            result.mustNotOverwrite = !timelinefiles::setAside(path, archiveWarnTag, error);
        }
    } else {
        result.mustNotOverwrite = read.mustNotOverwrite;
    }
    logLine(archiveLogTag, QStringLiteral("load error: ") + error);
    return result;
}

QList<TimelineItem> TimelineArchive::merge(const QList<TimelineItem>& current, const QList<TimelineItem>& adding,
                                           const QDateTime& now, const QTimeZone& timeZone)
{
    QList<TimelineItem> merged;
    merged.reserve(current.size() + adding.size());
    QHash<QString, qsizetype> position;
    position.reserve(current.size() + adding.size());
    const auto take = [&](const TimelineItem& item) {
        const auto found = position.constFind(item.id);
        if (found != position.cend()) {
            merged[*found] = item;
            return;
        }
        position.insert(item.id, merged.size());
        merged.append(item);
    };
    for (const TimelineItem& item : current)
        take(item);
    for (const TimelineItem& item : adding)
        take(item);

    const QDateTime local = now.toTimeZone(timeZone);
    const QDateTime cutoff = QDateTime(local.date().addDays(-keepDays), local.time(), timeZone);
    if (cutoff.isValid())
        merged.removeIf([&](const TimelineItem& item) { return item.scheduledDate < cutoff; });
    std::stable_sort(merged.begin(), merged.end(),
                     [](const TimelineItem& a, const TimelineItem& b) { return a.scheduledDate < b.scheduledDate; });
    return merged;
}

bool TimelineArchive::save(const QString& folder, const QList<TimelineItem>& items, const QDateTime& now,
                           TimelineItemTextCache* cache, QString* error)
{
    const QString path = QDir(folder).filePath(fileName);
    QByteArray bytes;
    bytes.reserve(64 + items.size() * 1024);
    if (cache)
        cache->beginPass(path);
    TimelineJsonText writer(bytes);
    writer.begin();
    writer.key(0, "items");
    if (items.isEmpty()) {
        bytes.append("[]");
    } else {
        bytes.append("[\n");
        for (qsizetype i = 0; i < items.size(); ++i) {
            writer.indent(2);
            if (cache) {
                cache->append(bytes, items[i], 2);
            } else {
                TimelineJsonText(bytes).item(items[i], 2, archiveDates);
            }
            bytes.append(i + 1 < items.size() ? ",\n" : "\n");
        }
        writer.indent(1);
        bytes.append(']');
    }
    writer.key(0, "savedAt");
    writer.date(now, archiveDates);
    writer.end(0, false);
    bytes.append('\n');
    if (cache)
        cache->endPass();
    QString why;
    const bool written = JsonFile::writeBytes(path, bytes, &why);
    if (cache)
        cache->written(written);
    if (!written) {
        logLine(archiveLogTag, QStringLiteral("save error: ") + why);
        if (error)
            *error = why;
        return false;
    }
    logLine(archiveLogTag, QStringLiteral("saved %1 items to disk (%2 bytes)").arg(items.size()).arg(bytes.size()));
    return true;
}

} // namespace vesk
