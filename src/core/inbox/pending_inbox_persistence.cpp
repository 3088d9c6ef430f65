#include "core/inbox/pending_inbox_persistence.h"

#include "core/base/file_stamp.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/json_text.h"
#include "core/base/log.h"
#include "core/base/uuid.h"
#include "core/config/vesk_config.h"
#include "core/identity/task_group.h"
#include "core/inbox/inbox_item_check.h"
#include "core/inbox/pending_inbox_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>

#include <fcntl.h>

namespace vesk {

namespace strict = json::strict;

namespace {

const QString inboxLogTag = QStringLiteral("PendingInbox");
using inboxfile::inboxDates;
using inboxfile::inboxWarnTag;
using inboxfile::FileSlice;
using inboxfile::StoredInboxBatch;

using Item = PendingActionsSnapshotItem;
using Items = QList<PendingActionsSnapshotItem>;
using UndoBatch = PendingInboxPersistence::UndoBatch;

[[noreturn]] void fail(const QString& message, const QString& keptAside = {})
{
    logLine(inboxWarnTag, message);
    throw PendingInboxError(message, keptAside);
}

[[noreturn]] void mismatch(const QString& message)
{
    logLine(inboxWarnTag, message);
    throw PendingBatchMismatchError(message);
}

// The first occurrence of each version, then `version` when it was not among them.
QStringList withVersion(const QStringList& versions, const QString& version)
{
    QStringList out = orderedUnique(versions);
    if (!out.contains(version))
        out.append(version);
    return out;
}

} // namespace

PendingInboxError::PendingInboxError(const QString& message, QString keptAsidePath)
    : std::runtime_error(message.toStdString())
    , keptAsidePath_(std::move(keptAsidePath))
{
}

namespace {

using Archive = PendingInboxPersistence::Archive;

// Makes `items` the archive's inbox (held again, where it was kept aside).
void withItems(Archive& archive, Items items)
{
    archive.actions = std::move(items);
    archive.actionsAside = false;
}
using inboxfile::decodedBatch;
using inboxfile::notJson;
using inboxfile::readArchive;

// The item's JSON object (the form of PendingActionsSnapshotItem::toJson), keys ascending, as an
// element at `level`.
void writeItem(JsonTextWriter& w, const Item& item, int level)
{
    const auto text = [&](const char* name, const std::optional<QString>& value) {
        if (value) {
            w.key(level, name);
            w.string(*value);
        }
    };
    const auto date = [&](const char* name, const std::optional<QDateTime>& value) {
        if (value) {
            w.key(level, name);
            w.date(*value, inboxDates);
        }
    };
    const auto list = [&](const char* name, const std::optional<QStringList>& value) {
        if (value) {
            w.key(level, name);
            w.stringList(*value, level + 1);
        }
    };
    w.begin();
    list("acceptanceCriteria", item.acceptanceCriteria);
    text("actionType", item.actionType);
    date("archivedAt", item.archivedAt);
    w.key(level, "confidence");
    w.number(item.confidence);
    list("confirmationNotes", item.confirmationNotes);
    date("createdAt", item.createdAt);
    text("deliverable", item.deliverable);
    text("detail", item.detail);
    text("groupID", item.groupID);
    text("id", item.id);
    date("lastActivityAt", item.lastActivityAt);
    w.key(level, "priority");
    w.number(item.priority);
    text("projectID", item.projectID);
    text("recipientName", item.recipientName);
    text("recipientReason", item.recipientReason);
    text("relatedApp", item.relatedApp);
    text("resolvedBy", item.resolvedBy);
    text("sourceTaskName", item.sourceTaskName);
    text("status", item.status);
    date("suspectedCompleteAt", item.suspectedCompleteAt);
    text("suspectedCompleteEvidence", item.suspectedCompleteEvidence);
    text("title", item.title);
    if (item.userEdited) {
        w.key(level, "userEdited");
        w.boolean(*item.userEdited);
    }
    w.end(level);
}

template <class T>
bool inboxSameStorage(const T& a, const T& b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

} // namespace

// The decoded document of the last read or write, with the file version it belongs to (the
// owner's thread), and the text of every inbox item written last, so that a write encodes only the
// items that changed (writeTo(): the writer thread only).
class PendingInboxPersistence::Cache {
public:
    std::optional<FileStamp> stamp;
    std::optional<Archive> archive;

