#include "core/base/json.h"
#include "core/base/date_coding.h"
#include "core/timeline/timeline_input_parser.h"
#include "timeline/timeline_model_fixture.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::modelAnswer;
using test::runTask;
using test::u;
using Result = TimelineInputParser::ParseResult;

QJsonObject answerWith(const QString& date, const QJsonValue& minutes = QJsonValue::Null,
                       const QString& category = QStringLiteral("communication"),
                       const QJsonValue& explicitTime = true)
{
    QJsonObject object{{"title", u("开会")}, {"detail", QJsonValue::Null}, {"scheduledDate", date},
                       {"estimatedMinutes", minutes}, {"category", category}};
    if (!explicitTime.isUndefined())
        object.insert(QStringLiteral("hasExplicitTime"), explicitTime);
    return object;
}

class TimelineInputParserTest : public test::TimelineModelFixture {
protected:
    TimelineInputParser parser(const QString& key = QStringLiteral("sk-test"))
    {
        return TimelineInputParser(key, modelEndpoint, QStringLiteral("qwen-max"), clock, test::shanghai);
    }
    Result parse(const QString& text = u("明天下午开会"), const QDateTime& reference = at(4, 0))
    {
        return runTask(parser().parse(text, reference));
    }
    TimelineInputError failure(const ScriptedReply& scripted)
    {
        reply(scripted);
        try {
            parse();
        } catch (const TimelineInputError& error) {
            return error;
        }
        ADD_FAILURE() << "no TimelineInputError";
        return TimelineInputError::invalidResponse();
    }
};

TEST_F(TimelineInputParserTest, RequestCarriesTheMomentTheReferenceAndTheText)
{
    reply(modelAnswer(answerWith(QStringLiteral("2025-03-13T06:00:00Z"))));
    parse(u("明天下午开会"), at(1, 0));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("Authorization"), QByteArray("Bearer sk-test"));
    const QJsonObject body = requestBody();
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.3);
    EXPECT_EQ(body.value("max_tokens").toInt(), 200);
    EXPECT_EQ(body.value("response_format").toObject().value("type").toString(), QStringLiteral("json_object"));
    EXPECT_EQ(messageContent(0, 1), u("明天下午开会"));
    const QString system = messageContent(0, 0);
    EXPECT_EQ(system, TimelineInputParser::systemPrompt(test::timelineT0, at(1, 0)));
    EXPECT_TRUE(system.contains(u("当前真实时刻（now）：2025-03-12T02:00:00Z\n目标日期（reference）：2025-03-12T16:00:00Z\n\n重要——")))
        << system.toStdString();
    EXPECT_TRUE(system.endsWith(u("不要按任务类型、难度或你自己的判断编一个数字。")));
}

TEST_F(TimelineInputParserTest, DatesOutsideTodayAndTheNextTwoDaysMoveToTheReferenceDay)
{
    struct Case {
        QString answered;
        QDateTime expected;
    };
    const Case cases[] = {
        {QStringLiteral("2025-03-14T07:30:00Z"), at(2, 15, 30)},     // day after tomorrow: kept
        {QStringLiteral("2025-03-12T00:00:00+08:00"), at(0, 0)},      // today's start: kept
        {QStringLiteral("2025-03-11T23:59:00+08:00"), at(4, 23, 59)}, // yesterday: onto the reference day
        {QStringLiteral("2025-03-15T09:15:00+08:00"), at(4, 9, 15)},  // third day after today: moved
        {QStringLiteral("2025-03-14T15:30:00"), at(2, 15, 30)},       // no zone: the user's local time
        {QStringLiteral("2025-03-15T09:15:00"), at(4, 9, 15)},        // no zone, third day: moved
    };
    for (const Case& c : cases) {
        reply(modelAnswer(answerWith(c.answered)));
        EXPECT_EQ(parse().item.scheduledDate, c.expected) << c.answered.toStdString();
    }
}

