#include "core/connectors/telemetry_uploader.h"

#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/config/date_formatter.h"
#include "core/config/url_error.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_date_formatters.h"
#include "core/connectors/telemetry_endpoint.h"
#include "core/gateway/http_exchange.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSysInfo>
#include <QThread>

#include <deque>
#include <mutex>
#include <stop_token>
#include <vector>

namespace vesk {

namespace {

const QString kUploaderTag = QStringLiteral("TelemetryUploader");

QString osVersionText()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + QLatin1Char(' ')
        + QSysInfo::kernelVersion() + QLatin1Char(')');
}

QByteArray uploadBody(const QJsonArray& batch)
{
    QJsonObject body;
    body.insert(QStringLiteral("__source__"), TelemetryEndpoint::source);
    body.insert(QStringLiteral("__topic__"), TelemetryEndpoint::topic);
    body.insert(QStringLiteral("__logs__"), batch);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

const QStringList& TelemetryUploader::propertyWhitelist()
{
    static const QStringList keys{QStringLiteral("completion_path"), QStringLiteral("source"), QStringLiteral("task_id")};
    return keys;
}

// Everything below the public calls runs on `thread`, inside jobs posted to `context`; the members
// marked "worker" are touched nowhere else.
class TelemetryUploader::Worker {
public:
    explicit Worker(Options options)
        : options_(std::move(options))
        , clock_(options_.clock ? *options_.clock : systemClock())
        , osVersion_(osVersionText())
    {
        thread_.setObjectName(QStringLiteral("com.vesk.upload"));
        context_ = new QObject;
        context_->moveToThread(&thread_);
        thread_.start(QThread::LowPriority);
    }

    ~Worker()
    {
        post([this] {
            stopping_ = true;
            stop_.request_stop();
            quitIfIdle();
        });
        thread_.wait();
    }

    template <class Job>
    void post(Job job, Qt::ConnectionType type = Qt::QueuedConnection)
    {
        QMetaObject::invokeMethod(context_, std::move(job), type);
    }

    struct Event {
        QString name;
        QString sessionID;
        QMap<QString, QString> properties;
    };

    // Any thread. Events gather in the inbox, in call order, and one job on the worker takes all
    // that have gathered: a burst costs the callers a lock and an append, not a posted job each.
    void hand(Event event)
    {
        {
            std::lock_guard lock(inboxMutex_);
            inbox_.push_back(std::move(event));
            if (inboxJobPending_)
                return;
            inboxJobPending_ = true;
        }
        post([this] { takeInbox(); });
    }

    void takeInbox()
    {
        std::vector<Event> events;
        {
            std::lock_guard lock(inboxMutex_);
            events.swap(inbox_);
            inboxJobPending_ = false;
        }
        for (const Event& event : events)
            enqueue(event.name, event.sessionID, event.properties);
    }

    void enqueue(const QString& event, const QString& sessionID, const QMap<QString, QString>& properties)
    {
        // Without an address every batch is dropped: its records are never built, so that the
        // install identifier is neither created nor read for nothing.
        buffer_.append(options_.trackURL ? record(event, sessionID, properties) : QJsonObject());
        if (buffer_.size() >= options_.batchLimit) {
            submit(takeBuffer());
        } else if (!flushScheduled_) {
            flushScheduled_ = true;
            start(flushWhenDue());
        }
    }

    void flushNow()
    {
        takeInbox();
        if (!buffer_.isEmpty())
            submit(takeBuffer());
    }

private:
    QJsonObject record(const QString& event, const QString& sessionID, const QMap<QString, QString>& properties)
    {
        if (!subjectHash_)
            subjectHash_ = TelemetryIdentity::subjectHash(*options_.preferences);
        const QString version = QCoreApplication::applicationVersion();
        QJsonObject result{
            {QStringLiteral("event"), event},
            {QStringLiteral("session_id"), sessionID},
            {QStringLiteral("subject_hash"), *subjectHash_},
            {QStringLiteral("event_time"), VeskCoreDateFormatters::isoString(clock_.now())},
            {QStringLiteral("app_version"), version.isEmpty() ? QStringLiteral("unknown") : version},
            {QStringLiteral("os_version"), osVersion_},
            {QStringLiteral("app_token"), options_.appToken},
        };
        for (const QString& key : propertyWhitelist()) {
            const QString value = properties.value(key);
            if (!value.isEmpty())
                result.insert(key, value);
        }
        return result;
    }

    QJsonArray takeBuffer()
    {
        QJsonArray batch;
        for (const QJsonObject& entry : std::as_const(buffer_))
            batch.append(entry);
        buffer_.clear();
        return batch;
    }

    // One timer at a time: a batch sent because it was full leaves it running.
    QCoro::Task<void> flushWhenDue()
    {
        co_await clock_.sleep(options_.flushInterval, stop_.get_token());
        flushScheduled_ = false;
        if (!buffer_.isEmpty())
            submit(takeBuffer());
    }

    // Batches go out one after another. While one is on its way (or waits for its retry) the next
    // wait, at most kMaxWaitingBatches of them: a burst faster than the service, or a service that
    // keeps failing, costs a bounded amount of memory and drops the oldest records instead.
    void submit(QJsonArray batch)
    {
        if (sending_) {
            if (waiting_.size() >= kMaxWaitingBatches) {
                logLine(kUploaderTag, QStringLiteral("上报积压，丢弃 %1 条").arg(waiting_.front().size()));
                waiting_.pop_front();
            }
            waiting_.push_back(std::move(batch));
            return;
        }
        sending_ = true;
        start(sendAll(std::move(batch)));
    }

    QCoro::Task<void> sendAll(QJsonArray batch)
    {
        for (;;) {
            try {
                co_await send(std::move(batch), 1);
            } catch (...) {
                sending_ = false;
                waiting_.clear();
                throw;
            }
            if (waiting_.empty())
                break;
            batch = std::move(waiting_.front());
            waiting_.pop_front();
        }
        sending_ = false;
    }

    QCoro::Task<void> send(QJsonArray batch, int retriesLeft)
    {
        for (;;) {
            if (!options_.trackURL) {
                logLine(kUploaderTag, QStringLiteral("上报地址为空，上传通道已关闭"));
                co_return;
            }
            HttpRequest request;
            request.url = *options_.trackURL;
            request.method = "POST";
            request.timeout = options_.requestTimeout;
            request.body = uploadBody(batch);
            request.setHeader("x-log-apiversion", TelemetryEndpoint::apiVersion.toUtf8());
            request.setHeader("x-log-bodyrawsize", QByteArray::number(request.body->size()));
            request.setHeader("Content-Type", "application/json");
            // The body is never read: keep at most a little of it.
            request.maxBodyBytes = 64 * 1024;

            int status = -1;
            QString detail = QStringLiteral("无错误详情");
            try {
                const HttpResponse response = co_await http::send(network(), request, stop_.get_token());
                if (response.head.statusCode)
                    status = *response.head.statusCode;
                if (status == 200)
                    co_return;
            } catch (const URLError& error) {
                detail = error.localizedDescription();
            }
            logLine(kUploaderTag, QStringLiteral("上报失败（HTTP %1），涉及 %2 条: %3").arg(status).arg(batch.size()).arg(detail));
            if (retriesLeft < 1)
                co_return;
            --retriesLeft;
            co_await clock_.sleep(options_.retryDelay, stop_.get_token());
        }
    }

    QNetworkAccessManager& network()
    {
        if (!network_)
            network_ = new QNetworkAccessManager(context_);
        return *network_;
    }

    // Runs `task` on the worker without awaiting it; the worker quits only once every such task
    // has ended.
    void start(QCoro::Task<void> task)
    {
        ++active_;
        [](Worker* self, QCoro::Task<void> inner) -> QCoro::Task<void> {
            try {
                co_await std::move(inner);
            } catch (const CancellationError&) {
            } catch (const std::exception& error) {
                logLine(kUploaderTag, QStringLiteral("upload task failed: ") + QString::fromUtf8(error.what()));
            }
            --self->active_;
            self->quitIfIdle();
        }(this, std::move(task));
    }

    void quitIfIdle()
    {
        if (!stopping_ || active_ > 0)
            return;
        context_->deleteLater(); // with the network session, on this thread as the loop ends
        thread_.quit();
    }

    Options options_;
    Clock& clock_;
    const QString osVersion_;
    QThread thread_;
    QObject* context_ = nullptr;

    std::mutex inboxMutex_;
    std::vector<Event> inbox_;
    bool inboxJobPending_ = false;

    static constexpr size_t kMaxWaitingBatches = 50;

    // worker
    QList<QJsonObject> buffer_;
    std::deque<QJsonArray> waiting_;
    bool sending_ = false;
    bool flushScheduled_ = false;
    std::optional<QString> subjectHash_;
    QNetworkAccessManager* network_ = nullptr;
    std::stop_source stop_;
    int active_ = 0;
    bool stopping_ = false;
};

TelemetryUploader& TelemetryUploader::shared()
{
    // Lives for the process: events may be recorded until the very end.
    static TelemetryUploader* uploader = [] {
        Options options;
        options.trackURL = TelemetryEndpoint::trackURL();
        options.appToken = TelemetryEndpoint::appToken();
        options.preferences = &VeskConfig::preferences();
        return new TelemetryUploader(std::move(options));
    }();
    return *uploader;
}

TelemetryUploader::TelemetryUploader(Options options)
    : worker_(std::make_unique<Worker>(std::move(options)))
{
}

TelemetryUploader::~TelemetryUploader() = default;

void TelemetryUploader::enqueue(QString event, QString sessionID, QMap<QString, QString> properties)
{
    worker_->hand(Worker::Event{std::move(event), std::move(sessionID), std::move(properties)});
}

void TelemetryUploader::flush()
{
    Worker* worker = worker_.get();
    worker->post([worker] { worker->flushNow(); }, Qt::BlockingQueuedConnection);
}

void TelemetryUploader::waitForQueuedWork()
{
    Worker* worker = worker_.get();
    worker->post([worker] { worker->takeInbox(); }, Qt::BlockingQueuedConnection);
}

} // namespace vesk
