// The application's connectors into a plan of long use (5,000 items, 2,000 archived), against
// instant loopback services on a thread of their own:
//   dingtalk sync: a calendar with 700 events in the week ahead and 3,000 in the 30 days before;
//     one sync reads the week (7 pages of 100), merges it, and back-fills the history (5 segments,
//     31 pages) into the archive. Own CPU (the process less the services' thread) and the longest
//     stretch the main thread spent without returning to its event loop.
//   wechat poll: 20 new messages pulled, handed to the plan and acknowledged. No model key is set,
//     so the plan's parser stops at once: the figure is the poll's own work beyond the parser.
// Each figure is the upper median of its rounds; the floor beside the sync is the same pages only
// parsed with simdjson on the main thread. Targets: sync under 300 ms CPU with no stretch over 50 ms; poll
// under 20 ms.

#include "app/app_connectors.h"
#include "core/base/preferences.h"
#include "core/base/secret_store.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/connectors/wechat_relay_state.h"
#include "core/identity/task_merge_ledger.h"
#include "core/gateway/http_exchange.h"
#include "core/timeline/timeline_store.h"
#include "support/bench_support.h"
#include "support/year_of_data.h"

#include <QCoreApplication>
#include <QDir>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace vesk {
namespace {

constexpr int kWindowEvents = 700;
constexpr int kHistoryEvents = 3000;
constexpr int kMessages = 20;
constexpr int kRounds = 5;

struct CalendarEvent {
    qint64 startMs = 0;
    QJsonObject json;
};

QList<CalendarEvent> eventsBetween(const QDateTime& from, const QDateTime& to, int count, const QString& prefix)
{
    QList<CalendarEvent> events;
    const qint64 span = from.secsTo(to);
    for (int i = 0; i < count; ++i) {
        const QDateTime start = from.addSecs(span * i / count);
        events.append({start.toMSecsSinceEpoch(),
                       QJsonObject{
                           {"id", QStringLiteral("%1-%2").arg(prefix).arg(i)},
                           {"summary", QStringLiteral("评审会 %1").arg(i)},
                           {"description", QStringLiteral("议程：需求评审与排期")},
                           {"location", QStringLiteral("3F 会议室")},
                           {"status", i % 10 == 0 ? "cancelled" : "confirmed"},
                           {"start", QJsonObject{{"dateTime", start.toUTC().toString(Qt::ISODate)}}},
                           {"end", QJsonObject{{"dateTime", start.addSecs(1800).toUTC().toString(Qt::ISODate)}}},
                           {"organizer", QJsonObject{{"displayName", "柯禾"}, {"isSelf", false}}},
                       }});
    }
    return events;
}

// The calendar's protocol server and the WeChat relay, answering every complete request at once.
// Lives on its own thread; reads of its CPU time go through that thread.
class InstantServices : public QObject {
public:
    explicit InstantServices(QList<CalendarEvent> events) : events_(std::move(events)) {}

    std::atomic<quint16> port{0};
    std::atomic<int> pages{0};
    QList<QByteArray> pageBodies; // every tool answer sent, for the floor (read after the rounds)

