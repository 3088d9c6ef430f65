#include "core/identity/task_merge_ledger.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/log.h"
#include "core/config/vesk_config.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {

namespace strict = json::strict;

namespace {

const QString mergeLedgerTag = QStringLiteral("TaskMergeLedger");

std::mutex& mergeLedgerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The newest record's primary of `id`, then of that one, and so on: the chain stops when it comes
// back to `id` or after `steps` steps (other cycles).
QString resolveThrough(const QHash<QString, QString>& newest, qsizetype steps, const QString& id)
{
    QString current = id;
    for (qsizetype step = 0; step < steps; ++step) {
        const auto next = newest.constFind(current);
        if (next == newest.constEnd() || *next == id)
            break;
        current = *next;
    }
    return current;
}

std::shared_ptr<TaskMergeLedger>& sharedMergeLedger()
{
    static std::shared_ptr<TaskMergeLedger> instance;
    return instance;
}

} // namespace

TaskMergeRecord TaskMergeRecord::fromJson(const QJsonObject& object)
{
    TaskMergeRecord record;
    record.absorbedID = strict::requiredString(object, "absorbedID");
    record.primaryID = strict::requiredString(object, "primaryID");
    record.source = strict::requiredString(object, "source");
    record.originalTitle = strict::optionalString(object, "originalTitle");
    record.originalDetail = strict::optionalString(object, "originalDetail");
    record.mergedAt = strict::requiredDate(object, "mergedAt", DateEncoding::iso8601);
    return record;
}

QJsonObject TaskMergeRecord::toJson() const
{
    QJsonObject object{{QStringLiteral("absorbedID"), absorbedID},
                       {QStringLiteral("primaryID"), primaryID},
                       {QStringLiteral("source"), source},
                       {QStringLiteral("mergedAt"), dates::toIso8601(mergedAt)}};
    json::insertIfPresent(object, QStringLiteral("originalTitle"), originalTitle);
    json::insertIfPresent(object, QStringLiteral("originalDetail"), originalDetail);
    return object;
}

TaskMergeLedger::TaskMergeLedger(QString storePath)
    : TaskMergeLedger(std::move(storePath), Policy{})
{
}

TaskMergeLedger::TaskMergeLedger(QString storePath, Policy policy)
    : storePath_(std::move(storePath))
    , policy_(policy)
{
    load();
}

TaskMergeLedger::~TaskMergeLedger() = default;

std::shared_ptr<TaskMergeLedger> TaskMergeLedger::shared()
{
    std::lock_guard guard(mergeLedgerMutex());
    auto& instance = sharedMergeLedger();
    if (!instance)
        instance = std::make_shared<TaskMergeLedger>(QDir(VeskConfig::appDataDirectory()).filePath(fileName));
    return instance;
}

void TaskMergeLedger::setShared(std::shared_ptr<TaskMergeLedger> ledger)
{
    std::lock_guard guard(mergeLedgerMutex());
    sharedMergeLedger() = std::move(ledger);
}

void TaskMergeLedger::load()
{
    // Only the constructor calls this, before any other thread can see the ledger.
    const JsonFile::ReadResult read = JsonFile::read(storePath_, mergeLedgerTag);
    switch (read.status) {
    case JsonFile::Status::missing:
        return;
    case JsonFile::Status::corrupt:
        writable_ = !read.keptAsidePath.isEmpty();
        break;
    case JsonFile::Status::unreadable:
        writable_ = !JsonFile::keepAside(storePath_, mergeLedgerTag, QStringLiteral("cannot be opened")).isEmpty();
        break;
    case JsonFile::Status::ok:
        if (!read.document.isArray()) {
            writable_ = !JsonFile::keepAside(storePath_, mergeLedgerTag, QStringLiteral("not a list of merge records")).isEmpty();
            break;
        }
        {
            const QJsonArray elements = read.document.array();
            qsizetype skipped = 0;
            for (qsizetype i = 0; i < elements.size(); ++i) {
                try {
                    if (!elements[i].isObject())
                        throw DecodeError("not an object");
                    records_.append(TaskMergeRecord::fromJson(elements[i].toObject()));
                } catch (const DecodeError& error) {
                    ++skipped;
                    logLine(mergeLedgerTag, QStringLiteral("skipped merge record %1 of %2: %3")
                                        .arg(i)
                                        .arg(storePath_, QString::fromUtf8(error.what())));
                }
            }
            reindexLocked();
            if (skipped > 0) {
                // The skipped records stay readable in the copy kept aside; the file then holds
                // the records that were read, in their order.
                writable_ = !JsonFile::keepAside(storePath_, mergeLedgerTag, QStringLiteral("%1 unreadable merge records").arg(skipped))
                                 .isEmpty();
                if (writable_)
                    persist();
            }
        }
        break;
    }
    if (!writable_) {
        logLine(mergeLedgerTag, QStringLiteral("%1 could not be moved aside: merges of this run are kept in memory only").arg(storePath_));
        writeFailure_ = QStringLiteral("无法读取的合并记录文件没能移到一旁，本次的合并只留在内存里");
    }
}

QString TaskMergeLedger::resolveLocked(const QString& id) const
{
    return resolveThrough(newest_, records_.size() + 1, id);
}

void TaskMergeLedger::reindexLocked()
{
    newest_.clear();
    for (const TaskMergeRecord& record : std::as_const(records_))
        newest_.insert(record.absorbedID, record.primaryID);
}

QString TaskMergeLedger::primaryID(const QString& id) const
{
    if (id.isEmpty())
        return id;
    std::lock_guard guard(lock_);
    return resolveLocked(id);
}

