// Times the screen automation loop's own work: 20 runs of 100 steps each through the real runner,
// the step context (windowed records) and the real decision client with its prompt, request and
// decoding, to a loopback model that answers at once on a thread of its own (its work is not
// counted). The capture hands over a prepared 1024-px JPEG and a 200-element accessibility
// snapshot, the executor and the verifier answer at once, and the pacing waits pass at once on the
// clock. Prints the main thread's CPU per step and resident memory after runs 1, 10 and 20.
//
// On a desktop with the accessibility bus (for example under tests/desktop-session.sh) it then
// counts the calls on that bus of one act of the loop, a click on "发送" in a window of another
// process holding 1, 8, 32 and 64 empty text fields with the focus in the first: the step's read
// of what the click may send and the read again right before the click (the click itself is held,
// so nothing is pressed). Then the same of a "发送" clicked with the pointer in the button's place
// (a click that changes nothing in the window): the step's read, and the read
// again right before the click with the look at what lies at its centre, after which the pointer
// clicks it. It starts a copy of itself for each window (--fields N, with `pointer` the control the
// pointer clicks in place of the button); `bench_automation act` prints these figures only. Before
// them, the time from the last read of a Return to the key (its check of the focus at the display
// server, right before it goes out): 50 Returns in the field of a window of one field, the median
// and the worst, beside the window system's read of the focused window as its floor. Then the
// longest time another client of the display server waits for an answer while 3000 characters are
// typed into that window, with the window's process running and stopped (SIGSTOP) throughout.
#include "support/bench_support.h"
#include "core/automation/action_executor.h"
#include "core/automation/agent_decision_client.h"
#include "core/automation/agent_loop_manager.h"
#include "core/automation/agent_loop_runner.h"
#include "core/base/clock.h"
#include "core/delivery/blocking_clock.h"
#include "core/delivery/external_application_launcher.h"
#include "platform/linux/linux_accessibility.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/xcb_support.h"
#include "platform/platform_services.h"
#include "platform/workspace.h"
#include "support/loopback_chat_model.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QAccessibleWidget>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QGridLayout>
#include <QWidget>
#include <QWindow>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <cstdio>
#include <signal.h>
#include <thread>
#include <unistd.h>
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

// --- an act's calls on the accessibility bus ---------------------------------------------------

const QString fieldsApp = QStringLiteral("bench.fields");

// The control of --fields N pointer: a plain label (the window's only one) shown to the bus as a
// menu item, the role whose click always goes by the pointer, in the button's place, so that the
// window reads as the button's does; a click on it takes no focus and changes nothing, so the
// window stays at rest.
QAccessibleInterface* pointerControlAccessible(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QLabel*>(object);
    if (!widget || className != QLatin1String("QLabel"))
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::MenuItem);
}

// The window of --fields N: N empty text fields, four to a row, and a "发送" button on a row below
// them, the focus in the first field; "ready" once it is shown, and it ends when its input closes.
// With `pointer`, the "发送" is the control the pointer clicks (pointerControlAccessible) instead.
// The rows keep 64 fields on the screen with the control below them: a control beyond the
// screen's edge is not clicked. The tree lists the fields and the control in the same order as one
// column would.
int runFieldsWindow(int argc, char** argv, int fields, bool pointer)
{
    QApplication app(argc, argv);
    QAccessible::installFactory(pointerControlAccessible);
    QWidget window;
    auto* layout = new QGridLayout(&window);
    constexpr int perRow = 4;
    QLineEdit* first = nullptr;
    for (int i = 0; i < fields; ++i) {
        auto* field = new QLineEdit;
        field->setAccessibleName(QStringLiteral("Field %1").arg(i + 1));
        layout->addWidget(field, i / perRow, i % perRow);
        if (!first)
            first = field;
    }
    const int below = (fields + perRow - 1) / perRow;
    if (pointer) {
        auto* control = new QLabel(QStringLiteral("发送"));
        control->setAccessibleName(QStringLiteral("发送"));
        layout->addWidget(control, below, 0);
    } else {
        layout->addWidget(new QPushButton(QStringLiteral("发送")), below, 0);
    }
    window.setWindowTitle(QStringLiteral("Fields"));
    window.show();
    window.activateWindow();
    first->setFocus();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed() || !window.isActiveWindow())
            return;
        ready.stop();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    ready.start(20);
    return app.exec();
}