    void start()
    {
        server_ = new QTcpServer(this);
        server_->listen(QHostAddress::LocalHost);
        port = server_->serverPort();
        connect(server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const std::optional<QByteArray> body = bench::completeRequestBody(*buffer);
                    if (!body)
                        return;
                    const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
                    answer(socket, requestLine.value(0), requestLine.value(1), *body);
                    buffer->clear();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    static void send(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& extraHeaders = {})
    {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 202 ? " Accepted" : " OK")
                      + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    static QByteArray rpcResult(const QJsonObject& message, const QJsonObject& result)
    {
        return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", message.value("id")}, {"result", result}})
            .toJson(QJsonDocument::Compact);
    }

    void answer(QTcpSocket* socket, const QByteArray& method, const QByteArray& target, const QByteArray& body)
    {
        const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        if (path == "/wx/pull") {
            QJsonArray messages;
            for (int i = 0; i < kMessages; ++i) {
                messages.append(QJsonObject{{"id", QStringLiteral("msg-%1").arg(nextMessage_++)},
                                            {"text", QStringLiteral("明天下午3点和柯禾对齐评测口径 %1").arg(i)}});
            }
            send(socket, 200, QJsonDocument(QJsonObject{{"messages", messages}}).toJson(QJsonDocument::Compact));
            return;
        }
        if (path == "/wx/ack") {
            send(socket, 200, "{}");
            return;
        }
        if (method == "DELETE") {
            send(socket, 200, "");
            return;
        }
        const QJsonObject message = QJsonDocument::fromJson(body).object();
        const QString rpc = message.value("method").toString();
        if (rpc == QLatin1String("initialize")) {
            const QJsonObject result{{"protocolVersion", "2025-11-25"},
                                     {"capabilities", QJsonObject{{"tools", QJsonObject()}}},
                                     {"serverInfo", QJsonObject{{"name", "calendar"}, {"version", "1"}}}};
            send(socket, 200, rpcResult(message, result), "Mcp-Session-Id: sess-1\r\n");
        } else if (rpc.startsWith(QLatin1String("notifications/"))) {
            send(socket, 202, "");
        } else if (rpc == QLatin1String("tools/list")) {
            const QJsonArray tools{QJsonObject{{"name", "list_calendar_events"}, {"inputSchema", QJsonObject()}}};
            send(socket, 200, rpcResult(message, QJsonObject{{"tools", tools}}));
        } else {
            const QJsonObject arguments = message.value("params").toObject().value("arguments").toObject();
            const QByteArray text = page(arguments);
            pageBodies.append(text);
            ++pages;
            const QJsonArray content{QJsonObject{{"type", "text"}, {"text", QString::fromUtf8(text)}}};
            send(socket, 200, rpcResult(message, QJsonObject{{"content", content}}));
        }
    }

    // The events of [startTime, endTime) from the cursor on, 100 at most.
    QByteArray page(const QJsonObject& arguments) const
    {
        const qint64 from = qint64(arguments.value("startTime").toDouble());
        const qint64 to = qint64(arguments.value("endTime").toDouble());
        const int offset = arguments.value("cursor").toString().toInt();
        QJsonArray events;
        int seen = 0;
        bool more = false;
        for (const CalendarEvent& event : events_) {
            if (event.startMs < from || event.startMs >= to)
                continue;
            if (seen++ < offset)
                continue;
            if (events.size() == 100) {
                more = true;
                break;
            }
            events.append(event.json);
        }
        QJsonObject result{{"events", events}, {"hasMore", more}};
        if (more)
            result.insert("nextCursor", QString::number(offset + 100));
        return QJsonDocument(QJsonObject{{"result", result}}).toJson(QJsonDocument::Compact);
    }

    QList<CalendarEvent> events_;
    QTcpServer* server_ = nullptr;
    int nextMessage_ = 0;
};

double threadCpuOf(QObject* object)
{
    double seconds = 0;
    QMetaObject::invokeMethod(object, [&seconds] { seconds = bench::threadCpuSeconds(); }, Qt::BlockingQueuedConnection);
    return seconds;
}

// Runs `task` on the main thread's event loop; returns the wall time and the longest gap between
// two turns of the loop while it ran, in milliseconds.
template <class Start>
std::pair<double, double> runMeasured(Start start)
{
    bool done = false;
    QElapsedTimer wall;
    QElapsedTimer gap;
    double longest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });
    wall.start();
    gap.start();
    beat.start();
    [](Start begin, bool* finished) -> QCoro::Task<void> {
        co_await begin();
        *finished = true;
    }(start, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    beat.stop();
    longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
    return {double(wall.nsecsElapsed()) / 1e6, longest};
}

} // namespace
} // namespace vesk