TaskMergeLedger::Resolver TaskMergeLedger::resolver() const
{
    Resolver resolver;
    std::lock_guard guard(lock_);
    resolver.newest_ = newest_;
    resolver.steps_ = records_.size() + 1;
    return resolver;
}

QString TaskMergeLedger::Resolver::primaryID(const QString& id) const
{
    return id.isEmpty() ? id : resolveThrough(newest_, steps_, id);
}

std::optional<QString> TaskMergeLedger::record(const QString& absorbedID, const QString& primaryID,
                                               const QString& source, const std::optional<QString>& originalTitle,
                                               const std::optional<QString>& originalDetail, const QDateTime& at)
{
    if (absorbedID.isEmpty() || primaryID.isEmpty() || absorbedID == primaryID)
        return std::nullopt;
    {
        std::lock_guard guard(lock_);
        const auto newest = newest_.constFind(absorbedID);
        if (newest == newest_.constEnd() || *newest != primaryID) {
            records_.append({absorbedID, primaryID, source, originalTitle, originalDetail, at});
            newest_.insert(absorbedID, primaryID);
            const qsizetype limit = std::max<qsizetype>(policy_.maxRecords, 0);
            if (records_.size() > limit) {
                records_.remove(0, records_.size() - limit);
                reindexLocked();
            }
        }
    }
    return persist();
}

bool TaskMergeLedger::recordAll(const QList<TaskMergeRecord>& mappings)
{
    bool added = false;
    {
        std::lock_guard guard(lock_);
        // Record by record, as many single records would go; the oldest records a full ledger
        // drops leave the index one by one (where no later record has their id) and the list
        // once at the end: rebuilding the index per record was most of an organizer batch.
        const qsizetype limit = std::max<qsizetype>(policy_.maxRecords, 0);
        qsizetype dropped = 0;
        QHash<QString, qsizetype> lastAt; // absorbed id -> its last record's place, built when needed
        bool indexed = false;
        for (const TaskMergeRecord& mapping : mappings) {
            if (mapping.absorbedID.isEmpty() || mapping.primaryID.isEmpty() || mapping.absorbedID == mapping.primaryID)
                continue;
            const auto newest = newest_.constFind(mapping.absorbedID);
            if (newest != newest_.constEnd() && *newest == mapping.primaryID)
                continue;
            records_.append(mapping);
            newest_.insert(mapping.absorbedID, mapping.primaryID);
            added = true;
            if (records_.size() - dropped <= limit) {
                if (indexed)
                    lastAt.insert(mapping.absorbedID, records_.size() - 1);
                continue;
            }
            if (!indexed) {
                lastAt.reserve(records_.size());
                for (qsizetype k = dropped; k < records_.size(); ++k)
                    lastAt.insert(records_[k].absorbedID, k);
                indexed = true;
            }
            lastAt.insert(mapping.absorbedID, records_.size() - 1);
            for (; records_.size() - dropped > limit; ++dropped) {
                const QString& id = records_[dropped].absorbedID;
                if (const auto last = lastAt.constFind(id); last != lastAt.cend() && *last == dropped) {
                    newest_.remove(id);
                    lastAt.remove(id);
                }
            }
        }
        if (dropped > 0)
            records_.remove(0, dropped);
    }
    if (added)
        persist();
    return added;
}

qsizetype TaskMergeLedger::removeRecordsIfAny(const QString& source)
{
    qsizetype removed = 0;
    {
        std::lock_guard guard(lock_);
        removed = records_.removeIf([&](const TaskMergeRecord& r) { return r.source == source; });
        if (removed > 0)
            reindexLocked();
    }
    if (removed > 0)
        persist();
    return removed;
}

std::optional<QString> TaskMergeLedger::removeRecords(const QString& source)
{
    {
        std::lock_guard guard(lock_);
        if (records_.removeIf([&](const TaskMergeRecord& r) { return r.source == source; }) > 0)
            reindexLocked();
    }
    return persist();
}

QList<TaskMergeRecord> TaskMergeLedger::history(const QString& id) const
{
    std::lock_guard guard(lock_);
    const QString root = resolveLocked(id);
    QHash<QString, QString> roots; // one resolution per absorbed identifier
    QList<TaskMergeRecord> out;
    for (const auto& record : records_) {
        auto it = roots.constFind(record.absorbedID);
        if (it == roots.constEnd())
            it = roots.insert(record.absorbedID, resolveLocked(record.absorbedID));
        if (*it == root)
            out.append(record);
    }
    return out;
}

qsizetype TaskMergeLedger::recordCount() const
{
    std::lock_guard guard(lock_);
    return records_.size();
}

QList<TaskMergeRecord> TaskMergeLedger::records() const
{
    std::lock_guard guard(lock_);
    return records_;
}

std::optional<QString> TaskMergeLedger::writeFailure() const
{
    std::lock_guard writeGuard(writeLock_);
    return writeFailure_;
}

std::optional<QString> TaskMergeLedger::persist()
{
    // The write lock is taken before the snapshot, so snapshots reach the file in the order in
    // which they were taken.
    std::lock_guard writeGuard(writeLock_);
    if (!writable_)
        return writeFailure_;
    QJsonArray array;
    {
        std::lock_guard guard(lock_);
        for (const auto& record : records_)
            array.append(record.toJson());
    }
    QString error;
    if (!JsonFile::writeBytes(storePath_, json::pretty(QJsonDocument(array)), &error)) {
        logLine(mergeLedgerTag, QStringLiteral("could not write %1: %2").arg(storePath_, error));
        writeFailure_ = error;
        return error;
    }
    writeFailure_.reset();
    return std::nullopt;
}

} // namespace vesk
