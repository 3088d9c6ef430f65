#include "core/automation/action_verifier.h"
#include "core/base/text_units.h"

#include "support/fake_platform.h"
#include "support/vlm_test_support.h"

#include <QDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using text::u;
using Result = ActionVerifier::VerifyResult;

class ActionVerifierTest : public test::VLMServerFixture {
protected:
    ActionVerifier verifier(std::optional<QUrl> endpoint = std::nullopt)
    {
        return ActionVerifier(endpoint ? endpoint : std::optional<QUrl>(server.url(test::kChatPath)), grabber, nullptr, temp.path());
    }
    Result verifyLoop(const QString& key = QStringLiteral("sk-test"))
    {
        ActionVerifier made = verifier();
        return test::runTask(made.verify(context, key));
    }
    // Capture folders left in the temporary folder.
    QStringList leftovers() const { return temp.dir().entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    test::FakeScreenGrabber grabber;
    test::TempDir temp;
    AgentLoopVerificationContext context{QStringLiteral("Send hi"), 2,
                                         AgentLoopDecision(AgentLoopAction{AgentLoopActionKind::click, {}, QStringLiteral("Click Ann")}, 80,
                                                           {}, QStringLiteral("  \n")),
                                         {true, QStringLiteral("已点击：Ann")}};
};

TEST_F(ActionVerifierTest, TheLoopPromptAndTheRequest)
{
    reply(test::answer(QStringLiteral("{\"success\": true, \"reason\": \"Ann is open\"}")));
    EXPECT_EQ(verifyLoop(), (Result{true, QStringLiteral("Ann is open")}));
    const QString expected = u("目标：Send hi\n当前步骤：2\n动作类型：click\n动作说明：Click Ann\n参数：[:]\n执行结果：已点击：Ann\n"
                               "验证要求：判断这一步动作是否已成功完成。\n\n仅返回 JSON：\n{\n  \"success\": true 或 false,\n  \"reason\": \"简短原因\"\n}");
    const QJsonObject body = requestBody();
    const QJsonArray parts = body.value(QStringLiteral("messages")).toArray().at(1).toObject().value(QStringLiteral("content")).toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_TRUE(parts.at(0).toObject().value(QStringLiteral("image_url")).toObject().value(QStringLiteral("url")).toString()
                    .startsWith(QStringLiteral("data:image/jpeg;base64,/9j/")));
    EXPECT_EQ(parts.at(1).toObject().value(QStringLiteral("text")).toString(), expected);
    EXPECT_EQ(body.value(QStringLiteral("max_tokens")).toInt(), 300);
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("qwen3-vl-plus"));
    EXPECT_EQ(messageContent(0, 0), u("你是 UI 执行验证助手，请基于截图判断动作是否成功。仅输出 JSON。"));
    EXPECT_TRUE(leftovers().isEmpty());

    EXPECT_EQ(ActionVerifier::actionPrompt(QStringLiteral("openURL"), {{QStringLiteral("url"), QStringLiteral("a\"b")}}),
              u("请判断当前截图是否符合以下动作执行结果：\n动作类型：openURL\n参数：[\"url\": \"a\\\"b\"]\n\n仅返回 JSON：\n{\n  \"success\": true 或 false,\n  \"reason\": \"简短原因\"\n}"));
}

TEST_F(ActionVerifierTest, VerdictsAreReadStrictly)
{
    const struct {
        const char* content;
        Result result;
    } cases[] = {
        {"{\"success\": true}", {true, u("验证通过")}},
        {"{\"success\": false}", {false, u("验证未通过")}},
        {"{}", {false, u("验证未通过")}},
        {"{\"success\": \"true\", \"reason\": \"looks fine\"}", {false, QStringLiteral("looks fine")}},
        {"{\"success\": 1}", {false, u("验证未通过")}},
        {"[true]", {false, u("验证结果解析失败")}},
    };
    for (const auto& c : cases) {
        reply(test::answer(QString::fromUtf8(c.content)));
        EXPECT_EQ(verifyLoop(), c.result) << c.content;
    }
    reply(test::answer(QStringLiteral("```json\n{\"success\": true}\n```")));
    EXPECT_TRUE(verifyLoop().message.startsWith(u("验证异常: ")));
    reply(ScriptedReply::json(200, QByteArray("{\"choices\": []}")));
    EXPECT_EQ(verifyLoop(), (Result{false, u("验证结果解析失败")}));
    for (int status : {201, 429}) {
        reply(ScriptedReply::text(status, "busy"));
        EXPECT_EQ(verifyLoop(), (Result{false, u("验证请求失败: busy")}));
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ActionVerifierTest, NothingIsCapturedOrSentWithoutKeyOrEndpointAndAFailedCaptureLeavesNoFolder)
{
    EXPECT_EQ(verifyLoop(QStringLiteral(" \n ")), (Result{false, u("API Key 未配置，无法验证")}));
    ActionVerifier noEndpoint(std::nullopt, grabber, nullptr, temp.path());
    EXPECT_EQ(test::runTask(noEndpoint.verify(context, QStringLiteral("sk"))), (Result{false, u("验证接口不可用")}));
    EXPECT_EQ(grabber.captureCount, 0);

    grabber.fail = true;
    EXPECT_EQ(verifyLoop(), (Result{false, u("截图失败，无法验证")}));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());
}

} // namespace
} // namespace vesk
