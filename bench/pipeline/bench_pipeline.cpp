// Times AnalysisManager on a stored recording of 1,000 frames (real JPEG files, every window title
// different so that every frame goes to the model) against a loopback chat-completions server on
// its own thread that answers every request at once with the same frame answer.
//
// The screenshots lie where the recorder writes them (the recording's screenshots folder, by frame
// index); the server counts the frame requests and those that carry an image, and the run fails
// when a frame went to the model without its screenshot or never reached it.
//
// Prints one line per mark (after 100 and after 1,000 applied frames): frames per second so far,
// the pipeline's own CPU per frame (process CPU minus the server thread's), and peak resident
// memory; then its floor, the same frames read, their requests written and the replies parsed with
// nothing else, and the ratio of the pipeline's own CPU to it.

#include "core/analysis/analysis_manager.h"
#include "core/base/clock.h"
#include "core/capture/recording_folder.h"
#include "core/gateway/model_gateway_session.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace vesk;

namespace {

constexpr int kFrames = 1000;

// HTTP/1.1 with keep-alive: every complete request gets the same JSON reply.
class InstantServer : public QObject {
public:
    explicit InstantServer(QByteArray reply) : reply_(std::move(reply)) {}
    std::atomic<double> cpuSeconds{0};
    std::atomic<quint16> port{0};
    // Requests about one frame, and those of them that carry its screenshot.
    std::atomic<int> frameRequests{0};
    std::atomic<int> framesWithImage{0};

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
                    while (true) {
                        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                        if (headerEnd < 0)
                            break;
                        qsizetype length = 0;
                        for (const QByteArray& line : buffer->left(headerEnd).split('\n'))
                            if (line.toLower().startsWith("content-length:"))
                                length = line.mid(15).trimmed().toLongLong();
                        if (buffer->size() < headerEnd + 4 + length)
                            break;
                        const QByteArrayView body(buffer->constData() + headerEnd + 4, length);
                        if (body.contains(frameRequestMark)) {
                            ++frameRequests;
                            if (body.contains(QByteArrayView("data:image/jpeg;base64,")))
                                ++framesWithImage;
                        }
                        buffer->remove(0, headerEnd + 4 + length);
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                      + QByteArray::number(reply_.size()) + "\r\n\r\n" + reply_);
                    }
                    cpuSeconds = bench::threadCpuSeconds();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    // The opening of the frame prompt's known context, which only frame requests quote.
    const QByteArray frameRequestMark = QStringLiteral("已知上下文（来自操作系统").toUtf8();
    QByteArray reply_;
    QTcpServer* server_ = nullptr;
};

class MemoryStore final : public AnalysisSessionStore {
public:
    FeedbackAdaptiveProfile adaptiveProfile(const std::optional<QString>&) override { return {}; }
    void updateAppUsageFromCounts(const QMap<QString, int>&) override {}
    bool saveAnalysis(const SessionAnalysis&) override { return true; }
    void markSessionAnalyzed(const QString&, const std::optional<QString>&, bool) override {}
    void setHasAnalysis(const QString&, bool) override {}
    void selectSession(const QString&) override {}
    QList<RecordingSession> recordingSessions() const override { return {}; }
    int applyCompletionEvidence(const QList<CompletionEvidence>&, const QDateTime&) override { return 0; }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    bench::useDataFolder(home.path());
    ModelGatewaySession::setShared(std::make_shared<ModelGatewaySession>(ModelGatewaySession::Setup{}));

