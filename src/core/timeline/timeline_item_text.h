#pragma once

#include "core/base/date_coding.h"
#include "core/base/json_text.h"
#include "core/timeline/timeline_item.h"

#include <QByteArray>
#include <QHash>
#include <QString>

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

// The encoded texts of plan items kept between writes of one file: an item that did not change
// since the last write (equal by value, at the same depth) is copied, not encoded again. Entries of
// items no longer written are dropped at the end of each pass. One per file; the owner's thread.
class TimelineItemTextCache {
public:
    explicit TimelineItemTextCache(DateEncoding encoding)
        : encoding_(encoding)
    {
    }

    void beginPass();
    // The text of `item` as an element at `depth`; valid until the next call.
    const QByteArray& text(const TimelineItem& item, int depth);
    void endPass();

private:
    struct Entry {
        TimelineItem item;
        int depth = 0;
        QByteArray text;
        quint64 pass = 0; // the last pass that used it
    };

    DateEncoding encoding_;
    QHash<QString, Entry> entries_;
    quint64 pass_ = 0;
    QByteArray scratch_; // the text of a second copy of an id within one pass
};

} // namespace vesk
