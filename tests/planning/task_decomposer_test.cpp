#include "core/planning/task_decomposer.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/secret_store.h"
#include "core/config/vesk_config.h"
#include "core/gateway/model_gateway_request_limiter.h"
#include "core/gateway/model_gateway_session.h"
#include "core/gateway/model_transport.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

const QString decomposePath = QStringLiteral("/compatible-mode/v1/chat/completions");
const QString decomposeGatewayPath = QStringLiteral("/api/v1/ai/completions");

ScriptedReply decomposeAnswer(const QString& content)
{
    const QJsonObject body{{QStringLiteral("choices"),
                            QJsonArray{QJsonObject{{QStringLiteral("message"),
                                                    QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                {QStringLiteral("content"), content}}}}}}};
    return ScriptedReply::json(200, body);
}

TaskDecompositionRequest titled(const QString& title)
{
    TaskDecompositionRequest task;
    task.title = title;
    return task;
}

QString stepsJson(const char* steps)
{
    return QStringLiteral(R"({"steps":)") + QString::fromUtf8(steps) + QLatin1Char('}');
}

// A provider on the loopback server for the user's key "sk-test", and a gateway on the same server
// for a signed-in account.
class TaskDecomposerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        http::setLoopbackHttpAllowedForTesting(true);
        ASSERT_TRUE(server.listen());
        ProcessFacts facts = ProcessFacts::current();
        facts.build.cloudApiUrl = server.baseUrl().toString() + QStringLiteral("/api/");
        VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
        ModelGatewaySession::Setup setup;
        setup.secrets = &secrets;
        setup.clock = &clock;
        session = std::make_shared<ModelGatewaySession>(setup);
        limiter = std::make_shared<ModelGatewayRequestLimiter>(clock);
        ModelGatewaySession::setShared(session);
        ModelGatewayRequestLimiter::setShared(limiter);
    }
    void TearDown() override
    {
        ModelGatewaySession::setShared(nullptr);
        ModelGatewayRequestLimiter::setShared(nullptr);
        VeskConfig::replaceContextForTesting(nullptr);
        http::setLoopbackHttpAllowedForTesting(false);
    }

    QList<SuggestedSubTask> decompose(const ScriptedReply& reply, const QString& key = QStringLiteral("sk-test"))
    {
        server.setRoute("POST", decomposePath, reply);
        return test::runTask(TaskDecomposer(server.url(decomposePath)).decompose(task, key));
    }
    // The failure of a decomposition against `reply`; the test fails when there is none.
    TaskDecomposeError failure(const ScriptedReply& reply)
    {
        try {
            decompose(reply);
        } catch (const TaskDecomposeError& error) {
            return error;
        }
        ADD_FAILURE() << "no TaskDecomposeError";
        return TaskDecomposeError::apiKeyMissing();
    }
    QJsonObject requestBody() const { return QJsonDocument::fromJson(server.requests().at(0).body).object(); }

    ManualClock clock;
    InMemorySecretStore secrets;
    std::shared_ptr<ModelGatewaySession> session;
    std::shared_ptr<ModelGatewayRequestLimiter> limiter;
    ScriptedHttpServer server;
    TaskDecompositionRequest task = titled(QStringLiteral("季度复盘"));
};

} // namespace

