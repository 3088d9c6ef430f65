#pragma once

#include "core/timeline/process_narrative.h"
#include "core/timeline/timeline_item.h"
#include "core/timeline/timeline_item_text.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vesk {

// One day bucket of the plan window; its label ("今天", "明天", "周三 3/12") is also its identity.
struct TimelineDay {
    QString dateLabel;
    QDateTime date;            // local midnight of the day
    QList<TimelineItem> items; // ascending start, as the store keeps them

    const QString& id() const { return dateLabel; }
    bool operator==(const TimelineDay&) const = default;
};

// The document of "timeline.json": the day buckets, the synthesis records and the unscheduled
// items. Every key but "currentNarrative" and "unscheduledItems" is required; a document that
// lacks one at any level does not decode at all (DecodeError). Dates are whole-second ISO-8601.
struct TimelineSnapshot {
    QList<TimelineDay> days;
    std::optional<ProcessNarrative> currentNarrative;
    QList<MigrationSuggestion> migrationSuggestions;
    QList<DraftAction> draftActions;
    QDateTime savedAt;
    std::optional<QList<TimelineItem>> unscheduledItems;

    bool operator==(const TimelineSnapshot&) const = default;

    static TimelineSnapshot fromJson(const QJsonObject& object);
    // The document as the file holds it (throws DecodeError).
    static TimelineSnapshot fromJsonText(const QByteArray& text);
    QJsonObject toJson() const;
};

// The plan file's read and decoding begun ahead of its load, on a thread of its own, while the
// caller does other work (TimelinePersistence::beginLoad). Nothing is logged, moved aside or
// written meanwhile.
class TimelineEarlyLoad;

// Reads and writes "timeline.json" in a folder (the application-data folder). The plan store is
// its one writer; the task-history importer reads the same file.
//
// A file that exists but cannot be read or decoded is moved aside ("timeline.json.corrupt-<time>")
// with a warning before anything can replace it, so the user's plan survives for repair; when it
// cannot be moved, the load reports that the file must not be written over.
//
// Stateless; the caller's thread (the store calls it on the main thread).
class TimelinePersistence {
public:
    TimelinePersistence() = delete;

    static inline const QString fileName = QStringLiteral("timeline.json");

    struct LoadResult {
        std::optional<TimelineSnapshot> snapshot;
        // An unreadable file is still in place: writing would destroy it.
        bool mustNotOverwrite = false;
    };

    // Logs "[TimelinePersistence] no persisted file found", "... load error: <why>" or
    // "... loaded <n> days from disk". Never throws.
    static LoadResult load(const QString& folder);

    // Starts reading "timeline.json" in `folder` at once; null when no thread could be started.
    // Any thread.
    static std::shared_ptr<TimelineEarlyLoad> beginLoad(const QString& folder);
    // As load(folder), with the result of `early` (waited for) when it read this folder's file
    // and the file is still the one it read (same file, size and times). Otherwise (another
    // folder, a file saved, removed or created meanwhile, one that did not read or decode) the
    // file is read again as load(folder) reads it, with its warnings and its setting aside.
    static LoadResult load(const QString& folder, std::shared_ptr<TimelineEarlyLoad> early);
    // Blocks until `early` has read and decoded (the load waits by itself).
    static void waitFor(const TimelineEarlyLoad& early);
    // Writes the whole document pretty-printed and atomically (0600 file, 0700 folders), creating
    // the folder. Logs "... saved <n> days to disk (<bytes> bytes)" or "... save error: <why>";
    // returns whether the file was replaced (`error` says why not, when given). Never throws. With a
    // cache, items unchanged since the last save with that cache are copied from the file it wrote.
    static bool save(const QString& folder, const TimelineSnapshot& snapshot, TimelineItemTextCache* cache = nullptr,
                     QString* error = nullptr);
    // The text save() writes.
    static QByteArray encode(const TimelineSnapshot& snapshot, TimelineItemTextCache* cache = nullptr);
};

} // namespace vesk
