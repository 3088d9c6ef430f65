#include "core/base/json.h"
#include "core/base/log.h"
#include "core/config/api_failure.h"
#include "core/config/vlm_error.h"
#include "core/gateway/model_transport.h"
#include "core/vision/prompt_text_budget.h"
#include "core/vision/vlm_answer_parser.h"
#include "core/vision/vlm_client.h"
#include "gateway/gateway_fixture.h"
#include "support/vlm_test_support.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::answer;
using test::chatReply;
using test::runTask;

InputEvent event(InputEventType type, std::optional<double> x = {}, std::optional<double> y = {},
                 std::optional<qint64> keyCode = {}, std::optional<QString> characters = {},
                 std::optional<QStringList> modifiers = {})
{
    return InputEvent{type, QDateTime::currentDateTimeUtc(), x, y, keyCode, characters, modifiers};
}

TEST(VLMFrameContextTest, RecentInputDescriptions)
{
    using T = InputEventType;
    EXPECT_EQ(VLMClient::describeRecentInputEvents({}, 3), QStringLiteral("无近期操作"));
    EXPECT_EQ(VLMClient::describeRecentInputEvents({event(T::mouseMove, 1, 2), event(T::keyUp, {}, {}, 3)}, 3),
              QStringLiteral("无近期操作"));
    EXPECT_EQ(VLMClient::describeRecentInputEvents(
                  {event(T::keyDown, {}, {}, 1), event(T::keyDown, {}, {}, 2), event(T::mouseMove, 0, 0),
                   event(T::keyDown, {}, {}, 3), event(T::keyDown, {}, {}, 4), event(T::keyDown, {}, {}, 5)},
                  3),
              QStringLiteral("按键 key:3, 按键 key:4, 按键 key:5"));
    EXPECT_EQ(VLMClient::describeRecentInputEvents(
                  {event(T::keyDown, {}, {}, 1, QStringLiteral(" s "), QStringList{QStringLiteral("cmd"), QStringLiteral("SHIFT")}),
                   event(T::keyDown, {}, {}, {}, QStringLiteral(" "), QStringList{QStringLiteral("fn")}),
                   event(T::keyDown)},
                  3),
              QStringLiteral("按键 Cmd+Shift+s, 按键 fn+未知键, 按键 未知键"));
    EXPECT_EQ(VLMClient::describeRecentInputEvents(
                  {event(T::mouseScroll, 0, 0), event(T::mouseScroll, 0, 3), event(T::mouseScroll, 0, -1),
                   event(T::mouseClick, 100.9, 200.2), event(T::mouseClick, -3.7)},
                  5),
              QStringLiteral("滚动 未知, 滚动 向上, 滚动 向下, 点击 (100, 200), 点击 (-3, 0)"));
}

TEST(VLMFrameContextTest, KnownContextBlock)
{
    AccessibilitySnapshot snapshot;
    snapshot.appName = QStringLiteral(" Code ");
    snapshot.windowTitle = QStringLiteral("  a.cpp — demo \n");
    snapshot.focusedElement = QStringLiteral("AXTextArea");
    snapshot.visibleElements.append(UIElement{QStringLiteral("AXButton"), QStringLiteral(" "), QStringLiteral("OK"), {}, {}});
    snapshot.visibleElements.append(UIElement{QStringLiteral("AXGroup"), {}, QStringLiteral(" \n"), {}, {}});
    for (int i = 0; i < 9; ++i)
        snapshot.visibleElements.append(UIElement{QStringLiteral("AXStaticText"), QStringLiteral("t%1").arg(i), {}, {}, {}});

    LogCapture log;
    const QString block = VLMClient::knownContextText(snapshot, {event(InputEventType::mouseClick, 1, 2)});
    QString expected = QStringLiteral("- 前台应用： Code \n- 窗口标题：a.cpp — demo\n- 文档路径：未知\n- 焦点元素：AXTextArea\n"
                                      "- 最近操作：点击 (1, 2)\n- 可见的关键UI元素：\n  · AXButton: （无标题） = OK");
    for (int i = 0; i < 7; ++i)
        expected += QStringLiteral("\n  · AXStaticText: t%1").arg(i);
    EXPECT_EQ(block, expected.trimmed());
    EXPECT_TRUE(log.contains(QStringLiteral("[VLM] 上下文: 11 个UI元素, 1 个事件")));

    AccessibilitySnapshot bare;
    EXPECT_EQ(VLMClient::knownContextText(bare, {}),
              QStringLiteral("- 前台应用：未知\n- 窗口标题：未知\n- 文档路径：未知\n- 焦点元素：无\n- 最近操作：无近期操作"));
}

