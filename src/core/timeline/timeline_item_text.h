#pragma once

#include "core/base/date_coding.h"
#include "core/timeline/timeline_item.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace vesk {

// Writes plan documents as pretty-printed JSON text directly (four spaces a level, keys in the
// order of the records' fields), the way the plan files are laid out. Qt's JSON writer costs more
// than everything else of a save of a large plan together; this writer and the item cache below
// make a save cost about one copy of the file.
class TimelineJsonText {
public:
    explicit TimelineJsonText(QByteArray& out)
        : out_(out)
    {
    }

    void raw(const char* text) { out_.append(text); }
    void raw(const QByteArray& text) { out_.append(text); }
    void indent(int depth) { out_.append(qsizetype(depth) * 4, ' '); }
    // A JSON string with the escapes JSON needs; UTF-8.
    void string(const QString& text);
    void number(qint64 value) { out_.append(QByteArray::number(value)); }
    // The shortest text that reads back as the same double.
    void number(double value);
    void boolean(bool value) { out_.append(value ? "true" : "false"); }
    void date(const QDateTime& value, DateEncoding encoding);

    // Object members: begin() writes "{", each key() starts a member on its own line at `depth` + 1
    // (with the comma of the previous one), end() closes the object at `depth`.
    void begin() { out_.append('{'); first_ = true; }
    void key(int depth, const char* name);
    void end(int depth, bool empty);

    // One plan item as an element at `depth`.
    void item(const TimelineItem& item, int depth, DateEncoding encoding);
    void stringList(const QStringList& list, int depth);

private:
    QByteArray& out_;
    bool first_ = true;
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
