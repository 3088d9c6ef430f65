#pragma once

#include "core/base/json.h"
#include "core/inbox/pending_inbox_persistence.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// The inbox file's document as PendingInboxPersistence holds it, and its one reader. Internal to
// the persistence.
namespace vesk {

namespace inboxfile {

inline const QString inboxWarnTag = QStringLiteral("PendingInbox][WARN");
constexpr DateEncoding inboxDates = DateEncoding::iso8601;

using UndoBatch = PendingInboxPersistence::UndoBatch;

// The file a document was read from, held open, so that a part of it too large to keep in memory
// can be read again when it is needed. A replace of the path (every write of the inbox is one)
// leaves the open file as it was read; a change made to the file in place shows in its size or its
// modification time, and then nothing is read from it.
class OpenInboxFile {
public:
    // Takes over `descriptor`, noting the file's size and modification time.
    explicit OpenInboxFile(int descriptor);
    ~OpenInboxFile();
    OpenInboxFile(const OpenInboxFile&) = delete;
    OpenInboxFile& operator=(const OpenInboxFile&) = delete;

    int descriptor() const { return descriptor_; }
    // The size it had when opened (-1 for a file that is not a regular one).
    qint64 size() const { return size_; }
    // `length` bytes at `offset`, with JsonFile::readSpare bytes allocated after them for a parser
    // that reads past its text; nothing when the file changed since it was opened, or the read
    // comes short.
    std::optional<QByteArray> read(qsizetype offset, qsizetype length) const;

private:
    bool unchanged() const;

    int descriptor_ = -1;
    qint64 size_ = -1;
    qint64 modifiedSeconds_ = 0;
    qint64 modifiedNanoseconds_ = 0;
};

// Where a text stands in an open file.
struct FileSlice {
    std::shared_ptr<const OpenInboxFile> file;
    qsizetype offset = 0;
    qsizetype length = 0;
    // The list read, the same wherever it is kept (one per read, not per file).
    quint64 origin = 0;
};

// A batch as the document holds it. The items of its snapshot are as large as the inbox itself and
// only an undo (or a caller asking for the whole batch) reads them: they stay the JSON text they
// were read as, or were first written as, and every write copies that text. A batch read from the
// file keeps where the list's text stands in it (read again from the open file, as it was read,
// when a write copies it or an undo decodes it), or the text itself where the reader did not read
// the file's own bytes; one taken in this process keeps each item's text as
// the inbox writes it (mostly the very text the inbox's own item keeps, shared rather than
// copied), moved to its deeper place as it is written. A taken snapshot never changes, so the
// texts stay right for the batch's whole life.
struct StoredInboxBatch {
    UndoBatch batch;         // before.actions only while `decoded`
    // A batch taken in this process, until it is committed and its items' texts written (read from
    // the file, or committed: its text only).
    bool decoded = false;
    QByteArray itemsText;    // before.actions as JSON text, as read from the file
    std::optional<FileSlice> itemsSlice; // or where that text stands in the file read
    // The text of each item of before.actions as an element of the inbox's "actions" (a batch
    // taken in this process, once first written).
    std::optional<QList<QByteArray>> itemTexts;

    bool hasText() const { return !itemsText.isEmpty() || itemsSlice || itemTexts.has_value(); }
    // The text of before.actions read from the file (from the open file where it is kept as a
    // slice of it), or the list of its items' texts; nothing when the open file can no longer be
    // read as it was.
    std::optional<QByteArray> listText() const;
};

} // namespace inboxfile

struct PendingInboxPersistence::Archive {
    Items actions;
    QStringList completedVersions;
    QStringList undoneVersions;
    std::optional<inboxfile::StoredInboxBatch> batch;
    std::optional<inboxfile::StoredInboxBatch> preparedBatch;
    std::optional<SuggestionBackfillPlanner::State> backfillState;
    // What could not be decoded and was left out (items, a batch, the planner state): the file
    // must be copied aside before it is written over. Never stored.
    qsizetype unreadable = 0;
    // `actions` are not held: they are the items of the file last written (a third copy of the
    // inbox, beside the session store's and its lists', is not kept for a reader that comes once a
    // start). Never stored.
    bool actionsAside = false;
};


namespace inboxfile {

// Whether a DecodeError says the document's text is not JSON (see readArchive).
bool notJson(const DecodeError& error);
// The document in one pass over its bytes: the inbox's items decoded straight into their records
// (one that cannot be decoded is left out with a log line and counted in `unreadable`, as are a
// batch and the planner state), the snapshots' item lists kept as their text. DecodeError when it
// is not JSON (notJson) or lacks a required key of its top level. With `file` (the open file
// `bytes` were read from), the snapshots' lists are kept as slices of it rather than copied.
PendingInboxPersistence::Archive readArchive(const QByteArray& bytes, const std::shared_ptr<const OpenInboxFile>& file = nullptr);
// The batch with the items of its snapshot decoded (from their text where they are not yet); an
// empty list, with a log line, when the text cannot be read.
UndoBatch decodedBatch(const StoredInboxBatch& stored, const char* slot);

} // namespace inboxfile

} // namespace vesk