    void forget()
    {
        stamp.reset();
        archive.reset();
    }

    // Encodes the document and writes it to `path` (see JsonFile::writePieces). The encoded part
    // is only the document's frame: the items' texts (kept for the next write) and the texts of
    // the snapshots' items go to the file as they are (a snapshot item's lines indented further
    // on the way), so no copy of the whole document is made or held between writes. Fills in the
    // texts of a batch's snapshot items where the archive does not hold them yet.
    bool writeTo(const QString& path, Archive& a, QString* error)
    {
        QByteArray out;
        kept_.clear();
        writing_.reserve(a.actions.size());
        JsonTextWriter w(out);
        w.begin();
        w.key(0, "actions");
        w.array(a.actions.size(), 1, [&](qsizetype i, int) { kept_.append({out.size(), itemText(a.actions.at(i)), 0, nullptr}); });
        actionsWritten_ = writing_.size();
        actions_ = &a.actions;
        if (a.backfillState) {
            w.key(0, "backfillState");
            w.value(a.backfillState->toJson(inboxDates), 1);
        }
        if (a.batch) {
            w.key(0, "batch");
            batch(w, out, *a.batch, 1);
        }
        w.key(0, "completedVersions");
        w.stringList(a.completedVersions, 1);
        if (a.preparedBatch) {
            w.key(0, "preparedBatch");
            batch(w, out, *a.preparedBatch, 1);
        }
        w.key(0, "undoneVersions");
        w.stringList(a.undoneVersions, 1);
        w.end(0);
        w.raw("\n");

        // Keep the texts of this document only.
        written_ = std::move(writing_);
        writing_ = QList<Encoded>();
        writtenByID_.clear();
        actions_ = nullptr;
        if (std::exchange(listUnreadable_, false)) {
            // A batch without its snapshot's items would undo nothing: the file stays as it is.
            kept_.clear();
            if (error)
                *error = QStringLiteral("the items of the last bulk change cannot be read again from the file they were read from");
            return false;
        }

        // The many small pieces (an item's text is about a kilobyte) are gathered into writes of
        // a megabyte; a large one goes to the file as it is.
        constexpr qsizetype chunk = 1 << 20;
        const QList<KeptText> kept = std::exchange(kept_, {});
        return JsonFile::writeStream(
            path,
            [&](const JsonFile::PieceWriter& write) {
                moved_.clear();
                qsizetype sent = 0;
                const auto send = [&](QByteArrayView piece) {
                    sent += piece.size();
                    return write(piece);
                };
                QByteArray gathered;
                gathered.reserve(chunk);
                const auto put = [&](QByteArrayView piece) {
                    if (gathered.size() + piece.size() <= chunk) {
                        gathered.append(piece);
                        return true;
                    }
                    if (!gathered.isEmpty() && !send(gathered))
                        return false;
                    gathered.resize(0);
                    if (piece.size() >= chunk)
                        return send(piece);
                    gathered.append(piece);
                    return true;
                };
                // A snapshot item's text, every line after its first indented further (`shift` is
                // the line break with the spaces after it). Every write of a snapshot does this for
                // every item, so the lines are copied straight into the gathered bytes.
                const auto putShifted = [&](const QByteArray& text, QByteArrayView shift) {
                    // The most it can grow to: every byte a line break.
                    const qsizetype most = text.size() * shift.size();
                    if (most > chunk) {
                        qsizetype from = 0;
                        for (qsizetype line = text.indexOf('\n'); line >= 0; line = text.indexOf('\n', from)) {
                            if (!put(QByteArrayView(text).sliced(from, line - from)) || !put(shift))
                                return false;
                            from = line + 1;
                        }
                        return put(QByteArrayView(text).sliced(from));
                    }
                    if (gathered.size() + most > chunk) {
                        if (!send(gathered))
                            return false;
                        gathered.resize(0);
                    }
                    const qsizetype start = gathered.size();
                    gathered.resize(start + most);
                    char* to = gathered.data() + start;
                    const char* from = text.constData();
                    const char* const end = from + text.size();
                    while (from < end) {
                        const auto* line = static_cast<const char*>(std::memchr(from, '\n', size_t(end - from)));
                        const char* const stop = line ? line : end;
                        std::memcpy(to, from, size_t(stop - from));
                        to += stop - from;
                        if (!line)
                            break;
                        std::memcpy(to, shift.data(), size_t(shift.size()));
                        to += shift.size();
                        from = line + 1;
                    }
                    gathered.resize(to - gathered.constData());
                    return true;
                };
                QByteArray shift;
                qsizetype from = 0;
                for (const KeptText& piece : kept) {
                    if (!put(QByteArrayView(out).sliced(from, piece.at - from)))
                        return false;
                    if (piece.shift == 0) {
                        if (piece.slice)
                            moved_.append({*piece.slice, sent + gathered.size()});
                        if (!put(QByteArrayView(piece.text)))
                            return false;
                    } else {
                        if (shift.size() != piece.shift + 1)
                            shift = '\n' + QByteArray(piece.shift, ' ');
                        if (!putShifted(piece.text, shift))
                            return false;
                    }
                    from = piece.at;
                }
                const bool done = put(QByteArrayView(out).sliced(from)) && (gathered.isEmpty() || send(gathered));
                writtenSize_ = sent;
                return done;
            },
            error);
    }

private:
    // The text of an inbox item as an element of "actions" (two levels deep).
    static constexpr int actionsItemLevel = 2;

