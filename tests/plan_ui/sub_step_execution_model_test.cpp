#include "core/automation/action_verifier.h"
#include "core/base/text_units.h"
#include "core/config/vesk_language.h"
#include "core/delivery/external_application_launcher.h"
#include "core/gateway/model_transport.h"
#include "delivery/delivery_test_support.h"
#include "plan_ui/plan_ui_fixture.h"
#include "ui/plan/sub_step_execution_model.h"

#include <QJsonDocument>

namespace vesk {
namespace {

using text::u;

// A sub-step's action run from the plan screen's real editor, on a desktop of fakes, with the
// message check sent through the real verifier to the loopback model.
class SubStepExecutionModelTest : public test::PlanUiFixture {
protected:
    void SetUp() override
    {
        PlanUiFixture::SetUp();
        pool.setMaxThreadCount(8);
        launcher.processExists = [](qint64) { return true; };
        SubStepExecutionModel::Dependencies deps;
        deps.makeExecutor = [this] {
            return std::make_shared<ActionExecutor>(
                AXActionBridge(DeliveryDesktop{accessibility, windows, workspace, input, clipboard, launcher, pool, blocking}),
                ActionExecutor::Dependencies{nullptr, nullptr, QStringLiteral("com.tandrel.vesk")});
        };
        deps.resolveKey = [this]() -> std::variant<ResolvedAPIKey, APIFailure> {
            if (keyFailure)
                return *keyFailure;
            return key;
        };
        deps.verify = [this](QString type, QMap<QString, QString> params, QString apiKey) {
            return [](test::FakeScreenGrabber* grabber, QUrl endpoint, QString type, QMap<QString, QString> params,
                      QString apiKey) -> QCoro::Task<ActionVerifier::VerifyResult> {
                ActionVerifier verifier(endpoint, *grabber);
                auto verifying = verifier.verify(std::move(type), std::move(params), std::move(apiKey));
                co_return co_await std::move(verifying);
            }(&grabber, server.url(test::kChatPath), std::move(type), std::move(params), std::move(apiKey));
        };
        execution = std::make_unique<SubStepExecutionModel>(std::move(deps), model->editor());
    }
    void TearDown() override
    {
        execution.reset();
        pool.waitForDone();
        PlanUiFixture::TearDown();
    }
    void openWith(const ActionSpec& action)
    {
        TimelineItem made = item(QStringLiteral("a"), at(0, 14));
        made.subtasks = QList<SubTask>{SubTask{QStringLiteral("s1"), QStringLiteral("step"), false, SubTaskSource::aiGenerated,
                                               std::nullopt, action},
                                       SubTask{QStringLiteral("s2"), QStringLiteral("plain"), false, SubTaskSource::manual,
                                               std::nullopt, std::nullopt}};
        place(made);
        model->editor()->open(made);
    }
    void run()
    {
        int ended = 0;
        const QMetaObject::Connection counting =
            QObject::connect(execution.get(), &SubStepExecutionModel::finished, execution.get(), [&] { ++ended; });
        execution->requestRun(QStringLiteral("s1"));
        const bool asked = execution->showConfirm();
        execution->confirmRun();
        const bool finished = test::spinUntil([&] { return ended > 0; });
        QObject::disconnect(counting);
        ASSERT_TRUE(asked);
        ASSERT_TRUE(finished);
    }
    QStringList rows() const
    {
        QStringList list;
        for (const ExecutionStep& step : execution->steps())
            list.append(step.description + QLatin1Char('|')
                        + QString::fromLatin1(step.status == ExecutionStepStatus::success ? "success"
                                              : step.status == ExecutionStepStatus::failed ? "failed" : "running"));
        return list;
    }
    bool done() const { return model->editor()->subtasks().at(0).isDone; }