TEST(VLMFrameParsingTest, AnswersDecodeRepairOrBecomeThePlaceholder)
{
    const auto parse = [](const QString& content) { return VLMAnswerParser::parseAnalysisResponse(content); };
    const QString base = QStringLiteral("\"currentStep\":\"s\",\"taskName\":\"t\"");

    EXPECT_EQ(parse(QStringLiteral("分析如下：\n```json\n{") + base + QStringLiteral(",\"confidence\":70}\n```")).confidence, 70);
    EXPECT_EQ(parse(QStringLiteral("{") + base + QStringLiteral(",\"confidence\":\"85\"}")).confidence, 85);
    EXPECT_EQ(parse(QStringLiteral("{") + base + QStringLiteral(",\"confidence\":150}")).confidence, 150);
    // The record's own decoder reads an unreadable confidence as 50 rather than rejecting it.
    EXPECT_EQ(parse(QStringLiteral("{") + base + QStringLiteral(",\"confidence\":\"high\"}")).confidence, 50);
    EXPECT_EQ(parse(QStringLiteral("{") + base + QStringLiteral(",\"informationTopic\":\"i\"}")).topic, QStringLiteral("i"));
    EXPECT_EQ(parse(QStringLiteral("{") + base + QStringLiteral(",\"topic\":\"a\",\"informationTopic\":\"i\"}")).topic,
              QStringLiteral("a"));

    const auto insight = parse(QStringLiteral("{") + base + QStringLiteral(",\"agentInsight\":{\"goal\":\"g\",\"evidenceRefs\":\"one\"}}"));
    ASSERT_TRUE(insight.agentInsight);
    EXPECT_EQ(insight.agentInsight->goal, QStringLiteral("g"));
    EXPECT_TRUE(insight.agentInsight->evidenceRefs.isEmpty());
    const auto textInsight = parse(QStringLiteral("{") + base + QStringLiteral(",\"confidence\":60,\"agentInsight\":\"想写代码\"}"));
    EXPECT_FALSE(textInsight.agentInsight);
    EXPECT_EQ(textInsight.confidence, 60);
    EXPECT_FALSE(parse(QStringLiteral("{") + base + QStringLiteral(",\"agentInsight\":null}")).agentInsight);
}

TEST(VLMFrameParsingTest, PlaceholderKeepsTheRawAnswer)
{
    const QString listed = QStringLiteral(
        "{\"currentStep\":\"s\",\"taskName\":\"t\",\"stateType\":\"active_work | communication | browsing | system_idle | transition\"}");
    const VLMAnalysis placeholder{listed, QStringLiteral("未知主题"), 30, QStringLiteral("无法预测"),
                                  QStringLiteral("VLM 返回了非结构化内容"), {}, {}, {}, {}, {}, {}};
    EXPECT_EQ(VLMAnswerParser::parseAnalysisResponse(listed), placeholder);
    EXPECT_EQ(VLMAnswerParser::parseAnalysisResponse(QStringLiteral("{\"taskName\":\"t\"}")).taskName, QStringLiteral("未知主题"));

    LogCapture log;
    const QString prose = QString(250, QChar(u'字'));
    EXPECT_EQ(VLMAnswerParser::parseAnalysisResponse(prose).currentStep, prose);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("[VLM Parse] ❌ 解码完全失败: ")));
    EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral(", 原始前200字=") + QString(200, QChar(u'字'))));

    EXPECT_THROW(VLMAnswerParser::parseResponse("{\"choices\":[{\"message\":{}}]}"), VLMError);
    EXPECT_THROW(VLMAnswerParser::parseResponse("oops"), DecodeError);
}

