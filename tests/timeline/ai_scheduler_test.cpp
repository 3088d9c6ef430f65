#include "core/base/json.h"
#include "core/timeline/ai_scheduler.h"
#include "timeline/timeline_model_fixture.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::modelAnswer;
using test::runTask;
using test::u;
using Slot = AIScheduler::ScheduledSlot;

class AISchedulerTest : public test::TimelineModelFixture {
protected:
    AIScheduler scheduler(const QString& key = QStringLiteral("sk-test"))
    {
        return AIScheduler(key, modelEndpoint, clock, test::shanghai);
    }
    QList<AIScheduler::SchedulableTask> tasks() const
    {
        return {{QStringLiteral("t1"), u("写周报"), 30, TimelineCategory::review, TaskPriority::high, EnergyLevel::low},
                {QStringLiteral("t2"), QStringLiteral("Plain"), std::nullopt, TimelineCategory::routine, {}, {}}};
    }
    QList<Slot> schedule(const AIScheduler& s) const
    {
        return runTask(s.schedule(tasks(), {{QStringLiteral("09:00"), QStringLiteral("10:00"), u("周会")}}, at(1, 0),
                                  {QStringLiteral("08:00"), QStringLiteral("23:00"), QStringLiteral("09:30"),
                                   QStringLiteral("12:00")}));
    }
};

TEST_F(AISchedulerTest, NoTasksSendNothing)
{
    EXPECT_TRUE(runTask(scheduler().schedule({}, {}, at(1, 0), {})).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AISchedulerTest, RequestCarriesTheRulesTheDayAndTheTasks)
{
    reply(modelAnswer(QStringLiteral(R"({"schedules":[]})")));
    EXPECT_TRUE(schedule(scheduler()).isEmpty());
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest sent = server.requests()[0];
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer sk-test"));
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject body = requestBody();
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("qwen-max"));
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.2);
    EXPECT_EQ(body.value("max_tokens").toInt(), 800);
    EXPECT_EQ(body.value("response_format").toObject().value("type").toString(), QStringLiteral("json_object"));
    EXPECT_EQ(messageContent(0, 0), AIScheduler::systemPrompt);
    EXPECT_TRUE(AIScheduler::systemPrompt.startsWith(u("你是一个时间管理排程助手。")));

    const QString user = messageContent(0, 1);
    EXPECT_TRUE(user.startsWith(u("今天日期：2025-03-12\n当前时刻：10:00\n参考日期：2025-03-13（即排程目标日期）\n任务列表：\n[")))
        << user.toStdString();
    const qsizetype occupiedAt = user.indexOf(u("\n\n已占用时间段：\n"));
    const qsizetype preferenceAt = user.indexOf(u("\n\n用户偏好：\n"));
    ASSERT_GT(occupiedAt, 0);
    ASSERT_GT(preferenceAt, occupiedAt);
    const QString tasksText = user.mid(user.indexOf(u("任务列表：\n")) + 6, occupiedAt - user.indexOf(u("任务列表：\n")) - 6);
    const QJsonArray sentTasks = QJsonDocument::fromJson(tasksText.toUtf8()).array();
    ASSERT_EQ(sentTasks.size(), 2);
    EXPECT_EQ(sentTasks[0].toObject(), (QJsonObject{{"id", "t1"}, {"title", u("写周报")}, {"estimatedMinutes", 30},
                                                    {"category", "review"}, {"priority", 1}, {"energyLevel", "low"}}));
    EXPECT_EQ(sentTasks[1].toObject(), (QJsonObject{{"id", "t2"}, {"title", "Plain"}, {"category", "routine"}}));
    const QJsonObject preference = QJsonDocument::fromJson(user.mid(preferenceAt + 7).toUtf8()).object();
    EXPECT_EQ(preference.value("deepWorkStart").toString(), QStringLiteral("09:30"));
}

