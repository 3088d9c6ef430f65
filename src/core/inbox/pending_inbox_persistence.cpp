#include "core/inbox/pending_inbox_persistence.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/json_text.h"
#include "core/base/log.h"
#include "core/base/uuid.h"
#include "core/config/vesk_config.h"
#include "core/identity/task_group.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>

namespace vesk {

namespace strict = json::strict;

namespace {

const QString inboxLogTag = QStringLiteral("PendingInbox");
const QString inboxWarnTag = QStringLiteral("PendingInbox][WARN");
constexpr DateEncoding inboxDates = DateEncoding::iso8601;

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

// What identifies one version of the file on disk: an atomic replace changes the inode, an edit in
// place the size or the modification time.
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileStamp{static_cast<qint64>(info.st_size), static_cast<qint64>(info.st_mtim.tv_sec),
                     static_cast<qint64>(info.st_mtim.tv_nsec), static_cast<quint64>(info.st_ino),
                     static_cast<quint64>(info.st_dev)};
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

struct PendingInboxPersistence::Archive {
    Items actions;
    QStringList completedVersions;
    QStringList undoneVersions;
    std::optional<UndoBatch> batch;
    std::optional<UndoBatch> preparedBatch;
    std::optional<SuggestionBackfillPlanner::State> backfillState;
    // Items that could not be decoded and were left out; the file must be copied aside before it
    // is written over. Never stored.
    qsizetype skippedItems = 0;
};

namespace {

using Archive = PendingInboxPersistence::Archive;

// Every element that decodes as an item; the others are skipped with a log line.
Items decodeItems(const QJsonArray& array, const QString& where, qsizetype& skipped)
{
    Items items;
    items.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            if (!array[i].isObject())
                throw DecodeError("not an object");
            items.append(Item::fromJson(array[i].toObject(), inboxDates));
        } catch (const DecodeError& error) {
            ++skipped;
            logLine(inboxWarnTag, QStringLiteral("skipped item %1 of %2: %3").arg(i).arg(where, QString::fromUtf8(error.what())));
        }
    }
    return items;
}

UndoBatch decodeBatch(const QJsonObject& object, const QString& where, qsizetype& skipped)
{
    using namespace json::strict;
    UndoBatch batch;
    batch.version = requiredString(object, "version");
    batch.source = requiredString(object, "source");
    const QJsonObject before = requiredObject(object, "before");
    batch.before.takenAt = requiredDate(before, "takenAt", inboxDates);
    batch.before.actions = decodeItems(requiredArray(before, "actions"), where, skipped);
    if (const auto records = optionalArray(object, "records"))
        batch.records = listOf<TaskMergeRecord>(
            *records, [](const QJsonValue& v) { return TaskMergeRecord::fromJson(asObject(v, "records")); });
    batch.applied = optionalBool(object, "applied").value_or(false);
    batch.kind = optionalString(object, "kind").value_or(PendingInboxPersistence::backfillKind);
    batch.decisionIDs = optionalStringList(object, "decisionIDs").value_or(QStringList());
    batch.token.id = optionalString(object, "token").value_or(QString());
    return batch;
}

Archive decodeArchive(const QJsonObject& root)
{
    using namespace json::strict;
    Archive archive;
    archive.actions = decodeItems(requiredArray(root, "actions"), QStringLiteral("actions"), archive.skippedItems);
    archive.completedVersions = requiredStringList(root, "completedVersions");
    archive.undoneVersions = requiredStringList(root, "undoneVersions");
    if (const auto batch = optionalObject(root, "batch"))
        archive.batch = decodeBatch(*batch, QStringLiteral("batch"), archive.skippedItems);
    if (const auto prepared = optionalObject(root, "preparedBatch"))
        archive.preparedBatch = decodeBatch(*prepared, QStringLiteral("preparedBatch"), archive.skippedItems);
    if (const auto state = optionalObject(root, "backfillState"))
        archive.backfillState = SuggestionBackfillPlanner::State::fromJson(*state, inboxDates);
    return archive;
}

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

} // namespace

// The decoded document of the last read or write, with the file version it belongs to, and the
// text of every item written last, so that a write encodes only the items that changed.
class PendingInboxPersistence::Cache {
public:
    std::optional<FileStamp> stamp;
    std::optional<Archive> archive;

    void forget()
    {
        stamp.reset();
        archive.reset();
    }