class VLMFrameExchangeTest : public test::VLMServerFixture {
protected:
    // A snapshot whose context block is far over both budgets.
    static AccessibilitySnapshot bigSnapshot()
    {
        AccessibilitySnapshot snapshot;
        snapshot.appName = QStringLiteral("Code");
        snapshot.windowTitle = QString(5000, QChar(u'a'));
        snapshot.documentPath = QString(5000, QChar(u'b'));
        for (int i = 0; i < 8; ++i)
            snapshot.visibleElements.append(UIElement{QStringLiteral("AXText"), QString(5000, QChar(u'c')), {}, {}, {}});
        return snapshot;
    }
    // The text part of the user message (after the image, when there is one).
    QString userText(qsizetype request) const
    {
        const QJsonArray content = requestBody(request)
                                       .value(QStringLiteral("messages"))
                                       .toArray()
                                       .at(1)
                                       .toObject()
                                       .value(QStringLiteral("content"))
                                       .toArray();
        return content.last().toObject().value(QStringLiteral("text")).toString();
    }
    static QString frameAnswer() { return QStringLiteral("{\"currentStep\":\"s\",\"taskName\":\"t\",\"confidence\":90}"); }
};

TEST_F(VLMFrameExchangeTest, WholeRequestBody)
{
    auto vlm = client();
    reply(answer(frameAnswer()));
    AccessibilitySnapshot snapshot;
    snapshot.appName = QStringLiteral("Code");
    const QList<FrameHistoryEntry> history{{QStringLiteral("编辑 a.cpp"), QStringLiteral("保存"), QStringLiteral("Code")}};
    const auto analysis = runTask(vlm->analyzeFrame(QStringLiteral("QUJD"), snapshot, {}, history, {QStringLiteral("x")},
                                                    {QStringLiteral("y")}, QStringLiteral("场景"), QStringLiteral("后端")));
    EXPECT_EQ(analysis.confidence, 90);

    const QJsonObject body = requestBody();
    EXPECT_EQ(body.value(QStringLiteral("max_tokens")).toInt(), 1000);
    EXPECT_DOUBLE_EQ(body.value(QStringLiteral("temperature")).toDouble(), 0.1);
    EXPECT_FALSE(body.contains(QStringLiteral("stream")) || body.contains(QStringLiteral("stream_options")));
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("content")).toString(),
              VisionPrompts::frameSystemContent(QStringLiteral("后端")));
    const QJsonArray parts = messages.at(1).toObject().value(QStringLiteral("content")).toArray();
    EXPECT_EQ(parts.at(0).toObject().value(QStringLiteral("image_url")).toObject().value(QStringLiteral("url")).toString(),
              QStringLiteral("data:image/jpeg;base64,QUJD"));
    EXPECT_EQ(userText(0), VisionPrompts::frameUserText(VLMClient::knownContextText(snapshot, {}),
                                                        VisionPrompts::buildHistoryContextText(history),
                                                        QStringLiteral("场景")));
}

