#include "core/config/api_failure.h"
#include "core/config/vesk_config.h"
#include "core/config/vlm_error.h"
#include "core/vision/vlm_answer_parser.h"
#include "core/vision/vlm_client.h"
#include "support/vlm_test_support.h"

#include <QJsonArray>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::chatReply;
using test::runTask;

class VLMClientCoreTest : public test::VLMServerFixture {};

template <class T>
VLMError vlmErrorOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const VLMError& error) {
        return error;
    }
    ADD_FAILURE() << "no VLMError";
    return VLMError::invalidResponse();
}

const QJsonObject kBody{{QStringLiteral("model"), QStringLiteral("qwen3-vl-plus")}};

TEST_F(VLMClientCoreTest, WholeRequestSendsThroughTheTransportAndCountsUsage)
{
    auto vlm = client();
    reply(ScriptedReply::json(200, chatReply(QStringLiteral("hi"), QJsonObject{{QStringLiteral("prompt_tokens"), 10},
                                                                             {QStringLiteral("completion_tokens"), 4},
                                                                             {QStringLiteral("image_tokens"), 3}})));
    const QByteArray body = runTask(vlm->sendRequest(kBody));
    EXPECT_EQ(body, chatReply(QStringLiteral("hi"), QJsonObject{{QStringLiteral("prompt_tokens"), 10},
                                                               {QStringLiteral("completion_tokens"), 4},
                                                               {QStringLiteral("image_tokens"), 3}}));
    const auto& request = server.requests().at(0);
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer sk-test"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(requestBody(), kBody);

    APIUsage expected;
    expected.callCount = 1;
    expected.promptTokens = 10;
    expected.completionTokens = 4;
    expected.imageTokens = 3;
    EXPECT_EQ(vlm->usage(), expected);

    // No usage object, or a body that is not JSON: returned unchanged, nothing counted.
    replies({ScriptedReply::json(200, chatReply(QStringLiteral("x"))), ScriptedReply::text(200, "not json")});
    runTask(vlm->sendRequest(kBody));
    EXPECT_EQ(runTask(vlm->sendRequest(kBody)), QByteArray("not json"));
    EXPECT_EQ(vlm->usage().callCount, 1);

    vlm->resetUsage();
    EXPECT_EQ(vlm->usage(), APIUsage{});
}

TEST_F(VLMClientCoreTest, WholeRequestRejectsEveryStatusButExactly200)
{
    auto vlm = client();
    reply(ScriptedReply::text(201, "created"));
    EXPECT_EQ(vlmErrorOf(vlm->sendRequest(kBody)), VLMError::apiError(201, QStringLiteral("created")));
    reply(ScriptedReply::text(500, QByteArray("\xff\xfe broken", 9)));
    EXPECT_EQ(vlmErrorOf(vlm->sendRequest(kBody)), VLMError::apiError(500, QStringLiteral("unknown")));
    reply(ScriptedReply::text(413, ""));
    const VLMError tooLarge = vlmErrorOf(vlm->sendRequest(kBody));
    EXPECT_EQ(tooLarge, VLMError::apiError(413, QString()));
    EXPECT_TRUE(VLMClient::isPayloadTooLarge(std::make_exception_ptr(tooLarge)));
}

TEST_F(VLMClientCoreTest, WithoutAnEndpointTheClientUsesTheConfiguredProviderAddressWhole)
{
    // Scheme, host, port and path prefix all come from the build's provider address, as for
    // every other model client.
    const QString prefixedPath = QStringLiteral("/relay/v2/compatible-mode/v1/chat/completions");
    const auto restore = qScopeGuard([] { VeskConfig::replaceContextForTesting(nullptr); });
    for (const QString& base : {server.baseUrl().toString() + QStringLiteral("/relay/v2/"),
                                server.baseUrl().toString() + QStringLiteral("/relay/v2")}) {
        SCOPED_TRACE(base.toStdString());
        ProcessFacts facts = ProcessFacts::current();
        facts.build.providerBaseURL = base;
        VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
        server.setRoute("POST", prefixedPath, ScriptedReply::json(200, chatReply(QStringLiteral("hi"))));
        VLMClient vlm(QStringLiteral("sk-test"), QStringLiteral("qwen3-vl-plus"), false);
        EXPECT_EQ(vlm.baseURL(), server.url(prefixedPath));
        EXPECT_EQ(runTask(vlm.sendRequest(kBody)), chatReply(QStringLiteral("hi")));
        ASSERT_FALSE(server.requests().isEmpty());
        EXPECT_EQ(server.requests().last().path, prefixedPath);
    }
}