TEST_F(AISchedulerTest, AnswerComesBackAsTheModelGaveIt)
{
    reply(modelAnswer(QStringLiteral(
        R"({"schedules":[{"id":"zz","startTime":"9:00","endTime":"25:00","extra":1},{"id":"t1","startTime":"10:00","endTime":"10:30"},{"id":"t1","startTime":"x","endTime":"y"}]})")));
    EXPECT_EQ(schedule(scheduler()), (QList<Slot>{{"zz", "9:00", "25:00"}, {"t1", "10:00", "10:30"}, {"t1", "x", "y"}}));
}

TEST_F(AISchedulerTest, FailuresOfTheAnswer)
{
    struct Case {
        ScriptedReply reply;
        SchedulerError::Case kind;
        QString message;
    };
    const QByteArray notUtf8("\xff\xfe body");
    const Case cases[] = {
        {ScriptedReply::text(429, "busy"), SchedulerError::Case::apiError, QStringLiteral("busy")},
        {ScriptedReply::json(201, QByteArray("{}")), SchedulerError::Case::apiError, QStringLiteral("{}")},
        {ScriptedReply::text(500, notUtf8), SchedulerError::Case::apiError, QStringLiteral("unknown")},
        {modelAnswer(QString()), SchedulerError::Case::emptyResponse, {}},
        {modelAnswer(QStringLiteral(" \n ")), SchedulerError::Case::emptyResponse, {}},
        {ScriptedReply::json(200, QByteArray(R"({"choices":[]})")), SchedulerError::Case::emptyResponse, {}},
        {ScriptedReply::json(200, QByteArray(R"({"choices":[{"message":{"content":7}}]})")),
         SchedulerError::Case::emptyResponse, {}},
        {modelAnswer(QStringLiteral("```json\n{\"schedules\":[]}\n```")), SchedulerError::Case::parseError, {}},
        {modelAnswer(QStringLiteral(R"({"schedules":[{"id":"a","startTime":"09:00"}]})")), SchedulerError::Case::parseError, {}},
        {modelAnswer(QStringLiteral(R"({"slots":[]})")), SchedulerError::Case::parseError, {}},
    };
    for (const Case& c : cases) {
        reply(c.reply);
        try {
            schedule(scheduler());
            ADD_FAILURE() << "no error for " << c.reply.body.toStdString();
        } catch (const SchedulerError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.reply.body.toStdString();
            if (!c.message.isEmpty()) {
                EXPECT_EQ(error.message(), c.message);
            }
            if (c.kind == SchedulerError::Case::apiError) {
                EXPECT_TRUE(error.description().startsWith(u("AI 排程 API 错误 (")));
            }
        }
    }
    EXPECT_EQ(SchedulerError::emptyResponse().description(), u("AI 排程返回为空"));
    EXPECT_EQ(SchedulerError::parseError(QStringLiteral("x")).description(), u("AI 排程解析失败: x"));

    // A body that is not JSON at all is the JSON reader's error.
    reply(ScriptedReply::json(200, QByteArray("not json")));
    EXPECT_THROW(schedule(scheduler()), DecodeError);
}

TEST_F(AISchedulerTest, AnInvalidEndpointFailsBeforeSending)
{
    const AIScheduler broken(QStringLiteral("sk"), QUrl(), clock, test::shanghai);
    try {
        runTask(broken.schedule({tasks().first()}, {}, at(1, 0), {}));
        ADD_FAILURE();
    } catch (const SchedulerError& error) {
        EXPECT_EQ(error.message(), u("无效的排程 API URL"));
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AISchedulerTest, GatewayRoadCarriesTheOperationLabel)
{
    useGateway();
    server.setRoute("POST", test::gatewayPath, modelAnswer(QStringLiteral(R"({"schedules":[]})")));
    EXPECT_TRUE(schedule(scheduler(ModelTransport::gatewayMarker)).isEmpty());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(operation(), QStringLiteral("schedule"));
}

} // namespace
} // namespace vesk
