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
    if (!writable_)
        logLine(mergeLedgerTag, QStringLiteral("%1 could not be moved aside: merges of this run are kept in memory only").arg(storePath_));
}

QString TaskMergeLedger::resolveLocked(const QString& id) const
{
    QString current = id;
    const qsizetype steps = records_.size() + 1;
    for (qsizetype step = 0; step < steps; ++step) {
        const auto newest = std::find_if(records_.crbegin(), records_.crend(),
                                         [&](const TaskMergeRecord& r) { return r.absorbedID == current; });
        if (newest == records_.crend())
            break;
        if (newest->primaryID == id)
            break;
        current = newest->primaryID;
    }
    return current;
}

QString TaskMergeLedger::primaryID(const QString& id) const
{
    if (id.isEmpty())
        return id;
    std::lock_guard guard(lock_);
    return resolveLocked(id);
}

void TaskMergeLedger::record(const QString& absorbedID, const QString& primaryID, const QString& source,
                             const std::optional<QString>& originalTitle, const std::optional<QString>& originalDetail,
                             const QDateTime& at)
{
    if (absorbedID.isEmpty() || primaryID.isEmpty() || absorbedID == primaryID)
        return;
    {
        std::lock_guard guard(lock_);
        const auto newest = std::find_if(records_.crbegin(), records_.crend(),
                                         [&](const TaskMergeRecord& r) { return r.absorbedID == absorbedID; });
        if (newest == records_.crend() || newest->primaryID != primaryID) {
            records_.append({absorbedID, primaryID, source, originalTitle, originalDetail, at});
            const qsizetype limit = std::max<qsizetype>(policy_.maxRecords, 0);
            if (records_.size() > limit)
                records_.remove(0, records_.size() - limit);
        }
    }
    persist();
}

bool TaskMergeLedger::recordAll(const QList<TaskMergeRecord>& mappings)
{
    bool added = false;
    {
        std::lock_guard guard(lock_);
        for (const TaskMergeRecord& mapping : mappings) {
            if (mapping.absorbedID.isEmpty() || mapping.primaryID.isEmpty() || mapping.absorbedID == mapping.primaryID)
                continue;
            const auto newest = std::find_if(records_.crbegin(), records_.crend(),
                                             [&](const TaskMergeRecord& r) { return r.absorbedID == mapping.absorbedID; });
            if (newest != records_.crend() && newest->primaryID == mapping.primaryID)
                continue;
            records_.append(mapping);
            added = true;
            const qsizetype limit = std::max<qsizetype>(policy_.maxRecords, 0);
            if (records_.size() > limit)
                records_.remove(0, records_.size() - limit);
        }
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
    }
    if (removed > 0)
        persist();
    return removed;
}

void TaskMergeLedger::removeRecords(const QString& source)
{
    {
        std::lock_guard guard(lock_);
        records_.removeIf([&](const TaskMergeRecord& r) { return r.source == source; });
    }
    persist();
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

void TaskMergeLedger::persist()
{
    // The write lock is taken before the snapshot, so snapshots reach the file in the order in
    // which they were taken.
    std::lock_guard writeGuard(writeLock_);
    if (!writable_)
        return;
    QJsonArray array;
    {
        std::lock_guard guard(lock_);
        for (const auto& record : records_)
            array.append(record.toJson());
    }
    QString error;
    if (!JsonFile::writeBytes(storePath_, json::pretty(QJsonDocument(array)), &error))
        logLine(mergeLedgerTag, QStringLiteral("could not write %1: %2").arg(storePath_, error));
}

} // namespace vesk
