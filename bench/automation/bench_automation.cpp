// Times the screen automation loop's own work: 20 runs of 100 steps each through the real runner,
// the step context (windowed records) and the real decision client with its prompt, request and
// decoding, to a loopback model that answers at once on a thread of its own (its work is not
// counted). The capture hands over a prepared 1024-px JPEG and a 200-element accessibility
// snapshot, the executor and the verifier answer at once, and the pacing waits pass at once on the
// clock. Prints the main thread's CPU per step and resident memory after runs 1, 10 and 20.

#include "support/bench_support.h"
#include "support/loopback_chat_model.h"
#include "core/automation/agent_decision_client.h"
#include "core/automation/agent_loop_manager.h"
#include "core/automation/agent_loop_runner.h"
#include "core/base/clock.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QThread>

#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

constexpr int kSteps = 100;
constexpr int kRuns = 20;

// Waits pass at once; time moves by what was waited for.
class PassingClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    MonotonicTime monotonicNow() const override { return monotonic_; }
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token) override
    {
        monotonic_ += duration;
        co_return;
    }

private:
    MonotonicTime monotonic_{};
};

// A different click on every step, so that no step is a repeat.
QJsonObject stepReply(int n)
{
    const QString decision = QStringLiteral(
        "{\"action\": {\"kind\": \"click\", \"params\": {\"searchHint\": \"条目 %1\", \"role\": \"AXButton\"}, "
        "\"description\": \"点击第 %1 个条目\"}, \"confidence\": 82, \"rationale\": \"列表中可见该条目\", "
        "\"verificationPrompt\": \"条目 %1 已展开\"}").arg(n);
    return {{"role", "assistant"}, {"content", decision}};
}

// A screen-like picture: bands of text-sized blocks, so that the JPEG has the size of a real one.
QString screenshotBase64()
{
    QImage image(1024, 640, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < 640; y += 14) {
        for (int x = 0; x < 1024; x += 9)
            painter.fillRect(x, y, 6, 9, QColor((x * 7 + y) % 255, (x + y * 3) % 255, (x * y) % 255));
    }
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 60);
    return QString::fromLatin1(jpeg.toBase64());
}

AccessibilitySnapshot snapshot()
{
    AccessibilitySnapshot made;
    made.appName = QStringLiteral("飞书");
    made.windowTitle = QStringLiteral("消息 - 项目群");
    made.focusedElement = QStringLiteral("AXTextArea: 输入消息");
    for (int i = 0; i < 200; ++i) {
        made.visibleElements.append(UIElement{i % 5 == 0 ? QStringLiteral("AXGroup") : QStringLiteral("AXButton"),
                                              QStringLiteral("条目 %1 的标题文字").arg(i), QStringLiteral("值 %1").arg(i),
                                              CGPointCodable{double(i), double(i)}, CGSizeCodable{80, 20}});
    }
    return made;
}

QCoro::Task<void> runAll(PassingClock& clock, QString endpoint, std::vector<double>& stepCpu, std::vector<double>& rss, bool& failed)
{
    const QString image = screenshotBase64();
    const AccessibilitySnapshot accessibility = snapshot();
    AgentLoopRunner runner(clock);
    const AgentLoopConfig config(kSteps, 60, 0.8, 3, 4);
    for (int run = 0; run < kRuns; ++run) {
        auto client = std::make_shared<AgentDecisionClient>(QStringLiteral("sk-bench"), QStringLiteral("qwen3-vl-plus"), QUrl(endpoint));
        AgentLoopRunner::Callbacks callbacks;
        callbacks.captureContext = [&](qint64 step, QList<AgentLoopStepRecord> records) -> QCoro::Task<AgentLoopDecisionContext> {
            AgentLoopDecisionContext context;
            context.goal = QStringLiteral("把周报发到项目群");
            context.stepIndex = step;
            context.maxSteps = kSteps;
            context.screenshotBase64 = image;
            context.accessibility = accessibility;
            context.previousSteps = AgentLoopManager::windowedRecords(records, config.contextWindowSize());
            co_return context;
        };
        callbacks.decide = [client](AgentLoopDecisionContext context) { return client->decide(std::move(context)); };
        callbacks.execute = [](AgentLoopAction) -> QCoro::Task<AgentLoopExecutionResult> { co_return AgentLoopExecutionResult{true, QStringLiteral("已点击目标元素")}; };
        callbacks.verify = [](AgentLoopVerificationContext) -> QCoro::Task<AgentLoopVerificationResult> {
            co_return AgentLoopVerificationResult{true, QStringLiteral("已展开")};
        };
        callbacks.shouldCancel = [] { return false; };
        callbacks.shouldPause = [] { return false; };
        const double before = bench::threadCpuSeconds();
        auto running = runner.run(QStringLiteral("把周报发到项目群"), config, std::move(callbacks));
        const AgentLoopRunSummary summary = co_await std::move(running);
        stepCpu.push_back((bench::threadCpuSeconds() - before) / kSteps);
        if (summary.stopReason != AgentLoopStopReason::maxStepsReached || summary.steps.size() != kSteps) {
            std::fprintf(stderr, "run %d stopped: %s %s\n", run, qPrintable(toRaw(summary.stopReason)), qPrintable(summary.message));
            failed = true;
            co_return;
        }
        rss.push_back(bench::residentMegabytes());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QThread serverThread;
    auto* model = new bench::LoopbackChatModel(stepReply);
    model->moveToThread(&serverThread);
    QObject::connect(&serverThread, &QThread::finished, model, &QObject::deleteLater);
    serverThread.start();
    QMetaObject::invokeMethod(model, [model] { model->start(); }, Qt::BlockingQueuedConnection);
    const QString endpoint = QStringLiteral("http://127.0.0.1:%1/compatible-mode/v1/chat/completions").arg(model->port());

    PassingClock clock;
    std::vector<double> stepCpu;
    std::vector<double> rss;
    bool failed = false;
    auto task = [](PassingClock& c, QString e, std::vector<double>& s, std::vector<double>& r, bool& f) -> QCoro::Task<void> {
        auto running = runAll(c, std::move(e), s, r, f);
        co_await std::move(running);
        QCoreApplication::quit();
    };
    auto started = task(clock, endpoint, stepCpu, rss, failed);
    app.exec();
    serverThread.quit();
    serverThread.wait();
    if (failed || rss.size() != kRuns)
        return 1;

    // The floor: one step's request body serialised, nothing built or sent.
    AgentLoopDecisionContext context;
    context.goal = QStringLiteral("把周报发到项目群");
    context.screenshotBase64 = screenshotBase64();
    context.accessibility = snapshot();
    const AgentDecisionClient client(QStringLiteral("sk"), QStringLiteral("qwen3-vl-plus"), QUrl(endpoint));
    const QJsonObject body = client.buildRequestBody(context);
    const double floorMs = bench::timeMs([&] { (void)QJsonDocument(body).toJson(QJsonDocument::Compact); }, 21);

    bench::printFigure("automation loop: CPU per step (median run)", bench::median(stepCpu) * 1000, floorMs, 10);
    std::printf("%-44s %9.1f MB after run 1, %.1f MB after run 10, %.1f MB after run 20\n", "automation loop: resident memory",
                rss[0], rss[9], rss[19]);
    return 0;
}