    QByteArray encode(const Archive& a)
    {
        ++generation_;
        QByteArray out;
        out.reserve(lastSize_ + lastSize_ / 8);
        JsonTextWriter w(out);
        w.begin();
        w.key(0, "actions");
        items(w, a.actions, 1);
        if (a.backfillState) {
            w.key(0, "backfillState");
            w.value(a.backfillState->toJson(inboxDates), 1);
        }
        if (a.batch) {
            w.key(0, "batch");
            batch(w, *a.batch, 1);
        }
        w.key(0, "completedVersions");
        w.stringList(a.completedVersions, 1);
        if (a.preparedBatch) {
            w.key(0, "preparedBatch");
            batch(w, *a.preparedBatch, 1);
        }
        w.key(0, "undoneVersions");
        w.stringList(a.undoneVersions, 1);
        w.end(0);
        w.raw("\n");

        // Keep the texts of this document only.
        for (auto it = encoded_.begin(); it != encoded_.end();) {
            it->removeIf([this](const Encoded& e) { return e.generation != generation_; });
            it = it->isEmpty() ? encoded_.erase(it) : std::next(it);
        }
        lastSize_ = out.size();
        return out;
    }

private:
    struct Encoded {
        Item item;
        int level = 0;
        QByteArray text;
        quint64 generation = 0;
    };

    const QByteArray& itemText(const Item& value, int level)
    {
        QList<Encoded>& variants = encoded_[value.id];
        for (auto& entry : variants) {
            if (entry.level == level && entry.item == value) {
                entry.generation = generation_;
                return entry.text;
            }
        }
        QByteArray text;
        JsonTextWriter writer(text);
        writeItem(writer, value, level);
        variants.append({value, level, std::move(text), generation_});
        return variants.back().text;
    }

    void items(JsonTextWriter& w, const Items& list, int level)
    {
        w.array(list.size(), level, [&](qsizetype i, int at) { w.raw(itemText(list[i], at)); });
    }

