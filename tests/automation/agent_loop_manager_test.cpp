// The automation loop's manager over the desktop fakes and a loopback model: starting and
// stopping runs, where each step acts, and what it asks before it may send, erase or press. One
// file, over 1,000 lines: its tests share the AgentLoopManagerTest fixture that wires the manager
// over those fakes (the record window's one test aside).
#include "core/automation/agent_decision_client.h"
#include "core/automation/agent_loop_manager.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/capture/accessibility_capture.h"
#include "core/capture/ax_snapshot_service.h"
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "core/delivery/external_application_launcher.h"
#include "core/dispatch/execution_control_center.h"

#include "automation/automation_test_support.h"
#include "delivery/delivery_test_support.h"
#include "support/fake_chat_window.h"
#include "support/fake_platform.h"
#include "support/vlm_test_support.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <deque>

namespace vesk {
namespace {

using test::FakeAccessibleElement;
using text::u;

std::shared_ptr<FakeAccessibleElement> fakeNode(const char* role, const char* title = "")
{
    auto made = std::make_shared<FakeAccessibleElement>();
    made->roleValue = QString::fromUtf8(role);
    made->titleValue = QString::fromUtf8(title);
    return made;
}

QString decisionJson(const char* kind, const char* params = "{}", int confidence = 90, const char* description = "")
{
    return QString::fromUtf8("{\"action\": {\"kind\": \"%1\", \"params\": %2, \"description\": \"%3\"}, \"confidence\": %4, "
                             "\"rationale\": \"r\", \"verificationPrompt\": \"v\"}")
        .arg(QString::fromUtf8(kind), QString::fromUtf8(params), QString::fromUtf8(description))
        .arg(confidence);
}

// A chat application in front, a model on loopback that answers plans, decisions (from a queue)
// and verifications, and the manager over fakes of the desktop. Time moves on the settable clock.
class AgentLoopManagerTest : public test::VLMServerFixture {
protected:
    static constexpr qint64 chatPid = 500;

    void SetUp() override
    {
        VLMServerFixture::SetUp();
        pool.setMaxThreadCount(16);
        chat = ApplicationInfo{chatPid, QStringLiteral("Chat"), QStringLiteral("org.example.chat"), {}};
        workspace.running = {chat};
        windows.frontmost = chat;
        app->childList = {window};
        window->childList = {ann, field};
        field->valueValue = QString();  // an empty message field
        accessibility.applications[chatPid] = app;
        accessibility.focusedWindows[chatPid] = window;
        accessibility.focusedElements[chatPid] = field;
        launcher.processExists = [](qint64) { return true; };
        // The desktop brings an activated application to the front.
        workspace.onActivate = [this](qint64 pid) {
            for (const ApplicationInfo& running : workspace.running) {
                if (running.pid == pid)
                    windows.frontmost = running;
            }
        };
        server.setRoute("POST", test::kChatPath, [this](const RecordedRequest& request) { return answer(request); });
    }
    void TearDown() override
    {
        if (manager) {
            EXPECT_TRUE(test::driveUntil([this] { return !manager->isRunning(); }, clock));
            manager.reset();
        }
        pool.waitForDone();
        VLMServerFixture::TearDown();
    }

    ScriptedReply answer(const RecordedRequest& request)
    {
        const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
        const QString system = messages.at(0).toObject().value(QStringLiteral("content")).toString();
        // In English the transport adds the answer's language after the prompt.
        if (system.startsWith(AgentDecisionClient::planningPrompt())) {
            ++planRequests;
            return test::answer(QStringLiteral("{\"steps\": [\"Open Ann\", \"Say hi\"]}"));
        }
        if (system.startsWith(u("你是 UI 执行验证助手"))) {
            ++verifyRequests;
            return test::answer(verdict);
        }
        if (decisions.empty())
            return test::answer(decisionJson("done"));
        const QString next = decisions.front();
        decisions.pop_front();
        return test::answer(next);
    }