TEST_F(VLMFrameExchangeTest, PayloadTooLargeIsRetriedOnceWithTheSlimBudget)
{
    auto vlm = client();
    LogCapture log;
    replies({ScriptedReply::text(413, "too large"), answer(frameAnswer())});
    EXPECT_EQ(runTask(vlm->analyzeFrame(QStringLiteral("QUJD"), bigSnapshot(), {}, {}, {}, {}, {}, {})).confidence, 90);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[VLM] 请求文本超出网关上限（413），按精简预算重试一次")));
    EXPECT_TRUE(userText(0).contains(VLMClient::buildKnownContextText(bigSnapshot(), {}, 30000)));
    EXPECT_TRUE(userText(1).contains(VLMClient::buildKnownContextText(bigSnapshot(), {}, 8000)));
    EXPECT_LT(userText(1).toUtf8().size(), 8000 + 1000);

    // A second refusal is the caller's; there is no third attempt.
    server.clearRequests();
    replies({ScriptedReply::text(413, "too large")});
    try {
        runTask(vlm->analyzeFrame(QStringLiteral("QUJD"), bigSnapshot(), {}, {}, {}, {}, {}, {}));
        ADD_FAILURE();
    } catch (const VLMError& error) {
        EXPECT_EQ(error.statusCode(), 413);
    }
    EXPECT_EQ(server.requests().size(), 2);

    // Other errors are not retried.
    server.clearRequests();
    replies({ScriptedReply::text(500, "boom")});
    EXPECT_THROW(runTask(vlm->analyzeFrame(QStringLiteral("QUJD"), bigSnapshot(), {}, {}, {}, {}, {}, {})), VLMError);
    EXPECT_EQ(server.requests().size(), 1);
}

// A streamed answer that breaks off, at a clean end of the body before its closing event or with
// the connection cut mid-chunk, is never taken as the answer: the frame is asked again whole.
TEST_F(VLMFrameExchangeTest, AFrameWhoseStreamedAnswerWasCutIsAskedAgain)
{
    const QByteArray half = R"({"choices":[{"delta":{"content":"{\"taskName\":\"半"}}]})";
    const struct {
        const char* name;
        ScriptedReply::StreamEnd end;
    } cases[] = {{"ended early", ScriptedReply::StreamEnd::Close}, {"connection cut", ScriptedReply::StreamEnd::Drop}};
    auto vlm = client(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        reply(ScriptedReply::eventStream({ScriptedReply::event(half)}, c.end));
        try {
            runTask(vlm->sendStreamingRequest(QJsonObject{{QStringLiteral("model"), QStringLiteral("m")}}, {}));
            ADD_FAILURE() << "a cut answer was taken whole";
        } catch (...) {
            EXPECT_EQ(APIFailure::from(std::current_exception()).kind(), APIFailure::Kind::interrupted);
        }

        server.clearRequests();
        replies({ScriptedReply::eventStream({ScriptedReply::event(half)}, c.end), answer(frameAnswer())});
        LogCapture log;
        EXPECT_EQ(runTask(vlm->analyzeFrame(QStringLiteral("QUJD"), bigSnapshot(), {}, {}, {}, {}, {}, {})).taskName,
                  QStringLiteral("t"));
        EXPECT_EQ(server.requests().size(), 2);
        EXPECT_TRUE(log.contains(QStringLiteral("[VLM] frame stream failed, sending the whole request: ")));
    }
}