TEST_F(TaskDecomposerTest, RequestCarriesTheKeyTheBodyAndTheTaskFacts)
{
    LogCapture log;
    task.detail = QStringLiteral("  整理 Q3 数据  ");
    task.deliverable = QStringLiteral(" \n ");
    task.externalToolContext = QStringLiteral("工具：千问办公");
    task.historicalSteps = {QStringLiteral("拉数据"), QStringLiteral("写结论")};
    decompose(decomposeAnswer(stepsJson("[]")), QStringLiteral("  sk-test\n"));

    ASSERT_EQ(server.requests().size(), 1);
    const auto& sent = server.requests().at(0);
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer sk-test"));
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject body = requestBody();
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("qwen-max"));
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.3);
    EXPECT_EQ(body.value("max_tokens").toInt(), 2000);
    EXPECT_EQ(body.value("response_format").toObject().value("type").toString(), QStringLiteral("json_object"));
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).toObject().value("role").toString(), QStringLiteral("system"));
    EXPECT_EQ(messages.at(0).toObject().value("content").toString(), TaskDecomposer::systemPrompt());
    EXPECT_EQ(messages.at(1).toObject().value("content").toString(),
              QStringLiteral("任务标题：季度复盘\n任务描述：  整理 Q3 数据  \n完成标准：无\n\n"
                             "截图理解上下文（由此前 VLM 对录屏画面的结构化理解生成，不是新截图）：\n无\n\n"
                             "外部工具上下文（来自本机已有会话，只读检索；用来理解该工具掌握了什么、上次做到哪里）：\n工具：千问办公\n\n"
                             "软件功能数据库（由真实录屏逐帧积累；用来判断去哪个软件找信息、哪个软件能执行）：\n无\n\n"
                             "历史步骤参考：\n1. 拉数据\n2. 写结论"));
    EXPECT_TRUE(log.contains(QStringLiteral("[TaskDecomposer] request started for task: 季度复盘")));
    EXPECT_TRUE(log.contains(QStringLiteral("[TaskDecomposer] decompose success: 0 suggestions")));

    EXPECT_EQ(TaskDecomposer(server.url(decomposePath)).request(task, QStringLiteral("k")).timeout, std::chrono::seconds(60));
    EXPECT_TRUE(TaskDecomposer::userPrompt(titled(QStringLiteral("x"))).endsWith(QStringLiteral("历史步骤参考：\n暂无历史步骤")));
    const QString system = TaskDecomposer::systemPrompt();
    EXPECT_EQ(system.count(QLatin1Char('\n')), 56);
    EXPECT_TRUE(system.startsWith(QStringLiteral("你是任务拆解助手。请把用户任务拆解成 3-8 个可执行子步骤。\n规则：\n1) 每个步骤标题不超过 20 字；\n")));
    EXPECT_TRUE(system.contains(QStringLiteral("\n- 提醒事项 / Reminders → com.apple.reminders\n\n输出格式：\n{\n  \"steps\": [\n")));
    EXPECT_TRUE(system.endsWith(QStringLiteral("\n  ]\n}")));
}

