#include "core/organizer/history_organizer_archive.h"

#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/json_text.h"
#include "core/base/log.h"
#include "core/base/uuid.h"
#include "core/identity/record_json.h"
#include "core/organizer/task_history_organizer.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace vesk {

namespace {

const QString organizerLogTag = QStringLiteral("HistoryOrganizer");
const QString organizerWarnTag = QStringLiteral("HistoryOrganizer][WARN");
constexpr DateEncoding organizerDates = DateEncoding::iso8601;

// A record as the file keeps it: its dates in whole seconds. What the archive keeps after a write
// answers the next reads, so without this a reader saw the fractions of a second it was given
// until the file was read again, and whole seconds after. A record that does not read back as
// written (an unset date) is kept as given, as before.
template <class Record>
Record asStored(const Record& record)
{
    try {
        return Record::fromJson(record.toJson(organizerDates), organizerDates);
    } catch (const DecodeError&) {
        return record;
    }
}

template <class Record>
QList<Record> asStored(const QList<Record>& records)
{
    QList<Record> stored;
    stored.reserve(records.size());
    for (const Record& record : records)
        stored.append(asStored(record));
    return stored;
}

QDateTime asStored(const QDateTime& at)
{
    return dates::fromJson(dates::toJson(at, organizerDates), organizerDates).value_or(at);
}

// The newest record of `list` (records are appended) that `matches`.
template <class Record, class Matches>
std::optional<Record> lastWhere(const QList<Record>& list, Matches matches)
{
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (matches(*it))
            return *it;
    }
    return std::nullopt;
}

template <class T, class Decode>
std::optional<QList<T>> optionalList(const QJsonObject& object, const QString& key, Decode decode)
{
    const auto array = recordjson::optionalArray(object, key);
    if (!array)
        return std::nullopt;
    return recordjson::decodeAll<T>(*array, key, decode);
}

// Replaces the first element with the same id in place, or appends.
template <class T, class Id>
void upsert(QList<T>& list, const T& element, Id id)
{
    for (T& existing : list) {
        if (id(existing) == id(element)) {
            existing = element;
            return;
        }
    }
    list.append(element);
}

void appendKey(std::optional<QStringList>& list, const QString& key)
{
    QStringList keys = list.value_or(QStringList{});
    if (!keys.contains(key))
        keys.append(key);
    if (keys.size() > HistoryOrganizerArchive::maximumReceipts)
        keys = keys.mid(keys.size() - HistoryOrganizerArchive::maximumReceipts);
    list = keys;
}

bool decidedSomething(const TaskReconciliationReceipt& receipt)
{
    if (!receipt.groups.isEmpty())
        return true;
    return std::any_of(receipt.decisions.begin(), receipt.decisions.end(),
                       [](const auto& d) { return d.action != TaskReconciliationAction::none; });
}

QList<SuspectedRelation> sortedSuspects(QList<SuspectedRelation> suspects)
{
    std::stable_sort(suspects.begin(), suspects.end(), [](const SuspectedRelation& a, const SuspectedRelation& b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        return a.id < b.id;
    });
    return suspects;
}

} // namespace

struct HistoryOrganizerArchive::State {
    QList<HistoryOrganizerBatch> batches;
    std::optional<QList<TaskGroupRecord>> groups;
    std::optional<QList<TaskGroupMutation>> groupMutations;
    std::optional<QList<TaskReconciliationReceipt>> receipts;
    std::optional<QList<SuspectedRelation>> suspects;
    std::optional<QStringList> undoneUpdateReceipts;
    std::optional<QStringList> undoneFinalReceipts;
    std::optional<QStringList> undoneCrossSessionReceipts;

    // Every list present and empty: what a missing or unreadable document reads as.
    static State empty()
    {
        State state;
        state.groups.emplace();
        state.groupMutations.emplace();
        state.receipts.emplace();
        state.suspects.emplace();
        state.undoneUpdateReceipts.emplace();
        state.undoneFinalReceipts.emplace();
        state.undoneCrossSessionReceipts.emplace();
        return state;
    }

    QList<TaskGroupRecord> groupList() const { return groups.value_or(QList<TaskGroupRecord>{}); }
    QList<TaskGroupMutation> mutationList() const { return groupMutations.value_or(QList<TaskGroupMutation>{}); }
    QList<TaskReconciliationReceipt> receiptList() const { return receipts.value_or(QList<TaskReconciliationReceipt>{}); }
    QList<SuspectedRelation> suspectList() const { return suspects.value_or(QList<SuspectedRelation>{}); }