    test::InstantClock blocking;
    test::FakeAccessibility accessibility;
    test::FakeWindowSystem windows;
    test::FakeWorkspace workspace;
    test::FakeSyntheticInput input;
    test::FakeClipboard clipboard;
    test::FakeScreenGrabber grabber;
    QThreadPool pool;
    ExternalApplicationLauncher launcher{workspace, windows, pool, clock, blocking};
    ResolvedAPIKey key{QStringLiteral("sk-test"), APIKeyMode::userProvided};
    std::optional<APIFailure> keyFailure;
    std::unique_ptr<SubStepExecutionModel> execution;
};

TEST(SubStepActionPreviewTest, EveryParameterIsListedSortedByKey)
{
    EXPECT_EQ(SubStepExecutionModel::actionPreviewText({}), u("无参数"));
    const QMap<QString, QString> params{{QStringLiteral("url"), QStringLiteral("https://example.com")},
                                        {QStringLiteral("appName"), QStringLiteral("Browser")},
                                        {QStringLiteral("extra"), QStringLiteral("not read")}};
    EXPECT_EQ(SubStepExecutionModel::actionPreviewText(params), u("appName: Browser\nextra: not read\nurl: https://example.com"));
}

// The confirmation's first line says in words, in the window's language, what will be done (it
// showed the action's raw name: "Will run openURL").
TEST(SubStepActionPreviewTest, TheConfirmationSaysWhatWillBeDoneInTheWindowsLanguage)
{
    using Type = ActionSpec::ActionType;
    struct Case {
        Type type;
        QMap<QString, QString> params;
        const char* zh;
        const char* en;
    };
    const QString link = QStringLiteral("https://example.com/a");
    const QList<Case> cases{
        {Type::openURL, {{QStringLiteral("url"), link}}, "打开链接：https://example.com/a", "Open the link: https://example.com/a"},
        {Type::openApp, {{QStringLiteral("appName"), QStringLiteral("Writer")}}, "打开应用：Writer", "Open the app: Writer"},
        {Type::openApp, {{QStringLiteral("bundleId"), QStringLiteral("org.example.browser")}, {QStringLiteral("url"), link}},
         "用 org.example.browser 打开链接：https://example.com/a", "Open the link in org.example.browser: https://example.com/a"},
        // The file wins over a link beside it, as the operation does.
        {Type::openApp,
         {{QStringLiteral("appName"), QStringLiteral("Writer")}, {QStringLiteral("filePath"), QStringLiteral("~/weekly.odt")},
          {QStringLiteral("url"), link}},
         "用 Writer 打开文件：~/weekly.odt", "Open the file in Writer: ~/weekly.odt"},
        {Type::sendMessage,
         {{QStringLiteral("appName"), QStringLiteral("Chat")}, {QStringLiteral("recipient"), QStringLiteral("Ann")},
          {QStringLiteral("content"), QStringLiteral("hi")}},
         "在 Chat 里给「Ann」发送：「hi」", "In Chat, send to Ann: “hi”"},
        {Type::dispatchToAgent, {{QStringLiteral("target"), QStringLiteral("qoder")}, {QStringLiteral("prompt"), QStringLiteral("fix it")}},
         "把任务交给 Qoder：「fix it」", "Hand the task to Qoder: “fix it”"},
        {Type::dispatchToAgent, {{QStringLiteral("prompt"), QStringLiteral("fix it")}}, "把任务交给 外部工具：「fix it」",
         "Hand the task to the outside tool: “fix it”"},
    };
    for (const VeskLanguage language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        VeskLanguage::setCurrent(language);
        for (const Case& c : cases) {
            const QString text = SubStepExecutionModel::confirmation(ActionSpec{c.type, c.params}).text();
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(text, u(language.isEnglish() ? c.en : c.zh));
        }
    }
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

TEST_F(SubStepExecutionModelTest, NothingRunsWithoutTheConfirmation)
{
    openWith(ActionSpec{ActionSpec::ActionType::openURL, {{QStringLiteral("url"), QStringLiteral("https://example.com")}}});
    execution->requestRun(QStringLiteral("s2")); // no action: nothing to confirm
    EXPECT_FALSE(execution->showConfirm());
    execution->confirmRun();
    execution->requestRun(QStringLiteral("s1"));
    EXPECT_TRUE(execution->showConfirm());
    // Our words, with the link apart, and every parameter apart.
    EXPECT_EQ(execution->confirmMessage(), u("打开链接：①"));
    EXPECT_EQ(execution->confirmPieces(),
              (QVariantList{QVariantMap{{QStringLiteral("mark"), u("①")}, {QStringLiteral("text"), QStringLiteral("https://example.com")}}}));
    EXPECT_EQ(execution->confirmParameters(), u("url: https://example.com"));
    execution->cancelConfirm();
    execution->confirmRun();
    QCoreApplication::processEvents();
    EXPECT_FALSE(execution->isExecuting());
    EXPECT_TRUE(execution->steps().isEmpty());
    EXPECT_TRUE(workspace.openedUrls.isEmpty());
}

TEST_F(SubStepExecutionModelTest, OpeningALinkMarksTheStepDoneAndALinkOfAnotherSchemeFails)
{
    openWith(ActionSpec{ActionSpec::ActionType::openURL, {{QStringLiteral("url"), QStringLiteral("https://example.com/a")}}});
    run();
    EXPECT_EQ(rows(), (QStringList{u("解析链接|success"), u("打开链接|success"), u("执行完成|success")}));
    EXPECT_TRUE(done());
    EXPECT_FALSE(execution->isExecuting());
    EXPECT_TRUE(execution->showLog());

    openWith(ActionSpec{ActionSpec::ActionType::openURL, {{QStringLiteral("url"), QStringLiteral("file:///etc/passwd")}}});
    run();
    EXPECT_EQ(rows(), (QStringList{u("解析链接|failed"), u("执行失败|failed")}));
    EXPECT_EQ(execution->steps().last().detail, u("只能打开 http 或 https 链接"));
    EXPECT_FALSE(done());
    EXPECT_EQ(workspace.openedUrls.size(), 1);
}

// The check of a sent message goes through the model transport with the resolved key: the user's
// key to the provider, the gateway marker only through the account's gateway, never to the
// provider as if it were a key.
TEST_F(SubStepExecutionModelTest, ASentMessageIsCheckedThroughTheModelTransport)
{
    const ApplicationInfo chat{500, QStringLiteral("Chat"), QStringLiteral("org.example.chat"), {}};
    workspace.running = {chat};
    windows.frontmost = chat;
    auto app = std::make_shared<test::FakeAccessibleElement>();
    app->roleValue = QStringLiteral("AXApplication");
    auto window = std::make_shared<test::FakeAccessibleElement>();
    window->roleValue = QStringLiteral("AXWindow");
    auto field = std::make_shared<test::FakeAccessibleElement>();
    field->roleValue = QStringLiteral("AXTextArea");
    app->childList = {window};
    window->childList = {field};
    accessibility.applications[500] = app;
    accessibility.focusedWindows[500] = window;
    server.setRoute("POST", test::kChatPath, test::answer(QStringLiteral("{\"success\": true, \"reason\": \"seen\"}")));
    const ActionSpec send{ActionSpec::ActionType::sendMessage,
                          {{QStringLiteral("bundleId"), chat.bundleIdentifier}, {QStringLiteral("content"), QStringLiteral("hi")}}};

    openWith(send);
    run();
    ASSERT_GE(rows().size(), 2);
    EXPECT_EQ(rows().mid(rows().size() - 2), (QStringList{u("正在验证执行结果|success"), u("执行完成|success")}));
    EXPECT_TRUE(done());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("Authorization"), QByteArray("Bearer sk-test"));

    // The gateway's marker with no gateway in this build: the check fails where the user acted,
    // and nothing reaches the provider.
    key = ResolvedAPIKey{ModelTransport::gatewayMarker, APIKeyMode::builtinGateway};
    openWith(send);
    run();
    EXPECT_EQ(rows().last(), u("正在验证执行结果|failed"));
    EXPECT_FALSE(execution->steps().last().detail.value_or(QString()).isEmpty());
    EXPECT_FALSE(done());
    EXPECT_EQ(server.requests().size(), 1);

    // No key at all: the row says why.
    keyFailure = APIFailure(APIFailure::Kind::noKey, u("请先配置 API Key"), QStringLiteral("no key"));
    openWith(send);
    run();
    EXPECT_EQ(rows().last(), u("正在验证执行结果|failed"));
    EXPECT_EQ(execution->steps().last().detail, u("请先配置 API Key"));
    EXPECT_EQ(server.requests().size(), 1);
}

} // namespace
} // namespace vesk