TEST_F(TaskDecomposerTest, StepsBecomeSubTasksInOrder)
{
    const QList<SuggestedSubTask> subTasks = decompose(decomposeAnswer(stepsJson(R"([
        {"title":"  核对 Q3 收入  \n","description":"  对照财务表  ",
         "action":{"type":"openApp","params":{"bundleId":"com.tencent.xinWeChat","n":3,"f":2.5,"w":2.0,"g":1e20,"b":true,"z":null,"l":[1]}}},
        {"title":"   ","description":"dropped"},
        {"title":"写结论","description":null,"action":{"type":"openapp","params":{}}},
        {"title":"发给老板","description":"   ","action":{"type":"sendMessage"}},
        {"title":"交给千问","action":{"type":"dispatchToAgent","params":{"target":"qwenWork","prompt":"查钉钉"}}}
    ])")));
    ASSERT_EQ(subTasks.size(), 4);
    EXPECT_EQ(subTasks.at(0).title, QStringLiteral("核对 Q3 收入"));
    EXPECT_EQ(subTasks.at(0).description, QStringLiteral("对照财务表"));
    ASSERT_TRUE(subTasks.at(0).action);
    EXPECT_EQ(subTasks.at(0).action->type, ActionSpec::ActionType::openApp);
    const QMap<QString, QString> params{{"bundleId", "com.tencent.xinWeChat"}, {"n", "3"}, {"f", "2.5"}, {"w", "2"}, {"g", "1e+20"},
                                        {"b", "true"}, {"z", ""}, {"l", ""}};
    EXPECT_EQ(subTasks.at(0).action->params, params);
    EXPECT_TRUE(subTasks.at(0).isSelected);
    // A type that differs in letter case, or an action without parameters, leaves the step without one.
    EXPECT_EQ(subTasks.at(1), (SuggestedSubTask{QStringLiteral("写结论"), std::nullopt, std::nullopt, true}));
    EXPECT_EQ(subTasks.at(2), (SuggestedSubTask{QStringLiteral("发给老板"), QString(), std::nullopt, true}));
    EXPECT_EQ(subTasks.at(3).action->params.value("prompt"), QStringLiteral("查钉钉"));

    QString ten = QStringLiteral("[");
    for (int i = 0; i < 10; ++i)
        ten += QStringLiteral(R"(%1{"title":"步骤%2"})").arg(i ? "," : "").arg(i);
    EXPECT_EQ(decompose(decomposeAnswer(QStringLiteral(R"({"steps":)") + ten + QStringLiteral("]}"))).size(), 10);
}

TEST_F(TaskDecomposerTest, FailuresNameWhatWentWrong)
{
    using Case = TaskDecomposeError::Case;
    const QString unreadable = QStringLiteral("无法读取 choices[0].message.content");
    struct Row {
        const char* label;
        ScriptedReply reply;
        Case kind;
        std::optional<QString> message; // checked when given
    };
    const QString fenced = QStringLiteral("```json\n") + stepsJson(R"([{"title":"a"}])") + QStringLiteral("\n```");
    const Row rows[] = {
        {"a key refused by the provider", ScriptedReply::json(401, QByteArray(R"({"error":{"code":"invalid_api_key"}})")),
         Case::requestFailed, QStringLiteral(R"(status=401, body={"error":{"code":"invalid_api_key"}})")},
        {"another success status", ScriptedReply::json(201, QByteArray("{}")), Case::requestFailed, QStringLiteral("status=201, body={}")},
        {"a body that is not UTF-8", ScriptedReply::text(500, QByteArray("\xff\xfe")), Case::requestFailed,
         QStringLiteral("status=500, body=unknown")},
        {"no choices", ScriptedReply::json(200, QByteArray(R"({"choices":[]})")), Case::parseError, unreadable},
        {"content not a string", ScriptedReply::json(200, QByteArray(R"({"choices":[{"message":{"content":7}}]})")),
         Case::parseError, unreadable},
        {"content in a code fence", decomposeAnswer(fenced), Case::parseError, std::nullopt},
        {"no steps", decomposeAnswer(QStringLiteral(R"({"plan":[]})")), Case::parseError, std::nullopt},
        {"a step without a title", decomposeAnswer(stepsJson(R"([{"description":"x"}])")), Case::parseError, std::nullopt},
        {"a description that is a number", decomposeAnswer(stepsJson(R"([{"title":"a","description":3}])")),
         Case::parseError, std::nullopt},
    };
    for (const Row& row : rows) {
        const TaskDecomposeError error = failure(row.reply);
        EXPECT_EQ(error.kind(), row.kind) << row.label;
        if (row.message)
            EXPECT_EQ(error.message(), *row.message) << row.label;
        else
            EXPECT_FALSE(error.message().isEmpty()) << row.label;
    }
    EXPECT_EQ(failure(ScriptedReply::json(401, QByteArray("{}"))).description(), QStringLiteral("AI 拆解请求失败: status=401, body={}"));
    EXPECT_TRUE(failure(decomposeAnswer(fenced)).description().startsWith(QStringLiteral("AI 拆解解析失败: ")));

    // A body that is not JSON at all is the parser's own error.
    EXPECT_THROW(decompose(ScriptedReply::json(200, QByteArray("not json"))), DecodeError);
}

TEST_F(TaskDecomposerTest, NothingIsSentWithoutAKeyOrAnAddressAndTransportFailuresAreRequestFailures)
{
    server.setRoute("POST", decomposePath, decomposeAnswer(stepsJson("[]")));
    try {
        test::runTask(TaskDecomposer(server.url(decomposePath)).decompose(task, QStringLiteral(" \n\t")));
        ADD_FAILURE() << "a blank key was sent";
    } catch (const TaskDecomposeError& error) {
        EXPECT_EQ(error.kind(), TaskDecomposeError::Case::apiKeyMissing);
        EXPECT_EQ(error.description(), QStringLiteral("API Key 未配置"));
    }
    try {
        test::runTask(TaskDecomposer(QUrl(QStringLiteral("no address"))).decompose(task, QStringLiteral("sk-test")));
        ADD_FAILURE() << "an invalid address was used";
    } catch (const TaskDecomposeError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("AI 拆解请求失败: 无效 API 地址"));
    }
    EXPECT_TRUE(server.requests().isEmpty());

    try {
        test::runTask(TaskDecomposer(QUrl(QStringLiteral("http://127.0.0.1:1/compatible-mode/v1/chat/completions")))
                    .decompose(task, QStringLiteral("sk-test")));
        ADD_FAILURE() << "no failure without a server";
    } catch (const TaskDecomposeError& error) {
        EXPECT_EQ(error.kind(), TaskDecomposeError::Case::requestFailed);
        EXPECT_FALSE(error.message().isEmpty());
    }

    // The gateway without a signed-in account refuses before anything is sent.
    try {
        test::runTask(TaskDecomposer(server.url(decomposePath)).decompose(task, ModelTransport::gatewayMarker));
        ADD_FAILURE() << "no failure without an account";
    } catch (const TaskDecomposeError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("AI 拆解请求失败: 请先登录 Vesk。已有录制和分析保存在本机。"));
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TaskDecomposerTest, GatewayRoadCarriesTheOperationLabel)
{
    session->setAccount(QStringLiteral("access-1"), QStringLiteral("refresh-1"), clock.now().addSecs(3600), std::nullopt, false);
    server.setRoute("POST", decomposeGatewayPath, decomposeAnswer(stepsJson(R"([{"title":"a"}])")));
    EXPECT_EQ(test::runTask(TaskDecomposer(server.url(decomposePath)).decompose(task, ModelTransport::gatewayMarker)).size(), 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().at(0).body).object().value("operation").toString(),
              QStringLiteral("decompose"));
}

} // namespace vesk