TEST_F(VLMClientCoreTest, StreamCollectsDeltasInEitherFormAndCountsTheLastUsage)
{
    auto vlm = client(true);
    reply(ScriptedReply::eventStream({
        ScriptedReply::event(R"({"choices":[{"delta":{"content":"{\"a\":"}}],"usage":null})"),
        ScriptedReply::event(R"({"choices":[{"delta":{"content":[{"text":"1"},{"type":"x"},{"text":"2"}]}}]})"),
        ScriptedReply::event(R"({"choices":[{"delta":{"content":""}}],"usage":{"prompt_tokens":1}})"),
        {std::chrono::milliseconds(0), ": comment\n\nevent: ping\n\ndata:{\"choices\":[{\"delta\":{\"content\":\"lost\"}}]}\n\n"},
        ScriptedReply::event("not json"),
        ScriptedReply::event("[1,2]"),
        // No "[DONE]": the finish reason closes the answer as well.
        ScriptedReply::event(R"({"choices":[{"delta":{"content":"}"},"finish_reason":"stop"}],"usage":{"prompt_tokens":7,"completion_tokens":"3","image_tokens":2.9}})"),
    }));
    QStringList chunks;
    const QString text = runTask(vlm->sendStreamingRequest(kBody, [&](const QString& piece) { chunks.append(piece); }));
    EXPECT_EQ(text, QStringLiteral("{\"a\":12}"));
    EXPECT_EQ(chunks, (QStringList{QStringLiteral("{\"a\":"), QStringLiteral("12"), QStringLiteral("}")}));
    const APIUsage usage = vlm->usage();
    EXPECT_EQ(usage.callCount, 1);
    EXPECT_EQ(usage.promptTokens, 7);
    EXPECT_EQ(usage.completionTokens, 3);
    EXPECT_EQ(usage.imageTokens, 2);
}

TEST_F(VLMClientCoreTest, UsageSumsSaturateAndNegativeCountsAreAbsent)
{
    auto vlm = client(true);
    const QByteArray huge = R"({"choices":[{"delta":{"content":"x"}}],)"
                            R"("usage":{"prompt_tokens":9e18,"completion_tokens":9e18,"image_tokens":-5}})";
    reply(ScriptedReply::eventStream({ScriptedReply::event(huge), ScriptedReply::event("[DONE]")}));
    runTask(vlm->sendStreamingRequest(kBody, {}));
    runTask(vlm->sendStreamingRequest(kBody, {}));
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    APIUsage usage = vlm->usage();
    EXPECT_EQ(usage.callCount, 2);
    EXPECT_EQ(usage.promptTokens, most);
    EXPECT_EQ(usage.completionTokens, most);
    EXPECT_EQ(usage.imageTokens, 0);
    EXPECT_EQ(usage.totalTokens(), most);

    vlm->resetUsage();
    reply(ScriptedReply::json(200, chatReply(QStringLiteral("hi"), QJsonObject{{QStringLiteral("prompt_tokens"), -10},
                                                                             {QStringLiteral("completion_tokens"), 4}})));
    runTask(vlm->sendRequest(kBody));
    usage = vlm->usage();
    EXPECT_EQ(usage.promptTokens, 0);
    EXPECT_EQ(usage.completionTokens, 4);
}

TEST_F(VLMClientCoreTest, StreamStopsAtDoneAndKeepsSurroundingBlanks)
{
    auto vlm = client(true);
    reply(ScriptedReply::eventStream({
        ScriptedReply::event(R"({"choices":[{"delta":{"content":"  {} \n"}}]})"),
        ScriptedReply::event("[DONE]"),
        ScriptedReply::event(R"({"choices":[{"delta":{"content":"after"}}],"usage":{"prompt_tokens":5}})"),
    }));
    EXPECT_EQ(runTask(vlm->sendStreamingRequest(kBody, {})), QStringLiteral("  {} \n"));
    EXPECT_EQ(vlm->usage().callCount, 0);
}

