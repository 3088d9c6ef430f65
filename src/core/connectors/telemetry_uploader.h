#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

class Clock;
class Preferences;

// Posts product events in batches to the log store's web-tracking interface, best effort.
//
// Each event becomes a flat text record (event, session, anonymous subject, time, versions, client
// tag and the properties "completion_path", "source" and "task_id" when not empty). A batch goes
// out when 20 records are buffered, or 30 s after the first record that did not fill a batch; a
// full batch does not reset that timer, which sends whatever arrived since when it fires. Only an
// HTTP 200 counts as delivered; anything else is logged and tried once more 5 s later, then the
// batch is dropped. Batches go out one at a time; at most 50 wait behind the one on its way, and
// beyond that the oldest is dropped with one log line, so that a burst or a failing service costs
// bounded memory. Nothing is kept between runs.
//
// One worker thread owns the buffer, the timers (on the injected clock) and the network session:
// enqueue() and flush() only hand work to it, so callers never wait for the network. Any thread may
// call them. The destructor stops the timers and uploads still running, and joins the worker.
class TelemetryUploader {
public:
    struct Options {
        // Where batches go; absent: every batch is dropped with one log line.
        std::optional<QUrl> trackURL;
        QString appToken;
        Preferences* preferences = nullptr; // holds the install identifier; must outlive the uploader
                                            // (not touched without an address)
        Clock* clock = nullptr;             // timers and record times; systemClock() when null
        int batchLimit = 20;
        std::chrono::milliseconds flushInterval{30000};
        std::chrono::milliseconds retryDelay{5000};
        std::chrono::milliseconds requestTimeout{10000};
    };

    // The process-wide uploader over the configured endpoint and VeskConfig::preferences(),
    // created on first use.
    static TelemetryUploader& shared();

    explicit TelemetryUploader(Options options);
    ~TelemetryUploader();
    TelemetryUploader(const TelemetryUploader&) = delete;
    TelemetryUploader& operator=(const TelemetryUploader&) = delete;

    // Returns at once; the record is built and buffered on the worker, in call order.
    void enqueue(QString event, QString sessionID, QMap<QString, QString> properties);
    // Waits until every event handed in so far is buffered, then starts an upload of the buffer
    // (if not empty) without waiting for the network.
    void flush();

    // Waits until every job handed to the worker so far has run (records buffered, timers set,
    // replies handled), without starting anything.
    void waitForQueuedWork();

    // The property keys that may leave the machine.
    static const QStringList& propertyWhitelist();

private:
    class Worker;
    std::unique_ptr<Worker> worker_;
};

} // namespace vesk