    // An item written, known by its id and its check rather than a copy of it: a copy of every
    // item of the last document held beside the next one's was the largest part of a write's
    // memory after the texts themselves.
    struct Encoded {
        QString id;
        InboxItemCheck::Value check;
        QByteArray text; // null once taken over by the next encode
    };

    // A kept text and where in the frame it goes, with the spaces each of its lines after the
    // first is indented further.
    struct KeptText {
        qsizetype at = 0;
        QByteArray text;
        qsizetype shift = 0;
        const FileSlice* slice = nullptr; // the open file's bytes the text was read from (the archive's)
    };

    // The text of the next item of the document. Items are mostly written where they were written
    // last time: the entry at the same place is tried first, then the one with the item's id.
    const QByteArray& itemText(const Item& value) { return itemText(value, check_(value)); }

    const QByteArray& itemText(const Item& value, const InboxItemCheck::Value& check)
    {
        const qsizetype at = writing_.size();
        Encoded* found = nullptr;
        if (at < written_.size() && !written_[at].text.isNull() && written_[at].id == value.id) {
            found = &written_[at];
        } else {
            if (writtenByID_.isEmpty() && !written_.isEmpty()) {
                writtenByID_.reserve(written_.size());
                for (qsizetype i = 0; i < written_.size(); ++i)
                    writtenByID_.insert(written_[i].id, i);
            }
            const auto it = writtenByID_.constFind(value.id);
            if (it != writtenByID_.constEnd() && !written_[*it].text.isNull())
                found = &written_[*it];
        }
        if (found && found->check == check) {
            writing_.append(std::move(*found));
            found->text = QByteArray();
        } else {
            QByteArray text;
            JsonTextWriter writer(text);
            writeItem(writer, value, actionsItemLevel);
            writing_.append({value.id, check, std::move(text)});
        }
        return writing_.back().text;
    }

    // The text of a snapshot's item as an element of "actions": a snapshot is mostly the inbox as
    // just written, whose texts it then shares (without a check where it is the very list written).
    QByteArray snapshotItemText(const Items& list, qsizetype i)
    {
        if (i < actionsWritten_ && actions_ && inboxSameStorage(*actions_, list))
            return writing_[i].text;
        const Item& item = list[i];
        const InboxItemCheck::Value check = check_(item);
        const bool asWritten = i < actionsWritten_ && writing_[i].id == item.id && writing_[i].check == check;
        return asWritten ? writing_[i].text : itemText(item, check);
    }