TEST_F(VLMClientCoreTest, StreamFailures)
{
    auto vlm = client(true);
    reply(ScriptedReply::eventStream({ScriptedReply::event(R"({"choices":[{"delta":{"content":" \n "}}]})"),
                                      ScriptedReply::event("[DONE]")}));
    EXPECT_EQ(vlmErrorOf(vlm->sendStreamingRequest(kBody, {})), VLMError::parseError(QStringLiteral("流式响应为空")));

    QByteArray page;
    QStringList first12;
    for (int i = 1; i <= 30; ++i) {
        page += "line " + QByteArray::number(i) + "\n";
        if (i <= 12)
            first12.append(QStringLiteral("line %1").arg(i));
    }
    reply(ScriptedReply::text(500, page));
    EXPECT_EQ(vlmErrorOf(vlm->sendStreamingRequest(kBody, {})), VLMError::apiError(500, first12.join('\n')));

    reply(ScriptedReply::text(413, "{\"error\":\"too large\"}"));
    EXPECT_EQ(vlmErrorOf(vlm->sendStreamingRequest(kBody, {})),
              VLMError::apiError(413, QStringLiteral("{\"error\":\"too large\"}")));
}

TEST(VLMClientParsingTest, ToInt)
{
    EXPECT_EQ(VLMAnswerParser::toInt(QJsonValue(12)), 12);
    EXPECT_EQ(VLMAnswerParser::toInt(QJsonValue(12.9)), 12);
    EXPECT_EQ(VLMAnswerParser::toInt(QJsonValue(-12.9)), -12);
    EXPECT_EQ(VLMAnswerParser::toInt(QJsonValue(QStringLiteral("+7"))), 7);
    EXPECT_EQ(VLMAnswerParser::toInt(QJsonValue(QStringLiteral("-7"))), -7);
    for (const QJsonValue& none : {QJsonValue(QStringLiteral(" 7")), QJsonValue(QStringLiteral("7a")),
                                   QJsonValue(QString()), QJsonValue(1e300), QJsonValue(true), QJsonValue(),
                                   QJsonValue(QStringLiteral("99999999999999999999"))})
        EXPECT_FALSE(VLMAnswerParser::toInt(none));
}

TEST(VLMClientParsingTest, ExtractJSON)
{
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("```json\n{\"a\":1}\n```"), QStringLiteral("{\"a\":1}")},
        {QStringLiteral("看这里\n```\n[1,2]\n```\n然后 {x}"), QStringLiteral("[1,2]")},
        {QStringLiteral("a {\"x\":1} b {\"y\":2} c"), QStringLiteral("{\"x\":1} b {\"y\":2}")},
        {QStringLiteral("[1, 2]"), QStringLiteral("[1, 2]")},
        {QStringLiteral(" no brackets "), QStringLiteral(" no brackets ")},
        {QStringLiteral("```JSON\n{\"a\":1}\n```"), QStringLiteral("{\"a\":1}")},
        {QStringLiteral("[{\"a\":1},{\"b\":2}]"), QStringLiteral("{\"a\":1},{\"b\":2}")},
        // The fence: the first one whose body opens with a bracket, closed at the first bracket
        // that only white space separates from a fence.
        {QStringLiteral("````{\"a\":1}```"), QStringLiteral("{\"a\":1}")},
        {QStringLiteral("```json {\"a\":1} ``` tail }"), QStringLiteral("{\"a\":1}")},
        {QStringLiteral("``` json\n{\"a\":1}\n``` }"), QStringLiteral("{\"a\":1}\n``` }")},
        {QStringLiteral("```json\n{\"a\":[1]}\n``` more ```"), QStringLiteral("{\"a\":[1]}")},
        {QStringLiteral("```\n{\"a\":\"] ```\"}\n```"), QStringLiteral("{\"a\":\"]")},
        {QStringLiteral("```text\n{\"a\":1}\n```\n```json\n[2]\n```"), QStringLiteral("[2]")},
        {QStringLiteral("```json\n{\"a\":1}"), QStringLiteral("{\"a\":1}")},
        {QStringLiteral("} ] { ["), QStringLiteral("} ] { [")},
        {QStringLiteral("] x [1] y"), QStringLiteral("[1]")},
        {QStringLiteral("```"), QStringLiteral("```")},
        {QString(), QString()},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(VLMAnswerParser::extractJSON(input), expected) << input.toStdString();
}

