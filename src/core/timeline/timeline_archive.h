#pragma once

#include "core/timeline/timeline_item.h"
#include "core/timeline/timeline_item_text.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace vesk {

// The archive of items whose day has left the plan window: "timeline-archive.json", one object
// {"items": [...], "savedAt": ...} with whole-second ISO-8601 dates, both keys required. The list
// in memory belongs to the plan store, which writes it whole after every change.
//
// A file that exists but cannot be read or decoded is moved aside with a warning before the next
// save can replace it; when it cannot be moved, the load says the file must not be written over.
//
// Stateless; the caller's thread.
class TimelineArchive {
public:
    TimelineArchive() = delete;

    static inline const QString fileName = QStringLiteral("timeline-archive.json");
    // How long archived items are kept, in calendar days.
    static constexpr int keepDays = 180;

    struct LoadResult {
        QList<TimelineItem> items;
        bool mustNotOverwrite = false; // an unreadable file is still in place
    };

    // Logs "[TimelineArchive] no archive file found", "... load error: <why>" or "... loaded <n>
    // items from disk". Never throws; a failure gives an empty list.
    static LoadResult load(const QString& folder);
    // The items of the file's bytes, with no side effect; DecodeError when they do not decode.
    static QList<TimelineItem> decode(const QByteArray& bytes);
    // The ids of the file's items, read without decoding the items, for the questions that need no
    // more; none for a missing file. Nothing when the file cannot be read or is not an object with
    // "savedAt" and an "items" array of objects with a text "id": load() then says why. No log,
    // no side effect.
    static std::optional<QSet<QString>> storedIDs(const QString& folder);

    // One item per id in the order of first appearance, each the last version seen (`adding`
    // after `current`); items starting before `now` minus 180 calendar days in `timeZone` dropped;
    // stably sorted by start. Pure.
    static QList<TimelineItem> merge(const QList<TimelineItem>& current, const QList<TimelineItem>& adding,
                                     const QDateTime& now, const QTimeZone& timeZone);

    // Writes exactly `items` with `savedAt` = `now` (pretty-printed, atomic, 0600). Logs "...
    // saved <n> items to disk (<bytes> bytes)" or "... save error: <why>" (`error` says why, when
    // given). Never throws. With a cache, items unchanged since its last save are copied from that file.
    static bool save(const QString& folder, const QList<TimelineItem>& items, const QDateTime& now,
                     TimelineItemTextCache* cache = nullptr, QString* error = nullptr);
};

} // namespace vesk
