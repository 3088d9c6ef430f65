// Product telemetry under load and calendar pages decoded.
//
// telemetry: 100,000 events recorded from 4 threads (25,000 each) while the uploader posts them to
// a log service on loopback that answers 200 at once. Prints the caller's time per track() (median
// and p99, microseconds), whether the day's file holds every line with each thread's lines in call
// order, how many records reached the service, and resident memory before, after and at its peak.
// calendar: 50 pages of 100 events decoded and turned into plan items, and the pages' decode alone,
// against the floor of only parsing the same pages with simdjson's document reader (alone with the
// argument "calendar").
#include "core/base/preferences.h"
#include "core/config/vesk_config.h"
#include "core/connectors/dingtalk_calendar_records.h"
#include "core/connectors/product_telemetry.h"
#include "core/connectors/telemetry_uploader.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace vesk;

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 25000;

// Answers every POST with 200 and an empty body as soon as its body has arrived, and counts the
// records of the batches.
class InstantLogService : public QObject {
public:
    InstantLogService()
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/logstores/product-events/track").arg(server_.serverPort())); }
    qint64 records() const { return records_; }

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        const std::optional<QByteArray> request = bench::completeRequestBody(buffer);
        if (!request)
            return;
        const QJsonArray logs = QJsonDocument::fromJson(*request).object().value("__logs__").toArray();
        records_ += logs.size();
        pending_.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
    qint64 records_ = 0;
};

QByteArray calendarPage(int page)
{
    QJsonArray events;
    for (int i = 0; i < 100; ++i) {
        const int minute = (page * 100 + i) % (7 * 24 * 60);
        const QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(0, 0), QTimeZone::utc()).addSecs(minute * 60);
        events.append(QJsonObject{
            {"id", QStringLiteral("evt-%1-%2").arg(page).arg(i)},
            {"summary", QStringLiteral("评审会 %1").arg(i)},
            {"description", QStringLiteral("议程：需求评审与排期")},
            {"location", QStringLiteral("3F 会议室")},
            {"status", i % 10 == 0 ? "cancelled" : "confirmed"},
            {"start", QJsonObject{{"dateTime", start.toString(Qt::ISODate)}}},
            {"end", QJsonObject{{"dateTime", start.addSecs(3600).toString(Qt::ISODate)}}},
            {"organizer", QJsonObject{{"displayName", "柯禾"}, {"isSelf", false}}},
            {"attendees", QJsonArray{QJsonObject{{"displayName", "A"}, {"responseStatus", "accepted"}}}},
        });
    }
    const QJsonObject result{{"events", events}, {"nextCursor", QStringLiteral("c%1").arg(page + 1)}, {"hasMore", page < 49}};
    return QJsonDocument(QJsonObject{{"result", result}}).toJson(QJsonDocument::Compact);
}