// One act's calls, each figure the upper median of the rounds: the step's read, the read again
// right before the act, both together, and how long the read again took. Absent when the window
// could not be read. A window of more fields than a read takes is read up to the first field past
// them, and said to be not whole. With `pointer`, the act is let go: the read again, the look at
// what lies at the control's centre and the pointer's click.
struct ActCalls {
    double step = 0;
    double again = 0;
    double total = 0;
    double againMs = 0;
};

// Ends the window started by startFieldWindow: it closes once its input ends.
void stopFieldWindow(QProcess& window)
{
    window.closeWriteChannel();
    if (!window.waitForFinished(3000))
        window.kill();
    window.waitForFinished(3000);
}

// Starts this program as the window of `arguments` on the display, with its accessibility on,
// and waits for it to say it is ready; false (and the window ended) where it did not.
bool startFieldWindow(QProcess& window, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    window.setProcessEnvironment(environment);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(QCoreApplication::applicationFilePath(), arguments);
    QByteArray output;
    QDeadlineTimer deadline(20000);
    while (!output.contains("ready") && !deadline.hasExpired() && window.state() != QProcess::NotRunning) {
        window.waitForReadyRead(50);
        output += window.readAllStandardOutput();
    }
    if (output.contains("ready"))
        return true;
    stopFieldWindow(window);
    return false;
}

std::optional<ActCalls> actCalls(int fields, int rounds, bool pointer)
{
    QProcess window;
    QStringList arguments{QStringLiteral("--fields"), QString::number(fields)};
    if (pointer)
        arguments.append(QStringLiteral("pointer"));
    if (!startFieldWindow(window, arguments))
        return std::nullopt;
    const auto stop = [&window] { stopFieldWindow(window); };
    PlatformServices platform = createLinuxPlatformServices();
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    ExternalApplicationLauncher launcher(*platform.workspace, *platform.windowSystem, pool, systemClock(), systemBlockingClock());
    const DeliveryDesktop desktop{*platform.accessibility, *platform.windowSystem, *platform.workspace, *platform.syntheticInput,
                                  *platform.clipboard, launcher, pool, systemBlockingClock()};
    const ApplicationInfo fieldsWindow{window.processId(), QStringLiteral("Fields"), fieldsApp, {}};
    ActionExecutor executor(AXActionBridge(desktop).withListing({fieldsWindow}), {});
    const ActionExecutor::Params params{{QStringLiteral("searchHint"), QStringLiteral("发送")},
                                        {QStringLiteral("role"), pointer ? QStringLiteral("AXMenuItem") : QStringLiteral("AXButton")},
                                        {QStringLiteral("bundleId"), fieldsApp}};
    const ActionExecutor::ClickTarget target = executor.locateClick(params);
    std::vector<double> steps;
    std::vector<double> agains;
    std::vector<double> totals;
    std::vector<double> againMs;
    bool read = target.element != nullptr && AXActionBridge::pressedWithPointer(target.role) == pointer;
    const qsizetype readFields = std::min(fields, 32);
    // The first acts set up the listening to the window's events and its kept answers.
    for (int round = -3; round < rounds && read; ++round) {
        const qint64 before = LinuxAccessibility::traffic().calls;
        ActionExecutor::Gate gate;
        const ActionExecutor::Reach step = executor.readClickReach(target, fieldsApp);
        const qint64 first = LinuxAccessibility::traffic().calls - before;
        gate.judge = [pointer](const ActionExecutor::Reach&) { return pointer ? ActionExecutor::Verdict::go : ActionExecutor::Verdict::ask; };
        QElapsedTimer again;
        again.start();
        const ActionResult result = executor.executeAXClick(params, target, std::nullopt, &gate);
        const double took = double(again.nsecsElapsed()) / 1e6;
        const qint64 used = LinuxAccessibility::traffic().calls - before;
        read = (pointer ? result.success : gate.held) && gate.reach.windowRead == (fields == readFields)
               && gate.reach.windowFields.size() == readFields && ActionExecutor::sameReach(step, gate.reach);
        if (!read)
            std::fprintf(stderr, "automation act: %s\n", qPrintable(result.message));
        if (round >= 0) {
            steps.push_back(double(first));
            agains.push_back(double(used - first));
            totals.push_back(double(used));
            againMs.push_back(took);
        }
    }
    pool.waitForDone();
    stop();
    if (!read)
        return std::nullopt;
    return ActCalls{bench::upperMedian(steps), bench::upperMedian(agains), bench::upperMedian(totals), bench::upperMedian(againMs)};
}