    static State fromJson(const QJsonObject& object)
    {
        State state;
        state.batches = recordjson::decodeAll<HistoryOrganizerBatch>(
            recordjson::requiredArray(object, QStringLiteral("batches")), QStringLiteral("batches"),
            [](const QJsonObject& o) { return HistoryOrganizerBatch::fromJson(o, organizerDates); });
        state.groups = optionalList<TaskGroupRecord>(object, QStringLiteral("groups"),
                                                     [](const QJsonObject& o) { return TaskGroupRecord::fromJson(o, organizerDates); });
        state.groupMutations = optionalList<TaskGroupMutation>(
            object, QStringLiteral("groupMutations"), [](const QJsonObject& o) { return TaskGroupMutation::fromJson(o, organizerDates); });
        state.receipts = optionalList<TaskReconciliationReceipt>(
            object, QStringLiteral("receipts"), [](const QJsonObject& o) { return TaskReconciliationReceipt::fromJson(o, organizerDates); });
        state.suspects = optionalList<SuspectedRelation>(
            object, QStringLiteral("suspects"), [](const QJsonObject& o) { return SuspectedRelation::fromJson(o, organizerDates); });
        state.undoneUpdateReceipts = recordjson::optionalStringList(object, QStringLiteral("undoneUpdateReceipts"));
        state.undoneFinalReceipts = recordjson::optionalStringList(object, QStringLiteral("undoneFinalReceipts"));
        state.undoneCrossSessionReceipts = recordjson::optionalStringList(object, QStringLiteral("undoneCrossSessionReceipts"));
        return state;
    }

    // The document: the members Qt's writer would give the same values, keys ascending, each
    // batch and receipt as an element of its list. `encoded` holds the text of the batches and
    // receipts of the write before; a record equal to the one written then is copied, not encoded.
    QByteArray encode(EncodedRecords& encoded, qsizetype expectedSize) const;
};

// The text of a list's records as last written: most changes leave the (up to 512) receipts and
// the earlier batches as they are, and encoding them was most of the cost of a write.
struct HistoryOrganizerArchive::EncodedRecords {
    template <class Record>
    struct Written {
        Record record;
        QByteArray text;
    };
    QHash<QString, Written<TaskReconciliationReceipt>> receipts; // by receipt key
    QHash<QString, Written<HistoryOrganizerBatch>> batches;      // by batch id
    qsizetype lastSize = 0;
};

namespace {

// A list's element at `level`, in the text Qt's writer gives it.
QByteArray elementText(const QJsonObject& object, int level)
{
    QByteArray text;
    JsonTextWriter(text).value(object, level);
    return text;
}

// The texts of `records` (keyed by `id`), reusing those of `previous` whose record is unchanged;
// `previous` is left holding the texts of `records` only.
template <class Record, class Id>
QList<QByteArray> textsOf(const QList<Record>& records, QHash<QString, HistoryOrganizerArchive::EncodedRecords::Written<Record>>& previous,
                          Id id, int level)
{
    QHash<QString, HistoryOrganizerArchive::EncodedRecords::Written<Record>> current;
    current.reserve(records.size());
    QList<QByteArray> texts;
    texts.reserve(records.size());
    for (const Record& record : records) {
        const QString key = id(record);
        auto known = current.find(key);
        if (known == current.end() || !(known->record == record)) {
            const auto before = previous.constFind(key);
            QByteArray text = before != previous.cend() && before->record == record
                                  ? before->text
                                  : elementText(record.toJson(organizerDates), level);
            known = current.insert(key, {record, std::move(text)});
        }
        texts.append(known->text);
    }
    previous = std::move(current);
    return texts;
}

} // namespace

QByteArray HistoryOrganizerArchive::State::encode(EncodedRecords& encoded, qsizetype expectedSize) const
{
    QByteArray out;
    out.reserve(expectedSize + expectedSize / 8);
    JsonTextWriter w(out);
    const auto list = [&](const char* key, const QList<QByteArray>& texts) {
        w.key(0, key);
        w.array(texts.size(), 1, [&](qsizetype i, int) { w.raw(texts[i]); });
    };
    const auto small = [&](const char* key, const auto& records) {
        if (!records)
            return;
        w.key(0, key);
        w.value(recordjson::encodeAll(*records, [](const auto& r) { return r.toJson(organizerDates); }), 1);
    };
    const auto keys = [&](const char* key, const std::optional<QStringList>& values) {
        if (!values)
            return;
        w.key(0, key);
        w.stringList(*values, 1);
    };
    w.begin();
    list("batches", textsOf(batches, encoded.batches, [](const HistoryOrganizerBatch& b) { return b.batchID; }, 2));
    small("groupMutations", groupMutations);
    small("groups", groups);
    if (receipts)
        list("receipts", textsOf(*receipts, encoded.receipts, [](const TaskReconciliationReceipt& r) { return r.receiptKey; }, 2));
    else
        encoded.receipts.clear();
    small("suspects", suspects);
    keys("undoneCrossSessionReceipts", undoneCrossSessionReceipts);
    keys("undoneFinalReceipts", undoneFinalReceipts);
    keys("undoneUpdateReceipts", undoneUpdateReceipts);
    w.end(0);
    out.append('\n');
    return out;
}

