#pragma once

#include "core/timeline/timeline_item.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The recycle bin of softly deleted plan items, mirrored in "deleted-timeline-items.json":
// {"entries": [{"item": ..., "deletedAt": ..., "unscheduled": true}]}, compact, with dates as
// seconds since 2001-01-01 (unlike the ISO dates of the other plan files). Entries never expire;
// a second stash of an item replaces its entry.
//
// A file that exists but cannot be read or decoded is moved aside with a warning at creation, so
// the next stash cannot destroy it; when it cannot be moved, the bin refuses to write (every stash
// fails) rather than replace it.
//
// Owned by the plan store; main thread only, no lock.
class DeletedTimelineItemStore {
public:
    static inline const QString fileName = QStringLiteral("deleted-timeline-items.json");

    struct Entry {
        TimelineItem item;
        QDateTime deletedAt;
        std::optional<bool> unscheduled; // a stash stores true or nothing, never false
        bool operator==(const Entry&) const = default;
    };

    // Reads the file in `folder`; a missing file gives an empty bin.
    explicit DeletedTimelineItemStore(const QString& folder);

    const QString& filePath() const { return filePath_; }
    const QList<Entry>& entries() const { return entries_; }

    // The item of the last entry with exactly this id.
    std::optional<TimelineItem> item(const QString& id) const;
    // True only when the last entry with this id is flagged unscheduled.
    bool isUnscheduled(const QString& id) const;
    // Replaces any entry of the item's id with a new one at the end and writes the file. When the
    // write fails the bin is as before and the result is false.
    bool stash(const TimelineItem& item, bool unscheduled, const QDateTime& at);
    // Removes every entry with this id and writes the file; nothing at all when there is none.
    // After a failed write the entries stay removed in memory only.
    void discard(const QString& id);

private:
    bool save();

    QString filePath_;
    QList<Entry> entries_;
    bool writable_ = true;
};

} // namespace vesk