// --- the time from a key's last read to the key ---------------------------------------------

using Steady = std::chrono::steady_clock;

// The desktop's accessibility, noting when its last read batch ended: the read a key goes out on
// is the last one before it.
class NotedAccessibility final : public Accessibility {
public:
    explicit NotedAccessibility(Accessibility& real)
        : real_(real)
    {
    }
    bool isTrusted() override { return real_.isTrusted(); }
    bool requestTrust() override { return real_.requestTrust(); }
    AccessibleElementPtr application(qint64 pid) override { return real_.application(pid); }
    AccessibleElementPtr focusedWindow(qint64 pid) override { return real_.focusedWindow(pid); }
    AccessibleElementPtr focusedElement(qint64 pid) override { return real_.focusedElement(pid); }
    std::unique_ptr<ReadBatch> beginReadBatch() override { return std::make_unique<Noted>(real_.beginReadBatch(), lastRead); }
    std::unique_ptr<TextWatch> watchTexts(const QList<AccessibleElementPtr>& elements) override { return real_.watchTexts(elements); }

    std::atomic<Steady::rep> lastRead{0};

private:
    class Noted final : public ReadBatch {
    public:
        Noted(std::unique_ptr<ReadBatch> real, std::atomic<Steady::rep>& at)
            : real_(std::move(real))
            , at_(at)
        {
        }
        ~Noted() override
        {
            real_.reset();
            at_ = Steady::now().time_since_epoch().count();
        }

    private:
        std::unique_ptr<ReadBatch> real_;
        std::atomic<Steady::rep>& at_;
    };
    Accessibility& real_;
};

// The desktop's synthetic input, noting when a key for a window passed its last check, right
// before the key's press is sent.
class NotedInput final : public SyntheticInput {
public:
    explicit NotedInput(SyntheticInput& real)
        : real_(real)
    {
    }
    Availability probe() override { return real_.probe(); }
    bool pressKey(int keyCode, ModifierKeys modifiers) override { return real_.pressKey(keyCode, modifiers); }
    bool pressKeysym(quint32 keysym, ModifierKeys modifiers) override { return real_.pressKeysym(keysym, modifiers); }
    bool typeText(const QString& text) override { return real_.typeText(text); }
    KeyDelivery pressKeysymInto(const KeyWindow& window, quint32 keysym, ModifierKeys modifiers,
                                const std::function<bool()>& stillSo) override
    {
        return real_.pressKeysymInto(window, keysym, modifiers, [this, &stillSo] {
            const bool go = !stillSo || stillSo();
            if (go)
                keyAt = Steady::now().time_since_epoch().count();
            return go;
        });
    }
    KeyDelivery typeTextInto(const KeyWindow& window, const QString& text) override { return real_.typeTextInto(window, text); }
    bool click(QPointF position, RawInputEvent::Button button) override { return real_.click(position, button); }
    bool scroll(QPointF position, double deltaX, double deltaY) override { return real_.scroll(position, deltaX, deltaY); }

    std::atomic<Steady::rep> keyAt{0};

private:
    SyntheticInput& real_;
};

