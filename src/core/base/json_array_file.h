#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>
#include <QIODevice>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// A file that holds one JSON array and grows at its end, as a recording's files do while it runs:
// the new elements are written over the array's old end (its closing bracket and the white space
// around it) followed by a new end, so that an append costs what it adds, never what the file
// holds. Reading takes the array in runs of elements, never the whole file at once.
//
// An append in place is only safe against a kill when the first byte it overwrites is the closing
// bracket, or the bracket is gone first: a comma must never stand before the old bracket. A kill
// inside an append then leaves an array cut short after whole elements, which `scan` with
// `acceptCutEnd` reads back to the last of them.
//
// Any thread; the callers serialise the writes of one file.
class JsonArrayFile {
public:
    JsonArrayFile() = delete;

    // Elements handed on together: a reader's document never holds more than one such run.
    static constexpr qsizetype runLength = 256;

    struct Scan {
        // Offset just after the last element (white space after it excluded); after the opening
        // bracket when there is none. For a cut array: after its last whole element.
        qint64 contentEnd = 0;
        bool cut = false;  // the source ended inside the array
    };

    // Reads the JSON array of `source` from its position on, handing each run of up to
    // `runLength` whole top-level elements to `takeRun` as the text of an array ("[e1,e2]"); the
    // elements are found by a scan that follows strings and nesting, block by block. Nothing when
    // the source is no array, holds anything after it, or `takeRun` refuses a run. With
    // `acceptCutEnd`, a source that ends inside the array gives the elements it holds whole (the
    // caller decides whether none is acceptable). `takeRun` keeps nothing of a run it refuses.
    static std::optional<Scan> scan(QIODevice& source, const std::function<bool(const QByteArray&)>& takeRun,
                                    bool acceptCutEnd = false);

    // The elements of an array as `scan` finds them, each run decoded by its reader's own decoder.
    template <class T>
    struct Read {
        QList<T> elements;
        qint64 contentEnd = 0;  // as in Scan
        bool cut = false;
    };
    // `scan`, with each run decoded by `decodeRun` (std::optional<QList<T>>, nothing when the run
    // does not decode) and the elements kept in order.
    template <class T, class DecodeRun>
    static std::optional<Read<T>> read(QIODevice& source, DecodeRun decodeRun, bool acceptCutEnd = false)
    {
        Read<T> result;
        const auto takeRun = [&](const QByteArray& run) {
            std::optional<QList<T>> decoded = decodeRun(run);
            if (!decoded)
                return false;
            result.elements.append(std::move(*decoded));
            return true;
        };
        const std::optional<Scan> scanned = scan(source, takeRun, acceptCutEnd);
        if (!scanned)
            return std::nullopt;
        result.contentEnd = scanned->contentEnd;
        result.cut = scanned->cut;
        return result;
    }
    // The same for text in memory.
    template <class T, class DecodeRun>
    static std::optional<Read<T>> read(const QByteArray& bytes, DecodeRun decodeRun)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return read<T>(buffer, std::move(decodeRun));
    }

    // Replaces `path` atomically (written aside, synced and renamed over it, 0600) with the first
    // `prefixLength` bytes of `prefixSource` followed by `tail`; the old bytes are copied by the
    // kernel, never read into memory. Unbuffered with every write checked: a full disk is an
    // error, and the old file stays. `prefixSource` may be null when `prefixLength` is 0.
    static bool replace(const QString& path, QFileDevice* prefixSource, qint64 prefixLength, QByteArrayView tail,
                        QString* error);

    struct Appended {
        bool ok = false;
        bool endRestored = true;  // after a refused write: the file is as it was
        QString error;            // why the write was refused
    };
    // Writes `tail` at `keptLength` of `file` (open for writing, unbuffered), whose bytes from
    // there on are `oldEnd` (the closing bracket with the white space around it). A write the disk
    // refuses puts `oldEnd` back and cuts the file to its old length, which needs no new room.
    static Appended appendInPlace(QFileDevice& file, qint64 keptLength, QByteArrayView oldEnd, QByteArrayView tail);
};

} // namespace vesk
