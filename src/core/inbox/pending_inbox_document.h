#pragma once

#include "core/base/json.h"
#include "core/inbox/pending_inbox_persistence.h"

#include <QByteArray>
#include <QString>

// The inbox file's document as PendingInboxPersistence holds it, and its one reader. Internal to
// the persistence.
namespace vesk {

namespace inboxfile {

inline const QString inboxWarnTag = QStringLiteral("PendingInbox][WARN");
constexpr DateEncoding inboxDates = DateEncoding::iso8601;

using UndoBatch = PendingInboxPersistence::UndoBatch;

// A batch as the document holds it. The items of its snapshot are as large as the inbox itself and
// only an undo (or a caller asking for the whole batch) reads them: they stay the JSON text they
// were read as, or were first written as, and every write copies that text. A batch read from the
// file keeps the list's text as it stands; one taken in this process keeps each item's text as
// the inbox writes it (mostly the very text the inbox's own item keeps, shared rather than
// copied), moved to its deeper place as it is written. A taken snapshot never changes, so the
// texts stay right for the batch's whole life.
struct StoredInboxBatch {
    UndoBatch batch;         // before.actions only while `decoded`
    bool decoded = false;    // a batch taken in this process (read from the file: its text only)
    QByteArray itemsText;    // before.actions as JSON text, as read from the file
    // The text of each item of before.actions as an element of the inbox's "actions" (a batch
    // taken in this process, once first written).
    std::optional<QList<QByteArray>> itemTexts;

    bool hasText() const { return !itemsText.isEmpty() || itemTexts.has_value(); }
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
};


namespace inboxfile {

// Whether a DecodeError says the document's text is not JSON (see readArchive).
bool notJson(const DecodeError& error);
// The document in one pass over its bytes: the inbox's items decoded straight into their records
// (one that cannot be decoded is left out with a log line and counted in `unreadable`, as are a
// batch and the planner state), the snapshots' item lists kept as their text. DecodeError when it
// is not JSON (notJson) or lacks a required key of its top level.
PendingInboxPersistence::Archive readArchive(const QByteArray& bytes);
// The batch with the items of its snapshot decoded (from their text where they are not yet); an
// empty list, with a log line, when the text cannot be read.
UndoBatch decodedBatch(const StoredInboxBatch& stored, const char* slot);

} // namespace inboxfile

} // namespace vesk