// Return pressed in the first field of the --fields 1 window, the step's window found in front
// and its read judged as going, `rounds` times: the time from the end of the last read (the text
// read again alone) to the key's last check, in milliseconds, in order; nothing when the window
// could not be read or the key did not go out.
std::optional<std::vector<double>> readToKey(int rounds)
{
    QProcess window;
    if (!startFieldWindow(window, {QStringLiteral("--fields"), QStringLiteral("1")}))
        return std::nullopt;
    const auto stop = [&window] { stopFieldWindow(window); };
    PlatformServices platform = createLinuxPlatformServices();
    NotedAccessibility accessibility(*platform.accessibility);
    NotedInput input(*platform.syntheticInput);
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    ExternalApplicationLauncher launcher(*platform.workspace, *platform.windowSystem, pool, systemClock(), systemBlockingClock());
    const DeliveryDesktop desktop{accessibility, *platform.windowSystem, *platform.workspace, input, *platform.clipboard, launcher, pool,
                                  systemBlockingClock()};
    const ApplicationInfo fieldsWindow{window.processId(), QStringLiteral("Fields"), fieldsApp, {}};
    ActionExecutor executor(AXActionBridge(desktop).withListing({fieldsWindow}), {});
    const ActionExecutor::StepWindow stepWindow = executor.focusedWindowOf(fieldsWindow);
    std::vector<double> gaps;
    for (int round = -3; round < rounds && stepWindow; ++round) {
        ActionExecutor::Gate gate;
        gate.scope = fieldsApp;
        gate.judge = [](const ActionExecutor::Reach&) { return ActionExecutor::Verdict::go; };
        const ActionResult result = executor.executePressKey({{QStringLiteral("key"), QStringLiteral("return")}}, stepWindow, &gate);
        if (!result.success) {
            std::fprintf(stderr, "automation key: %s\n", qPrintable(result.message));
            break;
        }
        if (round >= 0)
            gaps.push_back(double(input.keyAt - accessibility.lastRead) / 1e6);
    }
    pool.waitForDone();
    stop();
    if (gaps.size() != size_t(rounds))
        return std::nullopt;
    return gaps;
}

void printReadToKey()
{
    const std::optional<std::vector<double>> gaps = readToKey(50);
    if (!gaps) {
        std::printf("automation key: the window could not be read, or the key did not go out\n");
        return;
    }
    // The floor: the window system's own read of the focused window (its round trips to the
    // display server), what the check of the focus right before the key costs at least.
    PlatformServices platform = createLinuxPlatformServices();
    const double floorMs = bench::timeMs([&] { (void)platform.windowSystem->focusedWindow(); }, 21);
    const double worst = *std::max_element(gaps->cbegin(), gaps->cend());
    const double median = bench::median(*gaps);
    std::printf("automation key: last read to the key %.3f ms median, %.3f ms worst of %zu  floor %.3f ms  ratio %.2f\n", median, worst,
                gaps->size(), floorMs, floorMs > 0 ? median / floorMs : 0.0);
    std::fflush(stdout);
}

// --- the desktop while a long text is typed ---------------------------------------------------

// 3000 characters typed for the --fields 1 window while another client of the display server asks
// one question after another (a round trip each) on a connection of its own: how long it waited
// for its answers, and how long the typing took. With `stopped`, the window's process is stopped
// (SIGSTOP) for the whole typing, as an application frozen or in a debugger, and let go after.
struct TypingWaits {
    double longestMs = 0;
    double medianMs = 0;
    size_t asked = 0;
    double typingMs = 0;
};