// One read of the document and what a write after it must do first.
struct HistoryOrganizerArchive::Read {
    State state = State::empty();
    bool undecodable = false; // JSON that is no archive: keep it aside before writing
    bool unreadable = false;  // present but not openable: never write over it
    QString reason;
};


// What identifies one version of the file on disk: an atomic replace always makes a new inode.
struct HistoryOrganizerArchive::Stamp {
    qint64 size = 0;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const Stamp&) const = default;

    static std::optional<Stamp> of(const QString& path)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        return Stamp{qint64(info.st_size), qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec),
                     quint64(info.st_ino), quint64(info.st_dev)};
    }
};

HistoryOrganizerArchive::HistoryOrganizerArchive(QString storePath)
    : storePath_(std::move(storePath))
{
}

HistoryOrganizerArchive::~HistoryOrganizerArchive() = default;

void HistoryOrganizerArchive::releaseReadCache()
{
    std::lock_guard guard(lock_);
    cached_.reset();
    cachedStamp_.reset();
}

HistoryOrganizerArchive::Read HistoryOrganizerArchive::readLocked()
{
    const std::optional<Stamp> stamp = Stamp::of(storePath_);
    if (stamp && cached_ && cachedStamp_ && *cachedStamp_ == *stamp)
        return *cached_;
    cached_.reset();
    cachedStamp_.reset();

    Read read;
    const JsonFile::ReadResult result = JsonFile::read(storePath_, organizerWarnTag);
    switch (result.status) {
    case JsonFile::Status::missing:
    case JsonFile::Status::corrupt: // already kept aside by the reader
        return read;
    case JsonFile::Status::unreadable:
        read.unreadable = true;
        read.reason = QStringLiteral("%1 cannot be opened").arg(storePath_);
        return read;
    case JsonFile::Status::ok:
        break;
    }
    try {
        if (!result.document.isObject())
            throw DecodeError("the document is not an object");
        read.state = State::fromJson(result.document.object());
        if (stamp) {
            cached_ = std::make_unique<Read>(read);
            cachedStamp_ = std::make_unique<Stamp>(*stamp);
        }
    } catch (const DecodeError& error) {
        read.state = State::empty();
        read.undecodable = true;
        read.reason = QString::fromUtf8(error.what());
        if (!warnedUndecodable_.exchange(true))
            logLine(organizerWarnTag, QStringLiteral("%1 cannot be decoded (%2); read as empty until the next change keeps it aside")
                                  .arg(storePath_, read.reason));
    }
    return read;
}

void HistoryOrganizerArchive::writeLocked(const Read& read, const State& state)
{
    if (read.unreadable)
        throw TaskReconciliationPersistenceError(read.reason.toStdString());
    if (read.undecodable && QFile::exists(storePath_)) {
        if (JsonFile::keepAside(storePath_, organizerWarnTag, read.reason).isEmpty())
            throw TaskReconciliationPersistenceError(
                QStringLiteral("%1 cannot be decoded and could not be kept aside; nothing written").arg(storePath_).toStdString());
        warnedUndecodable_ = false;
    }
    cached_.reset();
    cachedStamp_.reset();
    if (!encoded_)
        encoded_ = std::make_unique<EncodedRecords>();
    const QByteArray text = state.encode(*encoded_, encoded_->lastSize);
    encoded_->lastSize = text.size();
    QString error;
    if (!JsonFile::writeBytes(storePath_, text, &error)) {
        // The user reads the cause ("磁盘已满"); the log names the file.
        logLine(organizerWarnTag, QStringLiteral("could not write %1: %2").arg(storePath_, error));
        throw TaskReconciliationPersistenceError(error.toStdString());
    }
    if (const std::optional<Stamp> stamp = Stamp::of(storePath_)) {
        cached_ = std::make_unique<Read>();
        cached_->state = state;
        cachedStamp_ = std::make_unique<Stamp>(*stamp);
    }
}

QList<HistoryOrganizerBatch> HistoryOrganizerArchive::batches()
{
    std::lock_guard guard(lock_);
    return readLocked().state.batches;
}

std::optional<HistoryOrganizerBatch> HistoryOrganizerArchive::batch(const QString& batchID)
{
    std::lock_guard guard(lock_);
    return lastWhere(readLocked().state.batches, [&](const HistoryOrganizerBatch& b) { return b.batchID == batchID; });
}

std::optional<HistoryOrganizerBatch> HistoryOrganizerArchive::latestApplied()
{
    std::lock_guard guard(lock_);
    return lastWhere(readLocked().state.batches, [](const HistoryOrganizerBatch& b) { return b.applied && !b.undoneAt; });
}

