#pragma once

#include "core/base/date_coding.h"
#include "core/base/file_stamp.h"
#include "core/base/json_text.h"
#include "core/timeline/timeline_item.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace vesk {

// Writes plan documents as pretty-printed JSON text directly (four spaces a level, the keys of
// every object in byte-wise order), the way the plan files are laid out. Qt's JSON writer costs more
// than everything else of a save of a large plan together; this writer and the item cache below
// make a save cost about one copy of the file.
class TimelineJsonText : public JsonTextWriter {
public:
    using JsonTextWriter::JsonTextWriter;
    using JsonTextWriter::end;

    // Closes an object at `depth`; whether it got a member the writer knows itself.
    void end(int depth, bool /*empty*/) { JsonTextWriter::end(depth); }

    // One plan item as an element at `depth`.
    void item(const TimelineItem& item, int depth, DateEncoding encoding);
};

// What lets a write of one plan file copy, instead of encode again, the items that did not change
// since the last write: per item its value, its depth and where its text lies in the file that write
// left. Not the texts themselves: the file holds them, and the heap kept a second copy of a large
// plan for the life of the process. A pass that writes a file reads the file the last committed
// pass wrote, when it is still that file (its stamp: inode, size, modification time), and copies
// each unchanged item's bytes from it when they still lie where that pass put them (the item's
// braces, the line's indentation); an item that fails a check, or every item when the file is not
// the one written, is encoded as a first write does. The bytes written are the same either way.
// Entries of items no longer written are dropped at the end of each pass. One per file; the
// writer's thread.
class TimelineItemTextCache {
public:
    explicit TimelineItemTextCache(DateEncoding encoding)
        : encoding_(encoding)
    {
    }
    ~TimelineItemTextCache();
    TimelineItemTextCache(const TimelineItemTextCache&) = delete;
    TimelineItemTextCache& operator=(const TimelineItemTextCache&) = delete;

    // Starts a pass whose bytes are meant for `path` (none: the bytes are not written, and the next
    // pass encodes everything).
    void beginPass(const QString& path = {});
    // Appends the text of `item` as an element at `depth` to `out`, which holds the pass's bytes
    // from the start of the file on.
    void append(QByteArray& out, const TimelineItem& item, int depth);
    void endPass();
    // After the pass's bytes were written to its path in full (`ok`) or not: only a file known to
    // be the one written is read by the next pass.
    void written(bool ok);
    // Lets go of every item kept between passes: the next pass encodes each item anew. Not while
    // a pass runs.
    void forget();

private:
    struct Entry {
        TimelineItem item;
        int depth = 0;
        qsizetype offset = 0; // of its text in the pass's bytes
        qsizetype length = 0;
        quint64 pass = 0; // the last pass that used it
    };
    // Whether `entry`'s bytes in source_ still look like its text at its depth.
    bool inPlace(const Entry& entry) const;
    void releaseSource();

    DateEncoding encoding_;
    QHash<QString, Entry> entries_;
    quint64 pass_ = 0;
    QString path_;                 // of the current or last pass
    std::optional<FileStamp> written_; // the file the last committed pass wrote at path_
    // That file's bytes while a pass runs, in pages of their own: from the heap, the freed copy of
    // a large plan stayed resident in the writer thread's arena after every save.
    char* source_ = nullptr;
    qsizetype sourceSize_ = 0;
};

} // namespace vesk
