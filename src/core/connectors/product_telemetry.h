#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

namespace vesk {

class TelemetryUploader;

// The one entry through which the application records product funnel events. Each event becomes a
// log line "[ProductTelemetry] …" and one JSON line in the day's file
// <data folder>/telemetry/funnel-<yyyyMMdd>.jsonl. Recording never blocks, throws or reports a
// failure: file writes run one at a time on their own thread, in call order. A batch the disk
// cannot take is cut back out of the file (no torn line) and tried again with the next event's,
// keeping at most the newest 256 KB of lines. Any thread.
class ProductTelemetry {
public:
    ProductTelemetry() = delete;

    // Properties with an empty value are left out of the file line; the uploader gets them all, as
    // passed, and applies its own filter.
    static void track(const QString& event, const QMap<QString, QString>& properties = {});

    // The process's run identifier: a random upper-case UUID, the same for every event of a run.
    static QString sessionID();
    // The day's file for a line written at `now` (local calendar day).
    static QString fileURL(const QDateTime& now);
    // Waits until every queued line is written (for tests and termination).
    static void waitForPendingWrites();
    // Where events are uploaded: TelemetryUploader::shared() unless a test put its own in place
    // (null restores the shared one). The uploader must outlive its use.
    static void setUploaderForTesting(TelemetryUploader* uploader);
};

} // namespace vesk
