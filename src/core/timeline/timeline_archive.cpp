#include "core/timeline/timeline_archive.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/log.h"
#include "core/timeline/timeline_files.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vesk {

namespace {

namespace strict = json::strict;

constexpr DateEncoding encoding = DateEncoding::iso8601;
const QString logTag = QStringLiteral("TimelineArchive");
const QString warnTag = QStringLiteral("TimelineArchive][WARN");

} // namespace

TimelineArchive::LoadResult TimelineArchive::load(const QString& folder)
{
    const QString path = QDir(folder).filePath(fileName);
    LoadResult result;
    if (!QFile::exists(path)) {
        logLine(logTag, QStringLiteral("no archive file found"));
        return result;
    }
    const timelinefiles::Read read = timelinefiles::readDocument(path, warnTag);
    QString error = read.error;
    if (read.status == timelinefiles::Read::Status::ok) {
        try {
            if (!read.document.isObject())
                throw DecodeError("the document is not an object");
            const QJsonObject root = read.document.object();
            strict::requiredDate(root, "savedAt", encoding);
            result.items = strict::listOf<TimelineItem>(strict::requiredArray(root, "items"), [](const QJsonValue& value) {
                return TimelineItem::fromJson(strict::asObject(value, "items"), encoding);
            });
            logLine(logTag, QStringLiteral("loaded %1 items from disk").arg(result.items.size()));
            return result;
        } catch (const DecodeError& decodeError) {
            result.items.clear();
            error = QString::fromUtf8(decodeError.what());
            result.mustNotOverwrite = !timelinefiles::setAside(path, warnTag, error);
        }
    } else {
        result.mustNotOverwrite = read.mustNotOverwrite;
    }
    logLine(logTag, QStringLiteral("load error: ") + error);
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

bool TimelineArchive::save(const QString& folder, const QList<TimelineItem>& items, const QDateTime& now)
{
    QJsonArray array;
    for (const TimelineItem& item : items)
        array.append(item.toJson(encoding));
    const QJsonObject root{{QStringLiteral("items"), array}, {QStringLiteral("savedAt"), dates::toJson(now, encoding)}};
    const QByteArray bytes = json::pretty(QJsonDocument(root));
    QString error;
    if (!JsonFile::writeBytes(QDir(folder).filePath(fileName), bytes, &error)) {
        logLine(logTag, QStringLiteral("save error: ") + error);
        return false;
    }
    logLine(logTag, QStringLiteral("saved %1 items to disk (%2 bytes)").arg(items.size()).arg(bytes.size()));
    return true;
}

} // namespace vesk
