#include "core/base/json.h"
#include "core/vision/vlm_analysis.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

VLMAnalysis decode(const char* json)
{
    return VLMAnalysis::fromJson(test::jsonObject(json));
}

TEST(VLMAnalysisTest, MinimalObjectGetsDefaults)
{
    const auto analysis = decode(R"({"currentStep":"s","taskName":"t"})");
    EXPECT_EQ(analysis, (VLMAnalysis{QStringLiteral("s"), QStringLiteral("t"), 50, QString(), QString(), std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(analysis.toJson().keys(), (QStringList{QStringLiteral("confidence"), QStringLiteral("currentStep"),
                                                     QStringLiteral("predictedNextStep"), QStringLiteral("reasoning"),
                                                     QStringLiteral("taskName")}));
}

TEST(VLMAnalysisTest, ConfidenceIsTolerant)
{
    const QList<std::pair<const char*, qint64>> cases = {
        {R"("85")", 85}, {R"("+7")", 7},   {R"("-3")", -3},  {R"(" 85")", 50}, {R"("85%")", 50}, {R"("")", 50},
        {R"("+")", 50},  {"85.5", 50},     {"true", 50},     {"150", 150},     {"null", 50},     {"[1]", 50},
        {R"("99999999999999999999")", 50}, {"1e300", 50},    {"-12", -12},
    };
    for (const auto& [value, expected] : cases) {
        const QByteArray json = QByteArray(R"({"currentStep":"s","taskName":"t","confidence":)") + value + "}";
        EXPECT_EQ(VLMAnalysis::decode(json).confidence, expected) << value;
    }
}

TEST(VLMAnalysisTest, StrictFieldsRejectTheRecord)
{
    const char* rejected[] = {
        R"({"taskName":"t"})",
        R"({"currentStep":1,"taskName":"t"})",
        R"({"currentStep":"s","taskName":"t","isTaskSwitch":"true"})",
        R"({"currentStep":"s","taskName":"t","isTaskSwitch":1})",
        R"({"currentStep":"s","taskName":"t","stateType":"working"})",
        R"({"currentStep":"s","taskName":"t","stateType":"Active_Work"})",
        R"({"currentStep":"s","taskName":"t","topic":3,"informationTopic":"x"})",
        R"({"currentStep":"s","taskName":"t","contacts":["a",1]})",
        R"({"currentStep":"s","taskName":"t","agentInsight":"text"})",
        R"({"currentStep":"s","taskName":"t","actualAppName":false})",
    };
    for (const char* json : rejected)
        EXPECT_THROW(decode(json), DecodeError) << json;
    EXPECT_THROW(VLMAnalysis::decode("[1]"), DecodeError);
    EXPECT_THROW(VLMAnalysis::decode("not json"), DecodeError);
}

TEST(VLMAnalysisTest, TopicFallsBackToInformationTopicAndReencodesUnderTopic)
{
    const auto fromInformation = decode(R"({"currentStep":"s","taskName":"t","informationTopic":"技术"})");
    EXPECT_EQ(fromInformation.topic, QStringLiteral("技术"));
    const QJsonObject encoded = fromInformation.toJson();
    EXPECT_EQ(encoded.value(QStringLiteral("topic")).toString(), QStringLiteral("技术"));
    EXPECT_FALSE(encoded.contains(QStringLiteral("informationTopic")));
    EXPECT_EQ(VLMAnalysis::fromJson(encoded), fromInformation);

    EXPECT_EQ(decode(R"({"currentStep":"s","taskName":"t","topic":"a","informationTopic":"b"})").topic,
              QStringLiteral("a"));
    EXPECT_EQ(decode(R"({"currentStep":"s","taskName":"t","topic":null,"informationTopic":"b"})").topic,
              QStringLiteral("b"));
}

TEST(VLMAnalysisTest, InsightFieldsDegradeToEmpty)
{
    const auto empty = decode(R"({"currentStep":"s","taskName":"t","agentInsight":{}})");
    EXPECT_EQ(empty.agentInsight, AgentInsight{});
    const auto mixed = decode(R"({"currentStep":"s","taskName":"t","agentInsight":
        {"goal":1,"intent":"i","blockers":"b","evidenceRefs":["a",2],"suggestions":["x"]}})");
    ASSERT_TRUE(mixed.agentInsight);
    EXPECT_EQ(mixed.agentInsight->goal, QString());
    EXPECT_EQ(mixed.agentInsight->intent, QStringLiteral("i"));
    EXPECT_TRUE(mixed.agentInsight->blockers.isEmpty());
    EXPECT_TRUE(mixed.agentInsight->evidenceRefs.isEmpty());
    EXPECT_EQ(mixed.agentInsight->suggestions, QStringList{QStringLiteral("x")});
    EXPECT_FALSE(decode(R"({"currentStep":"s","taskName":"t","agentInsight":null})").agentInsight);
}

TEST(VLMAnalysisTest, FullRecordRoundTrips)
{
    const auto analysis = decode(R"({"currentStep":"s","taskName":"t","confidence":80,"predictedNextStep":"p",
        "reasoning":"r","isTaskSwitch":false,"stateType":"system_idle","topic":"x","contacts":["张三"],
        "agentInsight":{"goal":"g","intent":"i","evidenceRefs":["e"],"confidenceReason":"c","blockers":[],
        "suggestions":[],"contextLinks":["l"]},"actualAppName":"夸克"})");
    EXPECT_EQ(analysis.stateType, FrameState::systemIdle);
    EXPECT_FALSE(isActiveState(*analysis.stateType));
    EXPECT_EQ(label(*analysis.stateType), QStringLiteral("空闲"));
    EXPECT_EQ(VLMAnalysis::fromJson(analysis.toJson()), analysis);
}

} // namespace
} // namespace vesk
