#include "core/timeline/deleted_timeline_item_store.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/timeline/plan_json_reader.h"
#include "core/timeline/timeline_files.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {

namespace {

constexpr DateEncoding binDates = DateEncoding::referenceSeconds;
const QString binLogTag = QStringLiteral("DeletedTimelineItemStore");
const QString binWarnTag = QStringLiteral("DeletedTimelineItemStore][WARN");

} // namespace

DeletedTimelineItemStore::DeletedTimelineItemStore(const QString& folder)
    : filePath_(QDir(folder).filePath(fileName))
{
    const timelinefiles::Read read = timelinefiles::readBytes(filePath_, binWarnTag);
    if (read.status == timelinefiles::Read::Status::missing)
        return;
    if (read.status == timelinefiles::Read::Status::failed) {
        writable_ = !read.mustNotOverwrite;
        return;
    }
    try {
        planjson::binEntries(read.bytes, binDates, [this](TimelineItem item, QDateTime deletedAt, std::optional<bool> unscheduled) {
            entries_.append(Entry{std::move(item), deletedAt, unscheduled});
        });
        QList<TimelineItem> items;
        items.reserve(entries_.size());
        for (const Entry& entry : entries_)
            items.append(entry.item);
        logDecodedSubTasks(items, fileName);
    } catch (const DecodeError& error) {
        entries_.clear();
        writable_ = timelinefiles::setAside(filePath_, binWarnTag, QString::fromUtf8(error.what()));
    }
}

std::optional<TimelineItem> DeletedTimelineItemStore::item(const QString& id) const
{
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it) {
        if (it->item.id == id)
            return it->item;
    }
    return std::nullopt;
}

bool DeletedTimelineItemStore::isUnscheduled(const QString& id) const
{
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it) {
        if (it->item.id == id)
            return it->unscheduled.value_or(false);
    }
    return false;
}

bool DeletedTimelineItemStore::stash(const TimelineItem& item, bool unscheduled, const QDateTime& at)
{
    const QList<Entry> before = entries_;
    entries_.removeIf([&](const Entry& entry) { return entry.item.id == item.id; });
    entries_.append(Entry{item, at, unscheduled ? std::optional<bool>(true) : std::nullopt});
    if (save())
        return true;
    entries_ = before;
    return false;
}

void DeletedTimelineItemStore::discard(const QString& id)
{
    if (entries_.removeIf([&](const Entry& entry) { return entry.item.id == id; }) == 0)
        return;
    save();
}

bool DeletedTimelineItemStore::save()
{
    if (!writable_) {
        logLine(binLogTag, QStringLiteral("save error: an unreadable bin file could not be moved aside; not writing over it"));
        return false;
    }
    QJsonArray array;
    for (const Entry& entry : entries_) {
        QJsonObject object{{QStringLiteral("item"), entry.item.toJson(binDates)},
                           {QStringLiteral("deletedAt"), dates::toJson(entry.deletedAt, binDates)}};
        json::insertIfPresent(object, QStringLiteral("unscheduled"), entry.unscheduled);
        array.append(object);
    }
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("entries"), array}}).toJson(QJsonDocument::Compact);
    QString error;
    if (!JsonFile::writeBytes(filePath_, bytes, &error)) {
        logLine(binLogTag, QStringLiteral("save error: ") + error);
        return false;
    }
    return true;
}

} // namespace vesk
