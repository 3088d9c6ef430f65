#include "core/agentdb/conversation_model_wire.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

ConversationModelMessage message(const QString& role, const QString& content)
{
    ConversationModelMessage m;
    m.role = role;
    m.content = content;
    return m;
}

QString wire(const ConversationModelMessage& m)
{
    return QString::fromUtf8(QJsonDocument(ConversationModelWire::wireMessage(m)).toJson(QJsonDocument::Compact));
}

ConversationModelAttachment image(std::optional<QString> mime)
{
    ConversationModelAttachment a;
    a.fileName = QStringLiteral("shot.jpg");
    a.byteCount = 2048;
    a.mimeType = mime;
    a.imageBase64 = QStringLiteral("QUJD");
    return a;
}

ConversationModelAttachment textFile(const QString& text, std::optional<QString> fileID = std::nullopt)
{
    ConversationModelAttachment a;
    a.fileName = QStringLiteral("notes.txt");
    a.byteCount = 1536;
    a.text = text;
    a.fileID = fileID;
    return a;
}

ConversationModelReply decode(const char* body)
{
    return ConversationModelWire::decodeReply(QByteArray(body));
}

} // namespace

TEST(ConversationModelWire, WireIdentifiers)
{
    EXPECT_EQ(ConversationModelWire::wireID(QStringLiteral("call/1")), QStringLiteral("call_1"));
    EXPECT_EQ(ConversationModelWire::wireID(QStringLiteral("调用1")), QStringLiteral("__1"));
    EXPECT_EQ(ConversationModelWire::wireID(QString()), QStringLiteral("call"));
    EXPECT_EQ(ConversationModelWire::wireID(QString(200, u'a')), QString(128, u'a'));
    EXPECT_EQ(ConversationModelWire::wireID(QStringLiteral("a.b:c-d_e")), QStringLiteral("a.b:c-d_e"));
}

TEST(ConversationModelWire, MessagesAsTheEndpointExpectsThem)
{
    struct Case {
        ConversationModelMessage message;
        QString json;
    };
    ConversationModelMessage toolReply = message(QStringLiteral("tool"), QStringLiteral("{\"ok\":1}"));
    toolReply.toolCallID = QStringLiteral("c/1");
    ConversationModelMessage orphanTool = message(QStringLiteral("tool"), QStringLiteral("result"));
    orphanTool.toolCallID = QString();
    ConversationModelMessage callsOnly = message(QStringLiteral("assistant"), QString());
    callsOnly.toolCalls = {{QStringLiteral("c/1"), QStringLiteral("query_tasks"), QStringLiteral("{\"scope\":\"today\"}")},
                           {QStringLiteral("c2"), QStringLiteral("read_skill"), QStringLiteral("{}")}};
    ConversationModelMessage callsWithText = callsOnly;
    callsWithText.content = QStringLiteral("let me check");
    callsWithText.toolCalls.removeLast();
    ConversationModelMessage onlyImage = message(QStringLiteral("user"), QString());
    onlyImage.attachments = QList<ConversationModelAttachment>{image(std::nullopt)};
    ConversationModelMessage onlyText = message(QStringLiteral("user"), QString());
    onlyText.attachments = QList<ConversationModelAttachment>{textFile(QStringLiteral("line"))};
    ConversationModelMessage both = message(QStringLiteral("user"), QStringLiteral("look"));
    both.attachments = QList<ConversationModelAttachment>{image(QStringLiteral("image/png")), textFile(QString(), QStringLiteral("file-9"))};

    const Case cases[] = {
        {toolReply, R"({"content":"{\"ok\":1}","role":"tool","tool_call_id":"c_1"})"},
        {orphanTool, R"({"content":"result","role":"user"})"},
        {callsOnly, R"({"content":null,"role":"assistant","tool_calls":[{"function":{"arguments":"{\"scope\":\"today\"}","name":"query_tasks"},"id":"c_1","type":"function"},{"function":{"arguments":"{}","name":"read_skill"},"id":"c2","type":"function"}]})"},
        {callsWithText, R"({"content":"let me check","role":"assistant","tool_calls":[{"function":{"arguments":"{\"scope\":\"today\"}","name":"query_tasks"},"id":"c_1","type":"function"}]})"},
        {onlyImage, R"({"content":[{"text":"（本轮没有文字，只有附件，请直接处理附件内容）","type":"text"},{"image_url":{"url":"data:image/jpeg;base64,QUJD"},"type":"image_url"}],"role":"user"})"},
        {onlyText, R"({"content":[{"text":"","type":"text"},{"text":"〔附件：notes.txt（1 KB）〕\nline","type":"text"}],"role":"user"})"},
        {both, R"({"content":[{"text":"look","type":"text"},{"text":"〔附件：notes.txt（1 KB）〕file-9","type":"text"},{"image_url":{"url":"data:image/png;base64,QUJD"},"type":"image_url"}],"role":"user"})"},
        {message(QStringLiteral("system"), QStringLiteral(" keep spaces ")), R"({"content":" keep spaces ","role":"system"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wire(c.message), c.json);
}

