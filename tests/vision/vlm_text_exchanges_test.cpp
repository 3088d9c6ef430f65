#include "core/base/json.h"
#include "core/base/log.h"
#include "core/config/vlm_error.h"
#include "core/vision/vision_prompts.h"
#include "core/vision/vlm_answer_parser.h"
#include "core/vision/vlm_client.h"
#include "support/vlm_test_support.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::answer;
using test::chatReply;
using test::runTask;

class VLMTextExchangesTest : public test::VLMServerFixture {};

template <class T>
QString parseErrorOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const VLMError& error) {
        return error.message();
    }
    return QStringLiteral("<no VLMError>");
}

QList<TaskGroupSummary> groups(int count)
{
    QList<TaskGroupSummary> out;
    for (int i = 0; i < count; ++i)
        out.append(TaskGroupSummary{QStringLiteral("g%1").arg(i), QStringLiteral("Code"), {}, {}, {}, {}, {}, i, i, 1.5});
    return out;
}

QString decisions(int from, int count)
{
    QJsonArray array;
    for (int i = from; i < from + count; ++i)
        array.append(TaskGroupSemanticDecision{QStringLiteral("g%1").arg(i), QStringLiteral("t"), QStringLiteral("i"),
                                               false, 80}
                         .toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

TEST_F(VLMTextExchangesTest, RefinementSendsBatchesOfTwentyFourInOrder)
{
    auto vlm = client(true);
    EXPECT_TRUE(runTask(vlm->refineTaskGroups({}, std::nullopt)).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());

    replies({answer(decisions(0, 24)),
             answer(QStringLiteral("```json\n{\"items\": ") + decisions(24, 1) + QStringLiteral("}\n```"))});
    const auto result = runTask(vlm->refineTaskGroups(groups(25), QString()));
    ASSERT_EQ(result.size(), 25);
    EXPECT_EQ(result.last().groupId, QStringLiteral("g24"));
    ASSERT_EQ(server.requests().size(), 2);

    const QJsonObject body = requestBody(1);
    EXPECT_EQ(body.value(QStringLiteral("max_tokens")).toInt(), 2600);
    EXPECT_DOUBLE_EQ(body.value(QStringLiteral("temperature")).toDouble(), 0.1);
    EXPECT_FALSE(body.contains(QStringLiteral("stream")));
    EXPECT_EQ(messageContent(1, 0), VisionPrompts::taskGroupRefinementInstruction() + QStringLiteral("\n\n【相关知识库】\n"));
    const QString user = messageContent(1, 1);
    ASSERT_TRUE(user.startsWith(QStringLiteral("请分析以下分组摘要：\n\n[")));
    const QJsonArray sent = QJsonDocument::fromJson(user.mid(user.indexOf(QLatin1Char('['))).toUtf8()).array();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(TaskGroupSummary::fromJson(sent.at(0).toObject()), groups(25).last());
}

TEST_F(VLMTextExchangesTest, RefinementFailureDiscardsEarlierBatches)
{
    auto vlm = client();
    replies({answer(decisions(0, 24)),
             answer(QStringLiteral("[{\"groupId\":\"g24\",\"taskName\":\"t\",\"intent\":\"i\",\"mergeWithNext\":false,"
                                   "\"confidence\":\"80\"}]"))});
    EXPECT_EQ(parseErrorOf(vlm->refineTaskGroups(groups(48), std::nullopt)),
              QStringLiteral("任务分组语义响应 JSON 结构不符合预期"));
    EXPECT_EQ(server.requests().size(), 2);

    EXPECT_THROW(VLMAnswerParser::parseTaskGroupRefinementResponse(chatReply(QStringLiteral("[{\"groupId\":\"g\"}]"))),
                 VLMError);
    EXPECT_EQ(VLMAnswerParser::parseTaskGroupRefinementResponse(chatReply(decisions(0, 2))).size(), 2);
}

TEST_F(VLMTextExchangesTest, Storylines)
{
    auto vlm = client();
    EXPECT_TRUE(runTask(vlm->summarizeStorylines({})).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());

    reply(answer(QStringLiteral("[{\"title\":\"主线\",\"summary\":\"s\",\"taskIds\":[\"task_9\"]}]")));
    const auto drafts = runTask(vlm->summarizeStorylines(
        {{QStringLiteral("task_1"), QStringLiteral("写"), QStringLiteral("意"), QStringLiteral("Code"),
          QStringLiteral("09:00-09:07"), 7}}));
    EXPECT_EQ(drafts, (QList<VLMClient::StorylineDraft>{{QStringLiteral("主线"), QStringLiteral("s"), {QStringLiteral("task_9")}}}));
    EXPECT_EQ(requestBody().value(QStringLiteral("max_tokens")).toInt(), 2000);
    EXPECT_EQ(messageContent(0, 0), VisionPrompts::storylineSystemPrompt());
    EXPECT_TRUE(messageContent(0, 1).endsWith(QStringLiteral("task_1 | 09:00-09:07 | 7分 | Code | 写 | 意")));

    EXPECT_EQ(VLMAnswerParser::parseStorylineResponse(
                  chatReply(QStringLiteral("```json\n{\"storylines\":[{\"title\":\"a\",\"summary\":\"b\",\"taskIds\":[]}]}\n```")))
                  .size(),
              1);
    const QByteArray noChoices = R"({"choices":[]})";
    try {
        VLMAnswerParser::parseStorylineResponse(noChoices);
        ADD_FAILURE();
    } catch (const VLMError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("无法解析主线归纳响应"));
    }
    EXPECT_THROW(VLMAnswerParser::parseStorylineResponse(chatReply(QStringLiteral("[{\"title\":\"a\",\"taskIds\":[]}]"))), VLMError);
}

TEST_F(VLMTextExchangesTest, SynthesisRequestIsAlwaysWhole)
{
    auto vlm = client(true);
    reply(answer(QStringLiteral("{\"narrative\":\"n\",\"coreGoal\":\"g\",\"suggestions\":[]}")));
    LogCapture log;
    const auto synthesis = runTask(vlm->synthesizeSession(QStringLiteral("本次录制共 1 个任务片段：\n"), std::nullopt,
                                                          std::nullopt, {}, {}, std::nullopt));
    EXPECT_EQ(synthesis.narrative, QStringLiteral("n"));
    EXPECT_TRUE(log.contains(QStringLiteral("[VLM Synthesis] ✅ 直接解码成功: narrative=n..., suggestions=0条")));
    const QJsonObject body = requestBody();
    EXPECT_FALSE(body.contains(QStringLiteral("stream")));
    EXPECT_EQ(body.value(QStringLiteral("max_tokens")).toInt(), 1500);
    EXPECT_DOUBLE_EQ(body.value(QStringLiteral("temperature")).toDouble(), 0.3);
    EXPECT_EQ(messageContent(0, 0), VisionPrompts::sessionSynthesisInstruction());
    EXPECT_EQ(messageContent(0, 1),
              QStringLiteral("以下是本次录制的任务摘要，请进行综合理解并给出建议：\n\n本次录制共 1 个任务片段：\n"));
}

TEST(VLMSynthesisParsingTest, WholeRecordKeepsValuesFieldByFieldRepairsThem)
{
    const QString suggestion = QStringLiteral(
        "{\"title\":\"a\",\"type\":\"action\",\"priority\":1,\"confidence\":1.4,\"detail\":\"d\"}");
    const auto whole = VLMAnswerParser::parseSessionSynthesis(chatReply(
        QStringLiteral("{\"narrative\":\"n\",\"coreGoal\":\"g\",\"goalProgress\":[],\"suggestions\":[") + suggestion
        + QStringLiteral(",{\"title\":\"\",\"type\":\"x\",\"priority\":2,\"confidence\":0.5}]}")));
    ASSERT_EQ(whole.suggestions.size(), 2);
    EXPECT_DOUBLE_EQ(whole.suggestions[0].confidence, 1.4);
    EXPECT_EQ(whole.goalProgress, QList<VLMClient::GoalProgressUpdate>{});

    // One suggestion without a type sends the whole answer down the field-by-field path.
    const auto lenient = VLMAnswerParser::parseSessionSynthesis(chatReply(
        QStringLiteral("前言 {\"narrative\":\"n\",\"suggestions\":[") + suggestion
        + QStringLiteral(",{\"title\":\"b\",\"priority\":\"1\",\"confidence\":\"high\",\"acceptanceCriteria\":[\" \",\"x\"],"
                         "\"confirmationNotes\":[]},{\"title\":\"\",\"type\":\"action\"}],"
                         "\"goalProgress\":[{},{\"status\":\"done\"},{\"subGoalId\":\"sg1\",\"confidence\":1}]}")));
    EXPECT_EQ(lenient.coreGoal, QString());
    ASSERT_EQ(lenient.suggestions.size(), 2);
    EXPECT_DOUBLE_EQ(lenient.suggestions[0].confidence, 1.0);
    EXPECT_EQ(lenient.suggestions[0].detail, QStringLiteral("d"));
    const auto& b = lenient.suggestions[1];
    EXPECT_EQ(b.type, QStringLiteral("action"));
    EXPECT_EQ(b.priority, 2);
    EXPECT_DOUBLE_EQ(b.confidence, 0.5);
    EXPECT_EQ(b.acceptanceCriteria, QStringList{QStringLiteral("x")});
    EXPECT_FALSE(b.confirmationNotes);
    EXPECT_EQ(lenient.goalProgress, (QList<VLMClient::GoalProgressUpdate>{
                                        {QStringLiteral("sg1"), QStringLiteral("inProgress"), std::nullopt, 1.0}}));

    const auto emptyProgress = VLMAnswerParser::parseSessionSynthesis(
        chatReply(QStringLiteral("{\"narrative\":\"n\",\"suggestions\":[],\"goalProgress\":[]}")));
    EXPECT_FALSE(emptyProgress.goalProgress);
}

TEST(VLMSynthesisParsingTest, Failures)
{
    const auto messageOf = [](const QByteArray& body) {
        try {
            VLMAnswerParser::parseSessionSynthesis(body);
        } catch (const VLMError& error) {
            return error.message();
        }
        return QStringLiteral("<none>");
    };
    EXPECT_EQ(messageOf(R"({"choices":[]})"), QStringLiteral("无法解析会话综合响应"));
    EXPECT_EQ(messageOf(chatReply(QStringLiteral("{\"narrative\":\"\",\"suggestions\":[]}"))),
              QStringLiteral("会话综合 JSON 结构不符合预期"));
    EXPECT_EQ(messageOf(chatReply(QStringLiteral("no json at all"))), QStringLiteral("会话综合 JSON 结构不符合预期"));
    EXPECT_THROW(VLMAnswerParser::parseSessionSynthesis("not json"), DecodeError);
}

TEST_F(VLMTextExchangesTest, GoalParsing)
{
    auto vlm = client();
    reply(answer(QStringLiteral("[{\"text\":\"发布 v2\",\"deadline\":null,\"subGoals\":[]},{\"text\":\"t\",\"note\":\"n\"}]")));
    const auto goals = runTask(vlm->parseGoals(QStringLiteral("下周发布 v2"), QStringLiteral("2026-03-05")));
    ASSERT_EQ(goals.size(), 2);
    EXPECT_FALSE(goals[0].deadline);
    EXPECT_EQ(goals[0].subGoals, QStringList{});
    EXPECT_FALSE(goals[1].subGoals);
    EXPECT_EQ(requestBody().value(QStringLiteral("max_tokens")).toInt(), 1200);
    EXPECT_EQ(messageContent(0, 0), VisionPrompts::goalParsingSystemText(QStringLiteral("2026-03-05")));
    EXPECT_EQ(messageContent(0, 1), QStringLiteral("下周发布 v2"));

    EXPECT_TRUE(VLMAnswerParser::parseGoalsResponse(chatReply(QStringLiteral("{\"goals\":[]}"))).isEmpty());
    EXPECT_THROW(VLMAnswerParser::parseGoalsResponse(chatReply(QStringLiteral("{\"goals\":[{\"note\":\"x\"}]}"))), VLMError);
    EXPECT_THROW(VLMAnswerParser::parseGoalsResponse(R"({"choices":[]})"), VLMError);
}

TEST_F(VLMTextExchangesTest, IdentityJudge)
{
    auto vlm = client(true);
    TaskIdentityFields a;
    a.title = QStringLiteral("A");
    const QList<TaskIdentityJudge::JudgePair> pairs{{a, a}, {a, a}, {a, a}};
    reply(answer(QStringLiteral("```json\n{\"results\":[{\"i\":0,\"verdict\":\"same\"},{\"i\":2,\"verdict\":\"different\"}]}\n```")));
    EXPECT_EQ(runTask(vlm->judgeTaskIdentity(pairs)),
              (QList<TaskIdentityVerdict>{TaskIdentityVerdict::same, TaskIdentityVerdict::uncertain,
                                          TaskIdentityVerdict::different}));
    const QJsonObject body = requestBody();
    EXPECT_FALSE(body.contains(QStringLiteral("stream")));
    EXPECT_EQ(body.value(QStringLiteral("max_tokens")).toInt(), 600);
    EXPECT_TRUE(QJsonDocument(body).toJson(QJsonDocument::Compact).contains("\"temperature\":0"));
    EXPECT_EQ(messageContent(0, 0), TaskIdentityJudge::judgeSystemPrompt);
    EXPECT_EQ(messageContent(0, 1), TaskIdentityJudge::judgeUserPrompt(pairs));

    // No pairs still makes one request, with an empty user message.
    server.clearRequests();
    reply(answer(QStringLiteral("{\"results\":[]}")));
    EXPECT_TRUE(runTask(vlm->judgeTaskIdentity({})).isEmpty());
    EXPECT_EQ(messageContent(0, 1), QString());

    reply(ScriptedReply::json(200, QByteArray(R"({"choices":[]})")));
    EXPECT_EQ(parseErrorOf(vlm->judgeTaskIdentity(pairs)), QStringLiteral("无法解析任务身份判定响应"));
    reply(answer(QStringLiteral("same")));
    EXPECT_EQ(parseErrorOf(vlm->judgeTaskIdentity(pairs)), QStringLiteral("无法解析任务身份判定响应"));
    reply(ScriptedReply::text(429, "slow down"));
    try {
        runTask(vlm->judgeTaskIdentity(pairs));
        ADD_FAILURE();
    } catch (const VLMError& error) {
        EXPECT_EQ(error, VLMError::apiError(429, QStringLiteral("slow down")));
    }
}

} // namespace
} // namespace vesk