    void batch(JsonTextWriter& w, const QByteArray& out, StoredInboxBatch& stored, int level)
    {
        const UndoBatch& b = stored.batch;
        w.begin();
        w.key(level, "applied");
        w.boolean(b.applied);
        w.key(level, "before");
        w.begin();
        w.key(level + 1, "actions");
        if (!stored.itemsText.isEmpty() || stored.itemsSlice) {
            std::optional<QByteArray> text = stored.listText();
            if (!text) {
                listUnreadable_ = true;
                text = QByteArray("[]");
            }
            kept_.append({out.size(), std::move(*text), 0, stored.itemsSlice ? &*stored.itemsSlice : nullptr});
        } else {
            // The list at level + 2: its items' lines sit that much deeper than the inbox's.
            const qsizetype shift = qsizetype(level + 3 - actionsItemLevel) * 4;
            const bool kept = stored.itemTexts.has_value();
            QList<QByteArray> texts;
            if (!kept)
                texts.reserve(b.before.actions.size());
            w.array(kept ? stored.itemTexts->size() : b.before.actions.size(), level + 2, [&](qsizetype i, int) {
                QByteArray text = kept ? stored.itemTexts->at(i) : snapshotItemText(b.before.actions, i);
                if (!kept)
                    texts.append(text);
                kept_.append({out.size(), std::move(text), shift, nullptr});
            });
            if (!kept)
                stored.itemTexts = std::move(texts);
        }
        w.key(level + 1, "takenAt");
        w.date(b.before.takenAt, inboxDates);
        w.end(level + 1);
        w.key(level, "decisionIDs");
        w.stringList(b.decisionIDs, level + 1);
        w.key(level, "kind");
        w.string(b.kind);
        w.key(level, "records");
        w.value(strict::arrayOf(b.records, [](const TaskMergeRecord& r) { return r.toJson(); }), level + 1);
        w.key(level, "source");
        w.string(b.source);
        if (!b.token.isNull()) {
            w.key(level, "token");
            w.string(b.token.id);
        }
        w.key(level, "version");
        w.string(b.version);
        w.end(level);
    }