    void batch(JsonTextWriter& w, const UndoBatch& b, int level)
    {
        w.begin();
        w.key(level, "applied");
        w.boolean(b.applied);
        w.key(level, "before");
        w.begin();
        w.key(level + 1, "actions");
        items(w, b.before.actions, level + 2);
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

    QHash<QString, QList<Encoded>> encoded_;
    quint64 generation_ = 0;
    qsizetype lastSize_ = 0;
};

PendingInboxPersistence::PendingInboxPersistence(QString storePath)
    : storePath_(std::move(storePath))
    , cache_(std::make_unique<Cache>())
{
}

PendingInboxPersistence::~PendingInboxPersistence() = default;

QString PendingInboxPersistence::defaultStorePath()
{
    return QDir(VeskConfig::appDataDirectory()).filePath(fileName);
}

std::optional<PendingInboxPersistence::Archive> PendingInboxPersistence::read()
{
    const std::optional<FileStamp> stamp = stampOf(storePath_);
    if (!stamp) {
        cache_->forget();
        if (!QFileInfo::exists(storePath_))
            return std::nullopt;
        fail(QStringLiteral("%1 cannot be read").arg(storePath_));
    }
    if (cache_->stamp == stamp && cache_->archive)
        return cache_->archive;

    cache_->forget();
    const JsonFile::ReadResult result = JsonFile::read(storePath_, inboxLogTag);
    switch (result.status) {
    case JsonFile::Status::missing:
        return std::nullopt;
    case JsonFile::Status::unreadable:
        fail(QStringLiteral("%1 cannot be opened").arg(storePath_));
    case JsonFile::Status::corrupt:
        fail(QStringLiteral("%1 is not JSON; kept as %2").arg(storePath_, result.keptAsidePath), result.keptAsidePath);
    case JsonFile::Status::ok:
        break;
    }
    QString reason;
    try {
        if (!result.document.isObject())
            throw DecodeError("the document is not an object");
        Archive archive = decodeArchive(result.document.object());
        cache_->stamp = stamp;
        cache_->archive = archive;
        return archive;
    } catch (const DecodeError& error) {
        reason = QString::fromUtf8(error.what());
    }
    const QString aside = JsonFile::keepAside(storePath_, inboxLogTag, reason);
    if (aside.isEmpty())
        fail(QStringLiteral("%1 cannot be decoded (%2) and could not be moved aside").arg(storePath_, reason));
    fail(QStringLiteral("%1 cannot be decoded (%2); kept as %3").arg(storePath_, reason, aside), aside);
}

PendingInboxPersistence::Archive PendingInboxPersistence::readOrStart()
{
    return read().value_or(Archive{});
}

void PendingInboxPersistence::write(const Archive& archive)
{
    if (archive.skippedItems > 0 && QFileInfo::exists(storePath_)) {
        // The items that could not be read stay readable in the copy.
        const QString stampText = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString target = storePath_ + QStringLiteral(".corrupt-") + stampText;
        for (int n = 2; QFile::exists(target); ++n)
            target = storePath_ + QStringLiteral(".corrupt-") + stampText + QLatin1Char('-') + QString::number(n);
        if (!QFile::copy(storePath_, target))
            fail(QStringLiteral("%1 holds %2 unreadable items and no copy could be kept; nothing written")
                     .arg(storePath_)
                     .arg(archive.skippedItems));
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        logLine(inboxWarnTag, QStringLiteral("%1 held %2 unreadable items; kept a copy as %3").arg(storePath_).arg(archive.skippedItems).arg(target));
    }
    const QByteArray bytes = cache_->encode(archive);
    QString error;
    if (!JsonFile::writeBytes(storePath_, bytes, &error)) {
        cache_->forget();
        fail(QStringLiteral("could not write %1: %2").arg(storePath_, error));
    }
    cache_->stamp = stampOf(storePath_);
    cache_->archive = archive;
    cache_->archive->skippedItems = 0;
}

std::optional<PendingInboxPersistence::Items> PendingInboxPersistence::load()
{
    const auto archive = read();
    if (!archive)
        return std::nullopt;
    return archive->actions;
}

void PendingInboxPersistence::save(const Items& items)
{
    Archive archive = readOrStart();
    archive.actions = items;
    write(archive);
}

std::optional<PendingInboxPersistence::UndoBatch> PendingInboxPersistence::latestBatch()
{
    const auto archive = read();
    return archive ? archive->batch : std::nullopt;
}

std::optional<PendingInboxPersistence::UndoBatch> PendingInboxPersistence::pendingBatch()
{
    const auto archive = read();
    return archive ? archive->preparedBatch : std::nullopt;
}

std::optional<SuggestionBackfillPlanner::State> PendingInboxPersistence::loadBackfillState()
{
    const auto archive = read();
    return archive ? archive->backfillState : std::nullopt;
}

void PendingInboxPersistence::saveBackfillState(const SuggestionBackfillPlanner::State& state)
{
    Archive archive = readOrStart();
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
    Archive archive = readOrStart();
    archive.actions = items;
    UndoBatch batch;
    batch.version = version;
    batch.source = source.value_or(kind + QLatin1Char(':') + newUUIDString());
    batch.before = PendingActionsSnapshot{at, items};
    batch.applied = false;
    batch.kind = kind;
    batch.token = BatchToken{newUUIDString()};
    archive.preparedBatch = batch;
    write(archive);
    return batch.token;
}

void PendingInboxPersistence::finish(const Items& items, const QList<TaskMergeRecord>& records,
                                     const QStringList& decisionIDs, const BatchToken& batch)
{
    std::optional<Archive> archive = read();
    if (!archive)
        mismatch(QStringLiteral("finish: %1 is gone; the bulk change was not committed").arg(storePath_));
    if (!archive->preparedBatch)
        mismatch(QStringLiteral("finish: no prepared batch (another bulk change committed first); not committed"));
    const UndoBatch& prepared = *archive->preparedBatch;
    if (batch.isNull() || prepared.token != batch)
        mismatch(QStringLiteral("finish: the prepared batch is another bulk change (kind %1, source %2); not committed")
                     .arg(prepared.kind, prepared.source));

    UndoBatch committed = prepared;
    committed.records = records;
    committed.decisionIDs = decisionIDs;
    committed.applied = true;
    committed.token = {};
    archive->batch = committed;
    archive->preparedBatch.reset();
    archive->actions = items;
    if (committed.kind == backfillKind) {
        archive->completedVersions = withVersion(archive->completedVersions, committed.version);
        archive->undoneVersions.removeAll(committed.version);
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
    std::optional<Archive> archive = read();
    if (!archive || !archive->batch || !archive->batch->applied)
        return std::nullopt;
    UndoBatch& batch = *archive->batch;
    Items restored = restore(batch.before.actions, current, {});
    batch.applied = false;
    archive->actions = restored;
    if (batch.kind == backfillKind)
        archive->undoneVersions = withVersion(archive->undoneVersions, batch.version);
    write(*archive);
    return restored;
}

std::optional<PendingInboxPersistence::Items> PendingInboxPersistence::undoReconciliation(const QString& receiptKey,
                                                                                         const QString& kind,
                                                                                         const Items& current,
                                                                                         const QSet<QString>& removing)
{
    std::optional<Archive> archive = read();
    if (!archive || !archive->batch || !archive->batch->applied || archive->batch->kind != kind
        || archive->batch->source != receiptKey)
        return std::nullopt;
    Items restored = restore(archive->batch->before.actions, current, removing);
    archive->batch->applied = false;
    archive->actions = restored;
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
    return archive && archive->batch && archive->batch->applied && archive->batch->kind == kind
        && archive->batch->source == receiptKey;
}

void PendingInboxPersistence::reconcileMappings(TaskMergeLedger& ledger)
{
    const auto archive = read();
    if (!archive || !archive->batch)
        return;
    const UndoBatch& batch = *archive->batch;
    if (!batch.applied) {
        ledger.removeRecords(batch.source);
        return;
    }
    for (const auto& record : batch.records)
        ledger.record(record.absorbedID, record.primaryID, record.source, record.originalTitle, record.originalDetail,
                      record.mergedAt);
}

} // namespace vesk