TEST_F(TimelineInputParserTest, TheItemIsBuiltFromTheAnswer)
{
    struct Case {
        QJsonValue minutes;
        std::optional<int> estimate;
        bool userDuration;
    };
    const Case cases[] = {{45, 45, true}, {0, std::nullopt, false}, {-5, std::nullopt, false}, {QJsonValue::Null, std::nullopt, false}};
    for (const Case& c : cases) {
        reply(modelAnswer(answerWith(QStringLiteral("2025-03-13T06:00:00Z"), c.minutes)));
        const Result result = parse();
        EXPECT_EQ(result.item.estimatedMinutes, c.estimate);
        EXPECT_EQ(result.item.durationIsUserSpecified, c.userDuration);
    }
    reply(modelAnswer(answerWith(QStringLiteral("2025-03-13T06:00:00Z"), 30, QStringLiteral("DeepWork"), QJsonValue::Undefined)));
    const Result result = parse();
    EXPECT_EQ(result.item.category, TimelineCategory::routine);
    EXPECT_FALSE(result.hasExplicitTime);
    EXPECT_EQ(result.item.source, TimelineItemSource::userInput);
    EXPECT_EQ(result.item.status, TimelineItemStatus::planned);
    EXPECT_EQ(result.item.createdAt, test::timelineT0);
    EXPECT_FALSE(result.item.timeIsUserSpecified);
    EXPECT_FALSE(result.item.detail);
    EXPECT_EQ(result.item.id, result.item.id.toUpper());
    EXPECT_TRUE(log.contains(u("[TimelineInputParser] parsed: '开会', date=2025-03-13 06:00:00 +0000, category=routine, "
                               "hasExplicitTime=false")));
}

TEST_F(TimelineInputParserTest, MalformedAnswersFailTheWholeParse)
{
    const QString dates[] = {QStringLiteral("2025-03-13T06:00"), QStringLiteral("2025-03-13T06:00:00.500Z"),
                             QStringLiteral("2025-03-13T25:00:00"), QStringLiteral("tomorrow")};
    for (const QString& date : dates) {
        const TimelineInputError error = failure(modelAnswer(answerWith(date)));
        EXPECT_EQ(error.kind(), TimelineInputError::Case::parseError);
        EXPECT_TRUE(error.message().startsWith(u("JSON 解码失败: "))) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral(", content={"))) << error.message().toStdString();
    }
    for (const QJsonValue& minutes : {QJsonValue(QStringLiteral("30")), QJsonValue(1.5)})
        EXPECT_EQ(failure(modelAnswer(answerWith(QStringLiteral("2025-03-13T06:00:00Z"), minutes))).kind(),
                  TimelineInputError::Case::parseError);
    const QString fenced = QStringLiteral("```json\n") + QString::fromUtf8(QJsonDocument(answerWith(QStringLiteral(
                                                                            "2025-03-13T06:00:00Z"))).toJson()) + QStringLiteral("```");
    EXPECT_EQ(failure(modelAnswer(fenced)).message().left(11), u("JSON 解码失败: "));

    EXPECT_EQ(failure(ScriptedReply::json(200, QByteArray(R"({"choices":[]})"))).message(),
              u("无法读取 choices[0].message.content"));
    const TimelineInputError created = failure(ScriptedReply::json(201, QByteArray("{}")));
    EXPECT_EQ(created.kind(), TimelineInputError::Case::apiError);
    EXPECT_EQ(created.description(), u("API 错误 (201): {}"));
    EXPECT_EQ(failure(ScriptedReply::text(500, QByteArray("\xff\xfe"))).message(), QStringLiteral("unknown"));
    EXPECT_EQ(TimelineInputError::invalidResponse().description(), u("无效的 API 响应"));
}

TEST_F(TimelineInputParserTest, GatewayRoadCarriesTheOperationLabel)
{
    useGateway();
    server.setRoute("POST", test::gatewayPath, modelAnswer(answerWith(QStringLiteral("2025-03-13T06:00:00Z"))));
    runTask(parser(ModelTransport::gatewayMarker).parse(u("开会"), at(1, 0)));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(operation(), QStringLiteral("timeline"));
}

} // namespace
} // namespace vesk