TEST(ConversationModelWire, RequestBodyIsCompactSortedAndSendsToolsOnlyWhenThereAreSome)
{
    const QList<ConversationModelMessage> messages{message(QStringLiteral("user"), QStringLiteral("hi"))};
    EXPECT_EQ(ConversationModelWire::requestBody(QStringLiteral("qwen-max"), messages, {}, 0.2, 1800),
              QByteArray(R"({"max_tokens":1800,"messages":[{"content":"hi","role":"user"}],"model":"qwen-max","temperature":0.2})"));

    ConversationToolDescriptor tool;
    tool.name = QStringLiteral("query_tasks");
    tool.purpose = QStringLiteral("查任务");
    tool.parameters = ConversationJSON::object({{QStringLiteral("type"), "object"},
                                                {QStringLiteral("properties"), ConversationJSON::object({{QStringLiteral("scope"), ConversationJSON::object({{QStringLiteral("type"), "string"}})}})},
                                                {QStringLiteral("required"), ConversationJSON::array({"scope"})}});
    tool.modelCallable = false; // not sent: the caller decides what to offer
    EXPECT_EQ(ConversationModelWire::requestBody(QStringLiteral("m"), {}, {tool}, 1, 10),
              QByteArray(R"({"max_tokens":10,"messages":[],"model":"m","temperature":1,"tools":[{"function":{"description":"查任务","name":"query_tasks","parameters":{"properties":{"scope":{"type":"string"}},"required":["scope"],"type":"object"}},"type":"function"}]})"));

    tool.parameters = ConversationJSON(QStringLiteral("not a schema"));
    EXPECT_THROW(ConversationModelWire::requestBody(QStringLiteral("m"), {}, {tool}, 1, 10), EncodeError);
}

TEST(ConversationModelWire, TheEncoderWritesTheRequestBodyAcrossGrowingAndChangedRequests)
{
    ConversationToolDescriptor tool;
    tool.name = QStringLiteral("query_tasks");
    tool.purpose = QStringLiteral("查任务 \"引号\"");
    tool.parameters = ConversationJSON::object({{QStringLiteral("type"), "object"}});
    ConversationToolDescriptor other = tool;
    other.name = QStringLiteral("read_skill");
    ConversationModelMessage calls = message(QStringLiteral("assistant"), QString());
    calls.toolCalls = {{QStringLiteral("c/1"), QStringLiteral("query_tasks"), QStringLiteral("{\"scope\":\"today\"}")}};
    ConversationModelMessage result = message(QStringLiteral("tool"), QStringLiteral("{\"ok\":1}"));
    result.toolCallID = QStringLiteral("c/1");
    ConversationModelMessage attached = message(QStringLiteral("user"), QStringLiteral("看图 \U0001F600"));
    attached.attachments = QList<ConversationModelAttachment>{image(QStringLiteral("image/png")), textFile(QStringLiteral("行"))};

    const QList<ConversationModelMessage> start{message(QStringLiteral("system"), QStringLiteral("规则\n\t\\")), attached};
    struct Request {
        QList<ConversationModelMessage> messages;
        QList<ConversationToolDescriptor> tools;
        double temperature;
        qint64 maxTokens;
    };
    const QList<ConversationModelMessage> round2 = start + QList<ConversationModelMessage>{calls, result};
    QList<ConversationModelMessage> compacted = round2;
    compacted[1] = message(QStringLiteral("user"), QStringLiteral("〔已压缩〕"));
    const Request requests[] = {
        {start, {tool, other}, 0.2, 1800},
        {round2, {tool, other}, 0.2, 1800},      // grows by what the round added
        {compacted, {tool, other}, 0.2, 1800},   // an earlier message replaced
        {compacted.mid(0, 2), {other}, 0.2, 1800}, // shrinks; another tool list
        {compacted, {}, 1, 10},                    // no tools at all
        {{}, {tool}, 0.7, 0},
    };
    ConversationRequestEncoder encoder;
    for (const Request& r : requests) {
        EXPECT_EQ(encoder.body(QStringLiteral("qwen-max"), r.messages, r.tools, r.temperature, r.maxTokens),
                  ConversationModelWire::requestBody(QStringLiteral("qwen-max"), r.messages, r.tools, r.temperature, r.maxTokens));
    }
    tool.parameters = ConversationJSON(QStringLiteral("not a schema"));
    EXPECT_THROW(encoder.body(QStringLiteral("m"), {}, {tool}, 1, 10), EncodeError);
}