std::optional<HistoryOrganizerBatch> HistoryOrganizerArchive::appliedBatch(const QString& fingerprint)
{
    std::lock_guard guard(lock_);
    return lastWhere(readLocked().state.batches, [&](const HistoryOrganizerBatch& b) {
        return b.fingerprint == fingerprint && b.applied && !b.undoneAt;
    });
}

bool HistoryOrganizerArchive::holdsFingerprint(const QString& fingerprint)
{
    std::lock_guard guard(lock_);
    const Read read = readLocked();
    const QList<HistoryOrganizerBatch>& stored = read.state.batches;
    return std::any_of(stored.cbegin(), stored.cend(),
                       [&](const HistoryOrganizerBatch& b) { return b.fingerprint == fingerprint && !b.undoneAt; });
}

bool HistoryOrganizerArchive::prepare(const HistoryOrganizerBatch& given)
{
    return prepareAll({given});
}

bool HistoryOrganizerArchive::prepareAll(const QList<HistoryOrganizerBatch>& given)
{
    if (given.isEmpty())
        return true;
    std::lock_guard guard(lock_);
    const Read read = readLocked();
    State state = read.state;
    for (const HistoryOrganizerBatch& batch : given) {
        HistoryOrganizerBatch prepared = asStored(batch);
        prepared.applied = false;
        prepared.appliedAt.reset();
        prepared.undoneAt.reset();
        const auto sameID = std::find_if(state.batches.begin(), state.batches.end(),
                                         [&](const HistoryOrganizerBatch& b) { return b.batchID == batch.batchID; });
        if (sameID != state.batches.end()) {
            if (!sameID->undoneAt)
                return false;
            *sameID = prepared;
        } else {
            const bool contentTaken = std::any_of(state.batches.cbegin(), state.batches.cend(), [&](const HistoryOrganizerBatch& b) {
                return b.fingerprint == batch.fingerprint && !b.undoneAt;
            });
            if (contentTaken)
                return false;
            state.batches.append(prepared);
        }
    }
    writeLocked(read, state);
    return true;
}

std::optional<HistoryOrganizerBatch> HistoryOrganizerArchive::finish(const QString& batchID, const QDateTime& at)
{
    const auto finished = finishAll({batchID}, at);
    if (!finished)
        return std::nullopt;
    return finished->constFirst();
}

std::optional<QList<HistoryOrganizerBatch>> HistoryOrganizerArchive::finishAll(const QStringList& batchIDs, const QDateTime& given)
{
    const QDateTime at = asStored(given);
    std::lock_guard guard(lock_);
    const Read read = readLocked();
    State state = read.state;
    QList<TaskGroupRecord> groups = state.groupList();
    QList<HistoryOrganizerBatch> finished;
    for (const QString& batchID : batchIDs) {
        const auto found = std::find_if(state.batches.begin(), state.batches.end(),
                                        [&](const HistoryOrganizerBatch& b) { return b.batchID == batchID; });
        if (found == state.batches.end())
            return std::nullopt;
        found->applied = true;
        if (!found->appliedAt)
            found->appliedAt = at;
        found->undoneAt.reset();
        for (const TaskGroupRecord& group : found->groupsCreated())
            upsert(groups, group, [](const TaskGroupRecord& g) { return g.id; });
        finished.append(*found);
    }
    if (finished.isEmpty())
        return finished;
    state.groups = groups;
    writeLocked(read, state);
    return finished;
}

namespace {

// Takes the batch's created groups out of `groups` where each still equals the batch's copy; the
// ids of those changed since (renamed by the user, grown by a later reconciliation) go to `kept`.
// The number removed.
qsizetype removeCreatedGroups(const HistoryOrganizerBatch& batch, QList<TaskGroupRecord>& groups, QStringList* kept)
{
    qsizetype removed = 0;
    for (const TaskGroupRecord& created : batch.groupsCreated()) {
        const auto current = std::find_if(groups.cbegin(), groups.cend(), [&](const TaskGroupRecord& g) { return g.id == created.id; });
        if (current == groups.cend())
            continue;
        if (*current != created) {
            if (kept)
                kept->append(created.id);
            continue;
        }
        removed += groups.removeIf([&](const TaskGroupRecord& g) { return g.id == created.id; });
    }
    return removed;
}

// Marks the batch undone in `state` and takes its created groups out (those unchanged since);
// false when it was undone.
bool markBatchUndone(HistoryOrganizerBatch& batch, std::optional<QList<TaskGroupRecord>>& groups, const QDateTime& at,
                     QStringList* kept = nullptr)
{
    if (batch.undoneAt)
        return false;
    batch.applied = false;
    batch.undoneAt = at;
    QList<TaskGroupRecord> list = groups.value_or(QList<TaskGroupRecord>{});
    removeCreatedGroups(batch, list, kept);
    groups = list;
    return true;
}

// True when the user's last word on the group, among the changes not taken back, dissolved it: a
// batch's group missing for that reason stays gone.
bool dissolvedByUser(const QList<TaskGroupMutation>& mutations, const QString& groupID)
{
    const auto touches = [&](const QList<TaskGroupRecord>& groups) {
        return std::any_of(groups.cbegin(), groups.cend(), [&](const TaskGroupRecord& g) { return g.id == groupID; });
    };
    const auto latest = lastWhere(mutations, [&](const TaskGroupMutation& m) {
        return !m.undoneAt && (touches(m.before) || touches(m.after));
    });
    return latest && latest->kind == TaskGroupMutation::Kind::dissolve;
}

} // namespace