std::optional<TypingWaits> typingWaits(int characters, bool stopped)
{
    QProcess window;
    if (!startFieldWindow(window, {QStringLiteral("--fields"), QStringLiteral("1")}))
        return std::nullopt;
    const auto stop = [&window] { stopFieldWindow(window); };
    PlatformServices platform = createLinuxPlatformServices();
    const std::optional<WindowInfo> focused = platform.windowSystem->focusedWindow();
    x11::Connection other;
    if (!focused || focused->pid != window.processId() || !other.connected()) {
        stop();
        return std::nullopt;
    }
    std::atomic<bool> typing{true};
    std::vector<double> waits;
    std::thread asking([&] {
        while (typing) {
            QElapsedTimer answered;
            answered.start();
            if (!other.sync())
                return;
            waits.push_back(double(answered.nsecsElapsed()) / 1e6);
        }
    });
    const qint64 pid = window.processId();
    if (stopped)
        ::kill(pid_t(pid), SIGSTOP);
    QElapsedTimer took;
    took.start();
    const KeyDelivery typed =
        platform.syntheticInput->typeTextInto(KeyWindow{focused->windowId, focused->pid}, QString(characters, QLatin1Char('a')));
    const double typingMs = double(took.nsecsElapsed()) / 1e6;
    typing = false;
    asking.join();
    if (stopped)
        ::kill(pid_t(pid), SIGCONT);
    stop();
    if (typed != KeyDelivery::sent || waits.empty()) {
        std::fprintf(stderr, "automation typing: the text did not go out\n");
        return std::nullopt;
    }
    return TypingWaits{*std::max_element(waits.cbegin(), waits.cend()), bench::median(waits), waits.size(), typingMs};
}

void printTypingWaits()
{
    constexpr int characters = 3000;
    for (const bool stopped : {false, true}) {
        const char* what = stopped ? "typing, the window stopped" : "typing";
        const std::optional<TypingWaits> waits = typingWaits(characters, stopped);
        if (!waits) {
            std::printf("automation %s: the window could not be typed into\n", what);
            continue;
        }
        // The floor: one character's time in the typing (its check, its key and the round trip
        // after it): another client asking while a key holds the server waits for that key.
        const double floorMs = waits->typingMs / characters;
        std::printf("automation %s: %d characters in %.0f ms, another client's longest wait %.3f ms (median %.3f ms of %zu "
                    "questions)  floor %.3f ms  ratio %.1f  target <= 30 ms\n",
                    what, characters, waits->typingMs, waits->longestMs, waits->medianMs, waits->asked, floorMs,
                    floorMs > 0 ? waits->longestMs / floorMs : 0.0);
        std::fflush(stdout);
    }
}

void printActCalls()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !LinuxAccessibility().isTrusted()) {
        std::printf("automation act: AT-SPI calls skipped (needs a desktop with the accessibility bus)\n");
        return;
    }
    printReadToKey();
    printTypingWaits();
    for (const bool pointer : {false, true}) {
        for (const int fields : {1, 8, 32, 64}) {
            const std::optional<ActCalls> act = actCalls(fields, 15, pointer);
            // The floor: one pass over the window reading each element's role and state once and
            // each field's text once, with the answers a window at rest keeps: the desktop's
            // applications, the application's windows, the window's state and children, the
            // button's state, the focus's and the control's first fresh answers (7), and for each
            // field its state and its text (the count, the text, the count again: 4). The act reads
            // the window whole for the step and again right before the click, the button's role and
            // name asked afresh there: within twice the floor. A control clicked with the pointer is
            // looked at where it lies inside the read right before the click, which adds its
            // frame and the hit test that finds it at its centre; the target stays the same.
            const double floor = 4.0 * fields + 7;
            const char* what = pointer ? "act by the pointer" : "act";
            if (!act)
                std::printf("automation %s: %2d fields: the window could not be read\n", what, fields);
            else
                std::printf("automation %s: AT-SPI calls at %2d fields %5.0f = the step's read %4.0f + read again right before "
                            "the act %4.0f (%.2f ms)  floor %4.0f  ratio %4.2f  target <= 2\n",
                            what, fields, act->total, act->step, act->again, act->againMs, floor, act->total / floor);
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 3 || argc == 4) && qstrcmp(argv[1], "--fields") == 0)
        return runFieldsWindow(argc, argv, std::atoi(argv[2]), argc == 4 && qstrcmp(argv[3], "pointer") == 0);
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "act") == 0) {
        printActCalls();
        return 0;
    }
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
    printActCalls();
    return 0;
}