TEST_F(VLMFrameExchangeTest, StreamingClientFallsBackToWholeRequests)
{
    auto vlm = client(true);
    replies({ScriptedReply::text(413, "too large"), ScriptedReply::text(413, "too large"), answer(frameAnswer())});
    LogCapture log;
    EXPECT_EQ(runTask(vlm->analyzeFrame(QStringLiteral("QUJD"), bigSnapshot(), {}, {}, {}, {}, {}, {})).confidence, 90);
    EXPECT_TRUE(log.contains(QStringLiteral("[VLM] frame stream failed, sending the whole request: VLM API 错误 (413): too large")));
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(requestBody(0).value(QStringLiteral("max_tokens")).toInt(), 800);
    EXPECT_TRUE(requestBody(0).value(QStringLiteral("stream")).toBool());
    EXPECT_TRUE(requestBody(0).value(QStringLiteral("stream_options")).toObject().value(QStringLiteral("include_usage")).toBool());
    EXPECT_EQ(requestBody(1).value(QStringLiteral("max_tokens")).toInt(), 1000);
    EXPECT_TRUE(userText(1).contains(VLMClient::buildKnownContextText(bigSnapshot(), {}, 30000)));
    EXPECT_TRUE(userText(2).contains(VLMClient::buildKnownContextText(bigSnapshot(), {}, 8000)));

    // A good stream is parsed without a second request.
    server.clearRequests();
    reply(ScriptedReply::eventStream({ScriptedReply::event(
        QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                   QJsonArray{QJsonObject{{QStringLiteral("delta"),
                                                           QJsonObject{{QStringLiteral("content"), frameAnswer()}}}}}}})
            .toJson(QJsonDocument::Compact)), ScriptedReply::event("[DONE]")}));
    EXPECT_EQ(runTask(vlm->analyzeFrame(QStringLiteral("QUJD"), bigSnapshot(), {}, {}, {}, {}, {}, {})).taskName,
              QStringLiteral("t"));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(VLMFrameExchangeTest, StreamingAStoredFrame)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("frame_000001.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ABC");
    file.close();
    EXPECT_EQ(runTask(VLMClient::loadScreenshotBase64(path)), QStringLiteral("QUJD"));

    CaptureFrame frame;
    frame.screenshotPath = path;
    frame.accessibility.appName = QStringLiteral("Code");
    auto vlm = client(false); // the stored-frame variant streams whatever the client's choice
    reply(ScriptedReply::eventStream({
        ScriptedReply::event(R"({"choices":[{"delta":{"content":"{\"currentStep\":\"s\","}}]})"),
        ScriptedReply::event(R"({"choices":[{"delta":{"content":"\"taskName\":\"t\"}"}}]})"),
        ScriptedReply::event("[DONE]"),
    }));
    QStringList chunks;
    std::optional<std::optional<VLMAnalysis>> completed;
    runTask(vlm->analyzeFrameStreaming(
        frame, QStringLiteral("p"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
        {QStringLiteral("x"), QStringLiteral("y")}, std::nullopt, [&](const QString& piece) { chunks.append(piece); },
        [&](std::optional<VLMAnalysis> analysis) { completed = analysis; }));
    ASSERT_TRUE(completed && *completed);
    EXPECT_EQ((*completed)->taskName, QStringLiteral("t"));
    EXPECT_EQ(chunks.size(), 2);
    EXPECT_TRUE(requestBody().value(QStringLiteral("stream")).toBool());
    EXPECT_TRUE(userText(0).contains(QStringLiteral("帧1: 在Code中 b → x\n帧2: 在Code中 c → y\n帧3: 在Code中 p → y\n")));
    EXPECT_FALSE(userText(0).contains(QStringLiteral("场景提示：")));

    // A failed stream with a user key gets one whole request; its failure ends with nothing, and
    // the log says what failed each time.
    server.clearRequests();
    replies({ScriptedReply::text(500, "x"), ScriptedReply::text(500, "y")});
    completed.reset();
    LogCapture log;
    runTask(vlm->analyzeFrameStreaming(frame, std::nullopt, {}, {}, std::nullopt, {},
                                       [&](std::optional<VLMAnalysis> analysis) { completed = analysis; }));
    ASSERT_TRUE(completed);
    EXPECT_FALSE(*completed);
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[VLM] stored-frame stream failed: VLM API 错误 (500): x")));
    EXPECT_TRUE(log.contains(QStringLiteral("[VLM] stored frame not analysed, whole request failed: VLM API 错误 (500): y")));

    // An unreadable screenshot ends with nothing before any request.
    server.clearRequests();
    frame.screenshotPath = dir.filePath(QStringLiteral("missing.jpg"));
    EXPECT_THROW(runTask(VLMClient::loadScreenshotBase64(frame.screenshotPath)), ScreenshotReadError);
    completed.reset();
    runTask(vlm->analyzeFrameStreaming(frame, std::nullopt, {}, {}, std::nullopt, {},
                                       [&](std::optional<VLMAnalysis> analysis) { completed = analysis; }));
    ASSERT_TRUE(completed);
    EXPECT_FALSE(*completed);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[VLM] stored frame not analysed: cannot read screenshot ") + frame.screenshotPath));

    // A frame taken without a screenshot (the user keeps none) is asked about by its text alone.
    server.clearRequests();
    frame.screenshotPath.clear();
    reply(ScriptedReply::eventStream({ScriptedReply::event(R"({"choices":[{"delta":{"content":"{\"taskName\":\"t\"}"}}]})"),
                                      ScriptedReply::event("[DONE]")}));
    completed.reset();
    runTask(vlm->analyzeFrameStreaming(frame, std::nullopt, {}, {}, std::nullopt, {},
                                       [&](std::optional<VLMAnalysis> analysis) { completed = analysis; }));
    ASSERT_TRUE(completed && *completed);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(server.requests().first().body.contains("image_url"));
    EXPECT_TRUE(userText(0).contains(QStringLiteral("本帧没有截图")));
}