    const QString folder = QDir(home.path()).filePath(QStringLiteral("rec"));
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("screenshots")));
    const auto screenshotPath = [&folder](int i) { return QDir(folder).filePath(RecordingFolder::screenshotName(i)); };
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    QJsonArray manifest;
    QImage image(1280, 800, QImage::Format_RGB32);
    for (int i = 0; i < kFrames; ++i) {
        image.fill(QColor::fromHsv(i % 360, 120, 200));
        CaptureFrame frame;
        frame.frameIndex = i;
        frame.timestamp = start.addSecs(i * 3);
        frame.screenshotPath = screenshotPath(i);
        if (!image.save(frame.screenshotPath, "JPEG", 70)) {
            std::fprintf(stderr, "bench_pipeline: could not write %s\n", qPrintable(frame.screenshotPath));
            return 1;
        }
        frame.accessibility.appName = QStringLiteral("Editor");
        frame.accessibility.windowTitle = QStringLiteral("Document %1").arg(i);
        manifest.append(toJson(frame, DateEncoding::iso8601));
    }
    QFile file(QDir(folder).filePath(QStringLiteral("frames.json")));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(manifest).toJson());
    file.close();

    const QJsonObject answer{{QStringLiteral("currentStep"), QStringLiteral("编辑文档")},
                             {QStringLiteral("taskName"), QStringLiteral("撰写文档")},
                             {QStringLiteral("confidence"), 85}};
    const QJsonObject body{{QStringLiteral("choices"),
                            QJsonArray{QJsonObject{{QStringLiteral("message"),
                                                    QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                {QStringLiteral("content"),
                                                                 QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))}}}}}}};
    QThread serverThread;
    InstantServer server(QJsonDocument(body).toJson(QJsonDocument::Compact));
    server.moveToThread(&serverThread);
    serverThread.start();
    QMetaObject::invokeMethod(&server, [&server] { server.start(); }, Qt::BlockingQueuedConnection);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/compatible-mode/v1/chat/completions").arg(server.port.load()));

    SystemClock clock;
    MemoryStore store;
    AnalysisManager::Dependencies d;
    d.clock = &clock;
    d.sessions = &store;
    d.createVLMClient = [url]() -> std::optional<VLMClientChoice> {
        VLMClientChoice choice;
        choice.client = std::make_unique<VLMClient>(QStringLiteral("sk-bench"), QStringLiteral("qwen3-vl-plus"), false, url);
        choice.mode = APIKeyMode::userProvided;
        return choice;
    };
    AnalysisManager manager(std::move(d));
    manager.enableStorylineLayer = [] { return false; };

    QElapsedTimer wall;
    const double cpuStart = bench::processCpuSeconds();
    bool printed100 = false;
    const auto mark = [&](int frames) {
        const double seconds = wall.elapsed() / 1000.0;
        const double ownCpu = bench::processCpuSeconds() - cpuStart - server.cpuSeconds.load();
        std::printf("bench_pipeline frames=%d: %.1f frames/s, own CPU %.3f ms/frame, peak resident %.1f MB\n", frames,
                    frames / seconds, ownCpu * 1000.0 / frames, bench::peakResidentMegabytes());
        std::fflush(stdout);
    };
    QObject::connect(&manager, &AnalysisManager::statusChanged, [&] {
        if (!printed100 && manager.analysisFrameIndex() >= 100) {
            printed100 = true;
            mark(manager.analysisFrameIndex());
        }
    });
    RecordingSession session{QStringLiteral("rec"), start, start.addSecs(kFrames * 3), kFrames, folder, false, {}, std::nullopt};
    // The event loop blocks between events, so idle waiting costs no CPU of its own.
    auto run = [](AnalysisManager* target, RecordingSession recording) -> QCoro::Task<void> {
        co_await target->runAnalysis(recording, false);
        QCoreApplication::quit();
    };
    wall.start();
    QCoro::Task<void> task = run(&manager, session);
    QCoreApplication::exec();
    const double cpuAtEnd = bench::processCpuSeconds();
    const double serverCpuAtEnd = server.cpuSeconds.load();
    mark(kFrames);
    serverThread.quit();
    serverThread.wait();
    // A frame sent without its image, or not sent at all, times something else than the pipeline.
    const int frameRequests = server.frameRequests.load();
    const int framesWithImage = server.framesWithImage.load();
    std::printf("bench_pipeline frame requests: %d, with their screenshot: %d\n", frameRequests, framesWithImage);
    if (frameRequests != kFrames || framesWithImage != kFrames) {
        std::fprintf(stderr, "bench_pipeline: %d of %d frames reached the model with their screenshot\n", framesWithImage,
                     kFrames);
        return 1;
    }

    // The floor, right after: for every frame, its JPEG read and put into a chat-completions request
    // with its window title, that request written, and the server's reply parsed down to the
    // frame's answer. No model, no socket, nothing kept.
    const QByteArray reply = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const double floorStart = bench::processCpuSeconds();
    qsizetype floorBytes = 0;
    for (int i = 0; i < kFrames; ++i) {
        QFile jpeg(screenshotPath(i));
        if (!jpeg.open(QIODevice::ReadOnly))
            return 1;
        const QJsonObject request{
            {QStringLiteral("model"), QStringLiteral("qwen3-vl-plus")},
            {QStringLiteral("messages"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("role"), QStringLiteral("user")},
                 {QStringLiteral("content"),
                  QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                                         {QStringLiteral("image_url"),
                                          QJsonObject{{QStringLiteral("url"), QStringLiteral("data:image/jpeg;base64,")
                                                                                  + QString::fromLatin1(jpeg.readAll().toBase64())}}}},
                             QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                         {QStringLiteral("text"), QStringLiteral("Document %1").arg(i)}}}}}}}};
        floorBytes += QJsonDocument(request).toJson(QJsonDocument::Compact).size();
        const QByteArray content = bench::parseTextAtFloor(reply, "/choices/0/message/content");
        floorBytes += bench::parseFloor(content) ? content.size() : 0;
    }
    const double floorMs = (bench::processCpuSeconds() - floorStart) * 1000.0 / kFrames;
    const double ownMs = (cpuAtEnd - cpuStart - serverCpuAtEnd) * 1000.0 / kFrames;
    std::printf("bench_pipeline floor (read the JPEG, write its request, parse the reply): %.3f ms/frame; own CPU %.3f ms/frame, "
                "ratio %.1f (%lld bytes)\n",
                floorMs, ownMs, ownMs / std::max(floorMs, 1e-6), static_cast<long long>(floorBytes));
    return 0;
}