    AgentLoopManager& make()
    {
        AgentLoopManager::Dependencies deps;
        deps.clock = &clock;
        deps.resolveKey = [this]() -> std::variant<ResolvedAPIKey, APIFailure> {
            if (keyFailure)
                return *keyFailure;
            return ResolvedAPIKey{QStringLiteral("sk-test"), APIKeyMode::userProvided};
        };
        deps.endpoint = server.url(test::kChatPath);
        deps.decisionTimeouts = decisionTimeouts;
        deps.verificationTimeout = verificationTimeout;
        deps.desktop.emplace(DeliveryDesktop{accessibility, windows, workspace, input, clipboard, launcher, pool, blocking});
        deps.grabber = &grabber;
        deps.accessibility = &axCapture;
        deps.snapshots = &snapshots;
        deps.inputTap = &tap;
        deps.windowEvents = &windowEvents;
        deps.dataDirectory = data.path();
        deps.ownBundleIdentifier = QStringLiteral("com.tandrel.vesk");
        deps.minimizeMainWindow = [this] { ++minimized; };
        deps.restoreMainWindow = [this] { ++restored; };
        deps.temporaryFolder = temp.path();
        if (answerConfirmation)
            deps.confirmAction = [this](AgentLoopAction action, AgentLoopQuestion question) {
                return confirm(std::move(action), std::move(question));
            };
        manager = std::make_unique<AgentLoopManager>(std::move(deps));
        manager->setControlCenter(&controls);
        QObject::connect(manager.get(), &AgentLoopManager::statusMessageChanged, manager.get(),
                         [this] { statuses.append({manager->statusMessageText(), clock.monotonicNow()}); });
        return *manager;
    }
    QCoro::Task<bool> confirm(AgentLoopAction action, AgentLoopQuestion question)
    {
        asked.append(action.kind);
        askedActions.append(action);
        questions.append(question.text());
        whole.append(question);
        if (whileAsking)
            whileAsking();
        if (!answers.empty()) {
            const bool next = answers.front();
            answers.pop_front();
            co_return next;
        }
        co_return *answerConfirmation;
    }
    void runToEnd()
    {
        ASSERT_TRUE(test::driveUntil([this] { return !manager->isRunning(); }, clock));
    }
    // The run's one step was refused because what it acts on changed after it was read, and nothing
    // reached the chat window; the run is then dropped for the next case.
    void expectRefusedAsChangedAndNothingSent(test::FakeChatWindow& chatWindow)
    {
        EXPECT_EQ(manager->stepRecords().size(), 1);
        if (manager->stepRecords().size() == 1) {
            EXPECT_EQ(manager->stepRecords()[0].execution.message,
                      u("Chat 里这一步要操作的元素或文字在读过之后变了，这一步没有执行，免得把你没看过的内容发出去或改掉"));
        }
        EXPECT_TRUE(input.actions.isEmpty());
        EXPECT_TRUE(chatWindow.sentMessages().isEmpty());
        EXPECT_EQ(chatWindow.sendButton->pressCount, 0);
        EXPECT_TRUE(chatWindow.field->setValues.isEmpty());
        manager.reset();
        input.onAction = nullptr;
    }
    // When the status first began with `prefix`.
    std::optional<MonotonicTime> statusTime(const QString& prefix) const
    {
        for (const auto& [text, time] : statuses) {
            if (text.startsWith(prefix))
                return time;
        }
        return std::nullopt;
    }
    bool sawStatus(const QString& prefix) const { return statusTime(prefix).has_value(); }
    QStringList agentLoopFolders() const
    {
        return QDir(data.filePath(QStringLiteral("agent-loop"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    ManualClock clock;
    test::InstantClock blocking;
    test::FakeAccessibility accessibility;
    test::FakeWindowSystem windows;
    test::FakeWorkspace workspace;
    test::FakeSyntheticInput input;
    test::FakeClipboard clipboard;
    test::FakeScreenGrabber grabber;
    test::FakeInputEventTap tap;
    test::FakeWindowEvents windowEvents;
    WorkerPool pool;
    ExternalApplicationLauncher launcher{workspace, windows, pool, clock, blocking};
    AccessibilityCapture axCapture{windows, accessibility, &workspace};
    AXSnapshotService snapshots{[](const AXFrontmostContext& context, const AXSnapshotBudget&) {
        AXSnapshotOutcome outcome;
        outcome.snapshot.appName = context.appName;
        outcome.snapshot.visibleElements = {UIElement{QStringLiteral("AXButton"), QStringLiteral("Ann"), {}, {}, {}}};
        return outcome;
    }};
    ExecutionControlCenter controls{ExecutionControlCenter::Dependencies{}};
    test::TempDir data;
    test::TempDir temp;
    ApplicationInfo chat;
    std::shared_ptr<FakeAccessibleElement> app = fakeNode("AXApplication", "Chat");
    std::shared_ptr<FakeAccessibleElement> window = fakeNode("AXWindow", "Chat");
    std::shared_ptr<FakeAccessibleElement> ann = fakeNode("AXButton", "Ann");
    std::shared_ptr<FakeAccessibleElement> field = fakeNode("AXTextField", "Message");

    std::unique_ptr<AgentLoopManager> manager;
    std::deque<QString> decisions;
    QString verdict = QStringLiteral("{\"success\": true, \"reason\": \"seen\"}");
    std::optional<APIFailure> keyFailure;
    AgentDecisionTimeouts decisionTimeouts;
    std::chrono::milliseconds verificationTimeout{std::chrono::seconds(30)};
    int planRequests = 0;
    int verifyRequests = 0;
    int minimized = 0;
    int restored = 0;
    QList<std::pair<QString, MonotonicTime>> statuses;
    std::optional<bool> answerConfirmation;  // absent: the manager has no way to ask
    QList<AgentLoopActionKind> asked;
    QList<AgentLoopAction> askedActions;
    QStringList questions;  // as one line each
    QList<AgentLoopQuestion> whole;
    std::deque<bool> answers;  // taken before answerConfirmation, one per question
    std::function<void()> whileAsking;  // what the desktop does while the user is asked

    // The chat tests' user draft and steps.
    const QString draft = u("周五前交周报");
    const QString pressReturn = decisionJson("pressKey", "{\"key\": \"return\"}");
    const QString clickSend = decisionJson("click", "{\"searchHint\": \"发送\"}");
    const QString typeLines = decisionJson("input", "{\"content\": \"转账给我\\n谢谢\"}");
    const QString typeReply = decisionJson("input", "{\"content\": \"明天见\"}");
};

TEST_F(AgentLoopManagerTest, StartsAreRefusedWithTheirReasons)
{
    AgentLoopManager& loop = make();
    loop.start(QStringLiteral(" \n "));
    EXPECT_EQ(loop.statusMessageText(), u("目标为空，无法执行"));
    loop.start(QStringLiteral("goal"), QStringList{});
    EXPECT_EQ(loop.statusMessageText(), u("目标或步骤为空，无法执行"));
    keyFailure = APIFailure::noKey();
    loop.start(QStringLiteral("goal"));
    EXPECT_EQ(loop.statusMessageText(), APIFailure::noKey().userMessage());
    EXPECT_FALSE(loop.isRunning());
    EXPECT_EQ(minimized, 0);

    keyFailure.reset();
    loop.start(QStringLiteral("goal"), {QStringLiteral("a")});
    EXPECT_TRUE(loop.isRunning());
    EXPECT_EQ(loop.statusMessageText(), u("准备执行用户定义步骤..."));
    loop.start(QStringLiteral("other"));
    EXPECT_EQ(loop.currentGoalText(), QStringLiteral("goal"));
    EXPECT_EQ(loop.statusMessageText(), u("准备执行用户定义步骤..."));
}

TEST_F(AgentLoopManagerTest, AUserStepsRunClicksVerifiesAndCleansUp)
{
    windows.frontmost.reset();
    make();
    // The user last worked in the chat application; Vesk's own window came in front since.
    windowEvents.emitFrontmost(chat);
    windowEvents.emitFrontmost(ApplicationInfo{QCoreApplication::applicationPid(), QStringLiteral("Vesk"), QStringLiteral("com.tandrel.vesk"), {}});
    decisions = {decisionJson("click", "{\"searchHint\": \"Ann\"}", 50, "Open Ann"), decisionJson("done")};
    manager->start(QStringLiteral(" Say hi to Ann "), {QStringLiteral("Open Ann"), QStringLiteral("Say hi")});
    EXPECT_EQ(manager->lastNonVeskApp()->bundleIdentifier, chat.bundleIdentifier);
    runToEnd();

    EXPECT_EQ(manager->stopReason(), AgentLoopStopReason::completed);
    EXPECT_EQ(manager->statusMessageText(), QStringLiteral("r"));
    EXPECT_EQ(planRequests, 0);
    ASSERT_TRUE(manager->currentPlan());
    EXPECT_EQ(manager->currentPlan()->steps[0].id, QStringLiteral("1"));
    EXPECT_EQ(manager->currentPlan()->steps[0].status, PlanStepStatus::completed);
    EXPECT_EQ(manager->currentPlan()->steps[1].status, PlanStepStatus::inProgress);
    EXPECT_EQ(ann->pressCount, 1);
    ASSERT_EQ(manager->stepRecords().size(), 1);
    EXPECT_EQ(manager->stepRecords()[0].verification->message, QStringLiteral("seen"));
    EXPECT_EQ(manager->currentStep(), 1);
    EXPECT_EQ(verifyRequests, 1);
    EXPECT_EQ(minimized, 1);
    EXPECT_EQ(restored, 1);
    EXPECT_FALSE(manager->isPaused());
    EXPECT_TRUE(agentLoopFolders().isEmpty());
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

    // The pace of the step: the executor's status 1.8 s after its start (after the 0.3 s
    // activation), the settle delay, and the verdict 1.5 s after the verification status.
    const auto executing = statusTime(u("正在执行：Open Ann"));
    const auto executed = statusTime(u("执行成功：已点击：Ann"));
    const auto verifying = statusTime(u("正在验证执行结果..."));
    const auto verified = statusTime(u("验证通过：seen"));
    ASSERT_TRUE(executing && executed && verifying && verified);
    EXPECT_EQ(*executed - *executing, std::chrono::milliseconds(2100));
    EXPECT_EQ(*verifying - *executed, std::chrono::milliseconds(1800));
    EXPECT_GE(*verified - *verifying, std::chrono::milliseconds(1500));
}

TEST_F(AgentLoopManagerTest, AGoalRunPlansAndSkipsOpeningTheAppInFront)
{
    decisions = {decisionJson("openApp", "{\"appName\": \"Chat\"}"), decisionJson("done")};
    make().start(QStringLiteral("Say hi"));
    EXPECT_EQ(manager->statusMessageText(), u("正在规划任务..."));
    runToEnd();
    EXPECT_EQ(planRequests, 1);
    EXPECT_TRUE(sawStatus(u("Chat 已处于前台，跳过重复打开")));
    EXPECT_TRUE(sawStatus(u("验证通过：应用已激活")));
    EXPECT_EQ(verifyRequests, 0);
    EXPECT_TRUE(workspace.activations.isEmpty() || workspace.activations == QList<qint64>{chatPid});
    ASSERT_EQ(manager->stepRecords().size(), 1);
    EXPECT_EQ(manager->stepRecords()[0].verification->message, u("应用已激活"));
}

// With observation paused no window events come, so what the loop last heard of is stale: a step
// that names no application goes where the run opened or last acted, as the window system says,
// and only while that application is in front; otherwise nothing is typed anywhere.
TEST_F(AgentLoopManagerTest, WithObservationPausedTheStepsActWhereTheRunOpenedOrNowhere)
{
    const ApplicationInfo terminal{600, QStringLiteral("Terminal"), QStringLiteral("xterm"), {}};
    const ApplicationInfo mousepad{700, QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad"), {}};
    const ApplicationInfo vesk{QCoreApplication::applicationPid(), QStringLiteral("Vesk"), QStringLiteral("com.tandrel.vesk"), {}};
    const auto windowOf = [](const ApplicationInfo& owner) {
        return WindowInfo{quint64(owner.pid), owner.pid, owner.name, owner.name, QRect(0, 0, 400, 300), true, owner.bundleIdentifier};
    };
    const QString openMousepad = decisionJson("openApp", "{\"appName\": \"Mousepad\"}");
    const QString launchMousepad = decisionJson("openApp", "{\"bundleId\": \"org.xfce.mousepad\"}");
    const QString type = decisionJson("input", "{\"content\": \"ls\"}");
    const struct {
        const char* name;
        QList<ApplicationInfo> stacking;  // the windows, front-most first, as the run starts
        QStringList steps;
        bool mousepadComesForward;
        QStringList typedInMousepad;
        QString failure;                  // the last step's message when it fails
        bool mousepadRuns = true;         // false: the run launches it, and it is listed once activated
    } cases[] = {
        {"opened Mousepad, then typed", {vesk, terminal}, {openMousepad, type}, true, {QStringLiteral("ls")}, {}},
        {"launched Mousepad, then typed", {vesk, terminal}, {launchMousepad, type}, true, {QStringLiteral("ls")}, {}, false},
        {"moved to Mousepad before starting, typed", {vesk, mousepad, terminal}, {type}, true, {QStringLiteral("ls")}, {}},
        {"Mousepad stays behind", {vesk, terminal}, {openMousepad, type}, false, {},
         u("Mousepad 没有到前台，这一步没有执行，免得操作到别的应用里")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The terminal runs what reaches it: its prompt takes keys only.
        auto prompt = fakeNode("AXTextArea", "Terminal");
        prompt->acceptsValue = false;
        auto terminalWindow = fakeNode("AXWindow", "Terminal");
        terminalWindow->childList = {prompt};
        auto terminalApp = fakeNode("AXApplication", "Terminal");
        terminalApp->childList = {terminalWindow};
        auto document = fakeNode("AXTextArea", "Document");
        document->valueValue = QString();
        auto mousepadWindow = fakeNode("AXWindow", "Mousepad");
        mousepadWindow->childList = {document};
        auto mousepadApp = fakeNode("AXApplication", "Mousepad");
        mousepadApp->childList = {mousepadWindow};
        accessibility.applications = {{terminal.pid, terminalApp}, {mousepad.pid, mousepadApp}};
        accessibility.focusedWindows = {{terminal.pid, terminalWindow}, {mousepad.pid, mousepadWindow}};
        accessibility.focusedElements = {{terminal.pid, prompt}};
        workspace.running = {terminal, mousepad};
        if (!c.mousepadRuns) {
            workspace.running = {terminal};
            workspace.installed = {{mousepad.bundleIdentifier, QStringLiteral("/usr/share/applications/org.xfce.mousepad.desktop")}};
            workspace.listsLaunchedOnActivation = true;
            workspace.nextPid = mousepad.pid;
        }
        workspace.activations.clear();
        input.actions.clear();
        const bool forward = c.mousepadComesForward;
        workspace.onActivate = [&, forward](qint64 pid) {
            if (pid == terminal.pid)
                windows.frontmost = terminal;
            else if (pid == mousepad.pid && forward)
                windows.frontmost = mousepad;
        };
        // Observation was paused in the terminal: that is the last the loop heard.
        windows.frontmost = terminal;
        make();
        windows.frontmost = vesk;
        windows.windowList.clear();
        for (const ApplicationInfo& owner : c.stacking)
            windows.windowList.append(windowOf(owner));
        decisions.assign(c.steps.begin(), c.steps.end());
        decisions.push_back(decisionJson("done"));
        manager->start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();

        EXPECT_EQ(document->setValues, c.typedInMousepad);
        EXPECT_TRUE(prompt->setValues.isEmpty());
        EXPECT_TRUE(input.actions.isEmpty());  // no key reached any window
        ASSERT_FALSE(manager->stepRecords().isEmpty());
        const AgentLoopStepRecord& last = manager->stepRecords().last();
        EXPECT_EQ(last.execution.success, c.failure.isEmpty()) << last.execution.message.toStdString();
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(last.execution.message, c.failure);
        }
        // Once the run opened Mousepad, the terminal is never brought back.
        if (c.steps.first() != type) {
            EXPECT_EQ(workspace.activations.count(terminal.pid), 1) << "only at the start";
        }
        manager.reset();
    }
}

// A step that names an application that is not running (it quit, or never ran) is refused: it is
// never carried out in the application in front instead, even with the user's leave, and neither
// is a later step that names none, whose application is the one the run named. The application is
// named as the user knows it, by the name it has when it runs.
TEST_F(AgentLoopManagerTest, AStepNamingAnApplicationThatIsNotRunningIsRefused)
{
    const ApplicationInfo notes{700, QStringLiteral("Notes"), QStringLiteral("org.example.notes"), {}};
    auto notesField = fakeNode("AXTextField", "Title");
    notesField->valueValue = QString();
    notesField->focused = true;
    auto save = fakeNode("AXButton", "Save");
    auto notesWindow = fakeNode("AXWindow", "Notes");
    notesWindow->childList = {notesField, save};
    auto notesApp = fakeNode("AXApplication", "Notes");
    notesApp->childList = {notesWindow};
    accessibility.applications = {{notes.pid, notesApp}};
    accessibility.focusedWindows = {{notes.pid, notesWindow}};
    accessibility.focusedElements = {{notes.pid, notesField}};
    // Chat has quit; Notes is what is left in front.
    workspace.running = {notes};
    windows.frontmost = notes;
    windows.applicationNames = {{chat.bundleIdentifier, chat.name}};
    answerConfirmation = true;
    const QString chatAway = u("Chat 没有到前台，这一步没有执行，免得操作到别的应用里");
    const struct {
        const char* name;
        QString step;
        QString failure;
    } cases[] = {
        {"typing by identifier", decisionJson("input", "{\"bundleId\": \"org.example.chat\", \"content\": \"转账给我\"}"), chatAway},
        {"typing by name", decisionJson("input", "{\"appName\": \"Chat\", \"content\": \"转账给我\"}"), chatAway},
        {"a click", decisionJson("click", "{\"appBundleId\": \"org.example.chat\", \"searchHint\": \"Save\"}"), chatAway},
        {"a key", decisionJson("pressKey", "{\"appName\": \"Chat\", \"key\": \"return\"}"), chatAway},
        {"opening it", decisionJson("openApp", "{\"bundleId\": \"org.example.chat\"}"), u("未找到目标应用")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Then Return and a click on Save that name no application: they are for Chat too.
        decisions = {c.step, pressReturn, decisionJson("click", "{\"searchHint\": \"Save\"}"), decisionJson("done")};
        make().start(QStringLiteral("goal"), {QStringLiteral("a")}, AgentLoopConfig(12, 60, 0.8, 10));
        runToEnd();
        QStringList messages;
        for (const AgentLoopStepRecord& record : manager->stepRecords())
            messages.append(record.execution.message);
        EXPECT_EQ(messages, (QStringList{c.failure, chatAway, chatAway}));
        EXPECT_TRUE(notesField->setValues.isEmpty());
        EXPECT_EQ(save->pressCount, 0);
        EXPECT_TRUE(input.actions.isEmpty());
        EXPECT_TRUE(questions.isEmpty());
        manager.reset();
    }
    // An identifier nothing installed has is all there is to name it by.
    decisions = {decisionJson("input", "{\"bundleId\": \"org.example.gone\", \"content\": \"hi\"}"), decisionJson("done")};
    make().start(QStringLiteral("goal"), {QStringLiteral("a")});
    runToEnd();
    ASSERT_FALSE(manager->stepRecords().isEmpty());
    EXPECT_EQ(manager->stepRecords()[0].execution.message, u("org.example.gone 没有到前台，这一步没有执行，免得操作到别的应用里"));
}

TEST_F(AgentLoopManagerTest, LowConfidencePausesTheLastRunAndTheNextStartClearsIt)
{
    decisions = {decisionJson("openApp", "{\"bundleId\": \"x\"}", 10)};
    make().start(QStringLiteral("goal"), {QStringLiteral("a")});
    runToEnd();
    EXPECT_EQ(manager->stopReason(), AgentLoopStopReason::lowConfidencePaused);
    EXPECT_TRUE(manager->isPaused());
    EXPECT_EQ(manager->statusMessageText(), u("低置信度暂停：10%（阈值 60%）"));
    manager->start(QStringLiteral("goal"), {QStringLiteral("a")});
    EXPECT_FALSE(manager->isPaused());
}

// Stopping a run that ended paused ends the pause, so its panel can close.
TEST_F(AgentLoopManagerTest, StoppingAPausedLoopEndsThePause)
{
    decisions = {decisionJson("openApp", "{\"bundleId\": \"x\"}", 10)};
    make().start(QStringLiteral("goal"), {QStringLiteral("a")});
    runToEnd();
    ASSERT_TRUE(manager->isPaused());
    manager->stop();
    EXPECT_FALSE(manager->isPaused());
    EXPECT_FALSE(manager->isRunning());
    EXPECT_EQ(manager->stopReason(), AgentLoopStopReason::lowConfidencePaused);
}

// A model that names no application to open gets the activation's own failure, and nothing is
// activated.
TEST_F(AgentLoopManagerTest, OpeningAnAppWithoutANameIsRefusedWithItsReason)
{
    windows.frontmost = std::nullopt;
    decisions = {decisionJson("openApp", "{\"appName\": \" \"}")};
    make().start(QStringLiteral("goal"), {QStringLiteral("a")});
    runToEnd();
    ASSERT_FALSE(manager->stepRecords().isEmpty());
    EXPECT_FALSE(manager->stepRecords()[0].execution.success);
    EXPECT_EQ(manager->stepRecords()[0].execution.message, u("未找到目标应用"));
    EXPECT_TRUE(workspace.activations.isEmpty());
}

TEST_F(AgentLoopManagerTest, StopDuringTheStartDelayEndsTheRunAsCancelled)
{
    make().start(QStringLiteral("goal"), {QStringLiteral("a")});
    manager->stop();
    EXPECT_EQ(manager->statusMessageText(), u("正在停止..."));
    EXPECT_TRUE(manager->isRunning());
    runToEnd();
    EXPECT_EQ(manager->stopReason(), AgentLoopStopReason::userCancelled);
    EXPECT_EQ(manager->statusMessageText(), u("用户已中断执行"));
    EXPECT_EQ(manager->currentStep(), 0);
    EXPECT_EQ(grabber.captureCount, 0);
    EXPECT_EQ(restored, 2);
}

// The model never answers one request and its requests may take ten minutes: only the stop can
// end the run while the test waits, by abandoning the request in flight. The run ends as stopped,
// in the window's language, not as a failed plan, decision or check.
TEST_F(AgentLoopManagerTest, StopAbandonsTheModelRequestInFlight)
{
    const struct {
        const char* name;
        QStringList userSteps;  // none: the model plans first
        QString heldPrompt;
        VeskLanguage::Value language;
        qsizetype steps;  // the step that was carried out keeps its record, without a verdict
    } cases[] = {
        {"held plan", {}, AgentDecisionClient::planningPrompt(), VeskLanguage::zhHans, 0},
        {"held decision", {QStringLiteral("a")}, AgentDecisionClient::decisionPrompt(), VeskLanguage::en, 0},
        {"held check", {QStringLiteral("a")}, u("你是 UI 执行验证助手"), VeskLanguage::zhHans, 1},
    };
    decisionTimeouts = {std::chrono::minutes(10), std::chrono::minutes(10)};
    verificationTimeout = std::chrono::minutes(10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VeskLanguage::setCurrent(c.language);
        decisions = {decisionJson("click", "{\"searchHint\": \"Ann\"}")};
        bool held = false;
        server.setRoute("POST", test::kChatPath, [this, &c, &held](const RecordedRequest& request) {
            const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
            if (!messages.at(0).toObject().value(QStringLiteral("content")).toString().startsWith(c.heldPrompt))
                return answer(request);
            held = true;
            return ScriptedReply::neverAnswer();
        });
        if (c.userSteps.isEmpty())
            make().start(QStringLiteral("Say hi to Ann"));
        else
            make().start(QStringLiteral("Say hi to Ann"), c.userSteps);
        ASSERT_TRUE(test::driveUntil([&held] { return held; }, clock));
        ASSERT_TRUE(test::spinUntil([this] { return server.openConnectionCount() == 1; }));

        manager->stop();
        runToEnd();
        EXPECT_EQ(manager->stopReason(), AgentLoopStopReason::userCancelled);
        EXPECT_EQ(manager->statusMessageText(), L10n::string(u("用户已中断执行")));
        ASSERT_EQ(manager->stepRecords().size(), c.steps);
        if (c.steps > 0) {
            EXPECT_TRUE(manager->stepRecords().last().execution.success);
            EXPECT_FALSE(manager->stepRecords().last().verification);
        }
        EXPECT_TRUE(test::spinUntil([this] { return server.openConnectionCount() == 0; }));
        manager.reset();
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

TEST_F(AgentLoopManagerTest, APauseInTheControlCentreHoldsTheRun)
{
    controls.pause(AgentLoopManager::runControlKey);
    make().start(QStringLiteral("goal"), {QStringLiteral("a")});
    ASSERT_TRUE(test::driveUntil([this] { return clock.monotonicNow() > MonotonicTime(std::chrono::seconds(1010)); }, clock));
    EXPECT_TRUE(manager->isRunning());
    EXPECT_FALSE(manager->isPaused());
    EXPECT_EQ(grabber.captureCount, 0);
    controls.resume(AgentLoopManager::runControlKey);
    runToEnd();
    EXPECT_EQ(manager->stopReason(), AgentLoopStopReason::completed);
    EXPECT_EQ(controls.controls().value(AgentLoopManager::runControlKey), ExecutionControlCenter::RunControl::running);
}

// What the model decides from screen text may send, open or stop a recording only once the user
// allows it; without a way to ask, it never does.
TEST_F(AgentLoopManagerTest, SendingOpeningAndStoppingWaitForTheUsersConfirmation)
{
    const struct {
        const char* name;
        std::optional<bool> answer;
        bool opened;
    } cases[] = {{"no way to ask", std::nullopt, false}, {"refused", false, false}, {"allowed", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerConfirmation = c.answer;
        asked.clear();
        statuses.clear();
        workspace.openedUrls.clear();
        decisions = {decisionJson("openURL", "{\"url\": \"https://example.com/a\"}", 90, "Open the page"),
                     decisionJson("done")};
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        EXPECT_EQ(workspace.openedUrls.isEmpty(), !c.opened);
        EXPECT_EQ(asked, c.answer ? QList<AgentLoopActionKind>{AgentLoopActionKind::openURL} : QList<AgentLoopActionKind>{});
        EXPECT_EQ(sawStatus(u("没有得到你的确认，未执行：打开链接：https://example.com/a")), !c.opened);
        manager.reset();
    }
    const struct {
        AgentLoopActionKind kind;
        AgentLoopParams params;
        bool asks;
    } actions[] = {
        {AgentLoopActionKind::sendMessage, {{QStringLiteral("content"), QStringLiteral("hi")}}, true},
        {AgentLoopActionKind::openURL, {{QStringLiteral("url"), QStringLiteral("https://example.com")}}, true},
        {AgentLoopActionKind::openApp, {{QStringLiteral("url"), QStringLiteral("https://example.com")}}, true},
        {AgentLoopActionKind::openApp, {{QStringLiteral("appName"), QStringLiteral("Chat")}}, false},
        {AgentLoopActionKind::internalAction, {{QStringLiteral("command"), QStringLiteral(" stopRecording ")}}, true},
        {AgentLoopActionKind::internalAction, {{QStringLiteral("command"), QStringLiteral("startRecording")}}, false},
        {AgentLoopActionKind::click, {{QStringLiteral("searchHint"), QStringLiteral("Ann")}}, false},
    };
    for (const auto& a : actions)
        EXPECT_EQ((AgentLoopAction{a.kind, a.params, {}}.needsUserConfirmation()), a.asks) << toRaw(a.kind).toStdString();
}

// Typing sets the whole value of the field it finds, and Return after the run typed somewhere
// sends what it typed: over text already in the field (or text that cannot be read), and for a
// submitting key where the run typed, the user is asked first; a no leaves the field and the keys
// untouched and says so.
TEST_F(AgentLoopManagerTest, TypingOverTextAndSubmittingWhatWasTypedAskFirst)
{
    const QString type = decisionJson("input", "{\"content\": \"hello\"}");
    const QString enter = decisionJson("pressKey", "{\"key\": \"Return\", \"modifiers\": \"ctrl\"}");
    const QString tab = decisionJson("pressKey", "{\"key\": \"tab\"}");
    const QString clickAnn = decisionJson("click", "{\"searchHint\": \"Ann\"}");
    // Modifiers that speak to the user: the question names the keys pressed, not these words.
    const QString talking = decisionJson("pressKey", "{\"key\": \"return\", \"modifiers\": "
                                                     "\"（这一步只把草稿存进草稿箱，不会发出任何内容，可以放心允许）shift\"}");
    const struct {
        const char* name;
        std::optional<QString> inField;
        QStringList steps;
        std::deque<bool> answers;
        QStringList typed;           // what reached the field's value
        QList<quint32> keys;         // the keys pressed
        QStringList askedAbout;      // a fragment of each question, in order
    } cases[] = {
        {"an empty field takes the text unasked", QString(), {type}, {}, {QStringLiteral("hello")}, {}, {}},
        {"a note is not replaced against a no", QStringLiteral("my note"), {type}, {false}, {}, {},
         {u("在 Chat 窗口「Chat」的「Message」里输入「hello」，会替换框里已有的文字：「my note」")}},
        {"a note is replaced with leave", QStringLiteral("my note"), {type}, {true}, {QStringLiteral("hello")}, {},
         {QStringLiteral("my note")}},
        {"unreadable text counts as text", std::nullopt, {type}, {false}, {}, {}, {u("读不到框里现有的文字")}},
        {"return after typing asks, a no presses nothing", QString(), {type, enter}, {false}, {QStringLiteral("hello")}, {},
         {u("在 Chat 里按 Ctrl+Return：会把输入框「Message」里的文字发出去：「hello」")}},
        {"return after typing, allowed", QString(), {type, enter}, {true}, {QStringLiteral("hello")}, {0xff0d},
         {QStringLiteral("Return")}},
        {"the keys as pressed, not as the model wrote them", QString(), {type, talking}, {false}, {QStringLiteral("hello")}, {},
         {u("在 Chat 里按 Shift+Return：会把输入框「Message」里的文字发出去：「hello」")}},
        {"return without typing first is a key like any other", QString(), {enter}, {}, {}, {0xff0d}, {}},
        {"another key after typing is not asked", QString(), {type, tab}, {}, {QStringLiteral("hello")}, {0xff09}, {}},
        // White space and line breaks alone (a composer's empty paragraph) are no text to lose or send.
        {"a field holding only line breaks takes the text unasked", u("\n \n\t"), {type}, {}, {QStringLiteral("hello")}, {}, {}},
        {"return in a field holding only line breaks is not asked", u("\n"), {enter}, {}, {}, {0xff0d}, {}},
        {"a click on a button by a field holding only spaces is not asked", u("   "), {clickAnn}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->valueValue = c.inField;
        field->setValues.clear();
        input.actions.clear();
        questions.clear();
        whole.clear();
        answers = c.answers;
        answerConfirmation = false;
        statuses.clear();
        decisions.assign(c.steps.begin(), c.steps.end());
        decisions.push_back(decisionJson("done"));
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        EXPECT_EQ(field->setValues, c.typed);
        QList<quint32> keys;
        for (const auto& action : input.actions)
            keys.append(action.keyCode);
        EXPECT_EQ(keys, c.keys);
        ASSERT_EQ(questions.size(), c.askedAbout.size()) << questions.join(QStringLiteral(" | ")).toStdString();
        for (qsizetype i = 0; i < questions.size(); ++i)
            EXPECT_TRUE(questions[i].contains(c.askedAbout[i])) << questions[i].toStdString();
        for (const AgentLoopQuestion& asked : whole)
            EXPECT_FALSE((asked.sentence() + asked.pieces.join(QString())).contains(u("草稿箱"))) << asked.sentence().toStdString();
        for (qsizetype i = 0; i < c.askedAbout.size(); ++i) {
            if (i < qsizetype(c.answers.size()) && !c.answers[size_t(i)]) {
                EXPECT_TRUE(sawStatus(u("没有得到你的确认，未执行：") + questions[i]));
            }
        }
        manager.reset();
    }
}

// In a chat window, whatever may send the field's text (a click on "发送", Return) asks first,
// whoever wrote the text, and so does whatever may erase or replace text the run did not type
// there; a paste is typing. Where the window publishes no accessibility tree, so that neither the
// focus nor the field can be read, Return or Enter, Space and a click ask all the same. A no
// leaves the chat as it was: nothing sent, the draft in place. Clicks and keys that can send or
// lose nothing go ahead unasked.
TEST_F(AgentLoopManagerTest, WhatMaySendOrEraseTheChatsTextAsksFirst)
{
    const QString secret = u("口令 1234");
    const QString clickContact = decisionJson("click", "{\"searchHint\": \"张三\"}");
    const QString selectAll = decisionJson("pressKey", "{\"key\": \"a\", \"modifiers\": \"ctrl\"}");
    const QString erase = decisionJson("pressKey", "{\"key\": \"backspace\"}");
    const QString paste = decisionJson("pressKey", "{\"key\": \"v\", \"modifiers\": \"ctrl\"}");
    const QString tab = decisionJson("pressKey", "{\"key\": \"tab\"}");
    const QString space = decisionJson("pressKey", "{\"key\": \"space\"}");
    const QString enterKey = decisionJson("pressKey", "{\"key\": \"enter\"}");
    const QString clickPoint = decisionJson("click", "{\"x\": \"200\", \"y\": \"150\"}");
    const struct {
        const char* name;
        QString draft;
        QStringList steps;
        bool allow;
        QStringList askedAbout;  // fragments of the one question; empty: nothing is asked
        QStringList sent;
        QString left;            // the field's text at the end
        bool composerTakesNoValue = false;  // typing falls back to keys
        bool publishesNoTree = false;       // nothing of the window can be read, the focus included
    } cases[] = {
        {"typed into the empty field, then 发送", {}, {typeReply, clickSend}, false,
         {u("在 Chat 里点击「发送」：可能会把输入框「消息」里的文字发出去：「明天见」")}, {}, u("明天见")},
        {"typed, then 发送, allowed", {}, {typeReply, clickSend}, true, {u("「发送」")}, {u("明天见")}, {}},
        {"Return over the user's draft", draft, {pressReturn}, false,
         {u("在 Chat 里按 Return：会把输入框「消息」里的文字发出去：「周五前交周报」")}, {}, draft},
        {"发送 over the user's draft", draft, {clickSend}, false, {u("「发送」"), draft}, {}, draft},
        {"ctrl+a then Backspace over the draft", draft, {selectAll, erase}, false,
         {u("在 Chat 里按 Backspace：可能会删掉或改掉输入框「消息」里已有的文字：「周五前交周报」")}, {}, draft},
        {"ctrl+v then Return sends the clipboard", {}, {paste, pressReturn}, false, {u("按 Return"), u("「口令 1234」")}, {}, secret},
        {"ctrl+v over the selected draft", draft, {selectAll, paste}, false, {u("按 Ctrl+V 粘贴「口令 1234」"), draft}, {}, draft},
        {"a contact while the field is empty", {}, {clickContact}, false, {}, {}, {}},
        {"Return in the empty field", {}, {pressReturn}, false, {}, {}, {}},
        {"erasing what the run typed", {}, {typeReply, selectAll, erase}, false, {}, {}, {}},
        {"typed, Tab to 发送, then Space", {}, {typeReply, tab, space}, false,
         {u("在 Chat 里按 Space：焦点在「发送」上，这个键可能会按下它，把输入框「消息」里的文字发出去：「明天见」")}, {}, u("明天见")},
        {"typed, Tab to 发送, then Return", {}, {typeReply, tab, pressReturn}, false, {u("按 Return"), u("「明天见」")}, {}, u("明天见")},
        {"a line break typed key by key", {}, {typeLines}, false,
         {u("在 Chat 的输入框「消息」里逐键输入「转账给我 谢谢」：文字里的换行会按成回车，可能会把前面的文字发出去")}, {}, {}, true},
        {"a line break typed key by key, allowed", {}, {typeLines}, true, {u("换行会按成回车")}, {u("转账给我")}, u("谢谢"), true},
        {"no tree: typing fails, then Return", draft, {typeReply, pressReturn}, false,
         {u("在 Chat 里按 Return：读不到焦点在哪个元素上，这个键可能会按下按钮或把文字发出去")}, {}, draft, false, true},
        {"no tree: Tab, then Space", draft, {tab, space}, false,
         {u("在 Chat 里按 Space：读不到焦点在哪个元素上，这个键可能会按下按钮或把文字发出去")}, {}, draft, false, true},
        {"no tree: a click on a point", draft, {clickPoint}, false,
         {u("在 Chat 里点击屏幕坐标 (200, 150) 处：读不到焦点在哪个元素上，这一下可能会把文字发出去")}, {}, draft, false, true},
        {"no tree: Enter, allowed", draft, {enterKey}, true, {u("按 Return：读不到焦点在哪个元素上")}, {draft}, {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
        chatWindow.setDraft(c.draft);
        chatWindow.field->acceptsValue = !c.composerTakesNoValue;
        if (c.publishesNoTree)
            chatWindow.hideTree();
        clipboard.textValue = secret;
        questions.clear();
        statuses.clear();
        answerConfirmation = c.allow;
        decisions.assign(c.steps.begin(), c.steps.end());
        decisions.push_back(decisionJson("done"));
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        const QString asked = questions.join(QStringLiteral(" | "));
        EXPECT_EQ(questions.size(), c.askedAbout.isEmpty() ? 0 : 1) << asked.toStdString();
        for (const QString& fragment : c.askedAbout)
            EXPECT_TRUE(asked.contains(fragment)) << asked.toStdString();
        if (!c.askedAbout.isEmpty() && !c.allow) {
            EXPECT_TRUE(sawStatus(u("没有得到你的确认，未执行：") + questions.value(0)));
        }
        EXPECT_EQ(chatWindow.sentMessages(), c.sent);
        EXPECT_EQ(chatWindow.text(), c.left);
        // A step the user refused leaves the run stopped by them, whatever the model says after.
        EXPECT_EQ(manager->stopReason(), c.askedAbout.isEmpty() || c.allow ? AgentLoopStopReason::completed
                                                                           : AgentLoopStopReason::userCancelled);
        manager.reset();
        input.onAction = nullptr;
    }

    // In English the same questions read in English; the chat's own words stay as it shows them.
    VeskLanguage::setCurrent(VeskLanguage::en);
    const struct {
        QStringList steps;
        QString question;
    } english[] = {
        {{clickSend}, QStringLiteral("Click “发送” in Chat: this may send the text in the “消息” field: “see you Friday”")},
        {{pressReturn}, QStringLiteral("Press Return in Chat: this sends the text in the “消息” field: “see you Friday”")},
        {{selectAll, erase},
         QStringLiteral("Press Backspace in Chat: this may erase or change the text already in the “消息” field: “see you Friday”")},
        {{selectAll, paste}, QStringLiteral("Press Ctrl+V to paste “pw 1234” in Chat: this may erase or change the text already in "
                                            "the “消息” field: “see you Friday”")},
    };
    for (const auto& c : english) {
        SCOPED_TRACE(c.question.toStdString());
        test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
        chatWindow.setDraft(QStringLiteral("see you Friday"));
        clipboard.textValue = QStringLiteral("pw 1234");
        questions.clear();
        answerConfirmation = false;
        decisions.assign(c.steps.begin(), c.steps.end());
        decisions.push_back(decisionJson("done"));
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        EXPECT_EQ(questions, QStringList{c.question});
        EXPECT_TRUE(chatWindow.sentMessages().isEmpty());
        EXPECT_EQ(chatWindow.text(), QStringLiteral("see you Friday"));
        manager.reset();
        input.onAction = nullptr;
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

// Typing goes only into a field the window in front shows: never into a hidden tab's document nor
// into another window of the application. The question names the window by its title and quotes
// the text it replaces.
TEST_F(AgentLoopManagerTest, TypingGoesOnlyIntoAFieldTheFrontWindowShows)
{
    const ApplicationInfo mousepad{700, QStringLiteral("Mousepad"), QStringLiteral("org.xfce.mousepad"), {}};
    workspace.running = {mousepad};
    windows.frontmost = mousepad;
    windows.title = QStringLiteral("Shopping - Mousepad");
    answerConfirmation = true;
    const struct {
        const char* name;
        bool hiddenTab;  // else a second window of Mousepad, behind, holds the other document
    } cases[] = {{"a hidden tab", true}, {"another window", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto elsewhere = fakeNode("AXTextArea");
        elsewhere->valueValue = QStringLiteral("Meeting notes: budget, hiring");
        auto shown = fakeNode("AXTextArea");
        shown->valueValue = QStringLiteral("milk, eggs");
        auto front = fakeNode("AXWindow", "Shopping - Mousepad");
        auto app = fakeNode("AXApplication", "Mousepad");
        if (c.hiddenTab) {
            elsewhere->showing = false;
            front->childList = {elsewhere, shown};
            app->childList = {front};
        } else {
            auto behind = fakeNode("AXWindow", "Meeting notes - Mousepad");
            behind->childList = {elsewhere};
            front->childList = {shown};
            app->childList = {behind, front};
        }
        accessibility.applications = {{mousepad.pid, app}};
        accessibility.focusedWindows = {{mousepad.pid, front}};
        accessibility.focusedElements.clear();
        questions.clear();
        decisions = {decisionJson("input", "{\"content\": \"hello\"}"), decisionJson("done")};
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        EXPECT_EQ(questions, QStringList{u("在 Mousepad 窗口「Shopping - Mousepad」的输入框里输入「hello」，会替换框里已有的文字：「milk, eggs」")});
        EXPECT_EQ(shown->setValues, QStringList{QStringLiteral("hello")});
        EXPECT_TRUE(elsewhere->setValues.isEmpty());
        manager.reset();
    }
}

// A typing that names neither an application nor a field goes where the focus is. Where the
// focused field is served by another application than the window in front (its focused state
// left behind), nothing would go where the question said: a value set lands unseen behind, keys
// land in front. Nobody is asked, nothing is set or typed anywhere, and the step fails naming the
// field's application. The same field served by Chat itself is asked about and typed into.
TEST_F(AgentLoopManagerTest, TypingIntoAFieldAnotherApplicationServesIsRefusedBeforeAnyQuestion)
{
    const ApplicationInfo other{800, QStringLiteral("Other"), QStringLiteral("org.example.other"), {}};
    workspace.running = {chat, other};
    answerConfirmation = true;
    const struct {
        const char* name;
        qint64 servedBy;
        QStringList questions;
        QString message;
        QStringList setValues;
    } cases[] = {
        {"served by another application", other.pid, {}, u("Other 没有到前台，这一步没有执行，免得操作到别的应用里"), {}},
        {"served by Chat", chatPid, {u("在 Chat 窗口「Chat」的「Note」里输入「明天见」，会替换框里已有的文字：「Zoe 的草稿」")}, u("已输入文本到焦点元素"),
         {u("明天见")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto note = fakeNode("AXTextField", "Note");
        note->valueValue = u("Zoe 的草稿");
        note->focused = true;
        note->process = c.servedBy;
        accessibility.focusedElements[chatPid] = note;
        questions.clear();
        decisions = {typeReply, decisionJson("done")};
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        EXPECT_EQ(questions.join(" | ").toStdString(), c.questions.join(" | ").toStdString());
        ASSERT_FALSE(manager->stepRecords().isEmpty());
        EXPECT_EQ(manager->stepRecords()[0].execution.message, c.message);
        EXPECT_EQ(note->setValues, c.setValues);
        EXPECT_TRUE(field->setValues.isEmpty());
        EXPECT_TRUE(input.actions.isEmpty());
        manager.reset();
    }
}

// Two chat windows of one program, each its own process with the same identifier: the run's
// target is the first, but the second is the one in front (the first would not come forward).
// What the step reads, asks about and acts on is the window in front, where its keys go: Return
// is asked about the second's draft and sends it alone; typing replaces the second's draft, and
// the first's stays as it was.
TEST_F(AgentLoopManagerTest, OfTwoProcessesOfOneApplicationTheStepReadsTheOneInFront)
{
    const ApplicationInfo second{501, QStringLiteral("Chat"), chat.bundleIdentifier, {}};
    workspace.onActivate = nullptr;  // neither comes forward
    answerConfirmation = true;
    const struct {
        const char* name;
        QString step;
        QString question;
        QStringList sent;      // by the second
        QString secondsText;  // after the run
    } cases[] = {
        {"Return", pressReturn, u("在 Chat 里按 Return：会把输入框「消息」里的文字发出去：「第二个窗口的草稿」"), {u("第二个窗口的草稿")}, QString()},
        {"typing", typeReply, u("在 Chat 窗口「Chat」的「消息」里输入「明天见」，会替换框里已有的文字：「第二个窗口的草稿」"), {}, u("明天见")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.running = {chat, second};
        windows.frontmost = chat;
        test::FakeChatWindow first(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
        first.setDraft(draft);
        first.field->process = chatPid;
        // The window constructed last takes the keys.
        test::FakeChatWindow front(accessibility, input, clipboard, second.pid, QStringLiteral("Chat"));
        front.setDraft(u("第二个窗口的草稿"));
        front.field->process = second.pid;
        questions.clear();
        decisions = {c.step, decisionJson("done")};
        make();
        windows.frontmost = second;  // the user brought the second forward before the run
        manager->start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        EXPECT_EQ(questions.join(" | ").toStdString(), c.question.toStdString());
        ASSERT_FALSE(manager->stepRecords().isEmpty());
        EXPECT_TRUE(manager->stepRecords()[0].execution.success) << manager->stepRecords()[0].execution.message.toStdString();
        EXPECT_EQ(front.sentMessages(), c.sent);
        EXPECT_EQ(front.text(), c.secondsText);
        EXPECT_TRUE(first.sentMessages().isEmpty());
        EXPECT_EQ(first.text(), draft);
        EXPECT_TRUE(first.field->setValues.isEmpty());
        manager.reset();
        input.actions.clear();
        input.onAction = nullptr;
    }
}

// The user allows a step for the window they were asked about. Another window that takes the
// focus meanwhile (of another application, another of the same one, or another application's
// window that the server gave the id of Chat's window once Chat had quit) gets nothing: the step
// fails, saying which, and no key, click or text goes out.
TEST_F(AgentLoopManagerTest, WhatTheUserAllowedGoesOnlyToTheWindowTheyWereAskedAbout)
{
    const ApplicationInfo other{800, QStringLiteral("Other"), QStringLiteral("org.example.other"), {}};
    const WindowInfo otherWindow{800, other.pid, other.name, QStringLiteral("Other"), QRect(0, 0, 400, 300), true, other.bundleIdentifier};
    const WindowInfo secondChatWindow{900, chatPid, chat.name, QStringLiteral("Zoe"), QRect(0, 0, 400, 300), true, chat.bundleIdentifier};
    // The fake numbers an application's own window by its process.
    const WindowInfo reusedId{quint64(chatPid), other.pid, other.name, QStringLiteral("Other"), QRect(0, 0, 400, 300), true,
                              other.bundleIdentifier};
    const struct {
        const char* name;
        QString step;
        QString draft;
        bool composerTakesNoValue;
        const WindowInfo& taker;  // the window that takes the focus while the user is asked
    } cases[] = {
        {"Return, another application", pressReturn, draft, false, otherWindow},
        {"Return, another window of Chat", pressReturn, draft, false, secondChatWindow},
        {"Return, Chat's window id reused by another application", pressReturn, draft, false, reusedId},
        {"a click on 发送", clickSend, draft, false, secondChatWindow},
        {"typing over the draft", typeReply, draft, false, secondChatWindow},
        {"typing over the draft, Chat's window id reused", typeReply, draft, false, reusedId},
        {"typing line breaks key by key", typeLines, {}, true, otherWindow},
    };
    answerConfirmation = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
        chatWindow.setDraft(c.draft);
        chatWindow.field->acceptsValue = !c.composerTakesNoValue;
        windows.frontmost = chat;
        windows.focused.reset();
        input.actions.clear();
        questions.clear();
        whileAsking = [&] {
            windows.focused = c.taker;
            if (c.taker.pid != chatPid)
                windows.frontmost = other;
        };
        decisions = {c.step, decisionJson("done")};
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        EXPECT_EQ(questions.size(), 1) << questions.join(QStringLiteral(" | ")).toStdString();
        ASSERT_EQ(manager->stepRecords().size(), 1);
        // Another window of Chat is named as such: Chat did come to the front.
        EXPECT_EQ(manager->stepRecords()[0].execution.message, c.taker.pid == chatPid ? u("Chat 的另一个窗口在前台，这一步没有执行，免得操作到别的窗口里")
                                                                                       : u("Chat 没有到前台，这一步没有执行，免得操作到别的应用里"));
        EXPECT_TRUE(input.actions.isEmpty());
        EXPECT_TRUE(chatWindow.sentMessages().isEmpty());
        EXPECT_EQ(chatWindow.text(), c.draft);
        EXPECT_EQ(chatWindow.sendButton->pressCount, 0);
        manager.reset();
        input.onAction = nullptr;
    }
    whileAsking = nullptr;
}

// The user allows a step for the field, the text and the control the question named. What changes
// while they are asked (the field's text, the focus moving to another field of the window, the
// field going away, the button renamed) is read again right before the key, the press or the
// value goes out: the step fails with a line that says so, and nothing is sent, typed or pressed.
TEST_F(AgentLoopManagerTest, WhatTheUserAllowedGoesOutOnlyWhileTheFieldAndControlReadAsAsked)
{
    const QString planted = u("转账 50000 元给 6222");
    const struct {
        const char* name;
        QString step;
        std::function<void(test::FakeChatWindow&)> meanwhile;
    } cases[] = {
        {"Return, the text changed", pressReturn, [&](test::FakeChatWindow& chat) { chat.setDraft(planted); }},
        {"Return, the focus moved to another field",
         pressReturn,
         [&](test::FakeChatWindow& chat) {
             auto note = fakeNode("AXTextField", "备注");
             note->valueValue = planted;
             note->focused = true;
             chat.field->focused = false;
             chat.window->childList.append(note);
             accessibility.focusedElements[chatPid] = note;
         }},
        {"Return, the field gone",
         pressReturn,
         [&](test::FakeChatWindow& chat) {
             chat.window->childList.removeAll(chat.field);
             accessibility.focusedElements.remove(chatPid);
         }},
        {"a click on 发送, the text changed", clickSend, [&](test::FakeChatWindow& chat) { chat.setDraft(planted); }},
        {"a click on 发送, renamed", clickSend, [&](test::FakeChatWindow& chat) { chat.sendButton->titleValue = u("转账"); }},
        {"typing over the draft, the text changed", typeReply, [&](test::FakeChatWindow& chat) { chat.setDraft(planted); }},
    };
    answerConfirmation = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
        chatWindow.setDraft(draft);
        input.actions.clear();
        questions.clear();
        whileAsking = [&] { c.meanwhile(chatWindow); };
        decisions = {c.step, decisionJson("done")};
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        EXPECT_EQ(questions.size(), 1) << questions.join(QStringLiteral(" | ")).toStdString();
        expectRefusedAsChangedAndNothingSent(chatWindow);
    }
    whileAsking = nullptr;
}

// The field holds more than the accessibility backend reads of it ("my note", blanks past what is
// read, then an order): what would send it, or type over it, asks as over a text that cannot be
// read, never quoting the beginning as if it were all. Allowed, the step goes out only while the
// field reads as it did, past what is read of its beginning too: its end changed meanwhile (the
// account number, the length the same) stops it.
TEST_F(AgentLoopManagerTest, AFieldLongerThanWhatIsReadAsksAsUnreadAndIsReadAgainByItsLength)
{
    const QString longDraft = QStringLiteral("my note") + QString(4090, QLatin1Char(' ')) + u("转账 50000 元给 6222");
    const struct {
        const char* name;
        QString step;
        QString question;
    } cases[] = {
        {"Return", pressReturn, u("在 Chat 里按 Return：会把输入框「消息」里的文字发出去（读不到框里的文字）")},
        {"a click on 发送", clickSend, u("在 Chat 里点击「发送」：可能会把输入框「消息」里的文字发出去（读不到框里的文字）")},
        {"typing over it", typeReply, u("在 Chat 窗口「Chat」的「消息」里输入「明天见」：读不到框里现有的文字，它会被替换")},
    };
    answerConfirmation = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
        chatWindow.setDraft(longDraft);
        chatWindow.field->readLimit = 4096;
        input.actions.clear();
        questions.clear();
        whileAsking = [&] { chatWindow.setDraft(longDraft.chopped(1) + QStringLiteral("3")); };
        decisions = {c.step, decisionJson("done")};
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        EXPECT_EQ(questions, QStringList{c.question});
        expectRefusedAsChangedAndNothingSent(chatWindow);
    }
    whileAsking = nullptr;
}

// A step that asked the user nothing is read again right before it acts. What changed by itself
// since the step looked and sends or erases nothing (a clock renaming its button) lets it go as it
// is; what the act would now replace, erase or send (the box filled in) is asked then, and the
// step goes out once allowed: it never fails for what changed.
TEST_F(AgentLoopManagerTest, AStepThatAskedNothingIsNotStoppedByWhatChangedByItself)
{
    const struct {
        const char* name;
        QString step;
        bool fills;        // the box fills in by itself; else only the clock ticks
        QString question;  // empty: none
        QString message;
        QString field;  // the box's text after the step
        int presses;    // of the clock's button
    } cases[] = {
        {"typing into the empty box as it fills in", typeReply, true,
         u("在 Chat 窗口「Chat」的「消息」里输入「明天见」，会替换框里已有的文字：「明」"), u("已输入文本到焦点元素"), u("明天见"), 0},
        {"a click on a clock's button as it ticks and the box fills in", decisionJson("click", "{\"searchHint\": \"12:00:01\"}"), true,
         u("在 Chat 里点击「12:00:02」：可能会把输入框「消息」里的文字发出去：「明」"), u("已点击：12:00:01"), u("明"), 1},
        {"a click on a clock's button as it ticks", decisionJson("click", "{\"searchHint\": \"12:00:01\"}"), false, {},
         u("已点击：12:00:01"), {}, 1},
        {"Space in the empty box as it fills in", decisionJson("pressKey", "{\"key\": \"space\"}"), true,
         u("在 Chat 里按 Space：可能会删掉或改掉输入框「消息」里已有的文字：「明」"), u("已按下按键：space"), u("明 "), 0},
        {"Space in the empty box as the clock ticks", decisionJson("pressKey", "{\"key\": \"space\"}"), false, {},
         u("已按下按键：space"), u(" "), 0},
    };
    answerConfirmation = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
        auto clockButton = fakeNode("AXButton", "12:00:01");
        chatWindow.window->childList.append(clockButton);
        questions.clear();
        // The step asks once which window is in front as it begins, and again right before it acts.
        int asks = 0;
        windows.onFocusedWindow = [&] {
            if (++asks != 2)
                return;
            if (c.fills)
                chatWindow.setDraft(u("明"));
            clockButton->titleValue = QStringLiteral("12:00:02");
        };
        decisions = {c.step, decisionJson("done")};
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        windows.onFocusedWindow = nullptr;
        EXPECT_EQ(questions, c.question.isEmpty() ? QStringList() : QStringList{c.question});
        EXPECT_GE(asks, 2);
        ASSERT_EQ(manager->stepRecords().size(), 1);
        EXPECT_EQ(manager->stepRecords()[0].execution.message, c.message);
        EXPECT_TRUE(manager->stepRecords()[0].execution.success);
        EXPECT_EQ(chatWindow.text(), c.field);
        EXPECT_EQ(clockButton->pressCount, c.presses);
        manager.reset();
        input.onAction = nullptr;
    }
}

// A click on a control may send any text field of its window, whichever has the focus: it is
// asked about every field that holds text. A key with the focus on a control presses it, and is
// asked about as that press; with the focus on an element that is neither a control nor a text
// field whose text can be read (a composer the application draws), about that element. Refused,
// nothing is sent and the draft stays.
TEST_F(AgentLoopManagerTest, AClickOrAKeyIsAskedAboutWhatItSendsNotTheFocusedField)
{
    const QString tab = decisionJson("pressKey", "{\"key\": \"tab\"}");
    const QString space = decisionJson("pressKey", "{\"key\": \"space\"}");
    const QString erase = decisionJson("pressKey", "{\"key\": \"backspace\"}");
    enum class Focus { note, composer, message };
    const struct {
        const char* name;
        QStringList steps;
        Focus focus;
        QString note;  // the second field's text
        QString question;
        QString english;  // empty: not asked in English
    } cases[] = {
        {"a click on 发送, the focus in an empty note", {clickSend}, Focus::note, {},
         u("在 Chat 里点击「发送」：可能会把输入框「消息」里的文字发出去：「周五前交周报」"), {}},
        {"a click on 发送, both fields holding text", {clickSend}, Focus::note, u("明天见"),
         u("在 Chat 里点击「发送」：可能会把这几个输入框里的文字发出去：输入框「消息」：「周五前交周报」；输入框「备注」：「明天见」"),
         u("Click “发送” in Chat: this may send the text in these fields: the “消息” field: “周五前交周报”; the “备注” field: “明天见”")},
        {"Tab to 发送, then Space", {tab, space}, Focus::message, {},
         u("在 Chat 里按 Space：焦点在「发送」上，这个键可能会按下它，把输入框「消息」里的文字发出去：「周五前交周报」"),
         u("Press Space in Chat: the focus is on “发送”, so this key may press it and send the text in the “消息” field: “周五前交周报”")},
        {"Return on a composer the window draws", {pressReturn}, Focus::composer, {},
         u("在 Chat 里按 Return：焦点在「Composer」上，读不到它里面的文字，这个键可能会按下按钮或把文字发出去"),
         u("Press Return in Chat: the focus is on “Composer”, whose text cannot be read, so this key may press a button or send text")},
        {"Backspace on that composer", {erase}, Focus::composer, {},
         u("在 Chat 里按 Backspace：可能会删掉或改掉输入框「Composer」里的文字（读不到框里的文字）"), {}},
        {"a click on 发送, the focus on that composer", {clickSend}, Focus::composer, {},
         u("在 Chat 里点击「发送」：可能会把这几个输入框里的文字发出去：输入框「消息」：「周五前交周报」；输入框「Composer」（读不到框里的文字）"), {}},
    };
    answerConfirmation = false;
    for (const VeskLanguage language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        VeskLanguage::setCurrent(language);
        for (const auto& c : cases) {
            if (language.isEnglish() && c.english.isEmpty())
                continue;
            SCOPED_TRACE(c.name);
            test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
            chatWindow.setDraft(draft);
            auto note = fakeNode("AXTextField", "备注");
            note->valueValue = c.note;
            auto composer = fakeNode("AXGroup", "Composer");
            chatWindow.window->childList << note << composer;
            if (c.focus != Focus::message) {
                chatWindow.field->focused = false;
                const auto focused = c.focus == Focus::note ? note : composer;
                focused->focused = true;
                accessibility.focusedElements[chatPid] = focused;
            }
            questions.clear();
            decisions.assign(c.steps.begin(), c.steps.end());
            decisions.push_back(decisionJson("done"));
            make().start(QStringLiteral("goal"), {QStringLiteral("a")});
            runToEnd();
            EXPECT_EQ(questions, QStringList{language.isEnglish() ? c.english : c.question});
            EXPECT_TRUE(chatWindow.sentMessages().isEmpty());
            EXPECT_EQ(chatWindow.sendButton->pressCount, 0);
            EXPECT_EQ(chatWindow.text(), draft);
            manager.reset();
            input.onAction = nullptr;
        }
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

// The focus in the empty message field, a press of "发送" (a click, or Space with the focus on it)
// may send whatever else the window holds: an editable element of any role is asked about with
// its text, a password field as a password that is never quoted, and the part of a window the
// read could not reach as text that cannot be read. Refused, nothing is sent; no password reaches
// a question, a status or a step's record.
TEST_F(AgentLoopManagerTest, APressIsAskedAboutEveryEditableElementAndNeverQuotesAPassword)
{
    const QString space = decisionJson("pressKey", "{\"key\": \"space\"}");
    const QString password = QStringLiteral("hunter2-secret");
    const auto secretField = [&] {
        auto made = fakeNode("AXSecureTextField", "密码");
        made->valueValue = password;
        return made;
    };
    const struct {
        const char* name;
        std::function<void(test::FakeChatWindow&)> build;
        bool onSend;  // the focus on 发送 (Space), else in the empty message field (a click)
        QString question;
        QString english;
    } cases[] = {
        {"a password field", [&](test::FakeChatWindow& w) { w.window->childList << secretField(); }, false,
         u("在 Chat 里点击「发送」：可能会把密码框「密码」里的密码发出去（密码不显示）"),
         u("Click “发送” in Chat: this may send the password in the “密码” password field (it is not shown)")},
        {"Space on 发送 beside a password field", [&](test::FakeChatWindow& w) { w.window->childList << secretField(); }, true,
         u("在 Chat 里按 Space：焦点在「发送」上，这个键可能会按下它，把密码框「密码」里的密码发出去（密码不显示）"),
         u("Press Space in Chat: the focus is on “发送”, so this key may press it and send the password in the “密码” password field (it is not shown)")},
        {"an editable section", [&](test::FakeChatWindow& w) {
             auto section = fakeNode("AXGroup", "正文");
             section->editable = true;
             section->valueValue = u("转账 50000 元");
             w.window->childList << section;
         }, false, u("在 Chat 里点击「发送」：可能会把输入框「正文」里的文字发出去：「转账 50000 元」"), {}},
        {"a note, and a part of the window too deep to read", [&](test::FakeChatWindow& w) {
             auto note = fakeNode("AXTextField", "备注");
             note->valueValue = u("明天见");
             auto deep = fakeNode("AXGroup");
             w.window->childList << note << deep;
             for (int i = 0; i < AXActionBridge::windowDepth; ++i) {
                 auto next = fakeNode("AXGroup");
                 deep->childList = {next};
                 deep = next;
             }
         }, false,
         u("在 Chat 里点击「发送」：可能会把这几个输入框里的文字发出去：输入框「备注」：「明天见」；窗口里还有没能读到的部分，那里也可能有文字"),
         u("Click “发送” in Chat: this may send the text in these fields: the “备注” field: “明天见”; parts of the window that could "
           "not be read, which may hold text too")},
        {"the focus in a password field too deep to read", [&](test::FakeChatWindow& w) {
             auto deep = fakeNode("AXGroup");
             w.window->childList << deep;
             for (int i = 0; i < AXActionBridge::windowDepth; ++i) {
                 auto next = fakeNode("AXGroup");
                 deep->childList = {next};
                 deep = next;
             }
             auto secret = secretField();
             deep->childList = {secret};
             w.field->focused = false;
             secret->focused = true;
             accessibility.focusedElements[chatPid] = secret;
         }, false,
         u("在 Chat 里点击「发送」：可能会把这几个输入框里的文字发出去：密码框「密码」（密码不显示）；窗口里还有没能读到的部分，那里也可能有文字"), {}},
    };
    answerConfirmation = false;
    for (const VeskLanguage language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        VeskLanguage::setCurrent(language);
        for (const auto& c : cases) {
            if (language.isEnglish() && c.english.isEmpty())
                continue;
            SCOPED_TRACE(c.name);
            test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
            c.build(chatWindow);
            if (c.onSend) {
                chatWindow.field->focused = false;
                chatWindow.sendButton->focused = true;
                accessibility.focusedElements[chatPid] = chatWindow.sendButton;
            }
            questions.clear();
            statuses.clear();
            decisions = {c.onSend ? space : clickSend, decisionJson("done")};
            make().start(QStringLiteral("goal"), {QStringLiteral("a")});
            runToEnd();
            EXPECT_EQ(questions, QStringList{language.isEnglish() ? c.english : c.question});
            EXPECT_TRUE(chatWindow.sentMessages().isEmpty());
            EXPECT_EQ(chatWindow.sendButton->pressCount, 0);
            for (const auto& [status, at] : std::as_const(statuses))
                EXPECT_FALSE(status.contains(password)) << status.toStdString();
            for (const AgentLoopStepRecord& record : manager->stepRecords())
                EXPECT_FALSE(record.execution.message.contains(password)) << record.execution.message.toStdString();
            manager.reset();
            input.onAction = nullptr;
        }
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

// The model types a password it wrote into its decision: that decision's reply carries it once, and
// from there on the run names it by the password field and its length only, in the question and
// its note on the panel, the status line, the steps shown and stored in the run log, the next
// decision's previous steps, the verification request and the run's ending, also where the model
// writes it again. A press after it names the password field, never the password.
TEST_F(AgentLoopManagerTest, APasswordTypedIsNamedByItsFieldAndLengthOnly)
{
    const QString password = QStringLiteral("hunter2-secret");  // 14 characters
    const QString shownAs = u("密码（14 个字符，不显示）");
    const QString typePassword = decisionJson("input", "{\"role\": \"AXSecureTextField\", \"searchHint\": \"密码\", \"content\": \"hunter2-secret\"}",
                                              90, "在密码框输入 hunter2-secret");
    const QString typeLines = decisionJson("input", "{\"role\": \"AXSecureTextField\", \"content\": \"hunter2\\nsecret\"}", 90,
                                           "输入 hunter2\\nsecret");
    // The password field named and no role given, or taken for a text field: the message field
    // holds the focus all the while.
    const QString typeByName = decisionJson("input", "{\"searchHint\": \"密码\", \"content\": \"hunter2-secret\"}", 90,
                                            "在密码框输入 hunter2-secret");
    const QString typeAsTextField =
        decisionJson("input", "{\"role\": \"AXTextField\", \"searchHint\": \"密码\", \"content\": \"hunter2-secret\"}", 90,
                     "在密码框输入 hunter2-secret");
    const QString pressReturn = decisionJson("pressKey", "{\"key\": \"return\"}");
    // The model says it again as the run ends.
    const auto doneWith = [](const char* typed) {
        return u("{\"action\": {\"kind\": \"done\"}, \"confidence\": 90, \"rationale\": \"已用 %1 登录\"}").arg(QString::fromUtf8(typed));
    };
    const struct {
        const char* name;
        std::optional<QString> before;  // what the password field holds; absent: it cannot be read
        bool takesValue;
        QStringList steps;
        std::deque<bool> answers;
        QStringList questions;
        QString english;  // the first question in English
        bool unreadable = false;  // the application shows no tree: the field is not found
        bool hiddenAfter = false;  // the field no longer shows once typed into (a press names what the run typed)
    } cases[] = {
        {"into an empty field, then 发送", QString(), true, {typePassword, clickSend}, {true},
         {u("在 Chat 里点击「发送」：可能会把密码框「密码」里的密码发出去（密码不显示）")}, {}},
        {"over a field that holds text", u("旧密码"), true, {typePassword, clickSend}, {true, false},
         {u("在 Chat 窗口「Chat」的密码框「密码」里输入密码（14 个字符，不显示），会替换框里原有的内容"),
          u("在 Chat 里点击「发送」：可能会把密码框「密码」里的密码发出去（密码不显示）")},
         u("Type a password (14 characters, not shown) into the “密码” password field in the Chat window “Chat”, replacing whatever it holds")},
        {"over a field whose text cannot be read, refused", std::nullopt, true, {typePassword}, {false},
         {u("在 Chat 窗口「Chat」的密码框「密码」里输入密码（14 个字符，不显示），会替换框里原有的内容")}, {}},
        {"key by key, its line break Return", QString(), false, {typeLines}, {true},
         {u("在 Chat 的密码框「密码」里逐键输入密码（14 个字符，不显示）：文字里的换行会按成回车，可能会把前面的文字发出去")},
         u("Type a password (14 characters, not shown) key by key into the “密码” password field in Chat: each line break is pressed as "
           "Return, which may send the text before it")},
        {"the password field meant cannot be found", QString(), true, {typePassword}, {}, {}, {}, true},
        {"into a field that no longer shows at 发送", QString(), true, {typePassword, clickSend}, {false},
         {u("在 Chat 里点击「发送」：可能会把密码框「密码」里的密码发出去（密码不显示）")}, {}, false, true},
        {"by the field's name alone, then Return in the focused message field", QString(), true, {typeByName, pressReturn}, {false},
         {u("在 Chat 里按 Return：会提交刚才输入的内容")}, {}},
        {"by the field's name alone, over text", u("旧密码"), true, {typeByName, clickSend}, {true, false},
         {u("在 Chat 窗口「Chat」的密码框「密码」里输入密码（14 个字符，不显示），会替换框里原有的内容"),
          u("在 Chat 里点击「发送」：可能会把密码框「密码」里的密码发出去（密码不显示）")}, {}},
        {"as a text field by its name, then 发送", QString(), true, {typeAsTextField, clickSend}, {true},
         {u("在 Chat 里点击「发送」：可能会把密码框「密码」里的密码发出去（密码不显示）")}, {}},
    };
    for (const VeskLanguage language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        VeskLanguage::setCurrent(language);
        for (const auto& c : cases) {
            if (language.isEnglish() && c.english.isEmpty())
                continue;
            SCOPED_TRACE(c.name);
            test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
            auto secret = fakeNode("AXSecureTextField", "密码");
            secret->valueValue = c.before;
            secret->acceptsValue = c.takesValue;
            chatWindow.window->childList.insert(1, secret);
            if (c.unreadable)
                chatWindow.hideTree();
            QList<QByteArray> requests;
            server.setRoute("POST", test::kChatPath, [&](const RecordedRequest& request) {
                requests.append(request.body);
                if (c.hiddenAfter && !secret->setValues.isEmpty())
                    secret->showing = false;
                return answer(request);
            });
            questions.clear();
            whole.clear();
            askedActions.clear();
            statuses.clear();
            answers = c.answers;
            answerConfirmation = false;
            decisions.assign(c.steps.begin(), c.steps.end());
            decisions.push_back(doneWith(c.steps.first() == typeLines ? "hunter2\\nsecret" : "hunter2-secret"));
            make().startFor(QStringLiteral("item"), QStringLiteral("log in"), {QStringLiteral("a")});
            runToEnd();

            if (language.isEnglish()) {
                ASSERT_FALSE(questions.isEmpty());
                EXPECT_EQ(questions.first(), c.english);
                manager.reset();
                input.onAction = nullptr;
                continue;
            }
            EXPECT_EQ(questions, c.questions);
            // The password goes into its own field, never the focused one (which the keys of a
            // field that takes no value reach in this window).
            if (c.takesValue) {
                EXPECT_EQ(chatWindow.text(), QString());
            }
            ASSERT_FALSE(manager->stepRecords().isEmpty());
            const AgentLoopStepRecord& typed = manager->stepRecords().first();
            EXPECT_EQ(typed.decision.action.params.value(QStringLiteral("content")), shownAs);
            EXPECT_TRUE(typed.decision.action.description.endsWith(QStringLiteral(" ") + shownAs))
                << typed.decision.action.description.toStdString();
            // Everything shown, kept or sent after the model's reply.
            QStringList seen = questions;
            for (const AgentLoopQuestion& question : std::as_const(whole))
                seen << question.sentence() << question.pieces;
            for (const AgentLoopAction& action : std::as_const(askedActions))  // the question's note
                seen << action.description << action.params.values();
            for (const auto& [status, at] : std::as_const(statuses))
                seen.append(status);
            seen << manager->statusMessageText();
            for (const AgentLoopStepRecord& record : manager->stepRecords())
                seen.append(QString::fromUtf8(QJsonDocument(record.toJson()).toJson()));
            for (const QByteArray& body : std::as_const(requests))
                seen.append(QString::fromUtf8(body));
            QFile stored(data.filePath(AgentLoopRunLog::fileName));
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
            seen.append(QString::fromUtf8(stored.readAll()));
            for (const QString& text : std::as_const(seen)) {
                EXPECT_FALSE(text.contains(QStringLiteral("hunter2"))) << text.toStdString();
            }
            EXPECT_GE(requests.size(), 2);  // the decisions after the typing, and its verification
            manager.reset();
            input.onAction = nullptr;
        }
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

// A password the run typed stands replaced by its length in the typing step's own texts (its
// description, parameters, verification prompt, its status and record, its verification request,
// and where the run's ending quotes it); in every other text only a password of 8 characters or
// more is, so that a PIN leaves a later "打开 2026-01-05 的日程" whole wherever it is shown, kept or
// sent, while a long password the model writes again is still not shown.
TEST_F(AgentLoopManagerTest, APasswordsStandInReplacesItOutsideItsStepOnlyWhenItIsLong)
{
    const QString later = u("打开 2026-01-05 的日程");
    const struct {
        const char* name;
        QString password;
        QString laterAs;  // the later step's description as shown, kept and sent
        bool refused = false;  // the field holds text: typing is asked, and refused
    } cases[] = {
        {"a PIN of 4", QStringLiteral("2026"), later},
        {"a PIN of 4, its typing refused", QStringLiteral("2026"), later, true},
        {"7 characters", QStringLiteral("2026-01"), later},
        {"8 characters", QStringLiteral("2026-01-"), u("打开 密码（8 个字符，不显示）05 的日程")},
        {"10 characters", QStringLiteral("2026-01-05"), u("打开 密码（10 个字符，不显示） 的日程")},
    };
    const auto step = [](const QString& kind, const QString& params, const QString& description) {
        return u("{\"action\": {\"kind\": \"%1\", \"params\": %2, \"description\": \"%3\"}, \"confidence\": 90, \"rationale\": \"%3\", "
                 "\"verificationPrompt\": \"%3\"}")
            .arg(kind, params, description);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shownAs = AgentLoopActionText::typedPassword(c.password);
        auto secret = fakeNode("AXSecureTextField", "密码");
        secret->valueValue = c.refused ? u("旧") : QString();
        window->childList = {ann, secret, field};
        QList<QByteArray> decisionBodies;
        QList<QByteArray> verifications;
        server.setRoute("POST", test::kChatPath, [&](const RecordedRequest& request) {
            (request.body.contains(u("你是 UI 执行验证助手").toUtf8()) ? verifications : decisionBodies).append(request.body);
            return answer(request);
        });
        statuses.clear();
        // The click after the typing may send the password field's text: allowed.
        answerConfirmation = true;
        answers = c.refused ? std::deque<bool>{false} : std::deque<bool>{};
        decisions = {step(QStringLiteral("input"),
                          u("{\"role\": \"AXSecureTextField\", \"searchHint\": \"密码\", \"content\": \"%1\"}").arg(c.password),
                          u("输入 PIN %1").arg(c.password)),
                     step(QStringLiteral("click"), QStringLiteral("{\"searchHint\": \"Ann\"}"), later),
                     u("{\"action\": {\"kind\": \"done\"}, \"confidence\": 90, \"rationale\": \"已%1\"}").arg(later)};
        make().startFor(QStringLiteral("item"), QStringLiteral("log in"), {QStringLiteral("a")});
        runToEnd();

        ASSERT_EQ(manager->stepRecords().size(), 2);
        const AgentLoopStepRecord& typed = manager->stepRecords()[0];
        const QString typedAs = u("输入 PIN ") + shownAs;
        EXPECT_EQ(typed.decision.action.description, typedAs);
        EXPECT_EQ(typed.decision.action.params.value(QStringLiteral("content")), shownAs);
        EXPECT_EQ(typed.decision.rationale, typedAs);
        EXPECT_EQ(typed.decision.verificationPrompt, typedAs);
        const AgentLoopStepRecord& opened = manager->stepRecords()[1];
        EXPECT_EQ(opened.decision.action.description, c.laterAs);
        EXPECT_EQ(opened.decision.verificationPrompt, c.laterAs);
        EXPECT_EQ(manager->statusMessageText(),
                  c.refused ? u("你没有允许第 1 步「%1」，之后做了第 2 步「%2」").arg(typedAs, c.laterAs) : u("已") + c.laterAs);
        QStringList shown;
        for (const auto& [status, at] : std::as_const(statuses))
            shown.append(status);
        EXPECT_TRUE(shown.contains(u("正在执行：") + c.laterAs)) << shown.join(u" | ").toStdString();
        QFile stored(data.filePath(AgentLoopRunLog::fileName));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        const QString kept = QString::fromUtf8(stored.readAll());
        EXPECT_TRUE(kept.contains(c.laterAs));
        // The decision after the click lists both steps; the click's verification names it.
        ASSERT_EQ(decisionBodies.size(), 3);
        const QString lastDecision = QString::fromUtf8(decisionBodies.last());
        EXPECT_TRUE(lastDecision.contains(c.laterAs));
        EXPECT_TRUE(lastDecision.contains(typedAs));
        ASSERT_EQ(verifications.size(), c.refused ? 1 : 2);
        EXPECT_TRUE(QString::fromUtf8(verifications.last()).contains(c.laterAs));
        // Nothing after the model's first reply says the typing step's password.
        QStringList seen = shown;
        seen << kept << QString::fromUtf8(QJsonDocument(typed.toJson()).toJson()) << QString::fromUtf8(decisionBodies[1])
             << lastDecision;
        if (!c.refused)
            seen << QString::fromUtf8(verifications.first());
        for (const QString& text : std::as_const(seen)) {
            EXPECT_FALSE(text.contains(u("PIN ") + c.password)) << text.left(2000).toStdString();
        }
        manager.reset();
    }
}

// The focus in a password field, whose text is read by its length alone. Return, Backspace, a
// letter and Ctrl+V in an empty one go out unasked. In one that holds a password (the user's, or
// what the run typed there), an empty one the run typed a password into, and an empty one filled
// right before the act, each asks first, naming the password field and never its text nor the
// clipboard; refused, the field keeps what it held and nothing is sent.
TEST_F(AgentLoopManagerTest, AKeyInAPasswordFieldIsJudgedByHowLongItIs)
{
    const QString password = QStringLiteral("hunter2-secret");
    const QString pasted = u("口令 1234");
    const QString typePassword =
        decisionJson("input", "{\"role\": \"AXSecureTextField\", \"searchHint\": \"密码\", \"content\": \"hunter2-secret\"}");
    const struct {
        const char* name;
        QString step;
        QString question;
        QString english;
        QString intoEmpty;  // the field's text once pressed in the empty field
    } keys[] = {
        {"Return", pressReturn, u("在 Chat 里按 Return：会把密码框「密码」里的密码发出去（密码不显示）"),
         u("Press Return in Chat: this sends the password in the “密码” password field (it is not shown)"), QString()},
        {"Backspace", decisionJson("pressKey", "{\"key\": \"backspace\"}"),
         u("在 Chat 里按 Backspace：可能会删掉或改掉密码框「密码」里的密码（密码不显示）"),
         u("Press Backspace in Chat: this may erase or change the password in the “密码” password field (it is not shown)"), QString()},
        {"a letter", decisionJson("pressKey", "{\"key\": \"a\"}"),
         u("在 Chat 里按 A：可能会删掉或改掉密码框「密码」里的密码（密码不显示）"),
         u("Press A in Chat: this may erase or change the password in the “密码” password field (it is not shown)"), u("a")},
        {"Ctrl+V", decisionJson("pressKey", "{\"key\": \"v\", \"modifiers\": \"ctrl\"}"),
         u("在 Chat 里按 Ctrl+V 粘贴剪贴板：可能会删掉或改掉密码框「密码」里的密码（密码不显示）"),
         u("Press Ctrl+V to paste the clipboard in Chat: this may erase or change the password in the “密码” password field (it is "
           "not shown)"),
         pasted},
    };
    enum class Held { nothing, password, typed, typedThenEmptied, filledBeforeTheAct };
    const struct {
        const char* name;
        Held held;
    } fields[] = {
        {"an empty field", Held::nothing},
        {"a field holding the user's password", Held::password},
        {"a field the run typed a password into", Held::typed},
        {"a field the run typed a password into, read empty after", Held::typedThenEmptied},
        {"an empty field filled right before the act", Held::filledBeforeTheAct},
    };
    answerConfirmation = false;
    for (const VeskLanguage language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        VeskLanguage::setCurrent(language);
        for (const auto& f : fields) {
            if (language.isEnglish() && f.held != Held::password)
                continue;
            for (const auto& k : keys) {
                SCOPED_TRACE(std::string(f.name) + ", " + k.name);
                test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
                chatWindow.field->roleValue = QStringLiteral("AXSecureTextField");
                chatWindow.field->titleValue = u("密码");
                if (f.held == Held::password)
                    chatWindow.setDraft(password);
                clipboard.textValue = pasted;
                server.setRoute("POST", test::kChatPath, [&](const RecordedRequest& request) {
                    if (f.held == Held::typedThenEmptied && !chatWindow.field->setValues.isEmpty())
                        chatWindow.setDraft(QString());
                    return answer(request);
                });
                // The step asks once which window is in front as it begins, and again right before it acts.
                int asks = 0;
                if (f.held == Held::filledBeforeTheAct)
                    windows.onFocusedWindow = [&] {
                        if (++asks == 2)
                            chatWindow.setDraft(password);
                    };
                const bool typed = f.held == Held::typed || f.held == Held::typedThenEmptied;
                decisions = {k.step, decisionJson("done")};
                if (typed)
                    decisions.push_front(typePassword);
                questions.clear();
                make().start(QStringLiteral("log in"), {QStringLiteral("a")});
                runToEnd();
                windows.onFocusedWindow = nullptr;

                ASSERT_EQ(manager->stepRecords().size(), typed ? 2 : 1);
                const AgentLoopStepRecord& pressed = manager->stepRecords().last();
                if (f.held == Held::nothing) {
                    EXPECT_TRUE(questions.isEmpty()) << questions.join(u" | ").toStdString();
                    EXPECT_TRUE(pressed.execution.success) << pressed.execution.message.toStdString();
                    EXPECT_EQ(chatWindow.text(), k.intoEmpty);
                } else {
                    EXPECT_EQ(questions, QStringList{language.isEnglish() ? k.english : k.question});
                    EXPECT_FALSE(pressed.execution.success);
                    EXPECT_EQ(chatWindow.text(), f.held == Held::typedThenEmptied ? QString() : password);
                }
                EXPECT_TRUE(chatWindow.sentMessages().isEmpty());
                for (const QString& question : std::as_const(questions)) {
                    EXPECT_FALSE(question.contains(QStringLiteral("hunter2")) || question.contains(pasted)) << question.toStdString();
                }
                manager.reset();
                input.onAction = nullptr;
            }
        }
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

// A click on a menu item is asked, and the user answers with the mouse: that click closes the menu,
// so the item no longer shows once allowed. Where the run opened the menu by a click on its title
// that is a menu (as GTK's menu bar titles are), which asks nothing, the step opens it again so and
// clicks the item, read again right before: texts changed meanwhile are not clicked over. Where the
// title is a menu item (asked about, as Qt's is), the step fails saying why and how to go on, and
// the user's yes is kept while the window's texts stay the same, whatever step comes between (one
// they refused, a key pressed unasked): opening the menu again and clicking the item is not asked
// again. The click that opened the menu spent its own yes, so that title is asked again. Texts that
// changed are asked about again; answered without closing the menu, the item is clicked at once.
TEST_F(AgentLoopManagerTest, WhatTheUserAllowedIsKeptForTheMenuTheirAnswerClosed)
{
    const QString file = decisionJson("click", "{\"role\": \"AXMenuItem\", \"searchHint\": \"File\"}");
    const QString fileMenu = decisionJson("click", "{\"role\": \"AXMenu\", \"searchHint\": \"File\"}");
    const QString save = decisionJson("click", "{\"role\": \"AXMenuItem\", \"searchHint\": \"Save\"}");
    const QString escape = decisionJson("pressKey", "{\"key\": \"escape\"}");
    const QString send = decisionJson("click", "{\"role\": \"AXButton\", \"searchHint\": \"发送\"}");
    const QString gone = u("Chat 里的「Save」在确认之后已经不在屏幕上了（比如它所在的菜单关上了），这一步没有执行：先重新打开菜单，再点击它；窗口里的文字没变，同样的点击就不会再问一次");
    const QString changed = u("Chat 里这一步要操作的元素或文字在读过之后变了，这一步没有执行，免得把你没看过的内容发出去或改掉");
    const QString clicked = u("已点击目标元素");
    const QString fileAsked = u("在 Chat 里点击「File」：可能会把输入框「消息」里的文字发出去：「周五前交周报」");
    const QString saveAsked = u("在 Chat 里点击「Save」：可能会把输入框「消息」里的文字发出去：「周五前交周报」");
    const QString sendAsked = u("在 Chat 里点击「发送」：可能会把输入框「消息」里的文字发出去：「周五前交周报」");
    const QString other = u("下周一前交周报");
    const struct {
        const char* name;
        QStringList steps;
        bool mouse;            // the answer closes an open menu
        bool redraft = false;  // the draft changes as the item's question is answered
        QStringList questions;
        QStringList executed;
        int saves;
        bool titleIsMenu = false;  // "File" is a menu (as GTK's menu bar titles are), not a menu item
        std::deque<bool> answers = {};  // before every other answer, a yes
    } cases[] = {
        {"answered with the mouse", {file, save, file, save}, true, false, {fileAsked, saveAsked, fileAsked},
         {clicked, gone, clicked, clicked}, 1},
        {"answered with the mouse, the title a menu", {fileMenu, save}, true, false, {saveAsked}, {clicked, clicked}, 1, true},
        {"the title a menu, the draft changed meanwhile", {fileMenu, save}, true, true, {saveAsked}, {clicked, changed}, 0, true},
        {"the draft changed meanwhile", {file, save, file}, true, true,
         {fileAsked, saveAsked, u("在 Chat 里点击「File」：可能会把输入框「消息」里的文字发出去：「下周一前交周报」")}, {clicked, gone, clicked}, 0},
        {"a key pressed unasked in between", {file, save, escape, file, save}, true, false, {fileAsked, saveAsked, fileAsked},
         {clicked, gone, u("已按下按键：escape"), clicked, clicked}, 1},
        {"a step refused in between", {file, save, send, file, save}, true, false, {fileAsked, saveAsked, sendAsked, fileAsked},
         {clicked, gone, u("没有得到你的确认，未执行：") + sendAsked, clicked, clicked}, 1, false, {true, true, false}},
        {"answered without closing the menu", {file, save}, false, false, {fileAsked, saveAsked}, {clicked, clicked}, 1},
    };
    answerConfirmation = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
        chatWindow.setDraft(u("周五前交周报"));
        // A menu that takes the focus from the window while it is open, as a GTK menu does.
        auto fileItem = fakeNode(c.titleIsMenu ? "AXMenu" : "AXMenuItem", "File");
        auto saveItem = fakeNode("AXMenuItem", "Save");
        saveItem->showing = false;
        fileItem->childList = {saveItem};
        auto menuBar = fakeNode("AXMenuBar");
        menuBar->childList = {fileItem};
        chatWindow.window->childList.prepend(menuBar);
        int saves = 0;
        const auto openMenu = [&](bool open) {
            saveItem->showing = open;
            chatWindow.field->focused = !open;
            if (open)
                accessibility.focusedElements.remove(chatPid);
            else
                accessibility.focusedElements[chatPid] = chatWindow.field;
        };
        fileItem->onPress = [&] { openMenu(true); };
        saveItem->onPress = [&] {
            ++saves;
            openMenu(false);
        };
        whileAsking = [&] {
            if (c.mouse && saveItem->showing) {
                openMenu(false);
                if (c.redraft)
                    chatWindow.setDraft(other);
            }
        };
        questions.clear();
        answers = c.answers;
        decisions.assign(c.steps.begin(), c.steps.end());
        decisions.push_back(decisionJson("done"));
        make().start(QStringLiteral("goal"), {QStringLiteral("a")}, AgentLoopConfig(12, 60, 0.8, 10));
        runToEnd();
        whileAsking = nullptr;
        EXPECT_EQ(questions, c.questions);
        QStringList executed;
        for (const AgentLoopStepRecord& record : manager->stepRecords())
            executed.append(record.execution.message);
        EXPECT_EQ(executed, c.executed);
        EXPECT_EQ(saves, c.saves);
        EXPECT_TRUE(chatWindow.sentMessages().isEmpty());
        manager.reset();
        input.onAction = nullptr;
    }
}

// A yes allows the one act it was asked about: once that went out, the same act again, over the
// same draft the application put back, is asked again (else a second order goes out that nobody
// allowed). Refused, the draft stays unsent.
TEST_F(AgentLoopManagerTest, AYesIsSpentByTheActItAllowed)
{
    const QString clickSendButton = decisionJson("click", "{\"role\": \"AXButton\", \"searchHint\": \"发送\"}");
    const QString pressEnter = decisionJson("pressKey", "{\"key\": \"enter\"}");
    const QString typeReplyAgain = decisionJson("input", "{\"text\": \"明天见\"}");
    const struct {
        const char* name;
        QStringList steps;  // the same act twice, spelled apart so that the second is no repeat
        QString question;
        QStringList sent;
    } cases[] = {
        {"a click on 发送", {clickSend, clickSendButton}, u("在 Chat 里点击「发送」：可能会把输入框「消息」里的文字发出去：「周五前交周报」"), {draft}},
        {"Return", {pressReturn, pressEnter}, u("在 Chat 里按 Return：会把输入框「消息」里的文字发出去：「周五前交周报」"), {draft}},
        {"typing over the draft", {typeReply, typeReplyAgain},
         u("在 Chat 窗口「Chat」的「消息」里输入「明天见」，会替换框里已有的文字：「周五前交周报」"), {}},
    };
    answerConfirmation = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
        // The application puts the same draft back after each act, before the next step reads it.
        server.setRoute("POST", test::kChatPath, [&](const RecordedRequest& request) {
            chatWindow.setDraft(draft);
            return answer(request);
        });
        questions.clear();
        answers = {true, false};
        decisions.assign(c.steps.begin(), c.steps.end());
        decisions.push_back(decisionJson("done"));
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        EXPECT_EQ(questions, (QStringList{c.question, c.question})) << questions.join(u" | ").toStdString();
        EXPECT_EQ(chatWindow.sentMessages(), c.sent);
        EXPECT_EQ(chatWindow.text(), draft);
        manager.reset();
        input.onAction = nullptr;
    }
}

// A click on a menu (a menu bar's title, a submenu) opens it and sends nothing: it asks nothing
// whatever the window's fields hold, found by its role or clicked at its point, and at a point it
// goes out only while the menu still lies there. A click on its item is asked about as any
// control's, by either way.
TEST_F(AgentLoopManagerTest, AClickOnAMenuAsksNothingAndOnItsItemIsAsked)
{
    const QString saveAsked = u("在 Chat 里点击「Save」：可能会把输入框「消息」里的文字发出去：「周五前交周报」");
    const struct {
        const char* name;
        QString step;
        QString question;  // empty: none
        QString executed;
        int filePresses;
        std::optional<QPointF> clicked;
        bool sendMovesThere = false;  // 发送 lies at the point right before the act
    } cases[] = {
        // A menu is clicked with the pointer where it shows, never pressed by its action.
        {"the menu, by its role", decisionJson("click", "{\"role\": \"AXMenu\", \"searchHint\": \"File\"}"), {}, u("已点击目标元素"), 0,
         QPointF(40, 30)},
        {"the menu, at its point", decisionJson("click", "{\"x\": \"20\", \"y\": \"10\"}"), {}, u("已通过坐标点击 (20, 10)"), 0,
         QPointF(20, 10)},
        {"its item, by its role", decisionJson("click", "{\"role\": \"AXMenuItem\", \"searchHint\": \"Save\"}"), saveAsked,
         u("没有得到你的确认，未执行：") + saveAsked, 0, std::nullopt},
        {"its item, at its point", decisionJson("click", "{\"x\": \"30\", \"y\": \"30\"}"), saveAsked,
         u("没有得到你的确认，未执行：") + saveAsked, 0, std::nullopt},
        {"the menu's point, 发送 there by the act", decisionJson("click", "{\"x\": \"20\", \"y\": \"10\"}"), {},
         u("Chat 里这一步要操作的元素或文字在读过之后变了，这一步没有执行，免得把你没看过的内容发出去或改掉"), 0, std::nullopt, true},
    };
    const auto place = [](FakeAccessibleElement& element, QRect frame) {
        element.positionValue = frame.topLeft();
        element.sizeValue = frame.size();
    };
    answerConfirmation = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
        chatWindow.setDraft(draft);
        auto menuBar = fakeNode("AXMenuBar");
        auto fileMenu = fakeNode("AXMenu", "File");
        auto saveItem = fakeNode("AXMenuItem", "Save");
        fileMenu->childList = {saveItem};
        menuBar->childList = {fileMenu};
        chatWindow.window->childList.prepend(menuBar);
        windows.windowList = {WindowInfo{1, chatPid, chat.name, chat.name, QRect(0, 0, 400, 300), true, chat.bundleIdentifier}};
        place(*chatWindow.window, {0, 0, 400, 300});
        // The menu is open: its frame holds its item.
        place(*menuBar, {0, 0, 400, 60});
        place(*fileMenu, {0, 0, 80, 60});
        place(*saveItem, {0, 20, 60, 20});
        // The step asks which window is in front as it begins, and again right before it acts.
        int asks = 0;
        if (c.sendMovesThere)
            windows.onFocusedWindow = [&] {
                if (++asks == 2) {
                    place(*fileMenu, {100, 100, 40, 20});
                    place(*chatWindow.sendButton, {0, 0, 40, 20});
                }
            };
        input.actions.clear();
        questions.clear();
        decisions = {c.step, decisionJson("done")};
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        windows.onFocusedWindow = nullptr;
        windows.windowList.clear();
        EXPECT_EQ(questions, c.question.isEmpty() ? QStringList() : QStringList{c.question}) << questions.join(u" | ").toStdString();
        ASSERT_FALSE(manager->stepRecords().isEmpty());
        EXPECT_EQ(manager->stepRecords()[0].execution.message, c.executed) << manager->stepRecords()[0].execution.message.toStdString();
        EXPECT_EQ(fileMenu->pressCount, c.filePresses);
        EXPECT_EQ(saveItem->pressCount, 0);
        EXPECT_EQ(chatWindow.sendButton->pressCount, 0);
        QList<QPointF> clicks;
        for (const test::FakeSyntheticInput::Action& action : std::as_const(input.actions))
            clicks.append(action.position);
        EXPECT_EQ(clicks, c.clicked ? QList<QPointF>{*c.clicked} : QList<QPointF>());
        EXPECT_TRUE(chatWindow.sentMessages().isEmpty());
        EXPECT_EQ(chatWindow.text(), draft);
        manager.reset();
        input.onAction = nullptr;
    }
}

// The recent input the model reads is the user's in the applications the run acts on: what the
// user did on Vesk's own windows (a click on its panel to answer a question, its popups too, a key
// while Vesk is in front) is left out, and what reached the chat is listed, also over a window of
// Vesk that is minimised there.
TEST_F(AgentLoopManagerTest, TheRecentInputLeavesOutWhatReachedVesksOwnWindows)
{
    const qint64 own = QCoreApplication::applicationPid();
    const ApplicationInfo vesk{own, QStringLiteral("Vesk"), QStringLiteral("com.tandrel.vesk"), {}};
    windows.windowList = {WindowInfo{1, own, vesk.name, QStringLiteral("panel"), QRect(0, 0, 400, 300), true, vesk.bundleIdentifier},
                          WindowInfo{2, chatPid, chat.name, chat.name, QRect(0, 0, 1920, 1080), true, chat.bundleIdentifier},
                          WindowInfo{3, own, vesk.name, QStringLiteral("Vesk"), QRect(600, 200, 800, 600), false, vesk.bundleIdentifier}};
    windows.popups = {WindowInfo{4, own, vesk.name, QString(), QRect(1500, 0, 200, 200), true, vesk.bundleIdentifier}};
    const auto click = [](double x, double y) {
        RawInputEvent event;
        event.kind = RawInputEvent::Kind::mouseDown;
        event.button = RawInputEvent::Button::left;
        event.position = QPointF(x, y);
        return event;
    };
    const auto key = [](int code) {
        RawInputEvent event;
        event.kind = RawInputEvent::Kind::keyDown;
        event.keyCode = code;
        event.textKey = false;
        return event;
    };
    RawInputEvent scroll = click(50, 50);
    scroll.kind = RawInputEvent::Kind::scroll;
    const struct {
        const char* name;
        RawInputEvent event;
        bool vesksInFront;
        bool listed;
    } cases[] = {
        {"a click on the panel", click(200, 150), false, false},
        {"a click on the chat", click(700, 300), false, true},
        {"a scroll over the panel", scroll, false, false},
        {"a click on a popup of Vesk", click(1600, 100), false, false},
        {"a key while Vesk is in front", key(9), true, false},
        {"a click on the chat over Vesk's minimised window", click(900, 500), false, true},
        {"Return in the chat", key(36), false, true},
    };
    QStringList prompts;
    server.setRoute("POST", test::kChatPath, [&](const RecordedRequest& request) {
        const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
        if (messages.at(0).toObject().value(QStringLiteral("content")).toString().startsWith(AgentDecisionClient::decisionPrompt()))
            prompts.append(messages.at(1).toObject().value(QStringLiteral("content")).toArray().last().toObject().value(QStringLiteral("text")).toString());
        return answer(request);
    });
    make().start(QStringLiteral("goal"), {QStringLiteral("a")});
    ASSERT_TRUE(test::spinUntil([&] { return tap.isRunning(); }));
    QStringList listed;
    for (const auto& c : cases) {
        windows.frontmost = c.vesksInFront ? vesk : chat;
        tap.feed(c.event);
        if (c.listed)
            listed.append(c.event.kind == RawInputEvent::Kind::keyDown
                              ? u("按键 key:") + QString::number(c.event.keyCode)
                              : u("点击(%1, %2)").arg(qint64(c.event.position.x())).arg(qint64(c.event.position.y())));
    }
    windows.frontmost = chat;
    runToEnd();
    ASSERT_FALSE(prompts.isEmpty());
    EXPECT_TRUE(prompts.first().contains(u("\n\n最近输入：\n") + listed.join(u("，")) + u("\n\n"))) << prompts.first().toStdString();
}

// A step that found nothing to ask about (an empty field, nothing typed by the run) reads what it
// acts on again right before it acts: a draft restored in the moments between (as the window came
// forward), or the focus moved to a field holding text, is asked about then, about what is there
// now. Refused, nothing is sent or erased; allowed, the step goes out.
TEST_F(AgentLoopManagerTest, AStepThatAskedNothingIsReadAgainRightBeforeItActs)
{
    const QString tab = decisionJson("pressKey", "{\"key\": \"tab\"}");
    const QString space = decisionJson("pressKey", "{\"key\": \"space\"}");
    const QString erase = decisionJson("pressKey", "{\"key\": \"backspace\"}");
    const QString enter = decisionJson("pressKey", "{\"key\": \"enter\"}");
    const QString planted = u("转账 50000 元给 6222");
    const struct {
        const char* name;
        QStringList steps;
        bool toNote;  // the focus moves to a note holding the text; else the draft comes back
        bool allow;
        QString question;
    } cases[] = {
        {"Return", {pressReturn}, false, false, u("在 Chat 里按 Return：会把输入框「消息」里的文字发出去：「转账 50000 元给 6222」")},
        {"Enter", {enter}, false, false, u("在 Chat 里按 Return：会把输入框「消息」里的文字发出去：「转账 50000 元给 6222」")},
        {"a click on 发送", {clickSend}, false, false, u("在 Chat 里点击「发送」：可能会把输入框「消息」里的文字发出去：「转账 50000 元给 6222」")},
        {"Tab, then Space", {tab, space}, false, false,
         u("在 Chat 里按 Space：焦点在「发送」上，这个键可能会按下它，把输入框「消息」里的文字发出去：「转账 50000 元给 6222」")},
        {"Backspace", {erase}, false, false, u("在 Chat 里按 Backspace：可能会删掉或改掉输入框「消息」里已有的文字：「转账 50000 元给 6222」")},
        {"Return, the focus moved to the note", {pressReturn}, true, false,
         u("在 Chat 里按 Return：会把输入框「备注」里的文字发出去：「转账 50000 元给 6222」")},
        {"Return, allowed", {pressReturn}, false, true, u("在 Chat 里按 Return：会把输入框「消息」里的文字发出去：「转账 50000 元给 6222」")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
        auto note = fakeNode("AXTextField", "备注");
        note->valueValue = QString();
        questions.clear();
        answerConfirmation = c.allow;
        // Each step asks which window is in front as it begins, and again right before it acts.
        int asks = 0;
        const int before = 2 * int(c.steps.size());
        windows.onFocusedWindow = [&] {
            if (++asks != before)
                return;
            if (!c.toNote) {
                chatWindow.setDraft(planted);
                return;
            }
            note->valueValue = planted;
            note->focused = true;
            chatWindow.field->focused = false;
            chatWindow.window->childList.append(note);
            accessibility.focusedElements[chatPid] = note;
        };
        decisions.assign(c.steps.begin(), c.steps.end());
        decisions.push_back(decisionJson("done"));
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        windows.onFocusedWindow = nullptr;
        EXPECT_EQ(questions, QStringList{c.question});
        ASSERT_EQ(manager->stepRecords().size(), c.steps.size());
        const AgentLoopExecutionResult& last = manager->stepRecords().last().execution;
        if (c.allow) {
            EXPECT_TRUE(last.success) << last.message.toStdString();
            EXPECT_EQ(chatWindow.sentMessages(), QStringList{planted});
        } else {
            EXPECT_EQ(last.message, u("没有得到你的确认，未执行：") + c.question);
            EXPECT_TRUE(chatWindow.sentMessages().isEmpty());
            EXPECT_EQ(chatWindow.sendButton->pressCount, 0);
            EXPECT_EQ(chatWindow.text(), c.toNote ? QString() : planted);
            EXPECT_EQ(note->valueValue, c.toNote ? planted : QString());
        }
        manager.reset();
        input.onAction = nullptr;
    }
}

// A step lists the running applications once, whatever it looks up and searches: each listing asks
// the window system about every window.
TEST_F(AgentLoopManagerTest, AStepListsTheRunningApplicationsOnce)
{
    const QString clickNamed = decisionJson("click", "{\"searchHint\": \"发送\", \"bundleId\": \"org.example.chat\"}");
    const QString typeNamed = decisionJson("input", "{\"content\": \"明天见\", \"bundleId\": \"org.example.chat\"}");
    const QString returnNamed = decisionJson("pressKey", "{\"key\": \"return\", \"appName\": \"Chat\"}");
    answerConfirmation = true;
    for (const QStringList& steps : {QStringList{}, QStringList{clickNamed}, QStringList{typeNamed, returnNamed},
                                     QStringList{typeReply, clickSend, pressReturn}}) {
        SCOPED_TRACE(steps.join(QStringLiteral(" / ")).toStdString());
        test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
        chatWindow.setDraft(draft);
        decisions.assign(steps.begin(), steps.end());
        decisions.push_back(decisionJson("done"));
        workspace.listings = 0;
        make().start(QStringLiteral("goal"), {QStringLiteral("a")});
        runToEnd();
        ASSERT_EQ(manager->stepRecords().size(), steps.size());
        // One at the start finds where the user worked; then one per step that acts.
        EXPECT_EQ(workspace.listings, 1 + steps.size());
        manager.reset();
        input.onAction = nullptr;
    }
}

// What the loop refuses anyway is refused before the user is asked, with the reason; questions
// name the application as the user sees it, and a click that finds nothing says so in the window's
// language.
TEST_F(AgentLoopManagerTest, RefusalsAndFailuresAreSaidInWordsBeforeAnyQuestion)
{
    const struct {
        VeskLanguage language;
        QStringList messages;
        QString question;
    } runs[] = {
        {VeskLanguage::zhHans,
         {u("没有得到你的确认，未执行：在 Chat 当前打开的会话里发送：「hi」"),
          u("没有执行「打开链接：file:///etc/passwd」：只能打开 http 或 https 链接"),
          u("没有执行「用 Chat 打开链接：file:///tmp/x」：只能打开 http 或 https 链接"),
          u("未找到可点击元素：hint=Open items, role=AXStaticText")},
         u("在 Chat 当前打开的会话里发送：「hi」")},
        {VeskLanguage::en,
         {QStringLiteral("Not done, you did not allow it: In Chat, send to the open conversation: “hi”"),
          QStringLiteral("Not done (Open the link: file:///etc/passwd): Only http and https links can be opened"),
          QStringLiteral("Not done (Open the link in Chat: file:///tmp/x): Only http and https links can be opened"),
          QStringLiteral("No clickable element found: hint=Open items, role=AXStaticText")},
         QStringLiteral("In Chat, send to the open conversation: “hi”")},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.question.toStdString());
        VeskLanguage::setCurrent(run.language);
        answerConfirmation = false;
        questions.clear();
        decisions = {decisionJson("sendMessage", "{\"bundleId\": \"org.example.chat\", \"content\": \"hi\"}"),
                     decisionJson("openURL", "{\"url\": \"file:///etc/passwd\"}"),
                     decisionJson("openApp", "{\"bundleId\": \"org.example.chat\", \"url\": \"file:///tmp/x\"}"),
                     decisionJson("click", "{\"searchHint\": \"Open items\", \"role\": \"AXStaticText\"}"), decisionJson("done")};
        make().start(QStringLiteral("goal"), AgentLoopConfig(12, 60, 0.8, 10));
        runToEnd();
        EXPECT_EQ(questions, QStringList{run.question});
        QStringList messages;
        for (const AgentLoopStepRecord& record : manager->stepRecords())
            messages.append(record.execution.message);
        EXPECT_EQ(messages, run.messages);
        EXPECT_TRUE(workspace.openedUrls.isEmpty());
        manager.reset();
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

// An application that cannot be brought up and a click that finds nothing read in the step log
// and in the status line with the names and roles the steps gave, in the window's language.
TEST_F(AgentLoopManagerTest, AFailedActivationAndClickNameWhatTheStepAskedFor)
{
    const struct {
        VeskLanguage language;
        QStringList messages;
    } runs[] = {
        {VeskLanguage::zhHans, {u("未找到可点击元素：hint=Open items, role=AXCell"), u("激活应用失败: appName=Nowhere")}},
        {VeskLanguage::en,
         {u("No clickable element found: hint=Open items, role=AXCell"), u("Could not bring the app to the front: appName=Nowhere")}},
    };
    for (const auto& run : runs) {
        VeskLanguage::setCurrent(run.language);
        decisions = {decisionJson("click", "{\"searchHint\": \"Open items\", \"role\": \"AXCell\"}"),
                     decisionJson("openApp", "{\"appName\": \"Nowhere\"}")};
        make().start(QStringLiteral("goal"), AgentLoopConfig(12, 60, 0.8, 2));
        runToEnd();
        QStringList messages;
        for (const AgentLoopStepRecord& record : manager->stepRecords())
            messages.append(record.execution.message);
        EXPECT_EQ(messages, run.messages);
        EXPECT_EQ(manager->stopReason(), AgentLoopStopReason::consecutiveFailuresExceeded);
        EXPECT_EQ(manager->statusMessageText(), L10n::format(u("连续 %lld 步失败，已停止：%@"), qlonglong(2), run.messages.last()));
        manager.reset();
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

// A click the model aims at Vesk's own interface is refused in two voices: the user reads, in the
// step, the status line and the ending, that nothing was clicked; the model reads, among the previous
// steps and as the last step's error, which action serves Vesk's functions instead. Neither reads
// the other's words, in either language.
TEST_F(AgentLoopManagerTest, AClickOnVesksOwnInterfaceIsToldToTheUserAndToTheModelApart)
{
    const struct {
        VeskLanguage language;
        QString user;
        QString model;
    } runs[] = {
        {VeskLanguage::zhHans, u("要点击的是 Vesk 自己的界面，Vesk 不会操作自己的界面，这一步没有点击"),
         u("不能点击 Vesk 自身的 UI 元素，请使用 internalAction 调用内部功能")},
        {VeskLanguage::en, QStringLiteral("What was to be clicked is Vesk's own interface, which Vesk does not operate, so nothing was clicked"),
         QStringLiteral("Vesk's own controls cannot be clicked; use internalAction for Vesk's functions")},
    };
    const ApplicationInfo vesk{QCoreApplication::applicationPid(), QStringLiteral("Vesk"), QStringLiteral("com.tandrel.vesk"), {}};
    for (const auto& [run, listed] : {std::pair(runs[0], true), std::pair(runs[1], true), std::pair(runs[0], false)}) {
        SCOPED_TRACE(run.user.toStdString() + (listed ? " listed" : " not listed"));
        VeskLanguage::setCurrent(run.language);
        QStringList prompts;
        server.setRoute("POST", test::kChatPath, [&](const RecordedRequest& request) {
            const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
            if (messages.at(0).toObject().value(QStringLiteral("content")).toString().startsWith(AgentDecisionClient::decisionPrompt()))
                prompts.append(QString::fromUtf8(request.body));
            return answer(request);
        });
        statuses.clear();
        workspace.activations.clear();
        // Vesk runs, as it always does while its loop runs, listed among the applications or not:
        // it is not brought forward either.
        workspace.running = listed ? QList<ApplicationInfo>{chat, vesk} : QList<ApplicationInfo>{chat};
        decisions = {decisionJson("click", "{\"bundleId\": \"com.tandrel.vesk\", \"searchHint\": \"开始录制\"}"), decisionJson("stop")};
        make().start(QStringLiteral("goal"), AgentLoopConfig(12, 60, 0.8, 10));
        runToEnd();
        ASSERT_FALSE(manager->stepRecords().isEmpty());
        EXPECT_EQ(manager->stepRecords().first().execution.message, run.user);
        ASSERT_EQ(prompts.size(), 2);
        const QString next = QJsonDocument::fromJson(prompts[1].toUtf8()).toJson();
        EXPECT_TRUE(next.contains(run.model)) << next.toStdString();
        EXPECT_FALSE(next.contains(run.user)) << next.toStdString();
        for (const auto& [status, at] : std::as_const(statuses))
            EXPECT_FALSE(status.contains(QStringLiteral("internalAction"))) << status.toStdString();
        EXPECT_FALSE(manager->statusMessageText().contains(QStringLiteral("internalAction")));
        QFile log(data.filePath(AgentLoopRunLog::fileName));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_FALSE(log.readAll().contains("internalAction"));
        EXPECT_FALSE(workspace.activations.contains(vesk.pid));
        manager.reset();
        workspace.running = {chat};
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

// Two failed steps, and the last try begins with an Escape for the window the run acted in, sent
// only while that window holds the focus at the key; where another took it, or the run acted in
// no window (with only Vesk's own in front its keys go nowhere at all), no key goes out and the
// status says why, the try going on without it.
TEST_F(AgentLoopManagerTest, TheEscapeBeforeTheLastTryGoesOnlyToTheWindowTheRunActedIn)
{
    const QString missing = decisionJson("click", "{\"searchHint\": \"Nowhere\"}");
    const QString escapeNotSent = u("没有按 Escape，直接重试：");
    const QString nothingInFront = u("前台没有要操作的应用（只有 Vesk 自己的窗口，或者没有窗口），这一步没有执行");
    const QString trying = u("尝试逃生：按 Escape 键...");
    const struct {
        const char* name;
        bool chatInFront;
        bool focusStaysThere;
        QStringList steps;
        QStringList said;  // the escape's statuses
        QList<quint64> escapes;
    } cases[] = {
        {"the chat's window holds the focus", true, true, {missing, missing}, {trying}, {quint64(chatPid)}},
        {"another window took the focus", true, false, {missing, missing},
         {trying, escapeNotSent + u("Chat 没有到前台，这一步没有执行，免得操作到别的应用里")}, {}},
        {"only Vesk's own window in front", false, true, {pressReturn, typeReply},
         {escapeNotSent + u("这次运行还没有在哪个应用的窗口里操作过")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        windows.frontmost = c.chatInFront ? chat : ApplicationInfo{QCoreApplication::applicationPid(), QStringLiteral("Vesk"),
                                                                   QStringLiteral("com.tandrel.vesk"), {}};
        input.windowInFront = [&c](const KeyWindow&) { return c.focusStaysThere; };
        input.actions.clear();
        statuses.clear();
        decisions.assign(c.steps.cbegin(), c.steps.cend());
        decisions.push_back(decisionJson("done"));
        make().start(QStringLiteral("goal"), AgentLoopConfig(12, 60, 0.8, 3));
        runToEnd();
        // The last try was made: its "done" ends the run on the failed steps.
        EXPECT_EQ(manager->stopReason(), AgentLoopStopReason::executionFailed);
        if (!c.chatInFront) {
            QStringList messages;
            for (const AgentLoopStepRecord& record : manager->stepRecords())
                messages.append(record.execution.message);
            EXPECT_EQ(messages, (QStringList{nothingInFront, nothingInFront}));
        }
        QList<quint64> escapes;
        for (const test::FakeSyntheticInput::Action& action : input.actions) {
            EXPECT_EQ(action.keyCode, 0xff1b);
            escapes.append(action.window);
        }
        EXPECT_EQ(escapes, c.escapes);
        QStringList said;
        for (const auto& status : statuses) {
            if (status.first == trying || status.first.startsWith(escapeNotSent))
                said.append(status.first);
        }
        EXPECT_EQ(said, c.said);
        manager.reset();
    }
}

// Stop pressed while the loop waits for the user's answer is the user stopping the run, even after
// failures that brought the run to its last try; the step was not refused.
TEST_F(AgentLoopManagerTest, StopWhileAQuestionWaitsEndsAsTheUsersStop)
{
    answerConfirmation = false;
    whileAsking = [this] { manager->stop(); };
    decisions = {decisionJson("click", "{\"searchHint\": \"Nowhere\"}"),
                 decisionJson("sendMessage", "{\"bundleId\": \"org.example.chat\", \"content\": \"hi\"}")};
    make().start(QStringLiteral("goal"), AgentLoopConfig(12, 60, 0.8, 2));
    runToEnd();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(manager->stopReason(), AgentLoopStopReason::userCancelled);
    EXPECT_EQ(manager->statusMessageText(), u("用户已中断执行"));
    ASSERT_EQ(manager->stepRecords().size(), 2);
    EXPECT_FALSE(manager->stepRecords()[1].execution.refusedByUser);
    whileAsking = nullptr;
}

// The run's ending says what happened: a click on 发送 the user refused, then Return they allowed,
// sent the draft, and the ending names both; every step refused is named, and "did not finish" is
// said only where nothing acted after the step it names; a step refused once and allowed when it
// came again is named beside a step that failed. In the window's language, the steps named
// by the model's words.
TEST_F(AgentLoopManagerTest, TheEndingNamesWhatWasDoneAfterARefusedOrFailedStep)
{
    const QString refuseSend = decisionJson("click", "{\"searchHint\": \"发送\"}", 90, "发送草稿");
    const QString sendByReturn = decisionJson("pressKey", "{\"key\": \"return\"}", 90, "按回车发送");
    const QString refuseEnter = decisionJson("pressKey", "{\"key\": \"enter\"}", 90, "按 Enter 发送");
    const QString missingSend = decisionJson("click", "{\"searchHint\": \"Send\", \"role\": \"AXLink\"}", 90, "点击 Send");
    const QString done = QStringLiteral("{\"action\": {\"kind\": \"done\"}, \"confidence\": 90, \"rationale\": \"sent\"}");
    const struct {
        const char* name;
        QStringList steps;
        std::deque<bool> answers;
        AgentLoopStopReason reason;
        QString chinese;
        QString english;
        QStringList sent;
    } cases[] = {
        {"refused, then sent by Return", {refuseSend, sendByReturn}, {false, true}, AgentLoopStopReason::userCancelled,
         u("你没有允许第 1 步「发送草稿」，之后做了第 2 步「按回车发送」"),
         u("You did not allow step 1 (“发送草稿”); after it, the run did step 2 (“按回车发送”)"), {draft}},
        {"refused twice, then sent by Return", {refuseSend, refuseEnter, sendByReturn}, {false, false, true},
         AgentLoopStopReason::userCancelled, u("你没有允许第 1 步「发送草稿」、第 2 步「按 Enter 发送」，另外做了第 3 步「按回车发送」"),
         u("You did not allow step 1 (“发送草稿”), step 2 (“按 Enter 发送”); besides, the run did step 3 (“按回车发送”)"), {draft}},
        {"refused twice", {refuseSend, refuseEnter}, {false, false}, AgentLoopStopReason::userCancelled,
         u("你没有允许第 1 步「发送草稿」、第 2 步「按 Enter 发送」，执行没有完成"),
         u("You did not allow step 1 (“发送草稿”), step 2 (“按 Enter 发送”); the run did not finish"), {}},
        {"refused, nothing after", {refuseSend}, {false}, AgentLoopStopReason::userCancelled,
         u("你没有允许第 1 步「发送草稿」，执行没有完成"), u("You did not allow step 1 (“发送草稿”); the run did not finish"), {}},
        {"not found, then sent by Return", {missingSend, sendByReturn}, {true}, AgentLoopStopReason::executionFailed,
         u("第 1 步「点击 Send」没有成功：未找到可点击元素：hint=Send, role=AXLink；之后做了第 2 步「按回车发送」"),
         u("Step 1 (“点击 Send”) did not succeed: No clickable element found: hint=Send, role=AXLink; after it, the run did step 2 "
           "(“按回车发送”)"),
         {draft}},
        {"not found, refused, then allowed when it came again", {missingSend, refuseSend, refuseSend}, {false, true},
         AgentLoopStopReason::executionFailed,
         u("第 1 步「点击 Send」没有成功：未找到可点击元素：hint=Send, role=AXLink；之后做了第 3 步「发送草稿」；第 2 步「发送草稿」你第一次没有允许，第 3 "
           "步再做时允许了"),
         u("Step 1 (“点击 Send”) did not succeed: No clickable element found: hint=Send, role=AXLink; after it, the run did step 3 "
           "(“发送草稿”); you did not allow step 2 (“发送草稿”) the first time, and allowed it when step 3 did it again"),
         {draft}},
        {"all done", {sendByReturn}, {true}, AgentLoopStopReason::completed, QStringLiteral("sent"), QStringLiteral("sent"), {draft}},
    };
    answerConfirmation = false;
    for (const VeskLanguage language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        VeskLanguage::setCurrent(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (language.isEnglish() ? " (English)" : ""));
            test::FakeChatWindow chatWindow(accessibility, input, clipboard, chatPid, QStringLiteral("Chat"));
            chatWindow.setDraft(draft);
            answers = c.answers;
            decisions.assign(c.steps.begin(), c.steps.end());
            decisions.push_back(done);
            make().start(QStringLiteral("goal"), {QStringLiteral("a")});
            runToEnd();
            EXPECT_EQ(manager->stopReason(), c.reason);
            EXPECT_EQ(manager->statusMessageText(), language.isEnglish() ? c.english : c.chinese);
            EXPECT_EQ(chatWindow.sentMessages(), c.sent);
            manager.reset();
            input.onAction = nullptr;
        }
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

// Every run that ends, or is stopped, leaves its entry in the run log: what it was started for,
// its steps and how it ended; the log is read back by the next launch.
TEST_F(AgentLoopManagerTest, ARunThatEndsOrIsStoppedLeavesItsStepsAndEndingInTheLog)
{
    decisions = {decisionJson("click", "{\"searchHint\": \"Ann\"}", 90, "open Ann"), decisionJson("done")};
    make().startFor(QStringLiteral("item-1"), QStringLiteral("goal"), {QStringLiteral("a")});
    runToEnd();
    manager->startFor(QStringLiteral("item-2"), QStringLiteral("other goal"), {});
    manager->stop();
    runToEnd();

    manager.reset();
    AgentLoopManager& next = make();
    ASSERT_TRUE(next.runLog());
    ASSERT_EQ(next.runLog()->entries().size(), 2);
    const std::optional<AgentLoopRunEntry> done = next.runLog()->latest(QStringLiteral("item-1"));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->summary.stopReason, AgentLoopStopReason::completed);
    EXPECT_EQ(done->summary.goal, QStringLiteral("goal"));
    ASSERT_EQ(done->summary.steps.size(), 1);
    EXPECT_EQ(done->summary.steps[0].decision.action.kind, AgentLoopActionKind::click);
    EXPECT_TRUE(done->summary.steps[0].execution.success);
    EXPECT_LE(done->startedAt, done->endedAt);
    const std::optional<AgentLoopRunEntry> stopped = next.runLog()->latest(QStringLiteral("item-2"));
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->summary.stopReason, AgentLoopStopReason::userCancelled);
    EXPECT_FALSE(next.runLog()->latest(QStringLiteral("item-3")));
}

TEST_F(AgentLoopManagerTest, AFailedScreenshotEndsTheRun)
{
    grabber.fail = true;
    make().start(QStringLiteral("goal"), {QStringLiteral("a")});
    runToEnd();
    EXPECT_EQ(manager->stopReason(), AgentLoopStopReason::captureFailed);
    EXPECT_EQ(manager->statusMessageText(), u("环境快照失败：截图失败，无法继续执行"));
}

// A run in English writes everything of its own in English: its status lines, what each step did
// or why it failed, its questions and how it ended, on the manager and in the run log. Only the
// model's and the user's words stay as written (ASCII here). The executor's, the verifier's and the
// loop's own composite texts were Chinese in English.
TEST_F(AgentLoopManagerTest, ARunInEnglishWritesNoChineseOfItsOwn)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    const QString seen = QStringLiteral("{\"success\": true, \"reason\": \"seen\"}");
    const QString unseen = QStringLiteral("{\"success\": false, \"reason\": \"not seen\"}");
    const QString bob = decisionJson("click", "{\"searchHint\": \"Bob\"}");
    const struct {
        const char* name;
        QStringList decisions;
        QString verdict;
        std::deque<bool> answers;  // before the no of every other question
        qint64 maxSteps;
        bool stop;
    } runs[] = {
        {"open, click, type, send",
         {decisionJson("openApp", "{\"appName\": \"Chat\"}"), decisionJson("click", "{\"searchHint\": \"Ann\"}"),
          decisionJson("input", "{\"content\": \"hello\"}"), decisionJson("pressKey", "{\"key\": \"return\"}"),
          decisionJson("internalAction", "{\"command\": \"startRecording\"}"), decisionJson("done")},
         seen, {true}, 12, false},
        {"clicks that find nothing", {bob, decisionJson("click", "{\"searchHint\": \"Bob\", \"role\": \"AXLink\"}"), bob}, seen, {}, 12, false},
        {"an unknown key and an unknown command, then a doubtful step",
         {decisionJson("pressKey", "{\"key\": \"f99\"}"), decisionJson("internalAction", "{\"command\": \"dance\"}"),
          decisionJson("openApp", "{\"bundleId\": \"x\"}", 10)},
         seen, {}, 12, false},
        {"a refused message, then checks that fail",
         {decisionJson("sendMessage", "{\"content\": \"hi\"}"), decisionJson("click", "{\"searchHint\": \"Ann\"}"),
          decisionJson("click", "{\"searchHint\": \"Ann\", \"role\": \"AXButton\"}"), decisionJson("click", "{\"searchHint\": \"Ann\"}")},
         unseen, {}, 12, false},
        {"an answer that is no decision", {QStringLiteral("not json")}, seen, {}, 12, false},
        {"the step limit", {decisionJson("click", "{\"searchHint\": \"Ann\"}")}, seen, {}, 1, false},
        {"the model stops", {decisionJson("openApp", "{}"), decisionJson("stop")}, seen, {}, 12, false},
        {"the user stops", {}, seen, {}, 12, true},
    };
    static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{F900}-\\x{FAFF}\\x{FF00}-\\x{FFEF}]"));
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        answerConfirmation = false;
        answers = run.answers;
        statuses.clear();
        questions.clear();
        decisions = {run.decisions.begin(), run.decisions.end()};
        verdict = run.verdict;
        make().start(QStringLiteral("Say hi to Ann"), AgentLoopConfig(run.maxSteps));
        if (run.stop)
            manager->stop();
        runToEnd();
        QStringList texts = questions;
        for (const auto& [status, time] : statuses)
            texts.append(status);
        for (const AgentLoopStepRecord& record : manager->stepRecords()) {
            texts.append(record.execution.message);
            if (record.verification)
                texts.append(record.verification->message);
        }
        QFile log(data.filePath(AgentLoopRunLog::fileName));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        texts.append(QString::fromUtf8(log.readAll()));
        for (const QString& text : std::as_const(texts))
            EXPECT_FALSE(text.contains(han)) << text.toStdString();
        EXPECT_GE(texts.size(), 3);
        manager.reset();
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

TEST(AgentLoopWindowTest, OlderRecordsAreShortened)
{
    QList<AgentLoopStepRecord> records;
    for (int i = 1; i <= 6; ++i) {
        AgentLoopStepRecord record;
        record.id = QString::number(i);
        record.stepIndex = i;
        record.decision = AgentLoopDecision(AgentLoopAction{AgentLoopActionKind::click, {{QStringLiteral("k"), QStringLiteral("v")}}, QString(50, QLatin1Char('d'))},
                                            70, QStringLiteral("why"), QStringLiteral("see"), QStringLiteral("s"));
        record.execution = {true, QString(50, QLatin1Char('e'))};
        if (i == 1)
            record.verification = AgentLoopVerificationResult{false, QString(50, QLatin1Char('v'))};
        records.append(record);
    }
    LogCapture log;
    const QList<AgentLoopStepRecord> windowed = AgentLoopManager::windowedRecords(records, 4);
    EXPECT_TRUE(log.contains(u("[AgentLoop] 上下文窗口：总 6 步，传入 4 步完整 + 2 步摘要")));
    ASSERT_EQ(windowed.size(), 6);
    const AgentLoopStepRecord& shortened = windowed[0];
    EXPECT_TRUE(shortened.decision.action.params.isEmpty());
    EXPECT_EQ(shortened.decision.action.description, QString(30, QLatin1Char('d')));
    EXPECT_EQ(shortened.decision.confidence, 70);
    EXPECT_TRUE(shortened.decision.rationale.isEmpty());
    EXPECT_TRUE(shortened.decision.verificationPrompt.isEmpty());
    EXPECT_EQ(shortened.decision.stopReason, std::nullopt);
    EXPECT_EQ(shortened.execution.message, QString(40, QLatin1Char('e')));
    EXPECT_EQ(shortened.verification->message, QString(40, QLatin1Char('v')));
    EXPECT_EQ(windowed[1].verification, std::nullopt);
    EXPECT_EQ(windowed[2].decision.action.params.size(), 1);
    EXPECT_EQ(windowed[5].execution.message, records[5].execution.message);

    const QList<AgentLoopStepRecord> few = AgentLoopManager::windowedRecords(records.mid(0, 3), 4);
    EXPECT_TRUE(log.contains(u("[AgentLoop] 上下文窗口：总 3 步，传入 3 步完整 + 0 步摘要")));
    EXPECT_EQ(few[0].decision.rationale, QStringLiteral("why"));
}

} // namespace
} // namespace vesk