class VLMGatewayRoadTest : public test::GatewayFixture {};

TEST_F(VLMGatewayRoadTest, GatewayStreamFailureIsFinal)
{
    signIn();
    server.setRoute("POST", QStringLiteral("/api/v1/ai/completions"), ScriptedReply::text(500, "down"));
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("f.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ABC");
    file.close();

    VLMClient vlm(ModelTransport::gatewayMarker, QStringLiteral("qwen3-vl-plus"), true);
    EXPECT_FALSE(vlm.useStreaming());
    CaptureFrame frame;
    frame.screenshotPath = path;
    std::optional<std::optional<VLMAnalysis>> completed;
    runTask(vlm.analyzeFrameStreaming(frame, std::nullopt, {}, {}, std::nullopt, {},
                                      [&](std::optional<VLMAnalysis> analysis) { completed = analysis; }));
    ASSERT_TRUE(completed);
    EXPECT_FALSE(*completed);
    EXPECT_EQ(server.requests().size(), 1);
}

// A cut answer is no refusal of the gateway: the frame is asked again, once, as a whole request.
TEST_F(VLMGatewayRoadTest, AGatewayStreamCutMidwayIsAskedAgainWhole)
{
    signIn();
    server.setRoute("POST", QStringLiteral("/api/v1/ai/completions"),
                    QList<ScriptedReply>{ScriptedReply::eventStream({ScriptedReply::event(
                                                                        R"({"choices":[{"delta":{"content":"{\"taskName\""}}]})")},
                                                                    ScriptedReply::StreamEnd::Drop),
                                         answer(QStringLiteral("{\"currentStep\":\"s\",\"taskName\":\"t\",\"confidence\":90}"))});
    VLMClient vlm(ModelTransport::gatewayMarker, QStringLiteral("qwen3-vl-plus"), true);
    CaptureFrame frame; // its text alone
    std::optional<std::optional<VLMAnalysis>> completed;
    LogCapture log;
    QCoro::Task<void> analysing = vlm.analyzeFrameStreaming(frame, std::nullopt, {}, {}, std::nullopt, {},
                                                            [&](std::optional<VLMAnalysis> analysis) { completed = analysis; });
    ASSERT_TRUE(test::spinUntil([&] { return log.contains(QStringLiteral("[VLM] stored-frame stream failed: ")); }));
    clock.advance(ModelGatewayRequestLimiter::spacing); // the gateway's next slot
    runTask(std::move(analysing));
    ASSERT_TRUE(completed && *completed);
    EXPECT_EQ((*completed)->taskName, QStringLiteral("t"));
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(VLMGatewayRoadTest, GatewayRefusalArrivesAsTheTransportsFailure)
{
    signIn();
    server.setRoute("POST", QStringLiteral("/api/v1/ai/completions"), ScriptedReply::text(429, "slow down"));
    VLMClient vlm(ModelTransport::gatewayMarker, QStringLiteral("qwen3-vl-plus"), true);
    EXPECT_THROW(runTask(vlm.judgeTaskIdentity({})), APIFailure);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().header("Authorization"), QByteArray("Bearer access-1"));
}

} // namespace
} // namespace vesk