void benchCalendar()
{
    std::vector<QByteArray> pages;
    for (int page = 0; page < 50; ++page)
        pages.push_back(calendarPage(page));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<double> decode, pagesOnly, floor;
    qsizetype items = 0;
    for (int round = 0; round < 9; ++round) {
        QElapsedTimer timer;
        timer.start();
        qsizetype parsed = 0;
        for (const QByteArray& page : pages)
            parsed += bench::parseFloor(page) ? 1 : 0;
        floor.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        DingTalkCalendarFetchResult fetched;
        for (const QByteArray& page : pages)
            fetched.events.append(DingTalkListEventsResult::decodeResponse(page).events);
        pagesOnly.push_back(timer.nsecsElapsed() / 1e6);
        items = fetched.activeTimelineItems(now).size();
        decode.push_back(timer.nsecsElapsed() / 1e6);
        (void)parsed;
    }
    const double decodeMs = bench::median(decode);
    const double floorMs = bench::median(floor);
    std::printf("calendar: 50 pages x 100 events -> %lld plan items in %.2f ms (median of 9; floor, the pages parsed with "
                "simdjson: %.2f ms; ratio %.2f)\n",
                static_cast<long long>(items), decodeMs, floorMs, floorMs > 0 ? decodeMs / floorMs : 0.0);
    const double pagesMs = bench::median(pagesOnly);
    std::printf("calendar pages decoded: 50 pages in %.2f ms (the same floor %.2f ms; ratio %.2f)\n", pagesMs, floorMs,
                floorMs > 0 ? pagesMs / floorMs : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    ProcessFacts facts = ProcessFacts::current();
    facts.applicationSupportFolder = home.path();
    facts.preferencesFolder = home.path();
    VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));

    benchCalendar();
    if (argc > 1 && QByteArray(argv[1]) == "calendar")
        return 0;

    InstantLogService service;
    Preferences preferences;
    TelemetryUploader::Options options;
    options.trackURL = service.url();
    options.appToken = QStringLiteral("vesk-bench-01");
    options.preferences = &preferences;
    TelemetryUploader uploader(std::move(options));
    ProductTelemetry::setUploaderForTesting(&uploader);

    // Warm the lazily made pieces (queues, session, formatters) outside the measurement.
    ProductTelemetry::track(QStringLiteral("warm_up"));
    ProductTelemetry::waitForPendingWrites();
    const double residentBefore = bench::residentMegabytes();
    bench::resetPeakResident();

    std::vector<std::vector<double>> perThread(kThreads);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &perThread, &finished] {
            std::vector<double>& samples = perThread[t];
            samples.reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i) {
                const QMap<QString, QString> properties{{QStringLiteral("task_id"), QStringLiteral("t%1-%2").arg(t).arg(i)},
                                                        {QStringLiteral("seq"), QString::number(i)},
                                                        {QStringLiteral("thread"), QString::number(t)}};
                const auto start = std::chrono::steady_clock::now();
                ProductTelemetry::track(QStringLiteral("add_to_calendar"), properties);
                samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            }
            ++finished;
        });
    }
    const qint64 expected = qint64(kThreads) * kPerThread + 1;
    QElapsedTimer wall;
    wall.start();
    // The service runs on this thread: serve while the threads record, then until the uploader has
    // nothing left to send (a burst this fast overflows its bounded backlog: the oldest batches are
    // dropped, which the records count shows).
    while (finished < kThreads)
        app.processEvents(QEventLoop::AllEvents, 5);
    uploader.flush();
    qint64 seen = -1;
    QElapsedTimer quiet;
    quiet.start();
    while (service.records() < expected && quiet.elapsed() < 3000 && wall.elapsed() < 60000) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (service.records() != seen) {
            seen = service.records();
            quiet.restart();
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    ProductTelemetry::waitForPendingWrites();
    ProductTelemetry::setUploaderForTesting(nullptr);

    std::vector<double> all;
    for (const auto& samples : perThread)
        all.insert(all.end(), samples.begin(), samples.end());
    std::sort(all.begin(), all.end());
    const double p99 = all[static_cast<size_t>(all.size() * 0.99)];

    // Each thread's lines must appear in its call order.
    QFile file(ProductTelemetry::fileURL(QDateTime::currentDateTime()));
    file.open(QIODevice::ReadOnly);
    std::vector<int> last(kThreads, -1);
    qint64 lines = 0;
    bool ordered = true;
    while (!file.atEnd()) {
        const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
        ++lines;
        if (!line.contains("thread"))
            continue;
        const int t = line.value("thread").toString().toInt();
        const int seq = line.value("seq").toString().toInt();
        ordered = ordered && seq == last[t] + 1;
        last[t] = seq;
    }
    std::printf("telemetry: %d events from %d threads; track() median %.2f us, p99 %.2f us, max %.0f us; "
                "file %lld lines, per-thread order %s; %lld records uploaded (the rest dropped from the bounded backlog) in %.1f s; "
                "resident %.1f MB before, %.1f MB after, peak %.1f MB\n",
                kThreads * kPerThread, kThreads, bench::median(all), p99, all.back(), static_cast<long long>(lines),
                ordered ? "kept" : "BROKEN", static_cast<long long>(service.records()), wall.elapsed() / 1000.0,
                residentBefore, bench::residentMegabytes(), bench::peakResidentMegabytes());
    VeskConfig::replaceContextForTesting(nullptr);
    return ordered && lines == expected ? 0 : 1;
}