std::optional<HistoryOrganizerBatch> HistoryOrganizerArchive::markUndone(const QString& batchID, const QDateTime& given,
                                                                      QStringList* keptGroupIDs)
{
    const QDateTime at = asStored(given);
    std::lock_guard guard(lock_);
    const Read read = readLocked();
    State state = read.state;
    const auto found = std::find_if(state.batches.begin(), state.batches.end(),
                                    [&](const HistoryOrganizerBatch& b) { return b.batchID == batchID; });
    QStringList kept;
    if (found == state.batches.end() || !markBatchUndone(*found, state.groups, at, &kept))
        return std::nullopt;
    if (!kept.isEmpty())
        logLine(organizerLogTag, QStringLiteral("undo of batch %1 left %2 group(s) changed since as they are: %3")
                                     .arg(batchID)
                                     .arg(kept.size())
                                     .arg(kept.join(QStringLiteral(", "))));
    if (keptGroupIDs)
        *keptGroupIDs = kept;
    const HistoryOrganizerBatch undone = *found;
    writeLocked(read, state);
    return undone;
}

qsizetype HistoryOrganizerArchive::markUndoneAll(const QStringList& batchIDs, const QDateTime& given)
{
    const QDateTime at = asStored(given);
    std::lock_guard guard(lock_);
    const Read read = readLocked();
    State state = read.state;
    qsizetype marked = 0;
    for (const QString& batchID : batchIDs) {
        const auto found = std::find_if(state.batches.begin(), state.batches.end(),
                                        [&](const HistoryOrganizerBatch& b) { return b.batchID == batchID; });
        if (found != state.batches.end() && markBatchUndone(*found, state.groups, at))
            ++marked;
    }
    if (marked > 0)
        writeLocked(read, state);
    return marked;
}

