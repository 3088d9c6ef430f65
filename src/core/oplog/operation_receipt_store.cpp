#include "core/oplog/operation_receipt_store.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/execution/operation_receipt_mapping.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace vesk {

namespace {

const QString receiptLogTag = QStringLiteral("OperationReceipts");

// Two spaces a level and a space on both sides of each key's colon. Qt indents by four and writes
// `"key": `; every member line starts with its key, and our keys hold no quote or backslash.
QByteArray receiptFileText(const QJsonArray& array)
{
    static const QRegularExpression member(QStringLiteral("^(\"[^\"\\\\]*\"): "));
    const QList<QByteArray> lines = QJsonDocument(array).toJson(QJsonDocument::Indented).split('\n');
    QByteArray out;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        qsizetype indent = 0;
        while (indent < line.size() && line[indent] == ' ')
            ++indent;
        QString rest = QString::fromUtf8(line.mid(indent));
        rest.replace(member, QStringLiteral("\\1 : "));
        out.append(QByteArray(indent / 2, ' ')).append(rest.toUtf8()).append('\n');
    }
    return out;
}

} // namespace

OperationReceiptStore::OperationReceiptStore(QString storeURL)
    : storeURL_(std::move(storeURL))
{
    const JsonFile::ReadResult read = JsonFile::read(storeURL_, receiptLogTag);
    if (read.status != JsonFile::Status::ok)
        return; // missing, or not JSON and already moved aside by the reader
    if (!read.document.isArray()) {
        logLine(receiptLogTag, QStringLiteral("%1 holds no list of receipts").arg(storeURL_));
        keepAsideBeforeWrite_ = true;
        return;
    }
    const QJsonArray array = read.document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            if (!array[i].isObject())
                throw DecodeError("not an object");
            values_.append(OperationReceipt::fromJson(array[i].toObject(), DateEncoding::iso8601));
        } catch (const DecodeError& error) {
            logLine(receiptLogTag, QStringLiteral("skipped receipt %1 of %2: %3")
                                       .arg(i)
                                       .arg(storeURL_, QString::fromUtf8(error.what())));
            keepAsideBeforeWrite_ = true;
        }
    }
}

std::optional<QString> OperationReceiptStore::persistLocked()
{
    QJsonArray array;
    for (const OperationReceipt& receipt : values_)
        array.append(receipt.toJson(DateEncoding::iso8601));
    if (keepAsideBeforeWrite_) {
        // The file holds receipts this build could not read; keep it whole before replacing it.
        if (JsonFile::keepAside(storeURL_, receiptLogTag, QStringLiteral("receipts this build cannot read")).isEmpty())
            // tried again with the next change
            return QStringLiteral("文件里有这个版本读不懂的回执，没能先把它移到一旁");
        keepAsideBeforeWrite_ = false;
    }
    QString error;
    if (!JsonFile::writeBytes(storeURL_, receiptFileText(array), &error)) {
        logLine(receiptLogTag, QStringLiteral("could not write %1: %2").arg(storeURL_, error));
        return error;
    }
    return std::nullopt;
}

std::optional<QString> OperationReceiptStore::record(const OperationReceipt& receipt)
{
    return record(QList<OperationReceipt>{receipt});
}

std::optional<QString> OperationReceiptStore::record(const QList<OperationReceipt>& receipts)
{
    if (receipts.isEmpty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    for (const OperationReceipt& receipt : receipts) {
        const auto same = std::find_if(values_.begin(), values_.end(), [&](const OperationReceipt& old) {
            return old.id == receipt.id || (old.runID && receipt.runID && *old.runID == *receipt.runID);
        });
        if (same != values_.end())
            *same = receipt;
        else
            values_.append(receipt);
    }
    return persistLocked();
}

void OperationReceiptStore::updateDispatch(const QString& runID, OperationReceiptStatus status,
                                           const std::optional<QString>& failureReason,
                                           std::optional<AgentDispatchStage> failureStage,
                                           const std::optional<QString>& failureCode)
{
    std::lock_guard lock(mutex_);
    for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
        if (it->runID != runID)
            continue;
        it->status = status;
        it->failureReason = failureReason;
        it->failureStage = failureStage;
        it->failureCode = failureCode;
        persistLocked();
        return;
    }
}

void OperationReceiptStore::refresh(const QList<AgentExecutionRun>& runs)
{
    std::lock_guard lock(mutex_);
    bool changed = false;
    for (OperationReceipt& receipt : values_) {
        if (receipt.kind != OperationReceipt::Kind::dispatch || !receipt.runID)
            continue;
        const auto run = std::find_if(runs.begin(), runs.end(),
                                      [&](const AgentExecutionRun& r) { return r.id() == *receipt.runID; });
        if (run == runs.end())
            continue;
        const OperationReceiptStatus status = OperationReceiptMapping::dispatchStatus(*run);
        std::optional<QString> reason;
        const bool explains = status == OperationReceiptStatus::failed || status == OperationReceiptStatus::cancelled
            || status == OperationReceiptStatus::resultUnknown || run->failureStage;
        if (explains && !run->events().isEmpty())
            reason = run->events().last().note;
        if (status == receipt.status && reason == receipt.failureReason && run->failureStage == receipt.failureStage
            && run->failureCode == receipt.failureCode)
            continue;
        receipt.status = status;
        receipt.failureReason = reason;
        receipt.failureStage = run->failureStage;
        receipt.failureCode = run->failureCode;
        changed = true;
    }
    if (changed)
        persistLocked();
}

std::optional<OperationReceipt> OperationReceiptStore::latest(const QString& itemTitle,
                                                              const std::optional<QUuid>& sessionID)
{
    std::lock_guard lock(mutex_);
    for (auto it = values_.crbegin(); it != values_.crend(); ++it) {
        if (it->itemTitle == itemTitle && (!sessionID || it->sessionID == *sessionID))
            return *it;
    }
    return std::nullopt;
}

QList<OperationReceipt> OperationReceiptStore::receipts(const QUuid& sessionID)
{
    QList<OperationReceipt> found;
    {
        std::lock_guard lock(mutex_);
        for (const OperationReceipt& receipt : values_) {
            if (receipt.sessionID == sessionID)
                found.append(receipt);
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const OperationReceipt& a, const OperationReceipt& b) { return a.createdAt < b.createdAt; });
    return found;
}

std::optional<QString> OperationReceiptStore::summaryText(const QUuid& sessionID)
{
    const QList<OperationReceipt> all = receipts(sessionID);
    QSet<QString> seen;
    QStringList lines;
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        const QString key = it->itemID.value_or(it->itemTitle) + QLatin1Char(':') + OperationReceipt::toRaw(it->kind);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        lines.prepend(it->text());
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

} // namespace vesk
