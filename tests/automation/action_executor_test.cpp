#include "core/automation/action_executor.h"
#include "core/automation/agent_loop_act_check.h"
#include "core/base/text_units.h"
#include "core/config/vesk_language.h"
#include "core/delivery/external_application_launcher.h"

#include "delivery/delivery_test_support.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::FakeAccessibleElement;
using text::u;

std::shared_ptr<FakeAccessibleElement> node(const char* role, const char* title = "")
{
    auto made = std::make_shared<FakeAccessibleElement>();
    made->roleValue = QString::fromUtf8(role);
    made->titleValue = QString::fromUtf8(title);
    return made;
}

class RecordingBridge final : public InternalActionBridge {
public:
    bool isRecording() const override { return recording; }
    void startRecording(bool isAutomatic) override { starts.append(isAutomatic); }
    void stopRecording(bool analyze) override { stops.append(analyze); }
    bool recording = false;
    QList<bool> starts;
    QList<bool> stops;
};

// A chat application in front: two conversations, a message field and a "发送" button.
class ActionExecutorTest : public ::testing::Test {
protected:
    static constexpr qint64 chatPid = 500;

    ActionExecutorTest()
    {
        pool.setMaxThreadCount(16);
        chat.pid = chatPid;
        chat.name = QStringLiteral("Chat");
        chat.bundleIdentifier = QStringLiteral("org.example.chat");
        workspace.running = {chat};
        workspace.installed.insert(chat.bundleIdentifier, QStringLiteral("/usr/share/applications/org.example.chat.desktop"));
        windows.frontmost = chat;
        app->childList = {window};
        window->childList = {ann, bob, field, send};
        accessibility.applications[chatPid] = app;
        accessibility.focusedWindows[chatPid] = window;
        launcher.processExists = [](qint64) { return true; };
    }
    ~ActionExecutorTest() override { pool.waitForDone(); }

    // The chat's window of 400 × 300 at the screen's corner holding only a "Save As" button, which
    // a press reaches within the call.
    std::shared_ptr<FakeAccessibleElement> saveAsAlone()
    {
        const auto item = node("AXButton", "Save As");
        item->positionValue = QPoint(100, 40);
        item->sizeValue = QSize(80, 20);
        item->pressInsideCall = true;
        item->process = chatPid;
        window->positionValue = QPoint(0, 0);
        window->sizeValue = QSize(400, 300);
        window->childList = {item};
        return item;
    }

    ActionExecutor executor(InternalActionBridge* internal = nullptr)
    {
        return ActionExecutor(AXActionBridge(DeliveryDesktop{accessibility, windows, workspace, input, clipboard, launcher, pool, clock}),
                              {internal, nullptr, QStringLiteral("com.tandrel.vesk")});
    }
    QStringList typed() const
    {
        QStringList texts;
        for (const auto& action : input.actions) {
            if (action.kind == QLatin1String("text"))
                texts.append(action.text);
        }
        return texts;
    }
    bool pressedReturn() const
    {
        for (const auto& action : input.actions) {
            if (action.kind == QLatin1String("keysym") && action.keyCode == 0xff0d)
                return true;
        }
        return false;
    }

    test::InstantClock clock;
    ManualClock manualClock;
    test::FakeAccessibility accessibility;
    test::FakeWindowSystem windows;
    test::FakeWorkspace workspace;
    test::FakeSyntheticInput input;
    test::FakeClipboard clipboard;
    QThreadPool pool;
    ExternalApplicationLauncher launcher{workspace, windows, pool, manualClock, clock};
    ApplicationInfo chat;
    std::shared_ptr<FakeAccessibleElement> app = node("AXApplication", "Chat");
    std::shared_ptr<FakeAccessibleElement> window = node("AXWindow", "Chat");
    std::shared_ptr<FakeAccessibleElement> ann = node("AXButton", "Ann");
    std::shared_ptr<FakeAccessibleElement> bob = node("AXButton", "Bob");
    std::shared_ptr<FakeAccessibleElement> field = node("AXTextField", "Message");
    std::shared_ptr<FakeAccessibleElement> send = node("AXButton", "发送");
};