HistoryOrganizerArchive::Recovery HistoryOrganizerArchive::reconcile(QList<PendingActionsSnapshotItem>& inbox,
                                                                     TaskMergeLedger& ledger, const QDateTime& given)
{
    const QDateTime at = asStored(given);
    Recovery recovery;
    QList<HistoryOrganizerBatch> stored;
    {
        std::lock_guard guard(lock_);
        stored = readLocked().state.batches;
    }
    if (stored.isEmpty())
        return recovery;

    // The inbox and the ledger first, batch by batch, without the archive's lock.
    for (const HistoryOrganizerBatch& batch : stored) {
        if (batch.applied) {
            recovery.replayedMappings += batch.mappings.size();
            ledger.recordAll(batch.mappings);
            QSet<QString> absorbed;
            for (const auto& item : batch.inboxBefore)
                absorbed.insert(item.id);
            for (const auto& item : batch.inboxAfter)
                absorbed.remove(item.id);
            if (!absorbed.isEmpty())
                inbox.removeIf([&](const PendingActionsSnapshotItem& item) { return absorbed.contains(item.id); });
        } else if (!batch.undoneAt) {
            TaskHistoryOrganizer::restorePrepared(batch, inbox);
            ledger.removeRecordsIfAny(batch.source);
            recovery.removedMappings += batch.mappings.size();
            recovery.rolledBackBatchIDs.append(batch.batchID);
        } else {
            ledger.removeRecordsIfAny(batch.source);
        }
    }

    // Then the archive's own part, on the document as it is now, in one write when it changed.
    std::lock_guard guard(lock_);
    const Read read = readLocked();
    State state = read.state;
    const QList<TaskGroupMutation> mutations = state.mutationList();
    bool changed = false;
    for (const HistoryOrganizerBatch& batch : stored) {
        const QList<TaskGroupRecord> created = batch.groupsCreated();
        if (batch.applied) {
            QList<TaskGroupRecord> groups = state.groupList();
            for (const TaskGroupRecord& group : created) {
                const bool present = std::any_of(groups.cbegin(), groups.cend(), [&](const TaskGroupRecord& g) { return g.id == group.id; });
                if (present || dissolvedByUser(mutations, group.id))
                    continue;
                groups.append(group);
                ++recovery.restoredGroups;
                changed = true;
            }
            if (!created.isEmpty())
                state.groups = groups;
        } else if (!batch.undoneAt) {
            recovery.removedGroups += created.size();
            const auto found = std::find_if(state.batches.begin(), state.batches.end(),
                                            [&](const HistoryOrganizerBatch& b) { return b.batchID == batch.batchID; });
            if (found != state.batches.end())
                changed |= markBatchUndone(*found, state.groups, at);
        } else if (!created.isEmpty()) {
            // A group the user renamed after the undo stays: only the batch's own copies go.
            QList<TaskGroupRecord> groups = state.groupList();
            const qsizetype removed = removeCreatedGroups(batch, groups, nullptr);
            if (removed > 0) {
                recovery.removedGroups += removed;
                state.groups = groups;
                changed = true;
            }
        }
    }
    if (changed) {
        try {
            writeLocked(read, state);
        } catch (const TaskReconciliationPersistenceError& error) {
            logLine(organizerWarnTag, QStringLiteral("launch repair not stored: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    return recovery;
}

QList<TaskGroupRecord> HistoryOrganizerArchive::taskGroups(const QString& containingTaskID)
{
    std::lock_guard guard(lock_);
    QList<TaskGroupRecord> groups = readLocked().state.groupList();
    groups.removeIf([&](const TaskGroupRecord& g) { return !g.memberIDs.contains(containingTaskID); });
    return groups;
}

QList<TaskGroupMutation> HistoryOrganizerArchive::taskGroupMutations()
{
    std::lock_guard guard(lock_);
    return readLocked().state.mutationList();
}

QList<TaskGroupRecord> HistoryOrganizerArchive::taskGroups()
{
    QList<TaskGroupRecord> groups;
    {
        std::lock_guard guard(lock_);
        groups = readLocked().state.groupList();
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TaskGroupRecord& a, const TaskGroupRecord& b) { return a.createdAt < b.createdAt; });
    return groups;
}

std::optional<TaskGroupRecord> HistoryOrganizerArchive::taskGroup(const QString& id)
{
    std::lock_guard guard(lock_);
    return lastWhere(readLocked().state.groupList(), [&](const TaskGroupRecord& r) { return r.id == id; });
}

std::optional<TaskGroupMutation> HistoryOrganizerArchive::latestUndoableTaskGroupMutation()
{
    std::lock_guard guard(lock_);
    return lastWhere(readLocked().state.mutationList(), [&](const TaskGroupMutation& r) { return !r.undoneAt; });
}

std::optional<TaskGroupMutation> HistoryOrganizerArchive::renameTaskGroup(const QString& id, const QString& title,
                                                                        const QDateTime& given)
{
    const QDateTime at = asStored(given);
    std::lock_guard guard(lock_);
    const Read read = readLocked();
    State state = read.state;
    QList<TaskGroupRecord> groups = state.groupList();
    const auto found = std::find_if(groups.begin(), groups.end(), [&](const TaskGroupRecord& g) { return g.id == id; });
    if (found == groups.end())
        return std::nullopt;
    const TaskGroupRecord before = *found;
    *found = before.withTitle(title, at);
    TaskGroupMutation mutation{newUUIDString(), TaskGroupMutation::Kind::rename, {before}, {*found}, at, std::nullopt};
    QList<TaskGroupMutation> mutations = state.mutationList();
    mutations.append(mutation);
    state.groups = groups;
    state.groupMutations = mutations;
    writeLocked(read, state);
    return mutation;
}

std::optional<TaskGroupMutation> HistoryOrganizerArchive::dissolveTaskGroup(const QString& id, const QDateTime& given)
{
    const QDateTime at = asStored(given);
    std::lock_guard guard(lock_);
    const Read read = readLocked();
    State state = read.state;
    QList<TaskGroupRecord> groups = state.groupList();
    const auto found = std::find_if(groups.begin(), groups.end(), [&](const TaskGroupRecord& g) { return g.id == id; });
    if (found == groups.end())
        return std::nullopt;
    const TaskGroupRecord removed = *found;
    groups.erase(found);
    TaskGroupMutation mutation{newUUIDString(), TaskGroupMutation::Kind::dissolve, {removed}, {}, at, std::nullopt};
    QList<TaskGroupMutation> mutations = state.mutationList();
    mutations.append(mutation);
    state.groups = groups;
    state.groupMutations = mutations;
    writeLocked(read, state);
    return mutation;
}

std::optional<TaskGroupMutation> HistoryOrganizerArchive::undoLastTaskGroupMutation(const QDateTime& given,
                                                                                   QStringList* keptGroupIDs)
{
    const QDateTime at = asStored(given);
    std::lock_guard guard(lock_);
    const Read read = readLocked();
    State state = read.state;
    QList<TaskGroupMutation> mutations = state.mutationList();
    for (auto it = mutations.rbegin(); it != mutations.rend(); ++it) {
        if (it->undoneAt)
            continue;
        QList<TaskGroupRecord> groups = state.groupList();
        QStringList kept;
        for (const TaskGroupRecord& group : it->before) {
            // As the step left it: its `after` copy, or no group at all after a dissolve. Anything
            // else is a later change that putting `before` back would throw away.
            const auto left = std::find_if(it->after.cbegin(), it->after.cend(), [&](const TaskGroupRecord& g) { return g.id == group.id; });
            const auto current = std::find_if(groups.cbegin(), groups.cend(), [&](const TaskGroupRecord& g) { return g.id == group.id; });
            const bool unchanged = left == it->after.cend() ? current == groups.cend()
                                                            : current != groups.cend() && *current == *left;
            if (!unchanged) {
                kept.append(group.id);
                continue;
            }
            upsert(groups, group, [](const TaskGroupRecord& g) { return g.id; });
        }
        if (!kept.isEmpty())
            logLine(organizerLogTag, QStringLiteral("undo of group change %1 left %2 group(s) changed since as they are: %3")
                                         .arg(it->id)
                                         .arg(kept.size())
                                         .arg(kept.join(QStringLiteral(", "))));
        if (keptGroupIDs)
            *keptGroupIDs = kept;
        it->undoneAt = at;
        const TaskGroupMutation undone = *it;
        state.groups = groups;
        state.groupMutations = mutations;
        writeLocked(read, state);
        return undone;
    }
    return std::nullopt;
}

std::optional<TaskReconciliationReceipt> HistoryOrganizerArchive::reconciliationReceipt(const QString& key)
{
    std::lock_guard guard(lock_);
    return lastWhere(readLocked().state.receiptList(),
                     [&](const TaskReconciliationReceipt& r) { return r.receiptKey == key; });
}

QList<TaskReconciliationReceipt> HistoryOrganizerArchive::reconciliationReceipts()
{
    std::lock_guard guard(lock_);
    return readLocked().state.receiptList();
}

std::optional<TaskReconciliationReceipt> HistoryOrganizerArchive::latestUndoableReconciliationUpdate()
{
    std::lock_guard guard(lock_);
    const State state = readLocked().state;
    const QStringList undone = state.undoneUpdateReceipts.value_or(QStringList{});
    return lastWhere(state.receiptList(), [&](const TaskReconciliationReceipt& r) {
        return !undone.contains(r.receiptKey) && !r.updates().isEmpty();
    });
}

std::optional<TaskReconciliationReceipt> HistoryOrganizerArchive::latestUndoableFinalReconciliation()
{
    std::lock_guard guard(lock_);
    const State state = readLocked().state;
    const QStringList undone = state.undoneFinalReceipts.value_or(QStringList{});
    return lastWhere(state.receiptList(), [&](const TaskReconciliationReceipt& r) {
        return r.sourceKey.startsWith(QLatin1String("final:")) && !undone.contains(r.receiptKey) && decidedSomething(r);
    });
}

std::optional<TaskReconciliationReceipt> HistoryOrganizerArchive::latestUndoableCrossSessionReconciliation()
{
    std::lock_guard guard(lock_);
    const State state = readLocked().state;
    const QStringList undone = state.undoneCrossSessionReceipts.value_or(QStringList{});
    return lastWhere(state.receiptList(), [&](const TaskReconciliationReceipt& r) {
        return !r.sourceKey.startsWith(QLatin1String("live")) && !r.sourceKey.startsWith(QLatin1String("final"))
               && !undone.contains(r.receiptKey) && decidedSomething(r);
    });
}

std::optional<HistoryOrganizerArchive::ReconciliationUndo>
HistoryOrganizerArchive::markFinalReconciliationUndone(const QString& receiptKey, const QDateTime&)
{
    return markReconciliationUndone(receiptKey, true);
}

std::optional<HistoryOrganizerArchive::ReconciliationUndo>
HistoryOrganizerArchive::markCrossSessionReconciliationUndone(const QString& receiptKey, const QDateTime&)
{
    return markReconciliationUndone(receiptKey, false);
}

std::optional<HistoryOrganizerArchive::ReconciliationUndo>
HistoryOrganizerArchive::markReconciliationUndone(const QString& receiptKey, bool final)
{
    std::lock_guard guard(lock_);
    const Read read = readLocked();
    State state = read.state;
    const QList<TaskReconciliationReceipt> receipts = state.receiptList();
    const std::optional<TaskReconciliationReceipt> receipt =
        lastWhere(receipts, [&](const TaskReconciliationReceipt& r) { return r.receiptKey == receiptKey; });
    if (!receipt)
        return std::nullopt;

    ReconciliationUndo undo{*receipt, {}};
    QList<TaskGroupRecord> groups = state.groupList();
    for (const TaskGroupRecord& group : receipt->groups) {
        // A group the user renamed or dissolved since, or a later batch changed, is no longer the
        // receipt's: putting the receipt's "before" back would throw that change away.
        const auto current = std::find_if(groups.cbegin(), groups.cend(), [&](const TaskGroupRecord& g) { return g.id == group.id; });
        if (current == groups.cend() || *current != group) {
            undo.keptGroupIDs.append(group.id);
            continue;
        }
        const auto earlier = std::find_if(receipt->groupsBefore.begin(), receipt->groupsBefore.end(),
                                          [&](const TaskGroupRecord& g) { return g.id == group.id; });
        if (earlier != receipt->groupsBefore.end())
            upsert(groups, *earlier, [](const TaskGroupRecord& g) { return g.id; });
        else
            groups.removeIf([&](const TaskGroupRecord& g) { return g.id == group.id; });
    }
    state.groups = groups;
    if (!undo.keptGroupIDs.isEmpty())
        logLine(organizerLogTag, QStringLiteral("undo of %1 left %2 group(s) changed since as they are: %3")
                                     .arg(receiptKey)
                                     .arg(undo.keptGroupIDs.size())
                                     .arg(undo.keptGroupIDs.join(QStringLiteral(", "))));

    if (!receipt->suspectedRelations.isEmpty()) {
        QSet<QString> raised;
        for (const auto& suspect : receipt->suspectedRelations)
            raised.insert(suspect.id);
        QList<SuspectedRelation> suspects = state.suspectList();
        suspects.removeIf([&](const SuspectedRelation& s) { return raised.contains(s.id) && s.isOpen(); });
        state.suspects = suspects;
    }

    appendKey(final ? state.undoneFinalReceipts : state.undoneCrossSessionReceipts, receiptKey);
    writeLocked(read, state);
    return undo;
}

void HistoryOrganizerArchive::markReconciliationUpdatesUndone(const QString& receiptKey, const QDateTime&)
{
    std::lock_guard guard(lock_);
    const Read read = readLocked();
    State state = read.state;
    appendKey(state.undoneUpdateReceipts, receiptKey);
    writeLocked(read, state);
}

QList<SuspectedRelation> HistoryOrganizerArchive::suspectedRelations()
{
    QList<SuspectedRelation> suspects;
    {
        std::lock_guard guard(lock_);
        suspects = readLocked().state.suspectList();
    }
    return sortedSuspects(std::move(suspects));
}

QList<SuspectedRelation> HistoryOrganizerArchive::openSuspectedRelations()
{
    QList<SuspectedRelation> suspects = suspectedRelations();
    suspects.removeIf([](const SuspectedRelation& s) { return !s.isOpen(); });
    return suspects;
}

std::optional<SuspectedRelation> HistoryOrganizerArchive::suspectedRelation(const QString& id)
{
    std::lock_guard guard(lock_);
    return lastWhere(readLocked().state.suspectList(), [&](const SuspectedRelation& r) { return r.id == id; });
}

void HistoryOrganizerArchive::persist(const QList<SuspectedRelation>& givenSuspects)
{
    const QList<SuspectedRelation> given = asStored(givenSuspects);
    std::lock_guard guard(lock_);
    const Read read = readLocked();
    State state = read.state;
    QList<SuspectedRelation> suspects = state.suspectList();
    for (const SuspectedRelation& suspect : given)
        upsert(suspects, suspect, [](const SuspectedRelation& s) { return s.id; });
    state.suspects = suspects;
    writeLocked(read, state);
}

void HistoryOrganizerArchive::persist(const TaskReconciliationReceipt& givenReceipt,
                                      const QList<TaskGroupRecord>& givenGroupList,
                                      const QList<SuspectedRelation>& givenSuspectList)
{
    const TaskReconciliationReceipt reconciliation = asStored(givenReceipt);
    const QList<TaskGroupRecord> givenGroups = asStored(givenGroupList);
    const QList<SuspectedRelation> givenSuspects = asStored(givenSuspectList);
    std::lock_guard guard(lock_);
    const Read read = readLocked();
    State state = read.state;

    QList<TaskGroupRecord> groups = state.groupList();
    for (const TaskGroupRecord& group : givenGroups)
        upsert(groups, group, [](const TaskGroupRecord& g) { return g.id; });
    state.groups = groups;

    QList<TaskReconciliationReceipt> receipts = state.receiptList();
    upsert(receipts, reconciliation, [](const TaskReconciliationReceipt& r) { return r.receiptKey; });
    if (receipts.size() > maximumReceipts)
        receipts = receipts.mid(receipts.size() - maximumReceipts);
    state.receipts = receipts;

    QList<SuspectedRelation> suspects = state.suspectList();
    for (const SuspectedRelation& suspect : givenSuspects) {
        const auto stored = std::find_if(suspects.begin(), suspects.end(),
                                         [&](const SuspectedRelation& s) { return s.id == suspect.id; });
        if (stored == suspects.end())
            suspects.append(suspect);
        else if (stored->isOpen())
            *stored = suspect;
    }
    state.suspects = suspects;
    writeLocked(read, state);
}

} // namespace vesk