TEST(ConversationModelWire, RepliesDecodeIntoTextCallsAndStopReasons)
{
    using Stop = ConversationModelReply::StopReason;
    struct Case {
        const char* body;
        ConversationModelReply expected;
    };
    const Case cases[] = {
        {R"({"choices":[{"message":{"content":"  你好\n"},"finish_reason":"stop"}]})",
         ConversationModelReply::make(QStringLiteral("你好"), {}, Stop::Case::stop)},
        {R"({"choices":[{"message":{"content":[{"type":"text","text":" a"},{"text":"b "},{"type":"image"}]},"finish_reason":"length"}]})",
         ConversationModelReply::make(QStringLiteral("ab"), {}, Stop::Case::length)},
        {R"({"choices":[{"message":{"content":null}}]})", ConversationModelReply::make(QString(), {}, Stop::Case::stop)},
        {R"({"choices":[{"message":{"content":"x"},"finish_reason":"LENGTH"}]})",
         ConversationModelReply::make(QStringLiteral("x"), {}, Stop::other(QStringLiteral("LENGTH")))},
        {R"({"choices":[{"message":{"tool_calls":[{"id":"c1","type":"function","function":{"name":"query_tasks","arguments":{"scope":"today","a":[1,true]}}},{"id":"c2","function":{"name":"read_skill","arguments":null}},{"id":"c3","function":{"name":"n","arguments":"raw text"}},{"id":"c4","function":{"name":"n","arguments":7}}]},"finish_reason":"tool_calls"}]})",
         ConversationModelReply::make(std::nullopt,
                                      {{QStringLiteral("c1"), QStringLiteral("query_tasks"), QStringLiteral(R"({"a":[1,true],"scope":"today"})")},
                                       {QStringLiteral("c2"), QStringLiteral("read_skill"), QStringLiteral("{}")},
                                       {QStringLiteral("c3"), QStringLiteral("n"), QStringLiteral("raw text")},
                                       {QStringLiteral("c4"), QStringLiteral("n"), QStringLiteral("7")}},
                                      Stop::Case::toolCalls)},
        {R"({"choices":[{"message":{"content":" said ","tool_calls":{"id":"c1"}},"finish_reason":"content_filter"}]})",
         ConversationModelReply::malformed(QStringLiteral("said"), QStringLiteral("tool_calls 不是数组"), std::nullopt, Stop::Case::contentFilter)},
        {R"({"choices":[{"message":{"tool_calls":[{"id":"c1","function":{"name":"a"}},{"id":"c2"}]}}]})",
         ConversationModelReply::malformed(QString(), QStringLiteral("tool_calls 里有缺少函数名的调用"), std::nullopt, Stop::Case::stop)},
        {R"({"choices":[{"message":{"tool_calls":[{"id":"c1","function":{"name":""}}]}}]})",
         ConversationModelReply::malformed(QString(), QStringLiteral("tool_calls 里有缺少函数名的调用"), std::nullopt, Stop::Case::stop)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.body), c.expected) << c.body;
    EXPECT_TRUE(decode(R"({"choices":[{"message":{},"finish_reason":"length"}]})").stopReason.isTruncated());
    EXPECT_FALSE(decode(R"({"choices":[{"message":{},"finish_reason":"LENGTH"}]})").stopReason.isTruncated());
}

TEST(ConversationModelWire, CallsWithoutIdentifierGetAGeneratedOne)
{
    const ConversationModelReply reply = decode(R"({"choices":[{"message":{"tool_calls":[{"id":"","function":{"name":"a"}}]}}]})");
    ASSERT_EQ(reply.toolCalls.size(), 1);
    EXPECT_EQ(reply.toolCalls[0].id.size(), 41);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^call-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(reply.toolCalls[0].id)
                    .hasMatch());
}

TEST(ConversationModelWire, UnusableBodiesFail)
{
    for (const char* body : {"[1,2]", "not json", R"({"choices":[]})", R"({"choices":[{"message":"text"}]})", R"({"choices":["x"]})", "{}"}) {
        try {
            ConversationModelWire::decodeReply(QByteArray(body));
            ADD_FAILURE() << body;
        } catch (const ConversationModelWireError& error) {
            EXPECT_EQ(error.description(), QStringLiteral("模型响应无法读取：缺少 choices[0].message"));
        }
    }
}

TEST(ConversationModelWire, ToolCallJsonRoundTripsAndRequiresEveryKey)
{
    const ConversationModelToolCall call{QStringLiteral("c1"), QStringLiteral("n"), QStringLiteral("{}")};
    EXPECT_EQ(ConversationModelToolCall::fromJson(call.toJson()), call);
    QJsonObject missing = call.toJson();
    missing.remove(QStringLiteral("arguments"));
    EXPECT_THROW(ConversationModelToolCall::fromJson(missing), DecodeError);
    QJsonObject wrongType = call.toJson();
    wrongType.insert(QStringLiteral("arguments"), 5);
    EXPECT_THROW(ConversationModelToolCall::fromJson(wrongType), DecodeError);
}
