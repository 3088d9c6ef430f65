#include "core/connectors/product_telemetry.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/private_storage.h"
#include "core/base/worker_pool.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_date_formatters.h"
#include "core/connectors/telemetry_uploader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <mutex>

namespace vesk {

namespace {

const QString kTelemetryTag = QStringLiteral("ProductTelemetry");

std::atomic<TelemetryUploader*> uploaderOverride{nullptr};

TelemetryUploader& telemetryUploader()
{
    TelemetryUploader* replaced = uploaderOverride.load();
    return replaced ? *replaced : TelemetryUploader::shared();
}

QThreadPool& queue()
{
    static QThreadPool* pool = [] {
        auto* p = new WorkerPool;  // lives for the process
        p->setObjectName(QStringLiteral("com.vesk.telemetry"));
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// Lines recorded but not yet written, in call order. One drain job at a time writes them, all that
// have gathered at once: under a burst the queue holds one job and a growing batch instead of one
// job per line, and the file is opened once per batch.
struct PendingLines {
    std::mutex mutex;
    QByteArray lines;
    bool draining = false;
};

PendingLines& pendingLines()
{
    static PendingLines* pending = new PendingLines; // lives for the process
    return *pending;
}

bool appendLine(const QByteArray& line);

// Lines that could not be written (a full disk) wait for the next batch, up to this many bytes; the
// oldest go first beyond it, whole lines only.
constexpr qsizetype maxUnwrittenBytes = 256 * 1024;

void drainLines()
{
    PendingLines& pending = pendingLines();
    for (;;) {
        QByteArray batch;
        {
            std::lock_guard lock(pending.mutex);
            if (pending.lines.isEmpty()) {
                pending.draining = false;
                return;
            }
            batch.swap(pending.lines);
        }
        if (appendLine(batch))
            continue;
        // Kept for the next event's batch, ahead of what came meanwhile; not retried now, so a full
        // disk costs one attempt per event rather than a busy loop.
        std::lock_guard lock(pending.mutex);
        QByteArray kept = batch + pending.lines;
        if (kept.size() > maxUnwrittenBytes) {
            const qsizetype cut = kept.indexOf('\n', kept.size() - maxUnwrittenBytes - 1);
            kept = cut < 0 ? QByteArray() : kept.mid(cut + 1);
        }
        pending.lines = std::move(kept);
        pending.draining = false;
        return;
    }
}

void enqueueLine(QByteArray line)
{
    PendingLines& pending = pendingLines();
    {
        std::lock_guard lock(pending.mutex);
        pending.lines += line;
        if (pending.draining)
            return;
        pending.draining = true;
    }
    queue().start(drainLines);
}

// Appends whole lines to the day's file: a write the disk cannot take is cut back, never left as a
// torn line that the next append would run into. False when nothing was written.
bool appendLine(const QByteArray& line)
{
    QString path;
    try {
        path = ProductTelemetry::fileURL(QDateTime::currentDateTime());
    } catch (const std::exception& error) {
        logLine(kTelemetryTag, QStringLiteral("写入失败: ") + QString::fromUtf8(error.what()));
        return true; // nowhere to write to: keeping the lines would not help
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!PrivateStorage::makeFolder(folder)) {
        logLine(kTelemetryTag, QStringLiteral("写入失败: cannot create ") + folder);
        return false;
    }
    QString error;
    if (!JsonFile::appendBytes(path, line, &error)) {
        logLine(kTelemetryTag, QStringLiteral("写入失败: ") + error);
        return false;
    }
    return true;
}

} // namespace

QString ProductTelemetry::sessionID()
{
    static const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return id;
}

QString ProductTelemetry::fileURL(const QDateTime& now)
{
    const QString day = VeskDateFormatters::string(now, QStringLiteral("yyyyMMdd"), QLocale::c());
    return QDir(VeskConfig::appDataDirectory()).filePath(QStringLiteral("telemetry/funnel-") + day + QStringLiteral(".jsonl"));
}

void ProductTelemetry::track(const QString& event, const QMap<QString, QString>& properties)
{
    const QString version = QCoreApplication::applicationVersion();
    QJsonObject record{{QStringLiteral("event"), event},
                       {QStringLiteral("session_id"), sessionID()},
                       {QStringLiteral("timestamp"), VeskDateFormatters::isoString(QDateTime::currentDateTimeUtc())},
                       {QStringLiteral("app_version"), version.isEmpty() ? QStringLiteral("unknown") : version}};
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (!it.value().isEmpty())
            record.insert(it.key(), it.value());
    }
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
    enqueueLine(line + '\n');
    telemetryUploader().enqueue(event, sessionID(), properties);
    logLine(kTelemetryTag, QString::fromUtf8(line));
}

void ProductTelemetry::waitForPendingWrites() { queue().waitForDone(); }

void ProductTelemetry::setUploaderForTesting(TelemetryUploader* uploader) { uploaderOverride = uploader; }

} // namespace vesk