int main(int argc, char** argv)
{
    using namespace vesk;
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    ProcessFacts facts = ProcessFacts::current();
    facts.build.bundleIdentifier = QStringLiteral("com.tandrel.vesk");
    facts.applicationSupportFolder = home.path();
    facts.preferencesFolder = home.path();
    VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
    http::setLoopbackHttpAllowedForTesting(true);

    const QDateTime now = QDateTime::currentDateTime();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    VeskConfig::ensureDirectories();
    bench::writePlanOfLongUse(VeskConfig::appDataDirectory(), now.toUTC(), zone);

    const QDateTime today = now.date().startOfDay();
    QList<CalendarEvent> events = eventsBetween(today, today.addDays(7), kWindowEvents, QStringLiteral("week"));
    events.append(eventsBetween(today.addDays(-30), today, kHistoryEvents, QStringLiteral("past")));

    QThread serviceThread;
    InstantServices services(events);
    services.moveToThread(&serviceThread);
    serviceThread.start();
    QMetaObject::invokeMethod(&services, [&services] { services.start(); }, Qt::BlockingQueuedConnection);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(services.port.load());

    Preferences& preferences = VeskConfig::preferences();
    InMemorySecretStore secrets;
    SettingsStore::Dependencies settingsDeps;
    settingsDeps.preferences = &preferences;
    settingsDeps.secrets = &secrets;
    SettingsStore settings(settingsDeps);
    settings.setDingTalkMcpEndpointURL(base + QStringLiteral("/mcp"));
    settings.setWeChatInboxEndpoint(base + QStringLiteral("/wx"));
    settings.setWeChatInboxToken(QStringLiteral("pull-token"));

    // No model key: the plan's parser stops at once, so the poll is timed without it.
    TimelineStore::Dependencies timelineDeps;
    timelineDeps.timeZone = zone;
    timelineDeps.ledger = std::make_shared<TaskMergeLedger>(QDir(VeskConfig::appDataDirectory()).filePath(TaskMergeLedger::fileName));
    TimelineStore timeline(nullptr, nullptr, timelineDeps);
    AppConnectors::Dependencies deps;
    deps.settings = &settings;
    deps.timeline = &timeline;
    deps.preferences = &preferences;
    AppConnectors connectors(deps);

    // --- DingTalk sync ---
    std::vector<double> cpu;
    std::vector<double> stretch;
    std::vector<double> wall;
    int pagesPerSync = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int pagesBefore = services.pages.load();
        const double serviceBefore = threadCpuOf(&services);
        const double processBefore = bench::processCpuSeconds();
        const auto [ms, longest] = runMeasured([&connectors] { return connectors.syncDingTalkCalendar(); });
        const double serviceSpent = threadCpuOf(&services) - serviceBefore;
        cpu.push_back((bench::processCpuSeconds() - processBefore - serviceSpent) * 1000);
        stretch.push_back(longest);
        wall.push_back(ms);
        pagesPerSync = services.pages.load() - pagesBefore;
        if (connectors.dingTalkCalendarStatus().kind != DingTalkCalendarSyncStatus::Kind::lastSynced) {
            std::fprintf(stderr, "sync failed: %s\n", qPrintable(connectors.dingTalkCalendarStatus().message));
            return 1;
        }
    }
    std::vector<QByteArray> lastPages(services.pageBodies.end() - pagesPerSync, services.pageBodies.end());
    const double floorMs = bench::timeMs([&] {
        for (const QByteArray& body : lastPages)
            (void)bench::parseFloor(body);
    });
    std::printf("dingtalk sync: %d + %d events, %d pages, plan of %d items: own CPU %.1f ms (first %.1f), wall %.1f ms, "
                "longest main-thread stretch %.1f ms (floor, pages parsed only: %.1f ms; targets 300 ms CPU, 50 ms stretch)\n",
                kWindowEvents, kHistoryEvents, pagesPerSync, bench::planOfLongUseItems, bench::upperMedian(cpu), cpu.front(),
                bench::upperMedian(wall), *std::max_element(stretch.begin(), stretch.end()), floorMs);

    // --- WeChat poll ---
    std::vector<double> poll;
    std::vector<double> pollStretch;
    for (int round = 0; round < kRounds; ++round) {
        const double serviceBefore = threadCpuOf(&services);
        const double processBefore = bench::processCpuSeconds();
        const auto [ms, longest] = runMeasured([&connectors] {
            return [](AppConnectors* hub) -> QCoro::Task<void> { co_await hub->pollWeChatInboxOnce(); }(&connectors);
        });
        (void)ms;
        poll.push_back((bench::processCpuSeconds() - processBefore - (threadCpuOf(&services) - serviceBefore)) * 1000);
        pollStretch.push_back(longest);
        if (connectors.weChatInboxStatus().kind != WeChatInboxStatus::Kind::lastChecked
            || connectors.weChatInboxStatus().added != kMessages) {
            std::fprintf(stderr, "poll failed: %s\n", qPrintable(connectors.weChatInboxStatus().message));
            return 1;
        }
    }
    std::printf("wechat poll: %d messages, handled list of %lld: own CPU %.2f ms beyond the parser, longest main-thread "
                "stretch %.1f ms (target 20 ms)\n",
                kMessages, static_cast<long long>(connectors.relayState().weChatHandledMessageIds().size()), bench::upperMedian(poll),
                *std::max_element(pollStretch.begin(), pollStretch.end()));

    serviceThread.quit();
    serviceThread.wait();
    http::setLoopbackHttpAllowedForTesting(false);
    VeskConfig::replaceContextForTesting(nullptr);
    return 0;
}