    QList<Encoded> written_;  // the items of the last document in their order, with their texts
    QList<Encoded> writing_;  // the same for the document being encoded
    QHash<QString, qsizetype> writtenByID_; // places in written_, indexed once an item is not at its place
    qsizetype actionsWritten_ = 0; // entries of writing_ that are the inbox's items
    const Items* actions_ = nullptr; // the inbox being written (while a document is encoded)
    InboxItemCheck check_;
    QList<KeptText> kept_; // kept texts and where in the frame they go
    bool listUnreadable_ = false; // a snapshot's list could not be read again (the document is not written)

public:
    // Where the lists read from an open file went in the file last written, and its size.
    QList<std::pair<FileSlice, qsizetype>> moved_;
    qsizetype writtenSize_ = 0;
};

PendingInboxPersistence::PendingInboxPersistence(QString storePath)
    : storePath_(std::move(storePath))
    , cache_(std::make_unique<Cache>())
{
}

PendingInboxPersistence::~PendingInboxPersistence()
{
    writer_.flush();
}

QString PendingInboxPersistence::defaultStorePath()
{
    return QDir(VeskConfig::appDataDirectory()).filePath(fileName);
}

std::optional<PendingInboxPersistence::Archive> PendingInboxPersistence::read()
{
    // While a write is outstanding the file lags behind: the inbox is what was last asked for.
    if (!writer_.idle() && cache_->archive)
        return cache_->archive;
    const std::optional<FileStamp> stamp = FileStamp::of(storePath_);
    if (!stamp) {
        cache_->forget();
        if (!QFileInfo::exists(storePath_))
            return std::nullopt;
        fail(QStringLiteral("%1 cannot be read").arg(storePath_));
    }
    if (cache_->stamp == stamp && cache_->archive)
        return cache_->archive;

    cache_->forget();
    // The file stays open while the snapshots' lists are kept as slices of it (OpenInboxFile).
    const int descriptor = ::open(QFile::encodeName(storePath_).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 && errno == ENOENT)
        return std::nullopt;
    const auto file = descriptor >= 0 ? std::make_shared<const inboxfile::OpenInboxFile>(descriptor) : nullptr;
    std::optional<QByteArray> bytes;
    if (file) {
        QFile device;
        if (device.open(file->descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            bytes = JsonFile::readOpenFile(device);
    }
    if (!bytes) {
        logLine(inboxLogTag, QStringLiteral("cannot read %1: %2").arg(storePath_, QString::fromLocal8Bit(std::strerror(errno))));
        fail(QStringLiteral("%1 cannot be opened").arg(storePath_));
    }
    QString reason;
    try {
        Archive archive = readArchive(*bytes, file);
        cache_->stamp = stamp;
        cache_->archive = archive;
        return archive;
    } catch (const DecodeError& error) {
        if (notJson(error)) {
            const QString aside = JsonFile::keepAside(storePath_, inboxLogTag, QString::fromUtf8(error.what()));
            fail(QStringLiteral("%1 is not JSON; kept as %2").arg(storePath_, aside), aside);
        }
        reason = QString::fromUtf8(error.what());
    }
    const QString aside = JsonFile::keepAside(storePath_, inboxLogTag, reason);
    if (aside.isEmpty())
        fail(QStringLiteral("%1 cannot be decoded (%2) and could not be moved aside").arg(storePath_, reason));
    fail(QStringLiteral("%1 cannot be decoded (%2); kept as %3").arg(storePath_, reason, aside), aside);
}

std::optional<PendingInboxPersistence::Archive> PendingInboxPersistence::readWithItems()
{
    std::optional<Archive> archive = read();
    if (!archive || !archive->actionsAside)
        return archive;
    // The file holds them: the last write of the inbox has ended (its items go aside only then).
    cache_->forget();
    return read();
}

PendingInboxPersistence::Archive PendingInboxPersistence::readOrStart()
{
    return read().value_or(Archive{});
}

PendingInboxPersistence::Archive PendingInboxPersistence::settledOrStart()
{
    writer_.flush();
    return readOrStart();
}

// What a write hands back to the owner's thread.
struct PendingInboxPersistence::WriteOutcome {
    std::optional<QString> failure; // why the file was not replaced
    std::optional<FileStamp> stamp; // the file right after the write
    // The texts written for snapshot items the archive held decoded, with those items.
    QList<std::pair<Items, QList<QByteArray>>> batchTexts;
    // Snapshot lists kept as slices of the file read, with where they now stand in the file just
    // written: a slice of a replaced file would keep that file on the disk for as long as it is held.
    QList<std::pair<FileSlice, FileSlice>> movedSlices;
};

std::shared_ptr<PendingInboxPersistence::WriteOutcome> PendingInboxPersistence::post(Archive archive, bool background)
{
    // Every write is handed the inbox (saveBackfillState reads it again first): one without its
    // items would write an empty inbox over the user's, so none is written.
    if (archive.actionsAside)
        fail(QStringLiteral("%1: a write without the inbox's items; nothing written").arg(storePath_));
    archive.unreadable = 0;
    cache_->stamp.reset();
    cache_->archive = archive;
    auto outcome = std::make_shared<WriteOutcome>();
    const quint64 generation = ++inboxWritesAsked_;
    writer_.post(
        QStringLiteral("inbox"),
        [path = storePath_, archive = std::move(archive), cache = cache_.get(), outcome]() mutable {
            std::optional<StoredInboxBatch>* const batchSlots[] = {&archive.batch, &archive.preparedBatch};
            std::optional<Items> decoded[2];
            for (int i = 0; i < 2; ++i) {
                if (*batchSlots[i] && (*batchSlots[i])->decoded && !(*batchSlots[i])->hasText())
                    decoded[i] = (*batchSlots[i])->batch.before.actions;
            }
            QString error;
            if (!cache->writeTo(path, archive, &error)) {
                outcome->failure = error;
                return;
            }
            outcome->stamp = FileStamp::of(path);
            if (!cache->moved_.isEmpty()) {
                const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
                const auto written = descriptor >= 0 ? std::make_shared<const inboxfile::OpenInboxFile>(descriptor) : nullptr;
                // The file just written, unless another has replaced it since: its size, and each
                // list's first and last bytes where it was put.
                const auto holds = [&](const FileSlice& slice) {
                    const auto first = written->read(slice.offset, 1);
                    const auto last = written->read(slice.offset + slice.length - 1, 1);
                    return first && last && *first == "[" && *last == "]";
                };
                if (written && written->size() == cache->writtenSize_) {
                    for (const auto& [from, at] : std::as_const(cache->moved_)) {
                        const FileSlice to{written, at, from.length, from.origin};
                        if (holds(to))
                            outcome->movedSlices.append({from, to});
                    }
                }
                cache->moved_.clear();
            }
            for (int i = 0; i < 2; ++i) {
                if (decoded[i] && (*batchSlots[i])->itemTexts)
                    outcome->batchTexts.append({*decoded[i], *(*batchSlots[i])->itemTexts});
            }
        },
        [this, outcome, background, generation] { settle(*outcome, background, generation); });
    return outcome;
}

void PendingInboxPersistence::settle(const WriteOutcome& outcome, bool background, quint64 generation)
{
    // The inbox's last write so far; the writer's other files (decisions, analyses) do not count.
    const bool last = generation == inboxWritesAsked_;
    if (outcome.failure) {
        logLine(inboxWarnTag, QStringLiteral("could not write %1: %2").arg(storePath_, *outcome.failure));
        // Read from the file again once nothing more is on its way to it.
        if (last)
            cache_->forget();
        if (background && onSaveFailed)
            onSaveFailed(*outcome.failure);
        return;
    }
    if (!cache_->archive)
        return;
    // Once written, a snapshot's items have their texts (mostly the inbox items' own), which every
    // later write copies. A prepared batch keeps its items beside them: the change that took it reads
    // them back at once, and commits it moments later. The committed batch is read again only by an
    // undo or a caller asking for it (both rare), so its items go and their texts stand for them:
    // the records of a copy of the whole inbox (half a megabyte for 700 suggestions) are not held
    // for the life of the process.
    for (std::optional<StoredInboxBatch>* slot : {&cache_->archive->batch, &cache_->archive->preparedBatch}) {
        // A list moves to the file written, whichever file it was last kept in (a write asked for
        // before an earlier one settled held the list's earlier place).
        for (const auto& [from, to] : outcome.movedSlices) {
            if (*slot && (*slot)->itemsSlice && (*slot)->itemsSlice->origin == from.origin) {
                (*slot)->itemsSlice = to;
                break;
            }
        }
        if (!*slot || !(*slot)->decoded)
            continue;
        if (!(*slot)->hasText()) {
            for (const auto& [items, texts] : outcome.batchTexts) {
                if (inboxSameStorage(items, (*slot)->batch.before.actions)) {
                    (*slot)->itemTexts = texts;
                    break;
                }
            }
        }
        if (slot == &cache_->archive->batch && (*slot)->itemTexts) {
            (*slot)->batch.before.actions = Items();
            (*slot)->decoded = false;
        }
    }
    if (last) {
        cache_->stamp = outcome.stamp;
        // The file now holds them, and the texts the next write copies are kept.
        if (outcome.stamp) {
            cache_->archive->actions = Items();
            cache_->archive->actionsAside = true;
        }
    }
}

void PendingInboxPersistence::write(Archive& archive)
{
    if (archive.unreadable > 0 && QFileInfo::exists(storePath_)) {
        // The copy is of the file as the writes before left it.
        writer_.flush();
        // What could not be read stays readable in the copy.
        const QString stampText = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString target = storePath_ + QStringLiteral(".corrupt-") + stampText;
        for (int n = 2; QFile::exists(target); ++n)
            target = storePath_ + QStringLiteral(".corrupt-") + stampText + QLatin1Char('-') + QString::number(n);
        if (!QFile::copy(storePath_, target))
            fail(QStringLiteral("%1 holds %2 unreadable parts and no copy could be kept; nothing written")
                     .arg(storePath_)
                     .arg(archive.unreadable));
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        logLine(inboxWarnTag, QStringLiteral("%1 held %2 unreadable parts; kept a copy as %3").arg(storePath_).arg(archive.unreadable).arg(target));
    }
    const std::shared_ptr<WriteOutcome> outcome = post(archive, false);
    writer_.flush();
    if (outcome->failure)
        throw PendingInboxError(*outcome->failure); // logged when it settled
}

void PendingInboxPersistence::flush()
{
    writer_.flush();
}

std::optional<PendingInboxPersistence::Items> PendingInboxPersistence::load()
{
    const auto archive = readWithItems();
    if (!archive)
        return std::nullopt;
    return archive->actions;
}

void PendingInboxPersistence::save(const Items& items)
{
    Archive archive = settledOrStart();
    withItems(archive, items);
    write(archive);
}

void PendingInboxPersistence::saveInBackground(const Items& items)
{
    Archive archive = readOrStart();
    withItems(archive, items);
    if (archive.unreadable > 0) {
        write(archive); // keeps a copy of the file first
        return;
    }
    post(std::move(archive), true);
}

std::optional<PendingInboxPersistence::UndoBatch> PendingInboxPersistence::latestBatch()
{
    const auto archive = read();
    if (!archive || !archive->batch)
        return std::nullopt;
    return decodedBatch(*archive->batch, "batch");
}

bool PendingInboxPersistence::hasAppliedBatch()
{
    const auto archive = read();
    return archive && archive->batch && archive->batch->batch.applied;
}

std::optional<PendingInboxPersistence::AppliedBatch> PendingInboxPersistence::appliedBatch()
{
    const auto archive = read();
    if (!archive || !archive->batch || !archive->batch->batch.applied)
        return std::nullopt;
    const UndoBatch& batch = archive->batch->batch;
    return AppliedBatch{batch.kind, batch.source, batch.records.size()};
}

std::optional<PendingInboxPersistence::UndoBatch> PendingInboxPersistence::pendingBatch()
{
    const auto archive = read();
    if (!archive || !archive->preparedBatch)
        return std::nullopt;
    return decodedBatch(*archive->preparedBatch, "preparedBatch");
}

std::optional<SuggestionBackfillPlanner::State> PendingInboxPersistence::loadBackfillState()
{
    const auto archive = read();
    return archive ? archive->backfillState : std::nullopt;
}

void PendingInboxPersistence::saveBackfillState(const SuggestionBackfillPlanner::State& state)
{
    writer_.flush();
    Archive archive = readWithItems().value_or(Archive{});
    archive.backfillState = state;
    write(archive);
}

bool PendingInboxPersistence::needsAutomaticBackfill(const QString& version)
{
    const auto archive = read();
    if (!archive)
        return true;
    return !archive->completedVersions.contains(version) && !archive->undoneVersions.contains(version);
}

PendingInboxPersistence::BatchToken PendingInboxPersistence::takeSnapshot(const Items& items, const QString& version,
                                                                          const QDateTime& at, const QString& kind,
                                                                          const std::optional<QString>& source)
{
    Archive archive = settledOrStart();
    withItems(archive, items);
    UndoBatch batch;
    batch.version = version;
    batch.source = source.value_or(kind + QLatin1Char(':') + newUUIDString());
    batch.before = PendingActionsSnapshot{at, items};
    batch.applied = false;
    batch.kind = kind;
    batch.token = BatchToken{newUUIDString()};
    archive.preparedBatch = StoredInboxBatch{batch, true, {}, std::nullopt, std::nullopt};
    write(archive);
    return batch.token;
}

void PendingInboxPersistence::finish(const Items& items, const QList<TaskMergeRecord>& records,
                                     const QStringList& decisionIDs, const BatchToken& batch)
{
    writer_.flush();
    std::optional<Archive> archive = read();
    if (!archive)
        mismatch(QStringLiteral("finish: %1 is gone; the bulk change was not committed").arg(storePath_));
    if (!archive->preparedBatch)
        mismatch(QStringLiteral("finish: no prepared batch (another bulk change committed first); not committed"));
    const UndoBatch& prepared = archive->preparedBatch->batch;
    if (batch.isNull() || prepared.token != batch)
        mismatch(QStringLiteral("finish: the prepared batch is another bulk change (kind %1, source %2); not committed")
                     .arg(prepared.kind, prepared.source));

    StoredInboxBatch committed = *archive->preparedBatch;
    committed.batch.records = records;
    committed.batch.decisionIDs = decisionIDs;
    committed.batch.applied = true;
    committed.batch.token = {};
    const QString kind = committed.batch.kind;
    const QString version = committed.batch.version;
    archive->batch = std::move(committed);
    archive->preparedBatch.reset();
    withItems(*archive, items);
    if (kind == backfillKind) {
        archive->completedVersions = withVersion(archive->completedVersions, version);
        archive->undoneVersions.removeAll(version);
    }
    write(*archive);
}

PendingInboxPersistence::Items PendingInboxPersistence::restore(const Items& snapshot, const Items& current,
                                                                const QSet<QString>& removing)
{
    QHash<QString, qsizetype> currentByID;
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (!currentByID.contains(current[i].id))
            currentByID.insert(current[i].id, i);
    }
    const QString pending = QStringLiteral("pending");
    const QString automatic = QStringLiteral("auto");
    Items restored;
    restored.reserve(snapshot.size() + current.size());
    QSet<QString> snapshotIDs;
    for (const Item& before : snapshot) {
        snapshotIDs.insert(before.id);
        const auto it = currentByID.constFind(before.id);
        if (it != currentByID.constEnd()) {
            const Item& now = current[*it];
            const bool decidedByUser = now.status != pending && now.resolvedBy.value_or(QString()) != automatic;
            const bool editedSince = now.isUserEdited() && !before.isUserEdited();
            if (decidedByUser || editedSince) {
                restored.append(now);
                continue;
            }
        }
        restored.append(before);
    }
    for (const Item& item : current) {
        if (!snapshotIDs.contains(item.id) && !removing.contains(item.id))
            restored.append(item);
    }
    return restored;
}

std::optional<PendingInboxPersistence::Items> PendingInboxPersistence::undo(const Items& current)
{
    writer_.flush();
    std::optional<Archive> archive = read();
    if (!archive || !archive->batch || !archive->batch->batch.applied)
        return std::nullopt;
    StoredInboxBatch& stored = *archive->batch;
    Items restored = restore(decodedBatch(stored, "batch").before.actions, current, {});
    stored.batch.applied = false;
    withItems(*archive, restored);
    if (stored.batch.kind == backfillKind)
        archive->undoneVersions = withVersion(archive->undoneVersions, stored.batch.version);
    write(*archive);
    return restored;
}

std::optional<PendingInboxPersistence::Items> PendingInboxPersistence::undoReconciliation(const QString& receiptKey,
                                                                                         const QString& kind,
                                                                                         const Items& current,
                                                                                         const QSet<QString>& removing)
{
    writer_.flush();
    std::optional<Archive> archive = read();
    if (!archive || !archive->batch || !archive->batch->batch.applied || archive->batch->batch.kind != kind
        || archive->batch->batch.source != receiptKey)
        return std::nullopt;
    StoredInboxBatch& stored = *archive->batch;
    Items restored = restore(decodedBatch(stored, "batch").before.actions, current, removing);
    stored.batch.applied = false;
    withItems(*archive, restored);
    write(*archive);
    return restored;
}

std::optional<PendingInboxPersistence::Items> PendingInboxPersistence::undoFinal(const QString& receiptKey,
                                                                                const Items& current,
                                                                                const QSet<QString>& removing)
{
    return undoReconciliation(receiptKey, finalKind, current, removing);
}

std::optional<PendingInboxPersistence::Items> PendingInboxPersistence::undoCrossSession(const QString& receiptKey,
                                                                                       const Items& current,
                                                                                       const QSet<QString>& removing)
{
    return undoReconciliation(receiptKey, crossSessionKind, current, removing);
}

bool PendingInboxPersistence::hasUndoSnapshot(const QString& receiptKey, const QString& kind)
{
    const auto archive = read();
    return archive && archive->batch && archive->batch->batch.applied && archive->batch->batch.kind == kind
        && archive->batch->batch.source == receiptKey;
}

std::optional<QString> PendingInboxPersistence::reconcileMappings(TaskMergeLedger& ledger)
{
    const auto archive = read();
    if (!archive || !archive->batch)
        return std::nullopt;
    const UndoBatch& batch = archive->batch->batch;
    if (!batch.applied)
        return ledger.removeRecords(batch.source);
    std::optional<QString> failure;
    for (const auto& record : batch.records) {
        std::optional<QString> unsaved = ledger.record(record.absorbedID, record.primaryID, record.source,
                                                       record.originalTitle, record.originalDetail, record.mergedAt);
        if (unsaved && !failure)
            failure = std::move(unsaved);
    }
    return failure;
}

} // namespace vesk