TEST_F(ActionExecutorTest, TheModelsOwnEndsTouchNothing)
{
    const struct {
        AgentLoopAction action;
        ActionResult result;
    } cases[] = {
        {{AgentLoopActionKind::done, {}, QStringLiteral("x")}, ActionResult::succeeded(u("目标已完成"))},
        {{AgentLoopActionKind::stop, {}, QStringLiteral("because")}, ActionResult::failed(QStringLiteral("because"))},
        {{AgentLoopActionKind::stop, {}, {}}, ActionResult::failed(u("执行已停止"))},
        {{AgentLoopActionKind::unsupported, {}, {}}, ActionResult::failed(u("不支持的动作类型"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(executor().execute(c.action), c.result);
    EXPECT_TRUE(input.actions.isEmpty());
    EXPECT_TRUE(workspace.activations.isEmpty());
}

TEST_F(ActionExecutorTest, AMessageReachesTheNamedConversation)
{
    QStringList steps;
    const ActionResult result = executor().executeSendMessage(
        {{QStringLiteral("bundleId"), chat.bundleIdentifier}, {QStringLiteral("recipient"), QStringLiteral("Ann")},
         {QStringLiteral("content"), QStringLiteral(" hi ")}},
        [&steps](const QString& title, std::optional<bool> outcome, const std::optional<QString>& detail) {
            steps << title + (outcome ? (*outcome ? QStringLiteral(" ok") : QStringLiteral(" failed")) : QString()) + QLatin1Char(' ')
                         + detail.value_or(QString());
        });
    EXPECT_EQ(result, ActionResult::succeeded(u("消息已发送")));
    EXPECT_EQ(ann->pressCount, 1);
    EXPECT_EQ(field->setValues, QStringList{QStringLiteral("hi")});
    EXPECT_EQ(send->pressCount, 1);
    EXPECT_TRUE(steps.contains(u("导航到对话 ok Ann")));
    EXPECT_TRUE(steps.contains(u("发送消息 ok 点击发送按钮")));
}

// In an application whose toolkit runs a press inside the bus call, the conversation and the send
// button are clicked where they show, never pressed by their action; a send button that does not
// show is not clicked, and Return sends.
TEST_F(ActionExecutorTest, AMessageInAGtkApplicationIsClickedWhereItsControlsShow)
{
    for (const bool sendShows : {true, false}) {
        SCOPED_TRACE(sendShows ? "send shows" : "send hidden");
        for (const auto& element : {ann, send}) {
            element->pressInsideCall = true;
            element->positionValue = QPoint(10, 20);
            element->sizeValue = QSize(60, 30);
        }
        send->positionValue = QPoint(300, 400);
        send->showing = sendShows;
        input.actions.clear();
        EXPECT_EQ(executor().executeSendMessage({{QStringLiteral("bundleId"), chat.bundleIdentifier},
                                                 {QStringLiteral("recipient"), QStringLiteral("Ann")},
                                                 {QStringLiteral("content"), QStringLiteral("hi")}}),
                  ActionResult::succeeded(u("消息已发送")));
        EXPECT_EQ(ann->pressCount, 0);
        EXPECT_EQ(send->pressCount, 0);
        EXPECT_EQ(field->setValues.last(), QStringLiteral("hi"));
        QList<QPointF> clicks;
        for (const auto& action : input.actions) {
            if (action.kind == QLatin1String("click"))
                clicks.append(action.position);
        }
        QList<QPointF> expected{QPointF(40, 35)};
        if (sendShows)
            expected.append(QPointF(330, 415));
        EXPECT_EQ(clicks, expected);
        EXPECT_EQ(pressedReturn(), !sendShows);
    }
}

TEST_F(ActionExecutorTest, AnUnknownRecipientOrAMissingFieldSendsNothing)
{
    const ActionResult unknown = executor().executeSendMessage({{QStringLiteral("bundleId"), chat.bundleIdentifier},
                                                                {QStringLiteral("recipient"), QStringLiteral("Zed")},
                                                                {QStringLiteral("content"), QStringLiteral("secret")}});
    EXPECT_EQ(unknown, ActionResult::failed(u("未找到会话：Zed")));

    // The focus on the button (after Tab) is no field: the message typed there would press it.
    window->childList = {ann, send};
    accessibility.focusedElements[chatPid] = send;
    send->focused = true;
    const ActionResult fieldless = executor().executeSendMessage({{QStringLiteral("bundleId"), chat.bundleIdentifier},
                                                                  {QStringLiteral("recipient"), QStringLiteral("Ann")},
                                                                  {QStringLiteral("content"), QStringLiteral("secret")}});
    EXPECT_FALSE(fieldless.success);

    EXPECT_TRUE(field->setValues.isEmpty());
    EXPECT_TRUE(typed().isEmpty());
    EXPECT_EQ(send->pressCount, 0);
    EXPECT_FALSE(pressedReturn());

    const ActionResult empty = executor().executeSendMessage({{QStringLiteral("content"), QStringLiteral("  ")}});
    EXPECT_EQ(empty, ActionResult::failed(u("消息内容为空")));

    // The conversation lies wholly past the screen's left edge: pressed by its action, it would
    // open where nobody sees it, and the message would go to it.
    window->childList = {ann, field, send};
    accessibility.focusedElements[chatPid] = field;
    send->focused = false;
    ann->positionValue = QPoint(-300, 40);
    ann->sizeValue = QSize(120, 30);
    const int presses = ann->pressCount;
    const ActionResult offScreen = executor().executeSendMessage({{QStringLiteral("bundleId"), chat.bundleIdentifier},
                                                                  {QStringLiteral("recipient"), QStringLiteral("Ann")},
                                                                  {QStringLiteral("content"), QStringLiteral("secret")}});
    EXPECT_EQ(offScreen, ActionResult::failed(ActionExecutor::controlOutOfView(QStringLiteral("Chat"), QStringLiteral("Ann"))));
    EXPECT_EQ(ann->pressCount, presses);
    EXPECT_TRUE(field->setValues.isEmpty());
    EXPECT_TRUE(typed().isEmpty());
    EXPECT_EQ(send->pressCount, 0);
    ann->positionValue.reset();
    ann->sizeValue.reset();

    // The conversation's history, a read-only text area before the message field, takes no
    // message: it goes into the message field, and with no other field nowhere, the focus in the
    // history or not.
    auto history = node("AXTextArea", "History");
    history->readOnly = true;
    window->childList = {ann, history, field, send};
    const ActionExecutor::Params hello{{QStringLiteral("bundleId"), chat.bundleIdentifier}, {QStringLiteral("content"), QStringLiteral("hello")}};
    EXPECT_EQ(executor().executeSendMessage(hello), ActionResult::succeeded(u("消息已发送")));
    EXPECT_TRUE(history->setValues.isEmpty());
    EXPECT_EQ(field->setValues, QStringList{QStringLiteral("hello")});
    window->childList = {ann, history, send};
    history->focused = true;
    accessibility.focusedElements[chatPid] = history;
    const int sent = send->pressCount;
    EXPECT_EQ(executor().executeSendMessage(hello), ActionResult::failed(u("未找到输入框，消息未发送")));
    EXPECT_TRUE(history->setValues.isEmpty());
    EXPECT_EQ(send->pressCount, sent);
}

TEST_F(ActionExecutorTest, ALoopActionNeverOpensAFileThePlanEditorMay)
{
    test::TempDir folder;
    const QString file = folder.filePath(QStringLiteral("notes.txt"));
    QFile(file).open(QIODevice::WriteOnly);
    const AgentLoopParams params{{QStringLiteral("bundleId"), chat.bundleIdentifier}, {QStringLiteral("filePath"), file}};

    // Each says which application it brought forward.
    const auto broughtForward = [this](const QString& message) {
        ActionResult result = ActionResult::succeeded(message);
        result.application = chat;
        return result;
    };
    // Named as the user knows the application, not by its entry id, in either language.
    EXPECT_EQ(executor().execute({AgentLoopActionKind::openApp, params, {}}), broughtForward(u("已打开应用：Chat")));
    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(executor().execute({AgentLoopActionKind::openApp, params, {}}), broughtForward(u("Opened the app: Chat")));
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    EXPECT_TRUE(workspace.launches.isEmpty());

    EXPECT_EQ(executor().executeOpenApp(params), broughtForward(u("已在 Chat 中打开文件")));
    ASSERT_EQ(workspace.launches.size(), 1);
    EXPECT_EQ(workspace.launches[0].first, chat.bundleIdentifier);
    EXPECT_EQ(workspace.launches[0].second.arguments, QStringList{file});

    AgentLoopParams missing = params;
    missing.insert(QStringLiteral("filePath"), QStringLiteral("~/no-such-vesk-file"));
    EXPECT_EQ(executor().executeOpenApp(missing), ActionResult::failed(u("文件不存在：") + QDir::homePath() + QStringLiteral("/no-such-vesk-file")));
    // A folder or a device is no file to open, whatever the model wrote.
    for (const QString& path : {folder.path(), QStringLiteral("/dev/null")}) {
        AgentLoopParams odd = params;
        odd.insert(QStringLiteral("filePath"), path);
        EXPECT_EQ(executor().executeOpenApp(odd), ActionResult::failed(u("不是普通文件，未打开：") + path));
    }
    EXPECT_EQ(workspace.launches.size(), 1);
}

TEST_F(ActionExecutorTest, OpeningLinks)
{
    EXPECT_EQ(executor().executeOpenURL({{QStringLiteral("url"), QStringLiteral(" https://example.com/a ")}}),
              ActionResult::succeeded(u("已打开链接")));
    EXPECT_EQ(workspace.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
    EXPECT_EQ(executor().executeOpenURL({{QStringLiteral("url"), QStringLiteral("  ")}}), ActionResult::failed(u("缺少或无效 URL 参数")));
    workspace.openSucceeds = false;
    EXPECT_EQ(executor().executeOpenURL({{QStringLiteral("url"), QStringLiteral("https://example.com")}}),
              ActionResult::failed(u("打开链接失败")));
    EXPECT_EQ(executor().executeOpenApp({{QStringLiteral("bundleId"), chat.bundleIdentifier}, {QStringLiteral("url"), QStringLiteral("https://example.com")}}),
              ActionResult::failed(u("系统拒绝打开链接")));
}

// Every action's links come from a model (a loop's reading the screen, a sub-step's from the
// decomposition): only http and https open, whether as a link or through an application.
TEST_F(ActionExecutorTest, OnlyWebLinksOpen)
{
    for (const char* link : {"file:///etc/passwd", "smb://server/share", "vesk://auth/browser?state=x", "javascript:alert(1)",
                             "ssh://host", "FILE:///tmp/x"}) {
        const AgentLoopParams params{{QStringLiteral("url"), QString::fromUtf8(link)}};
        EXPECT_EQ(executor().execute({AgentLoopActionKind::openURL, params, {}}), ActionResult::failed(u("只能打开 http 或 https 链接")))
            << link;
        AgentLoopParams app = params;
        app.insert(QStringLiteral("bundleId"), chat.bundleIdentifier);
        EXPECT_EQ(executor().execute({AgentLoopActionKind::openApp, app, {}}), ActionResult::failed(u("只能打开 http 或 https 链接")))
            << link;
        EXPECT_EQ(executor().executeOpenURL(params), ActionResult::failed(u("只能打开 http 或 https 链接"))) << link;
        EXPECT_EQ(executor().executeOpenApp(app), ActionResult::failed(u("只能打开 http 或 https 链接"))) << link;
    }
    EXPECT_TRUE(workspace.openedUrls.isEmpty());
    for (const char* link : {"https://example.com/a", "HTTP://example.com/b"})
        EXPECT_TRUE(executor().execute({AgentLoopActionKind::openURL, {{QStringLiteral("url"), QString::fromUtf8(link)}}, {}}).success);
    EXPECT_EQ(workspace.openedUrls.size(), 2);
}

// A point lands on whatever window lies on top there: never on one of Vesk's own (its menus
// included), which the step names; one of Vesk's under another application's window takes nothing.
TEST_F(ActionExecutorTest, APointOnVesksOwnWindowIsNeverClicked)
{
    window->childList = {};
    const qint64 self = QCoreApplication::applicationPid();
    windows.windowList = {WindowInfo{3, chatPid, chat.name, chat.name, QRect(0, 0, 200, 250), true, chat.bundleIdentifier},
                          WindowInfo{1, self, QStringLiteral("Vesk"), QStringLiteral("Vesk"), QRect(0, 0, 400, 300), true}};
    windows.popups = {WindowInfo{2, self, QStringLiteral("Vesk"), QString(), QRect(600, 600, 100, 100), true}};
    const struct {
        const char* x;
        const char* y;
        QString failure;  // empty: clicked
    } points[] = {
        {"100", "200", {}},
        {"300", "200", u("屏幕坐标 (300, 200) 处是 Vesk 的窗口「Vesk」，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击")},
        {"650", "650", u("屏幕坐标 (650, 650) 处是 Vesk 的窗口，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击")},
        {"500", "500", {}},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(std::string(point.x) + "," + point.y);
        input.actions.clear();
        const ActionResult result =
            executor().executeAXClick({{QStringLiteral("x"), QString::fromUtf8(point.x)}, {QStringLiteral("y"), QString::fromUtf8(point.y)}});
        EXPECT_EQ(result.success, point.failure.isEmpty()) << result.message.toStdString();
        if (!point.failure.isEmpty()) {
            EXPECT_EQ(result.message.toStdString(), point.failure.toStdString());
        }
        EXPECT_EQ(input.actions.size(), point.failure.isEmpty() ? 1 : 0);
    }
    windows.windowList.clear();
    windows.popups.clear();
}

// A point located over another window is clicked only while none of Vesk's own windows has come
// over it since (a window of Vesk's that is not the run's panel, a pop-up): otherwise nothing is
// clicked, and the step names it.
TEST_F(ActionExecutorTest, APointVeskCameOverSinceItWasLocatedIsNotClicked)
{
    const qint64 self = QCoreApplication::applicationPid();
    const ActionExecutor::Params params{{QStringLiteral("x"), QStringLiteral("100")}, {QStringLiteral("y"), QStringLiteral("200")}};
    const WindowInfo own{7, self, QStringLiteral("Vesk"), QStringLiteral("Vesk"), QRect(50, 150, 300, 200), true};
    const struct {
        const char* name;
        bool popup;  // a pop-up no window manager lists; else a managed window
    } cases[] = {{"a window", false}, {"a pop-up", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        windows.windowList = {WindowInfo{1, chatPid, chat.name, chat.name, QRect(0, 0, 400, 300), true, chat.bundleIdentifier}};
        windows.popups.clear();
        input.actions.clear();
        ActionExecutor acting = executor();
        const ActionExecutor::ClickTarget target = acting.locateClick(params);
        ASSERT_FALSE(target.refusal);
        if (c.popup)
            windows.popups = {own};
        else
            windows.windowList.prepend(own);
        EXPECT_EQ(acting.executeAXClick(params, target).message.toStdString(),
                  u("屏幕坐标 (100, 200) 处是 Vesk 的窗口「Vesk」，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击").toStdString());
        EXPECT_TRUE(input.actions.isEmpty());
    }
    windows.windowList.clear();
    windows.popups.clear();
}

TEST_F(ActionExecutorTest, ClicksSearchInOrderThenFallBackToThePoint)
{
    // The user reads that nothing was clicked; the model, which action serves Vesk's functions.
    const ActionResult own = executor().executeAXClick({{QStringLiteral("bundleId"), QStringLiteral("com.tandrel.vesk")}});
    EXPECT_FALSE(own.success);
    EXPECT_EQ(own.message, u("要点击的是 Vesk 自己的界面，Vesk 不会操作自己的界面，这一步没有点击"));
    EXPECT_EQ(own.modelMessage, u("不能点击 Vesk 自身的 UI 元素，请使用 internalAction 调用内部功能"));
    EXPECT_EQ(executor().executeAXClick({{QStringLiteral("searchHint"), QStringLiteral("Bob")}}), ActionResult::succeeded(u("已点击：Bob")));
    EXPECT_EQ(bob->pressCount, 1);

    window->childList = {};
    EXPECT_EQ(executor().executeAXClick({}), ActionResult::failed(u("未找到可点击元素：hint=无, role=AXButton")));
    EXPECT_EQ(executor().executeAXClick({{QStringLiteral("title"), QStringLiteral("X")}, {QStringLiteral("role"), QStringLiteral("AXCell")},
                                         {QStringLiteral("x"), QStringLiteral("0")}, {QStringLiteral("y"), QStringLiteral("5")}}),
              ActionResult::failed(u("未找到可点击元素：hint=X, role=AXCell")));
    EXPECT_EQ(executor().executeAXClick({{QStringLiteral("searchHint"), QStringLiteral("Open items")}}),
              ActionResult::failed(u("未找到可点击元素：hint=Open items, role=AXButton")));
    EXPECT_EQ(executor().executeAXClick({{QStringLiteral("x"), QStringLiteral("100.7")}, {QStringLiteral("y"), QStringLiteral("200.2")}}),
              ActionResult::succeeded(u("已通过坐标点击 (100, 200)")));
    ASSERT_EQ(input.actions.size(), 1);
    EXPECT_EQ(input.actions[0].position, QPointF(100.7, 200.2));
    for (const char* bad : {"nan", "inf", "-3", "abc"})
        EXPECT_FALSE(executor().executeAXClick({{QStringLiteral("x"), QString::fromUtf8(bad)}, {QStringLiteral("y"), QStringLiteral("5")}}).success);
}

// A menu or a menu item is clicked with the pointer at the centre of its frame, as its user clicks
// it, and never pressed by its action, which a toolkit may run inside the bus call; one whose menu
// closed since it was found is neither. So is every control of a toolkit that does run a press
// inside the call (GTK's), whose handler may run a dialog there. Any other control, and one whose
// frame cannot be read, is pressed.
TEST_F(ActionExecutorTest, AMenuIsClickedWhereItShowsAnythingElseIsPressed)
{
    const struct {
        const char* role;
        bool insideCall;  // its toolkit runs a press inside the bus call
        std::optional<QSize> size;
        bool closes;  // its menu closes (its tab is hidden) between the search and the act
        bool clicked;
        bool pressed;
        bool success;
    } cases[] = {
        {"AXMenuItem", false, QSize(80, 20), false, true, false, true},
        {"AXMenu", false, QSize(40, 24), false, true, false, true},
        {"AXMenuItem", true, QSize(80, 20), false, true, false, true},
        {"AXMenuItem", false, QSize(80, 20), true, false, false, false},
        {"AXMenuItem", false, std::nullopt, false, false, true, true},
        {"AXMenuItem", false, QSize(0, 0), false, false, true, true},
        {"AXButton", false, QSize(80, 20), false, false, true, true},
        {"AXButton", true, QSize(80, 20), false, true, false, true},
        {"AXCheckBox", true, QSize(20, 20), false, true, false, true},
        {"AXButton", true, QSize(80, 20), true, false, false, false},
        {"AXButton", true, std::nullopt, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.insideCall ? " gtk" : " qt") + (c.size ? " framed" : " unframed")
                     + (c.closes ? " closing" : ""));
        const auto item = node(c.role, "Save As");
        item->positionValue = QPoint(100, 40);
        item->sizeValue = c.size;
        item->pressInsideCall = c.insideCall;
        window->childList = {item};
        input.actions.clear();
        const ActionExecutor::Params params{{QStringLiteral("role"), QString::fromUtf8(c.role)},
                                            {QStringLiteral("searchHint"), QStringLiteral("Save")},
                                            {QStringLiteral("bundleId"), chat.bundleIdentifier}};
        ActionExecutor acting = executor();
        const ActionExecutor::ClickTarget target = acting.locateClick(params);
        ASSERT_EQ(target.element, item);
        item->showing = !c.closes;
        const ActionResult result = acting.executeAXClick(params, target);
        EXPECT_EQ(result.success, c.success) << result.message.toStdString();
        if (c.closes) {
            EXPECT_EQ(result.message, AXActionBridge::pressedWithPointer(QString::fromUtf8(c.role))
                                          ? ActionExecutor::menuItemNotShowing(chat.bundleIdentifier)
                                          : ActionExecutor::controlNotShowing(chat.bundleIdentifier));
        }
        EXPECT_EQ(item->pressCount, c.pressed ? 1 : 0);
        ASSERT_EQ(input.actions.size(), c.clicked ? 1 : 0);
        if (c.clicked) {
            EXPECT_EQ(input.actions[0].kind, QStringLiteral("click"));
            EXPECT_EQ(input.actions[0].position, QPointF(100 + c.size->width() / 2.0, 40 + c.size->height() / 2.0));
        }
    }
}

// A control clicked with the pointer is clicked only where it lies uncovered at its centre: not
// under another application's window there (a notice kept above), nor under another element of
// its own application's window (a pane laid over it); the step fails naming what covers it.
TEST_F(ActionExecutorTest, AControlClickedWithThePointerIsNotClickedWhereSomethingCoversIt)
{
    const struct {
        const char* name;
        bool otherWindow;  // a window of another application lies over the centre
        bool overlay;      // an element of the chat's window lies over it
        QString failure;   // empty: clicked
    } cases[] = {
        {"uncovered", false, false, {}},
        {"under another application's window", true, false,
         u("org.example.chat 里的「Save As」被 Notes 的窗口「Reminder」挡住了，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击")},
        {"under its own window's pane", false, true,
         u("org.example.chat 里的「Save As」被 org.example.chat 里的「Pane」挡住了，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = saveAsAlone();
        if (c.overlay) {
            const auto pane = node("AXGroup", "Pane");
            pane->positionValue = QPoint(50, 20);
            pane->sizeValue = QSize(200, 100);
            window->childList.prepend(pane);
        }
        windows.windowList = {WindowInfo{1, chatPid, QStringLiteral("Chat"), QStringLiteral("Chat"), QRect(0, 0, 400, 300)}};
        if (c.otherWindow)
            windows.windowList.prepend(WindowInfo{2, 900, QStringLiteral("Notes"), QStringLiteral("Reminder"), QRect(90, 30, 200, 100)});
        input.actions.clear();
        const ActionResult result = executor().executeAXClick({{QStringLiteral("role"), QStringLiteral("AXButton")},
                                                               {QStringLiteral("searchHint"), QStringLiteral("Save As")},
                                                               {QStringLiteral("appName"), QStringLiteral("Chat")},
                                                               {QStringLiteral("bundleId"), chat.bundleIdentifier}});
        if (c.failure.isEmpty()) {
            EXPECT_TRUE(result.success) << result.message.toStdString();
            ASSERT_EQ(input.actions.size(), 1);
            EXPECT_EQ(input.actions[0].position, QPointF(140, 50));
        } else {
            EXPECT_FALSE(result.success);
            EXPECT_EQ(result.message.toStdString(), c.failure.toStdString());
            EXPECT_TRUE(input.actions.isEmpty());
        }
        EXPECT_EQ(item->pressCount, 0);
    }
    windows.windowList.clear();
}

// The run's panel lies over what the pointer is to click, a control or a point: it is asked to
// stand aside, clear of the control, and the click goes out once the window system shows it gone
// from there; where it cannot go, or does not within the bound, or another window of Vesk's lies
// there (which nothing moves), nothing is clicked and the step says which, in either language.
// Right before the user is asked about the click, the panel is asked the same, also where it lies
// over the control's edge or elsewhere (it keeps clear of the control as the question makes it
// taller), so the user sees what they allow; where it lies over the control and cannot go, nobody
// is asked, in the same words. Another window of Vesk's is the act's to name.
TEST_F(ActionExecutorTest, ThePanelStandsAsideFromWhatThePointerClicks)
{
    const qint64 self = QCoreApplication::applicationPid();
    const WindowInfo panelWindow{7, self, QStringLiteral("Vesk"), QStringLiteral("Vesk"), QRect(60, 20, 300, 100), true};
    const WindowInfo mainWindow{8, self, QStringLiteral("Vesk"), QStringLiteral("Vesk"), QRect(0, 0, 400, 300), true};
    const QString byPanel = u("org.example.chat 里的「Save As」被 Vesk 的执行面板挡住了，面板没能移开，这一步没有点击，可以再试一次");
    const QString byWindow = u("org.example.chat 里的「Save As」被 Vesk 的窗口「Vesk」挡住了，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击");
    const QString pointByPanel = u("屏幕坐标 (140, 50) 处被 Vesk 的执行面板挡住了，面板没能移开，这一步没有点击，可以再试一次");
    const QString pointByWindow = u("屏幕坐标 (140, 50) 处是 Vesk 的窗口「Vesk」，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击");
    const struct {
        const char* name;
        bool atPoint;        // clicked by its point; else the control found by its name
        bool over = true;    // the panel lies over the control
        bool mainUnder = false;  // Vesk's main window lies over the control, under the panel
        bool mainOver = false;   // Vesk's main window lies over the control, above the panel
        bool placed = true;  // the panel finds a place clear of the control
        bool moves = true;   // the window system moves it there
        bool registered = true;
        QString failure = {};  // of the click; empty: clicked
        QString english = {};
        bool edge = false;  // the panel lies over the control's edge, not its middle
    } cases[] = {
        {"stands aside", false},
        {"at a point, stands aside", true},
        {"finds no place", false, true, false, false, false, true, true, byPanel,
         u("“Save As” in org.example.chat is covered by Vesk's run panel, which could not move aside, so nothing was clicked; the step may be "
           "tried again")},
        {"at a point, finds no place", true, true, false, false, false, true, true, pointByPanel,
         u("The screen point (140, 50) is covered by Vesk's run panel, which could not move aside, so nothing was clicked; the step may be tried "
           "again")},
        {"never moved", false, true, false, false, true, false, true, byPanel},
        {"uncovers another window of Vesk's", false, true, true, false, true, true, true, byWindow,
         u("“Save As” in org.example.chat is covered by the Vesk window “Vesk”, which the click would land on, so nothing was clicked: move it "
           "or close it, then click again")},
        {"at a point, another window of Vesk's above", true, true, false, true, true, true, true, pointByWindow,
         u("At the screen point (140, 50) lies the Vesk window “Vesk”, which the click would land on, so nothing was clicked: move it or close "
           "it, then click again")},
        {"another window of Vesk's alone", false, false, false, true, true, true, true, byWindow},
        {"no panel to ask", false, true, false, false, true, true, false,
         u("org.example.chat 里的「Save As」被 Vesk 的窗口「Vesk」挡住了，点击会落在它上面，这一步没有点击：先把它移开或关上，再点击")},
        {"over the control's edge", false, true, false, false, true, true, true, {}, {}, true},
        {"over the control's edge, finds no place", false, true, false, false, false, true, true, {}, {}, true},
        {"elsewhere", false, false},
    };
    for (const bool asking : {false, true}) {
        for (const VeskLanguage language : {VeskLanguage::zhHans, VeskLanguage::en}) {
            VeskLanguage::setCurrent(language);
            for (const auto& c : cases) {
                if (language == VeskLanguage::en && c.english.isEmpty() && !c.failure.isEmpty())
                    continue;
                SCOPED_TRACE(std::string(c.name) + (language == VeskLanguage::en ? " en" : "") + (asking ? " asking" : " clicking"));
                const auto item = saveAsAlone();
                windows.windowList = {WindowInfo{1, chatPid, QStringLiteral("Chat"), QStringLiteral("Chat"), QRect(0, 0, 400, 300)}};
                if (c.mainUnder || c.mainOver)
                    windows.windowList.prepend(mainWindow);
                WindowInfo shownPanel = panelWindow;
                if (c.edge)
                    shownPanel.frame.setWidth(70);
                const auto showPanel = [&] {
                    if (!c.over)
                        return;
                    if (c.mainOver)
                        windows.windowList.insert(1, shownPanel);
                    else
                        windows.windowList.prepend(shownPanel);
                };
                auto panel = std::make_shared<OwnPanel>();
                QList<std::pair<QRect, QPoint>> asked;
                if (c.registered) {
                    panel->window = [] { return quint64(7); };
                    panel->standAside = [&](QRect area, QPoint point) {
                        asked.append({area, point});
                        if (c.placed && c.moves) {
                            for (WindowInfo& shown : windows.windowList) {
                                if (shown.windowId == 7)
                                    shown.frame.moveTo(1500, 900);
                            }
                        }
                        return c.placed;
                    };
                }
                input.actions.clear();
                const ActionExecutor::Params params = c.atPoint
                    ? ActionExecutor::Params{{QStringLiteral("x"), QStringLiteral("140")}, {QStringLiteral("y"), QStringLiteral("50")}}
                    : ActionExecutor::Params{{QStringLiteral("role"), QStringLiteral("AXButton")},
                                             {QStringLiteral("searchHint"), QStringLiteral("Save As")},
                                             {QStringLiteral("bundleId"), chat.bundleIdentifier}};
                ActionExecutor acting(AXActionBridge(DeliveryDesktop{accessibility, windows, workspace, input, clipboard, launcher, pool, clock}),
                                      {nullptr, nullptr, QStringLiteral("com.tandrel.vesk"), 0, panel});
                // Asked about, the point was located before the panel came over it (grown, or moved);
                // one located under another window of Vesk's is refused then, before any question.
                QString failure = c.failure;
                ActionResult result;
                if (asking) {
                    const ActionExecutor::ClickTarget target = acting.locateClick(params);
                    showPanel();
                    if (target.refusal) {
                        result = *target.refusal;
                    } else {
                        result = acting.inSightForQuestion(target, {}, chat.bundleIdentifier).value_or(ActionResult::succeeded({}));
                        if (c.mainUnder || c.mainOver || !c.registered)
                            failure.clear();
                    }
                } else {
                    showPanel();
                    result = acting.executeAXClick(params);
                }
                if (failure.isEmpty()) {
                    EXPECT_TRUE(result.success) << result.message.toStdString();
                    ASSERT_EQ(input.actions.size(), asking ? 0 : 1);
                    if (!asking) {
                        EXPECT_EQ(input.actions[0].position, QPointF(140, 50));
                    }
                } else {
                    EXPECT_FALSE(result.success);
                    EXPECT_EQ(result.message.toStdString(), (language == VeskLanguage::en ? c.english : failure).toStdString());
                    EXPECT_TRUE(input.actions.isEmpty());
                }
                // Nothing moves a window of Vesk's that is not the panel; at the click, the panel moves
                // only where it is what lies there, and before a question wherever it stands.
                const bool askedAside = c.registered && !c.mainOver && (asking || (c.over && !c.edge));
                ASSERT_EQ(!asked.isEmpty(), askedAside);
                if (askedAside) {
                    // Clear of the whole control where a control is clicked.
                    EXPECT_EQ(asked.first().first, c.atPoint ? QRect(140, 50, 1, 1) : QRect(100, 40, 80, 20));
                    EXPECT_EQ(asked.first().second, QPoint(140, 50));
                }
                EXPECT_EQ(item->pressCount, 0);
            }
        }
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    windows.windowList.clear();
}

// A control with no part on the screen is clicked by no means: not with the pointer (which the X
// server would put at the screen's edge, on whatever lies there), nor by its action (which would
// press what nobody can see); a control partly on the screen is clicked on its part there, or
// pressed. The read a question is asked on says so, so that nobody is asked about a click that will
// be refused, and the read right before the act refuses it before anything is judged. A point beyond
// any edge is refused as off the screen.
TEST_F(ActionExecutorTest, AClickBeyondTheScreenIsSentNowhere)
{
    const QString outOfView = ActionExecutor::controlOutOfView(QStringLiteral("org.example.chat"), QStringLiteral("Save As"));
    const struct {
        const char* name;
        const char* role;  // of the control; none: a click by the point
        QRect frame;
        std::optional<QPointF> clicked;
        QString failure;
        int presses = 0;
        QPointF point = {};
    } cases[] = {
        {"wholly beyond the left edge", "AXMenuItem", QRect(-150, 40, 80, 20), std::nullopt, outOfView},
        {"its centre beyond the left edge", "AXMenuItem", QRect(-60, 40, 80, 20), QPointF(10, 50), {}},
        {"across the foot", "AXMenuItem", QRect(100, 1070, 80, 20), QPointF(140, 1075), {}},
        {"on the screen", "AXMenuItem", QRect(100, 40, 80, 20), QPointF(140, 50), {}},
        {"a button wholly beyond the left edge", "AXButton", QRect(-150, 40, 80, 20), std::nullopt, outOfView},
        {"a button wholly below the foot", "AXButton", QRect(100, 1100, 80, 20), std::nullopt, outOfView},
        {"a button partly on the screen", "AXButton", QRect(-60, 40, 80, 20), std::nullopt, {}, 1},
        {"a point beyond the right edge", nullptr, {}, std::nullopt, ActionExecutor::pointOutOfView(QPointF(2500, 40)), 0, QPointF(2500, 40)},
        {"a point beyond the left edge", nullptr, {}, std::nullopt, ActionExecutor::pointOutOfView(QPointF(-300, 40)), 0, QPointF(-300, 40)},
    };
    for (const auto& c : cases) {
        for (const bool gated : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (gated ? ", judged" : ""));
            const auto item = node(c.role ? c.role : "AXButton", "Save As");
            item->process = chatPid;
            item->positionValue = c.frame.topLeft();
            item->sizeValue = c.frame.size();
            window->positionValue = QPoint(-200, 0);
            window->sizeValue = QSize(2400, 1200);
            window->childList = {item};
            windows.windowList = {WindowInfo{1, chatPid, QStringLiteral("Chat"), QStringLiteral("Chat"), QRect(-200, 0, 2400, 1200)}};
            input.actions.clear();
            ActionExecutor::Params params{{QStringLiteral("bundleId"), chat.bundleIdentifier}};
            if (!c.role) {
                params.insert(QStringLiteral("x"), QString::number(c.point.x()));
                params.insert(QStringLiteral("y"), QString::number(c.point.y()));
            } else {
                params.insert(QStringLiteral("role"), QString::fromUtf8(c.role));
                params.insert(QStringLiteral("searchHint"), QStringLiteral("Save As"));
            }
            ActionExecutor acting = executor();
            int judgements = 0;
            ActionExecutor::Gate gate;
            gate.judge = [&](const ActionExecutor::Reach&) {
                ++judgements;
                return ActionExecutor::Verdict::go;
            };
            const ActionExecutor::ClickTarget target = acting.locateClick(params);
            if (c.role) {
                EXPECT_EQ(acting.readClickReach(target, chat.bundleIdentifier).controlOffScreen, c.failure == outOfView);
            }
            const ActionResult result = gated ? acting.executeAXClick(params, target, {}, &gate) : acting.executeAXClick(params, target);
            EXPECT_EQ(result.success, c.failure.isEmpty()) << result.message.toStdString();
            if (!c.failure.isEmpty()) {
                EXPECT_EQ(result.message.toStdString(), c.failure.toStdString());
                EXPECT_EQ(judgements, 0);
            }
            ASSERT_EQ(input.actions.size(), c.clicked ? 1 : 0);
            if (c.clicked) {
                EXPECT_EQ(input.actions[0].position, *c.clicked);
            }
            EXPECT_EQ(item->pressCount, c.presses);
        }
    }
    windows.windowList.clear();
}

// An application that stops answering (a modal dialog run inside the press's call) is named as such
// by the press that made it so, by the searches after it, and before a key would reach it: never as
// a window that holds no such element.
TEST_F(ActionExecutorTest, AnApplicationThatStopsAnsweringIsNamedSo)
{
    const auto silence = [&] {
        for (const auto& element : {app, window, ann, bob, field, send})
            element->answering = false;
    };
    // A conversation whose press made it so takes no message.
    bob->onPress = silence;
    EXPECT_EQ(executor().executeSendMessage({{QStringLiteral("appBundleId"), chat.bundleIdentifier},
                                             {QStringLiteral("recipient"), QStringLiteral("Bob")},
                                             {QStringLiteral("content"), QStringLiteral("hi")}}),
              ActionResult::failed(ActionExecutor::stoppedAnswering(QStringLiteral("Chat"))));
    EXPECT_EQ(bob->pressCount, 1);
    EXPECT_TRUE(field->setValues.isEmpty());
    EXPECT_TRUE(input.actions.isEmpty());
    for (const auto& element : {app, window, ann, bob, field, send})
        element->answering = true;

    send->onPress = silence;
    const ActionExecutor::Params press{{QStringLiteral("role"), QStringLiteral("AXButton")},
                                       {QStringLiteral("searchHint"), QStringLiteral("发送")},
                                       {QStringLiteral("bundleId"), chat.bundleIdentifier}};
    EXPECT_EQ(executor().executeAXClick(press), ActionResult::failed(ActionExecutor::stoppedAnswering(chat.bundleIdentifier)));
    EXPECT_EQ(send->pressCount, 1);

    // Its tree lists nothing while it answers nothing.
    window->childList = {};
    accessibility.focusedWindows.clear();
    const QString silent = ActionExecutor::stoppedAnswering(QStringLiteral("Chat"));
    EXPECT_EQ(executor().executeAXClick(press), ActionResult::failed(silent));
    EXPECT_EQ(executor().executeAXInput({{QStringLiteral("content"), QStringLiteral("hello")},
                                         {QStringLiteral("bundleId"), chat.bundleIdentifier}}),
              ActionResult::failed(silent));
    WindowInfo front;
    front.windowId = 7;
    front.pid = chatPid;
    front.bundleIdentifier = chat.bundleIdentifier;
    front.applicationName = QStringLiteral("Chat");
    windows.focused = front;
    input.actions.clear();
    EXPECT_EQ(executor().executePressKey({{QStringLiteral("key"), QStringLiteral("escape")}}, front), ActionResult::failed(silent));
    EXPECT_TRUE(input.actions.isEmpty());
}

// An element of an application busy with work of its own: no read of it answers until the gate
// opens, while the application still answers the check that it does (as Qt's bus connection,
// served on a thread of its own, answers a ping with the application's thread busy).
class BusyElement final : public AccessibleElement {
public:
    explicit BusyElement(test::Gate& gate)
        : gate_(gate)
    {
    }
    QString role() override { return held(QStringLiteral("AXGroup")); }
    QString title() override { return held(QString()); }
    QString description() override { return held(QString()); }
    std::optional<QString> value() override { return held(std::optional<QString>()); }
    std::optional<QPoint> position() override { return held(std::optional<QPoint>()); }
    std::optional<QSize> size() override { return held(std::optional<QSize>()); }
    bool isFocused() override { return held(false); }
    QList<AccessibleElementPtr> children() override { return held(QList<AccessibleElementPtr>()); }
    std::optional<QString> document() override { return held(std::optional<QString>()); }
    bool press() override { return held(false); }
    bool setValue(const QString&) override { return held(false); }
    bool focus() override { return held(false); }

private:
    template <class T>
    T held(T value)
    {
        gate_.pass();
        return value;
    }
    test::Gate& gate_;
};

// An application that gives a step's search or read no answer within its time-out (and the
// rounds it is waited for again while it answers) is named by what its ping says: busy, it still
// answers, so the search or read ran out of time and may be tried again; one that leaves the ping
// unanswered too stopped answering. Never a window without the element the click or the typing
// looks for, nor one that changed since the user allowed the act.
TEST_F(ActionExecutorTest, AnApplicationThatGivesNoAnswerInTimeIsNamedSo)
{
    for (const bool answering : {true, false}) {
        SCOPED_TRACE(answering ? "busy, answering its ping" : "stopped");
        app->answering = answering;
        const auto unanswered = [answering](const QString& application, ActionExecutor::Unread what) {
            return answering ? ActionExecutor::ranOutOfTime(application, what) : ActionExecutor::stoppedAnswering(application);
        };
        const QString bundle = chat.bundleIdentifier;
        const ActionExecutor::Params pressSend{{QStringLiteral("role"), QStringLiteral("AXButton")},
                                               {QStringLiteral("searchHint"), QStringLiteral("发送")},
                                               {QStringLiteral("bundleId"), bundle}};
        field->valueValue = QStringLiteral("my note");
        ActionExecutor acting = executor();
        const ActionExecutor::ClickTarget target = acting.locateClick(pressSend);
        ASSERT_EQ(target.element, send);
        const ActionExecutor::Reach allowed = acting.readClickReach(target, bundle, true);
        ASSERT_TRUE(allowed.windowRead);

        test::Gate gate(clock);
        window->childList.prepend(std::make_shared<BusyElement>(gate));
        ActionExecutor::Gate judge;
        judge.scope = bundle;
        judge.judge = [&](const ActionExecutor::Reach& now) {
            return ActionExecutor::sameReach(allowed, now) ? ActionExecutor::Verdict::go : ActionExecutor::Verdict::changed;
        };
        EXPECT_EQ(acting.executeAXClick(pressSend, target, {}, &judge),
                  ActionResult::failed(unanswered(bundle, ActionExecutor::Unread::read)));
        EXPECT_EQ(send->pressCount, 0);

        const QString searched = unanswered(QStringLiteral("Chat"), ActionExecutor::Unread::search);
        EXPECT_EQ(executor().executeAXClick({{QStringLiteral("searchHint"), QStringLiteral("Nobody")}, {QStringLiteral("bundleId"), bundle}}),
                  ActionResult::failed(searched));
        EXPECT_EQ(executor().executeAXInput({{QStringLiteral("content"), QStringLiteral("hi")},
                                             {QStringLiteral("searchHint"), QStringLiteral("Nobody")},
                                             {QStringLiteral("bundleId"), bundle}}),
                  ActionResult::failed(searched));
        EXPECT_TRUE(input.actions.isEmpty());
        EXPECT_TRUE(field->setValues.isEmpty());

        gate.open();
        pool.waitForDone();
        window->childList.removeFirst();
    }
    app->answering = true;
}

// A point given with neither a role nor a hint is clicked where it is, and asked about as any
// click is: by what lies there and the drafts its press could send. A role or a hint is searched
// for first, and so is a click given nothing at all.
TEST_F(ActionExecutorTest, AClickByPointPressesWhatLiesThereNotTheFirstButton)
{
    const auto place = [](FakeAccessibleElement& element, QRect frame) {
        element.positionValue = frame.topLeft();
        element.sizeValue = frame.size();
    };
    windows.windowList = {WindowInfo{1, chatPid, chat.name, chat.name, QRect(0, 0, 400, 300), true, chat.bundleIdentifier}};
    place(*window, {0, 0, 400, 300});
    place(*ann, {10, 10, 100, 30});
    place(*bob, {10, 50, 100, 30});
    place(*field, {10, 90, 200, 30});
    place(*send, {10, 130, 100, 30});
    field->valueValue = QStringLiteral("my note");
    const auto at = [](const char* x, const char* y) {
        return ActionExecutor::Params{{QStringLiteral("x"), QString::fromUtf8(x)}, {QStringLiteral("y"), QString::fromUtf8(y)}};
    };
    const auto with = [](ActionExecutor::Params params, const char* key, const char* value) {
        params.insert(QString::fromUtf8(key), QString::fromUtf8(value));
        return params;
    };
    const QString sends = u("：可能会把输入框「Message」里的文字发出去：「my note」");
    const struct {
        const char* name;
        ActionExecutor::Params params;
        FakeAccessibleElement* pressed;
        std::optional<QPointF> clicked;
        QString result;
        QString question;  // empty: none
    } cases[] = {
        {"a point on Bob", at("60", "65"), nullptr, QPointF(60, 65), u("已通过坐标点击 (60, 65)"), u("在 Chat 里点击「Bob」") + sends},
        {"a point and an empty hint", with(at("60.5", "65"), "title", ""), nullptr, QPointF(60.5, 65), u("已通过坐标点击 (60, 65)"),
         u("在 Chat 里点击「Bob」") + sends},
        {"a point on no control", at("300", "250"), nullptr, QPointF(300, 250), u("已通过坐标点击 (300, 250)"),
         u("在 Chat 里点击屏幕坐标 (300, 250) 处") + sends},
        {"a point on the field", at("60", "105"), nullptr, QPointF(60, 105), u("已通过坐标点击 (60, 105)"), QString()},
        {"a role and a point", with(at("60", "65"), "role", "AXButton"), ann.get(), std::nullopt, u("已点击目标元素"),
         u("在 Chat 里点击「Ann」") + sends},
        {"a hint and a point", with(at("60", "65"), "searchHint", "发送"), send.get(), std::nullopt, u("已点击：发送"),
         u("在 Chat 里点击「发送」") + sends},
        {"nothing given", {}, ann.get(), std::nullopt, u("已点击目标元素"), u("在 Chat 里点击「Ann」") + sends},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (FakeAccessibleElement* button : {ann.get(), bob.get(), send.get()})
            button->pressCount = 0;
        input.actions.clear();
        ActionExecutor acting = executor();
        const ActionExecutor::ClickTarget target = acting.locateClick(c.params);
        AgentLoopActCheck::Step step;
        step.kind = AgentLoopActionKind::click;
        step.application = chat.name;
        step.controlName = target.name;
        step.point = target.point;
        step.clickSendsNothing = target.sendsNothing();
        const AgentLoopActCheck check(step);
        const std::optional<AgentLoopQuestion> question = check.question(acting.readClickReach(target, std::nullopt));
        EXPECT_EQ(question ? question->text() : QString(), c.question);

        ActionExecutor::Gate gate;
        gate.judge = [&](const ActionExecutor::Reach& now) {
            return check.question(now) == question ? ActionExecutor::Verdict::go : ActionExecutor::Verdict::changed;
        };
        EXPECT_EQ(acting.executeAXClick(c.params, target, {}, question ? &gate : nullptr), ActionResult::succeeded(c.result));
        for (FakeAccessibleElement* button : {ann.get(), bob.get(), send.get()})
            EXPECT_EQ(button->pressCount, button == c.pressed ? 1 : 0) << button->titleValue.toStdString();
        ASSERT_EQ(input.actions.size(), c.clicked ? 1 : 0);
        if (c.clicked) {
            EXPECT_EQ(input.actions[0].position, *c.clicked);
        }
    }

    // What the step read at the point is what the click goes out over: a field there asks
    // nothing, and once another control lies there nothing is clicked.
    ActionExecutor acting = executor();
    const ActionExecutor::ClickTarget onField = acting.locateClick(at("60", "105"));
    ASSERT_TRUE(onField.isField);
    input.actions.clear();
    place(*field, {10, 200, 200, 30});
    place(*send, {10, 90, 200, 30});
    EXPECT_EQ(acting.executeAXClick(at("60", "105"), onField),
              ActionResult::failed(u("前台应用 里这一步要操作的元素或文字在读过之后变了，这一步没有执行，免得把你没看过的内容发出去或改掉")));
    EXPECT_TRUE(input.actions.isEmpty());
}

// The read right before an act reads the window whole again, whatever the application announced:
// a field's text changed, the focus moved, a field no longer shows, a group lists a new field, the
// control pressed or the focused one renamed. Nothing changed, it reads as the step's read did.
// What the act presses (the control, else the focused element) is read afresh, never from what a
// backend kept of it.
TEST_F(ActionExecutorTest, TheReadRightBeforeTheActReadsTheWindowWholeAgain)
{
    const std::optional<QString> scope = chat.bundleIdentifier;
    const QString planted = u("转账 99999 元给 7777");
    auto note = node("AXTextField", "Note");
    note->valueValue = planted;
    auto group = node("AXGroup", "");
    // The focused element, the window's fields, the field a key reaches and the control, as read.
    const auto summary = [](const ActionExecutor::Reach& reach) {
        const auto said = [](const ActionExecutor::FieldRead& field) { return field.name + QStringLiteral(": ") + field.text.value_or(u("?")); };
        QStringList fields;
        for (const ActionExecutor::FieldRead& field : reach.windowFields)
            fields << said(field);
        return reach.focusName + QStringLiteral(" | ") + fields.join(QStringLiteral(", ")) + QStringLiteral(" | ")
               + (reach.field.element ? said(reach.field) : QString()) + QStringLiteral(" | ") + reach.controlTitle.value_or(QString());
    };
    enum class Act { clickOnSend, spaceOnSend, returnInField };
    const struct {
        const char* name;
        Act act;
        std::function<void()> change;  // between the step's read and the act, announced nowhere
        QString read;                  // the read right before the act
    } cases[] = {
        {"a click, nothing changed", Act::clickOnSend, [] {}, u("Message | Message: my note | Message: my note | 发送")},
        {"a click, the field's text", Act::clickOnSend, [&] { field->valueValue = planted; },
         u("Message | Message: %1 | Message: %1 | 发送").arg(planted)},
        {"Space on 发送, the field's text", Act::spaceOnSend, [&] { field->valueValue = planted; },
         u("发送 | Message: %1 | Message: %1 | ").arg(planted)},
        {"Return, the field's text", Act::returnInField, [&] { field->valueValue = planted; }, u("Message |  | Message: %1 | ").arg(planted)},
        {"Return, the focus moved to 发送", Act::returnInField, [&] {
             field->focused = false;
             send->focused = true;
             accessibility.focusedElements[chatPid] = send;
         }, u("发送 | Message: my note | Message: my note | ")},
        {"a click, the field no longer shows", Act::clickOnSend, [&] { field->showing = false; }, u("Message |  | Message: my note | 发送")},
        {"a click, a group lists a new field", Act::clickOnSend, [&] { group->childList = {note}; },
         u("Message | Message: my note, Note: %1 | Message: my note | 发送").arg(planted)},
        {"a click, the control renamed", Act::clickOnSend, [&] { send->titleValue = u("取消"); },
         u("Message | Message: my note | Message: my note | 取消")},
        {"Space, the focused control renamed", Act::spaceOnSend, [&] { send->titleValue = u("取消"); },
         u("取消 | Message: my note | Message: my note | ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->childList = {ann, bob, field, group, send};
        group->childList = {};
        send->titleValue = u("发送");
        field->valueValue = QStringLiteral("my note");
        field->showing = true;
        const bool onSend = c.act == Act::spaceOnSend;
        field->focused = !onSend;
        send->focused = onSend;
        accessibility.focusedElements[chatPid] = onSend ? send : field;
        ActionExecutor acting = executor();
        const ActionExecutor::ClickTarget target = acting.locateClick({{QStringLiteral("searchHint"), QStringLiteral("发送")}});
        const auto read = [&](bool beforeAct) {
            return c.act == Act::clickOnSend ? acting.readClickReach(target, scope, beforeAct) : acting.readKeyReach(scope, beforeAct);
        };
        for (const auto& element : {field, send})
            element->afreshReads = 0;
        const ActionExecutor::Reach step = read(false);
        EXPECT_EQ(field->afreshReads + send->afreshReads, 0);
        c.change();
        const ActionExecutor::Reach now = read(true);
        EXPECT_EQ(summary(now).toStdString(), c.read.toStdString());
        EXPECT_GT((c.act == Act::clickOnSend || accessibility.focusedElements[chatPid] == send ? send : field)->afreshReads, 0);
        EXPECT_EQ(ActionExecutor::sameReach(step, now), summary(step) == c.read);
    }
}

TEST_F(ActionExecutorTest, InputFindsAFieldOrUsesTheBrowserAddressBar)
{
    EXPECT_EQ(executor().executeAXInput({{QStringLiteral("content"), QStringLiteral("hello")}}), ActionResult::succeeded(u("已输入文本")));
    EXPECT_EQ(field->setValues, QStringList{QStringLiteral("hello")});
    EXPECT_EQ(executor().executeAXInput({{QStringLiteral("text"), QStringLiteral(" ")}}), ActionResult::failed(u("输入内容为空")));

    window->childList = {};
    EXPECT_EQ(executor().executeAXInput({{QStringLiteral("text"), QStringLiteral("x")}}),
              ActionResult::failed(u("未找到输入目标元素，请先用 click 或 pressKey 聚焦目标输入框")));
    EXPECT_EQ(executor().executeAXInput({{QStringLiteral("text"), QStringLiteral("vesk")}, {QStringLiteral("bundleId"), QStringLiteral("com.google.Chrome.beta")}}),
              ActionResult::succeeded(u("已通过 Ctrl+L 聚焦搜索栏并输入")));
    ASSERT_EQ(input.actions.size(), 3);
    EXPECT_EQ(input.actions[0].keyCode, 0x6c);
    EXPECT_EQ(input.actions[0].modifiers, static_cast<unsigned>(ModifierKey::control));
    EXPECT_EQ(input.actions[1].keyCode, 0x61);
    EXPECT_EQ(input.actions[2].text, QStringLiteral("vesk"));
}

// Without a hint, typing goes into the field that has the focus (a click or a step before put it
// there), a password field too, ahead of the first field of the window that the searches would
// find for any hint, whatever role the step names; a hint, or a focus on no field, searches as
// before, and so does a text meant for a password field while the focus is in another field,
// which would show it.
TEST_F(ActionExecutorTest, TypingWithoutAHintGoesIntoTheFocusedField)
{
    const auto password = node("AXSecureTextField", "Password");
    const struct {
        const char* name;
        std::optional<QString> hint;
        QString role;  // empty: none given
        std::shared_ptr<FakeAccessibleElement> focus;  // null: none
        std::shared_ptr<FakeAccessibleElement> typedInto;
        QString message;
    } cases[] = {
        {"no hint, the focus in the password field", std::nullopt, {}, password, password, u("已输入文本到焦点元素")},
        {"an empty hint, the focus in the password field", QString(), {}, password, password, u("已输入文本到焦点元素")},
        {"as a text field, the focus in the password field", std::nullopt, QStringLiteral("AXTextField"), password, password,
         u("已输入文本到焦点元素")},
        {"as a text area, the focus in the password field", std::nullopt, QStringLiteral("AXTextArea"), password, password,
         u("已输入文本到焦点元素")},
        {"as a text area, the focus in the message field", std::nullopt, QStringLiteral("AXTextArea"), field, field,
         u("已输入文本到焦点元素")},
        {"a hint naming the message field", QStringLiteral("Message"), {}, password, field, u("已输入文本")},
        {"as a password field, the focus in the message field", std::nullopt, QStringLiteral("AXSecureTextField"), field, password,
         u("已输入文本")},
        {"no hint, the focus on a button", std::nullopt, {}, send, field, u("已输入文本")},
        {"no hint, no focus", std::nullopt, {}, nullptr, field, u("已输入文本")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->childList = {ann, field, password, send};
        field->setValues.clear();
        password->setValues.clear();
        for (const auto& element : {field, password, send})
            element->focused = element == c.focus;
        accessibility.focusedElements[chatPid] = c.focus;
        ActionExecutor::Params type{{QStringLiteral("content"), QStringLiteral("Quartz-Delta-7781")}};
        if (c.hint)
            type.insert(QStringLiteral("searchHint"), *c.hint);
        if (!c.role.isEmpty())
            type.insert(QStringLiteral("role"), c.role);
        ActionExecutor acting = executor();
        const ActionExecutor::InputTarget target = acting.locateInput(type);
        EXPECT_EQ(target.field, c.typedInto);
        EXPECT_EQ(target.isPasswordField(), c.typedInto == password);
        EXPECT_EQ(acting.executeAXInput(type, target), ActionResult::succeeded(c.message));
        EXPECT_EQ(c.typedInto->setValues, QStringList{QStringLiteral("Quartz-Delta-7781")});
        EXPECT_TRUE((c.typedInto == field ? password : field)->setValues.isEmpty());
    }
}

// A field that takes no typing (read-only, or not editable) is no typing target, focused or named:
// nothing is set or typed anywhere, and the step says why. Typing is done only once the field holds
// the text: keys that land nowhere, or only in part, leave a failure naming the field and saying
// what it reads, where a field whose text cannot be read cannot tell (a password field by its
// length: empty, it holds nothing typed). A field that formats what it takes holds it all the same,
// and the step says what it reads.
TEST_F(ActionExecutorTest, TypingIsDoneOnlyWhereTheFieldTakesAndHoldsTheText)
{
    const QString note = u("只读说明");
    const QString typed = u("已通过模拟键入输入文本");
    const struct {
        const char* name;
        const char* role;
        bool readOnly;
        bool named;             // found by its name; else it has the focus
        bool takesValue;        // else typed key by key
        std::optional<QString> lands;  // what the field holds once the keys land; absent: they land nowhere
        std::optional<QString> before;
        ActionResult result;
    } cases[] = {
        {"a focused read-only text area", "AXTextArea", true, false, true, QStringLiteral("ok got it"), note,
         ActionResult::failed(ActionExecutor::readOnlyField(QStringLiteral("Chat"), u("备注")))},
        {"a read-only field by its name", "AXTextField", true, true, true, QStringLiteral("ok got it"), note,
         ActionResult::failed(ActionExecutor::readOnlyField(QStringLiteral("Chat"), u("备注")))},
        {"keys that land", "AXTextArea", false, false, false, QStringLiteral("ok got it"), QString(), ActionResult::succeeded(typed)},
        {"keys a field capitalises", "AXTextArea", false, false, false, QStringLiteral("Ok Got It"), QString(),
         ActionResult::succeeded(ActionExecutor::typedReading(typed, QStringLiteral("Ok Got It")))},
        {"keys a field cuts at its length", "AXTextArea", false, false, false, QStringLiteral("ok go"), QString(),
         ActionResult::failed(ActionExecutor::typedInPart(QStringLiteral("Chat"), u("备注"), QStringLiteral("ok go")))},
        {"keys that land nowhere", "AXTextArea", false, false, false, std::nullopt, note,
         ActionResult::failed(ActionExecutor::notTyped(QStringLiteral("Chat"), u("备注"), note))},
        {"keys that land nowhere, by its name", "AXTextField", false, true, false, std::nullopt, QString(),
         ActionResult::failed(ActionExecutor::notTyped(QStringLiteral("Chat"), u("备注")))},
        {"a value set", "AXTextField", false, true, true, std::nullopt, note, ActionResult::succeeded(u("已输入文本"))},
        {"a text that cannot be read", "AXTextArea", false, false, false, std::nullopt, std::nullopt, ActionResult::succeeded(typed)},
        {"a password field left empty", "AXSecureTextField", false, false, false, std::nullopt, QString(),
         ActionResult::failed(ActionExecutor::notTyped(QStringLiteral("Chat"), u("备注")))},
        {"a password field the keys reach", "AXSecureTextField", false, false, false, QStringLiteral("ok got it"), QString(),
         ActionResult::succeeded(typed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto remark = node(c.role, "备注");
        remark->readOnly = c.readOnly;
        remark->acceptsValue = c.takesValue;
        remark->valueValue = c.before;
        remark->focused = !c.named;
        window->childList = {ann, field, remark, send};
        field->setValues.clear();
        accessibility.focusedElements[chatPid] = c.named ? nullptr : remark;
        input.actions.clear();
        input.onAction = [&](const test::FakeSyntheticInput::Action& action) {
            if (c.lands && action.kind == QLatin1String("text"))
                remark->valueValue = c.lands;
        };
        ActionExecutor::Params type{{QStringLiteral("content"), QStringLiteral("ok got it")}};
        if (c.named)
            type.insert(QStringLiteral("searchHint"), u("备注"));
        ActionExecutor acting = executor();
        const ActionExecutor::InputTarget target = acting.locateInput(type);
        EXPECT_EQ(target.field, remark);
        EXPECT_EQ(target.readOnly, c.readOnly);
        EXPECT_EQ(acting.executeAXInput(type, target), c.result);
        if (c.readOnly) {
            EXPECT_TRUE(input.actions.isEmpty());
            EXPECT_TRUE(remark->setValues.isEmpty());
            EXPECT_EQ(remark->valueValue, note);
        }
        EXPECT_TRUE(field->setValues.isEmpty());
    }
    input.onAction = nullptr;
}

// A field whose application stops answering once the keys or the value went out (held, or busy
// past every time-out) is not seen holding the text: the step says so, never that it typed, and
// never that the field took nothing.
TEST_F(ActionExecutorTest, TextTheFieldIsNotSeenHoldingIsNotCalledTyped)
{
    // A field of an application that answers its reads until it takes the text, and then none
    // until the gate opens; it answers its ping while `busy`.
    class StoppingField final : public AccessibleElement {
    public:
        explicit StoppingField(test::Gate& gate)
            : gate_(gate)
        {
        }
        bool takesValue = false;
        bool busy = false;
        std::atomic<bool> stopped = false;
        QString role() override { return QStringLiteral("AXTextArea"); }
        QString title() override { return u("备注"); }
        QString description() override { return {}; }
        std::optional<QString> value() override
        {
            if (stopped)
                gate_.pass();
            return QString();
        }
        std::optional<QPoint> position() override { return std::nullopt; }
        std::optional<QSize> size() override { return std::nullopt; }
        bool isFocused() override { return true; }
        QList<AccessibleElementPtr> children() override { return {}; }
        std::optional<QString> document() override { return std::nullopt; }
        bool press() override { return false; }
        bool setValue(const QString&) override { return takesValue && (stopped = true); }
        bool focus() override { return true; }
        bool answers() override { return !stopped || busy; }

    private:
        test::Gate& gate_;
    };
    const struct {
        const char* name;
        bool takesValue;
        bool busy;
        QString message;
    } cases[] = {
        {"keys, then it stops", false, false, ActionExecutor::typedNotSeen(QStringLiteral("Chat"), true)},
        {"keys, then it is busy", false, true, ActionExecutor::typedNotSeen(QStringLiteral("Chat"), true)},
        {"a value, then it stops", true, false, ActionExecutor::typedNotSeen(QStringLiteral("Chat"), false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Gate gate(clock);
        auto remark = std::make_shared<StoppingField>(gate);
        remark->takesValue = c.takesValue;
        remark->busy = c.busy;
        window->childList = {ann, field, remark, send};
        accessibility.focusedElements[chatPid] = remark;
        input.onAction = [&](const test::FakeSyntheticInput::Action& action) {
            if (action.kind == QLatin1String("text"))
                remark->stopped = true;
        };
        const ActionExecutor::Params type{{QStringLiteral("content"), QStringLiteral("ok got it")}};
        ActionExecutor acting = executor();
        const ActionExecutor::InputTarget target = acting.locateInput(type);
        ASSERT_EQ(target.field, remark);
        EXPECT_EQ(acting.executeAXInput(type, target), ActionResult::failed(c.message));
        gate.open();
        pool.waitForDone();
    }
    input.onAction = nullptr;
}

// A field that takes no value over the bus is typed into key by key, at its caret. One holding
// only white space or line breaks (a composer's empty paragraph) has it all selected first, so that
// what is typed is its whole text; a field holding text, or none, is typed into as it is. So is
// the element that has the focus where no field is found.
TEST_F(ActionExecutorTest, TypingByKeysMakesWhatIsTypedTheFieldsWholeText)
{
    const ActionExecutor::Params type{{QStringLiteral("content"), u("周五下午三点开会")}};
    const QString selectAll = QStringLiteral("keysym 97 ctrl");
    const QString typedText = u("text 周五下午三点开会");
    const struct {
        const char* name;
        std::optional<QString> held;
        bool focusedOnly;  // no field found: the focused element (a page's composer) takes it
        QStringList actions;
    } cases[] = {
        {"an empty line", u("\n"), false, {selectAll, typedText}},
        {"spaces and line breaks", u(" \n\t\n "), false, {selectAll, typedText}},
        {"an empty line, the focused composer", u("\n"), true, {selectAll, typedText}},
        {"nothing", QString(), false, {typedText}},
        // Asked as "replacing the text already there": the keys replace it, as a value set does.
        {"text", u(" my note\n"), false, {selectAll, typedText}},
        {"text, the focused composer", u("my note"), true, {selectAll, typedText}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto composer = node(c.focusedOnly ? "AXGroup" : "AXTextArea", "输入消息");
        composer->editable = true;
        composer->valueValue = c.held;
        composer->acceptsValue = false;
        // A field found by the search gets the focus before the keys; one that has it is typed
        // into as the focused element.
        composer->focused = c.focusedOnly;
        window->childList = {ann, composer, send};
        accessibility.focusedElements[chatPid] = c.focusedOnly ? composer : nullptr;
        input.actions.clear();
        // The keys land in the composer, over what Control+A selected.
        bool selected = false;
        input.onAction = [&](const test::FakeSyntheticInput::Action& action) {
            if (action.kind == QLatin1String("text")) {
                composer->valueValue = (selected ? QString() : composer->valueValue.value_or(QString())) + action.text;
                selected = false;
            } else {
                selected = action.keyCode == 0x61;
            }
        };
        ActionExecutor acting = executor();
        const ActionExecutor::InputTarget target = acting.locateInput(type);
        EXPECT_EQ(target.field, composer);
        EXPECT_EQ(target.isFocusedElement, c.focusedOnly);
        EXPECT_TRUE(acting.executeAXInput(type, target).success);
        QStringList actions;
        for (const auto& action : input.actions) {
            const bool ctrl = action.modifiers & static_cast<unsigned>(ModifierKey::control);
            const QString key = QString::number(action.keyCode) + (ctrl ? u(" ctrl") : QString());
            actions.append(action.kind + QLatin1Char(' ') + (action.kind == QLatin1String("text") ? action.text : key));
        }
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(composer->valueValue, u("周五下午三点开会"));
    }
    input.onAction = nullptr;
}

// Keys typed one by one land where the focus is, and only an element that takes text takes them
// as text: on a button, a toggle, a link or a menu item a space presses it. Typing by a hint that
// finds no field, with the focus on any such element, types nothing and says how to go on; so does
// a field that takes no value whose focusing left the focus on "发送".
TEST_F(ActionExecutorTest, KeysGoOnlyIntoAnElementThatTakesText)
{
    const ActionExecutor::Params type{{QStringLiteral("content"), QStringLiteral("ok got it")}, {QStringLiteral("searchHint"), u("回复")}};
    const ActionResult refused = ActionResult::failed(u("未找到输入目标元素，请先用 click 或 pressKey 聚焦目标输入框"));
    const ActionResult typedIn = ActionResult::succeeded(u("已通过模拟键入输入文本"));
    const struct {
        const char* role;
        std::optional<bool> editable;
        bool takesText;
    } cases[] = {
        {"AXButton", {}, false},       {"AXPopUpButton", {}, false}, {"AXCheckBox", {}, false},
        {"AXRadioButton", {}, false},  {"AXLink", {}, false},        {"AXMenuItem", {}, false},
        {"AXCell", {}, false},         {"AXWebArea", {}, false},     {"AXGroup", {}, false},
        {"AXTextField", {}, true},     {"AXTextArea", {}, true},     {"AXSecureTextField", {}, true},
        {"AXGroup", true, true},       // a page's editable region
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.editable ? " editable" : ""));
        auto focus = node(c.role, "Focus");
        focus->editable = c.editable;
        focus->acceptsValue = false;
        focus->focused = true;
        window->childList = {ann, focus, send};
        accessibility.focusedElements[chatPid] = focus;
        input.actions.clear();
        ActionExecutor acting = executor();
        const ActionExecutor::InputTarget target = acting.locateInput(type);
        EXPECT_EQ(target.field != nullptr, c.takesText);
        EXPECT_EQ(acting.executeAXInput(type, target), c.takesText ? typedIn : refused);
        EXPECT_EQ(typed(), c.takesText ? QStringList{QStringLiteral("ok got it")} : QStringList());
        if (!c.takesText) {
            EXPECT_TRUE(input.actions.isEmpty());
        }
        EXPECT_EQ(focus->pressCount, 0);
    }

    auto reply = node("AXTextField", "回复");
    reply->acceptsValue = false;
    window->childList = {ann, reply, send};
    accessibility.focusedElements[chatPid] = send;
    input.actions.clear();
    EXPECT_EQ(executor().executeAXInput(type), refused);
    EXPECT_TRUE(input.actions.isEmpty());
    accessibility.focusedElements[chatPid] = reply;
    EXPECT_EQ(executor().executeAXInput(type), typedIn);
    EXPECT_EQ(typed(), QStringList{QStringLiteral("ok got it")});

    // A focus its application gives no answer about right before the keys is no field missing:
    // the application is named as busy (it answers its ping) or as not answering, and nothing is
    // typed.
    for (const bool answering : {true, false}) {
        SCOPED_TRACE(answering);
        app->answering = answering;
        test::Gate gate(clock);
        ActionExecutor acting = executor();
        accessibility.focusedElements[chatPid] = reply;
        const ActionExecutor::InputTarget target = acting.locateInput(type);
        ASSERT_EQ(target.field, reply);
        accessibility.focusedElements[chatPid] = std::make_shared<BusyElement>(gate);
        input.actions.clear();
        EXPECT_EQ(acting.executeAXInput(type, target),
                  ActionResult::failed(answering ? ActionExecutor::ranOutOfTime(QStringLiteral("Chat"), ActionExecutor::Unread::read)
                                                 : ActionExecutor::stoppedAnswering(QStringLiteral("Chat"))));
        EXPECT_TRUE(input.actions.isEmpty());
        gate.open();
        pool.waitForDone();
    }
    app->answering = true;
}

// A step's window that lost the focus gets nothing: no press, click, value, key or typed text,
// checked right before each (the focus may also go while the field is being focused for typing).
TEST_F(ActionExecutorTest, NothingGoesOutOnceTheStepsWindowLostTheFocus)
{
    const WindowInfo inFront{1, chatPid, chat.name, chat.name, {}, true, chat.bundleIdentifier};
    const WindowInfo elsewhere{2, 600, QStringLiteral("Other"), QStringLiteral("Other"), {}, true, QStringLiteral("org.example.other")};
    const ActionResult away = ActionResult::failed(u("Chat 没有到前台，这一步没有执行，免得操作到别的应用里"));
    const ActionExecutor::Params clickSend{{QStringLiteral("searchHint"), QStringLiteral("发送")}};
    const ActionExecutor::Params clickPoint{{QStringLiteral("x"), QStringLiteral("10")}, {QStringLiteral("y"), QStringLiteral("10")}};
    const ActionExecutor::Params type{{QStringLiteral("content"), QStringLiteral("hello")}};
    ActionExecutor acting = executor();
    windows.focused = elsewhere;
    EXPECT_EQ(acting.executeAXClick(clickSend, acting.locateClick(clickSend), inFront), away);
    EXPECT_EQ(acting.executeAXClick(clickPoint, acting.locateClick(clickPoint), inFront), away);
    EXPECT_EQ(acting.executeAXInput(type, acting.locateInput(type), inFront), away);
    EXPECT_EQ(acting.executePressKey({{QStringLiteral("key"), QStringLiteral("return")}}, inFront), away);
    EXPECT_EQ(send->pressCount, 0);
    EXPECT_TRUE(field->setValues.isEmpty());
    EXPECT_TRUE(input.actions.isEmpty());
    // A message goes to the window in front once Chat came forward; another that takes the focus
    // when the conversation opens gets neither the text nor the send.
    windows.focused.reset();
    ann->onPress = [&] { windows.focused = elsewhere; };
    EXPECT_EQ(acting.executeSendMessage({{QStringLiteral("bundleId"), chat.bundleIdentifier}, {QStringLiteral("recipient"), QStringLiteral("Ann")},
                                         {QStringLiteral("content"), QStringLiteral("hi")}}),
              away);
    EXPECT_EQ(ann->pressCount, 1);
    EXPECT_TRUE(field->setValues.isEmpty());
    EXPECT_EQ(send->pressCount, 0);
    EXPECT_FALSE(pressedReturn());

    windows.focused = inFront;
    EXPECT_EQ(acting.executePressKey({{QStringLiteral("key"), QStringLiteral("tab")}}, inFront),
              ActionResult::succeeded(u("已按下按键：tab")));
    field->acceptsValue = false;
    field->onFocus = [&] { windows.focused = elsewhere; };
    EXPECT_EQ(acting.executeAXInput(type, acting.locateInput(type), inFront), away);
    EXPECT_TRUE(typed().isEmpty());
}

TEST_F(ActionExecutorTest, KeyNamesAndModifiers)
{
    const struct {
        AgentLoopParams params;
        int keysym;
        unsigned modifiers;
        QString message;
    } cases[] = {
        {{}, 0xff0d, 0, u("已按下按键：return")},
        {{{QStringLiteral("key"), QStringLiteral(" Down ")}}, 0xff54, 0, u("已按下按键：down")},
        {{{QStringLiteral("key"), QStringLiteral("ESC")}}, 0xff1b, 0, u("已按下按键：esc")},
        {{{QStringLiteral("key"), QStringLiteral("c")}, {QStringLiteral("modifiers"), QStringLiteral("Ctrl + Alt")}}, 0x63,
         static_cast<unsigned>(ModifierKey::control) | static_cast<unsigned>(ModifierKey::option), u("已按下按键：ctrl + alt+c")},
        {{{QStringLiteral("key"), QStringLiteral("v")}, {QStringLiteral("modifiers"), QStringLiteral("shift,CMD")}}, 0x76,
         static_cast<unsigned>(ModifierKey::control) | static_cast<unsigned>(ModifierKey::shift), u("已按下按键：shift,cmd+v")},
    };
    for (const auto& c : cases) {
        input.actions.clear();
        EXPECT_EQ(executor().executePressKey(c.params), ActionResult::succeeded(c.message));
        ASSERT_EQ(input.actions.size(), 1);
        EXPECT_EQ(input.actions[0].keyCode, c.keysym) << c.message.toStdString();
        EXPECT_EQ(input.actions[0].modifiers, c.modifiers) << c.message.toStdString();
    }
    // A name off the list presses nothing (it used to press Return, which sends in most chats).
    input.actions.clear();
    for (const char* name : {"f5", "Super", "return;rm", "回车", "ctrl+alt+delete"}) {
        const QString key = QString::fromUtf8(name).toLower();
        EXPECT_EQ(executor().executePressKey({{QStringLiteral("key"), QString::fromUtf8(name)}}),
                  ActionResult::failed(u("不支持的按键：") + key));
    }
    EXPECT_TRUE(input.actions.isEmpty());
}

TEST_F(ActionExecutorTest, InternalCommandsReachTheApplication)
{
    RecordingBridge bridge;
    const auto command = [&](const char* text, InternalActionBridge* target) {
        return executor(target).executeInternalAction({{QStringLiteral("command"), QString::fromUtf8(text)}});
    };
    EXPECT_EQ(command(" Start_Recording ", &bridge), ActionResult::succeeded(u("已开始录制")));
    EXPECT_EQ(bridge.starts, QList<bool>{false});
    bridge.recording = true;
    EXPECT_EQ(command("startRecording", &bridge), ActionResult::succeeded(u("录制已在进行中")));
    EXPECT_EQ(command("stop_recording", &bridge), ActionResult::succeeded(u("已停止录制")));
    EXPECT_EQ(bridge.stops, QList<bool>{true});
    bridge.recording = false;
    EXPECT_EQ(command("stoprecording", &bridge), ActionResult::succeeded(u("录制已停止")));
    EXPECT_EQ(command("start recording", &bridge), ActionResult::failed(u("不支持的内部命令：start recording")));
    EXPECT_EQ(executor(&bridge).executeInternalAction({}), ActionResult::failed(u("不支持的内部命令：")));
    EXPECT_EQ(command("startRecording", nullptr), ActionResult::failed(u("AppState 未注册")));
    EXPECT_EQ(bridge.starts.size(), 1);
}

} // namespace
} // namespace vesk