// An answer built to make a backtracking search slow; with a scan that reads the answer a bounded
// number of times each of these is over at once (a quadratic one outlasts the test's time limit).
TEST(VLMClientParsingTest, ExtractJSONOfAHostileMegabyteAnswer)
{
    const auto repeated = [](const QString& unit) { return unit.repeated(1'000'000 / unit.size()); };
    for (const QString& unit : {QStringLiteral("```json\n{"), QStringLiteral("{"), QStringLiteral("["),
                                QStringLiteral("```\n[ } x")}) {
        const QString answer = repeated(unit);
        const QString extracted = VLMAnswerParser::extractJSON(answer);
        EXPECT_EQ(extracted.size(), answer.size()) << unit.toStdString();
    }
    // A real answer after the noise is still found: from the first opening to its fence.
    const QString answer = repeated(QStringLiteral("```json\n{")) + QStringLiteral("\"a\":1}\n```");
    EXPECT_EQ(VLMAnswerParser::extractJSON(answer), answer.mid(8, answer.size() - 8 - 4));
    // The list answers look for the widest array as well.
    const QByteArray reply = QJsonDocument(QJsonObject{
        {"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", repeated("[")}}}}}}}).toJson();
    EXPECT_THROW(VLMAnswerParser::parseTaskGroupRefinementResponse(reply), VLMError);
}

TEST(VLMClientParsingTest, DeltaAndUsage)
{
    const auto event = [](const char* json) { return QJsonDocument::fromJson(json).object(); };
    EXPECT_EQ(VLMAnswerParser::extractDeltaContent(event(R"({"choices":[{"delta":{"content":""}}]})")), QString());
    EXPECT_FALSE(VLMAnswerParser::extractDeltaContent(event(R"({"choices":[{"delta":{"content":[{"type":"x"}]}}]})")));
    EXPECT_FALSE(VLMAnswerParser::extractDeltaContent(event(R"({"choices":[]})")));
    EXPECT_FALSE(VLMAnswerParser::extractDeltaContent(event(R"({"choices":[{"delta":"x"}]})")));
    EXPECT_EQ(VLMAnswerParser::extractUsage(event(R"({"usage":{}})")), std::make_tuple(qint64(0), qint64(0), qint64(0)));
    EXPECT_FALSE(VLMAnswerParser::extractUsage(event(R"({"usage":null})")));
    EXPECT_EQ(VLMAnswerParser::extractUsage(event(R"({"usage":{"prompt_tokens":-1,"completion_tokens":"-2","image_tokens":3}})")),
              std::make_tuple(qint64(0), qint64(0), qint64(3)));
}

TEST(VLMClientParsingTest, PayloadTooLargeAndBatches)
{
    EXPECT_TRUE(VLMClient::isPayloadTooLarge(std::make_exception_ptr(
        APIFailure(APIFailure::Kind::payloadTooLarge, QStringLiteral("m"), QStringLiteral("d")))));
    EXPECT_FALSE(VLMClient::isPayloadTooLarge(std::make_exception_ptr(VLMError::apiError(400, QString()))));
    EXPECT_FALSE(VLMClient::isPayloadTooLarge(std::make_exception_ptr(std::runtime_error("url"))));

    QList<TaskGroupSummary> groups;
    for (int i = 0; i < 7; ++i)
        groups.append(TaskGroupSummary{QStringLiteral("g%1").arg(i), {}, {}, {}, {}, {}, {}, i, i, 0});
    const auto batches = VLMClient::taskGroupBatches(groups, 3);
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[0].size(), 3);
    EXPECT_EQ(batches[2], QList<TaskGroupSummary>{groups[6]});
    EXPECT_TRUE(VLMClient::taskGroupBatches(groups, 0).isEmpty());
    EXPECT_TRUE(VLMClient::taskGroupBatches({}, 3).isEmpty());
}

TEST(VLMClientParsingTest, CostAndReport)
{
    APIUsage usage;
    usage.promptTokens = 1'000'000;
    usage.completionTokens = 100'000;
    for (const char* model : {"qwen3-vl-plus", "unknown-model", "qwen-vl-max"}) {
        usage.model = QString::fromUtf8(model);
        EXPECT_DOUBLE_EQ(usage.estimatedCostYuan(), 2.0) << model;
        EXPECT_TRUE(usage.report().endsWith(QStringLiteral("¥2.0000")));
    }
    usage.callCount = 3;
    usage.imageTokens = 50;
    EXPECT_EQ(usage.report(), QStringLiteral("模型: qwen-vl-max\nAPI 调用: 3 次\n输入 tokens: 1000000 (50 图片)\n"
                                             "输出 tokens: 100000\n总 tokens: 1100000\n预估费用: ¥2.0000"));
}

} // namespace
} // namespace vesk
