#include "core/conversation/tool_catalog_version.h"
#include "core/conversation/turn_trace_record.h"
#include "core/conversation/turn_trace_redactor.h"
#include "core/tools/conversation_query_tasks_result_data.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <limits>

using namespace vesk;
using TurnTraceRedactor::argumentSummary;

namespace {

const QString secretValue = QStringLiteral("sk-") + QStringLiteral("Zq7").repeated(8);

ConversationToolResult resultWith(ConversationToolStatus status, std::optional<QString> reason = std::nullopt)
{
    ConversationToolResult result;
    result.callID = QStringLiteral("c");
    result.status = status;
    result.failureReason = std::move(reason);
    return result;
}

ConversationToolDescriptor tool(const QString& name, const QString& purpose, ConversationJSON schema)
{
    ConversationToolDescriptor descriptor;
    descriptor.name = name;
    descriptor.purpose = purpose;
    descriptor.parameters = std::move(schema);
    return descriptor;
}

} // namespace

TEST(TurnTraceRedactor, ArgumentSummaryMasksSecretsAndBoundsText)
{
    const ConversationJSON arguments = ConversationJSON::object({
        {"Authorization", "x"}, {"userToken", 1}, {"API_KEY", true}, {"apiKeyHint", nullptr}, {"credentials", ConversationJSON::array({})},
        {"secretary", "y"}, {"Passwd", ConversationJSON::object({})}, {"auth", "visible"}, {"pass", "visible"},
        {"note", "my key is " + secretValue}});
    const QString summary = argumentSummary(arguments);
    EXPECT_EQ(summary, QStringLiteral("API_KEY=[已遮蔽] Authorization=[已遮蔽] Passwd=[已遮蔽] apiKeyHint=[已遮蔽] auth=visible "
                                      "credentials=[已遮蔽] note=my key is [已遮蔽] pass=visible secretary=[已遮蔽] userToken=[已遮蔽]"));
    EXPECT_FALSE(summary.contains(secretValue));

    EXPECT_EQ(argumentSummary(ConversationJSON::object({{"b", 1}, {"a", "x"}})), QStringLiteral("a=x b=1"));
    EXPECT_EQ(argumentSummary(ConversationJSON::object({{"Token", "anything"}})), QStringLiteral("Token=[已遮蔽]"));
    struct Number {
        double value;
        const char* text;
    };
    for (const Number& n : {Number{2.0, "2"}, Number{2.5, "2.5"}, Number{-12, "-12"}, Number{1e15, "1e+15"},
                            Number{999999999999999.0, "999999999999999"}, Number{0.1, "0.1"}})
        EXPECT_EQ(argumentSummary(ConversationJSON::object({{"n", n.value}})), QStringLiteral("n=") + QLatin1String(n.text));
    EXPECT_EQ(argumentSummary(ConversationJSON::object({{"refs", ConversationJSON::array({1, 2, 3})}, {"e", ConversationJSON::array({})},
                                                        {"o", ConversationJSON::object({{"k", 1}})}, {"z", nullptr}, {"f", false}})),
              QStringLiteral("e=[0项] f=false o={…} refs=[3项] z=null"));
    EXPECT_EQ(argumentSummary(ConversationJSON::object({})), QString());

    // Keys in code-point order, not UTF-16 order: U+FF21 sorts before U+1F600.
    EXPECT_EQ(argumentSummary(ConversationJSON::object({{"😀", 1}, {"Ａ", 2}})), QStringLiteral("Ａ=2 😀=1"));

    const QString eighty = QString(80, u'字');
    EXPECT_EQ(argumentSummary(ConversationJSON::object({{"s", eighty}})), "s=" + eighty);
    EXPECT_EQ(argumentSummary(ConversationJSON::object({{"s", eighty + "x"}})), "s=" + eighty + "…");
    ConversationJSON::Object wide;
    for (int i = 0; i < 6; ++i)
        wide.insert(QStringLiteral("k%1").arg(i), QString(80, QChar(char16_t(u'a' + i))));
    const QString cutSummary = argumentSummary(ConversationJSON(wide));
    EXPECT_EQ(cutSummary.size(), 401);
    EXPECT_TRUE(cutSummary.endsWith(QStringLiteral("…")));

    const QString bare = argumentSummary(ConversationJSON("password=hunter22 " + QString(200, u'x')));
    EXPECT_FALSE(bare.contains(QStringLiteral("hunter22")));
    EXPECT_EQ(bare.size(), 121);
    EXPECT_TRUE(argumentSummary(ConversationJSON(3.0)).contains(QStringLiteral("3")));
}

TEST(TurnTraceRedactor, ModelOutputPerRound)
{
    ConversationModelReply reply = ConversationModelReply::make(QStringLiteral("好的，密码是 hunter22"),
                                                                {{"c1", "query_tasks", R"({"scope":"today"})"}}, {});
    EXPECT_EQ(TurnTraceRedactor::modelOutput(reply, 2),
              QStringLiteral("[第 2 轮]\n好的，[已遮蔽]\nquery_tasks({\"scope\":\"today\"})"));
    EXPECT_EQ(TurnTraceRedactor::modelOutput(ConversationModelReply::make(QString(), {}, {}), 1), QStringLiteral("[第 1 轮]\n"));
    const ConversationModelReply malformed = ConversationModelReply::malformed(
        "<tool_call>token: " + secretValue, "bad", std::nullopt, {});
    EXPECT_EQ(TurnTraceRedactor::modelOutput(malformed, 3), QStringLiteral("[第 3 轮]\n（无法解析）<tool_call>token: [已遮蔽]"));

    const QString longText = QString(4001, u'长');
    const QString cut = TurnTraceRedactor::modelOutput(ConversationModelReply::make(longText, {}, {}), 10);
    EXPECT_EQ(cut, QStringLiteral("[第 10 轮]\n") + QString(4000, u'长') + QStringLiteral("…"));
    EXPECT_EQ(TurnTraceRedactor::redact("Bearer " + QString(30, u'q')), QStringLiteral("[已遮蔽]"));
}

TEST(TurnTraceRecord, ToolCallsAreTracedWithTheirStatus)
{
    using ToolCall = TurnTraceRecord::ToolCall;
    const ConversationJSON args = ConversationJSON::object({{"scope", "today"}, {"apiKey", secretValue}});
    const ToolCall refused = ToolCall::make("c1", "query_tasks", args, resultWith(ConversationToolStatus::ok), false, false);
    EXPECT_EQ(refused, (ToolCall{"c1", "query_tasks", "apiKey=[已遮蔽] scope=today", "refused", std::nullopt, std::nullopt}));
    EXPECT_EQ(ToolCall::make("c", "x", args, resultWith(ConversationToolStatus::ok), true, true).status, QStringLiteral("replayed"));
    EXPECT_EQ(ToolCall::make("c", "x", args, resultWith(ConversationToolStatus::awaitingReview), true, false).status,
              QStringLiteral("awaiting_review"));

    const QString reason = "连接失败：Authorization: Bearer " + QString(30, u'k') + " " + QString(200, u'原');
    const ToolCall failed = ToolCall::make("c", "x", args, resultWith(ConversationToolStatus::failed, reason), true, false);
    EXPECT_EQ(failed.status, QStringLiteral("failed"));
    EXPECT_FALSE(failed.failureReason->contains(QString(30, u'k')));
    EXPECT_TRUE(failed.failureReason->endsWith(QStringLiteral("…")));
    EXPECT_EQ(ToolCall::make("c", "x", args, resultWith(ConversationToolStatus::failed, QString(200, u'a')), false, false).failureReason,
              QString(200, u'a'));

    ConversationQueryTasksResultData data;
    data.resultSetID = "r";
    data.scope = "today";
    data.cursor = 5;
    ConversationToolResult answered = resultWith(ConversationToolStatus::ok);
    answered.data = ConversationJSON::encoding(data);
    EXPECT_EQ(ToolCall::make("c", "query_tasks", args, answered, true, false).cursor, 5);
    EXPECT_FALSE(ToolCall::make("c", "query_tasks", args, answered, false, false).cursor);
    EXPECT_FALSE(ToolCall::make("c", "read_execution_result", args, answered, true, false).cursor);
    answered.data = ConversationJSON::object({{"cursor", 5}});
    EXPECT_FALSE(ToolCall::make("c", "query_tasks", args, answered, true, false).cursor);
    EXPECT_FALSE(ToolCall::make("c", "query_tasks", args, resultWith(ConversationToolStatus::ok), true, false).cursor);
}

TEST(ToolCatalogVersion, DigestOfNamesPurposesAndSchemas)
{
    const QString emptyDigest = QString::fromLatin1(QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex().left(16));
    EXPECT_EQ(ToolCatalogVersion::of({}), emptyDigest);

    const ConversationToolDescriptor a = tool("alpha", "查询", ConversationJSON::object({{"type", "object"}, {"properties", ConversationJSON::object({})}}));
    const ConversationToolDescriptor b = tool("beta", "写入", ConversationJSON::object({{"type", "object"}}));
    const QString version = ToolCatalogVersion::of({a, b});
    EXPECT_EQ(version.size(), 16);
    EXPECT_EQ(version, version.toLower());
    EXPECT_EQ(ToolCatalogVersion::of({b, a}), version);

    const QByteArray entry = R"({"name":"beta","parameters":{"type":"object"},"purpose":"写入"})" "\n";
    EXPECT_EQ(ToolCatalogVersion::of({b}),
              QString::fromLatin1(QCryptographicHash::hash(entry, QCryptographicHash::Sha256).toHex().left(16)));

    ConversationToolDescriptor other = a;
    other.availability = ConversationToolAvailability::unavailable("不可用");
    other.modelCallable = false;
    other.completion = ConversationToolDescriptor::Completion::deferred;
    EXPECT_EQ(ToolCatalogVersion::of({other, b}), version);
    other.purpose += u'。';
    EXPECT_NE(ToolCatalogVersion::of({other, b}), version);
    EXPECT_NE(ToolCatalogVersion::of({tool("alpha", "查询", ConversationJSON::object({{"type", "object"}, {"properties", ConversationJSON::object({{"x", 1}})}})), b}),
              version);

    // Same names hash in input order; an unwritable schema leaves only that tool out.
    const ConversationToolDescriptor a2 = tool("alpha", "另一个", ConversationJSON::object({}));
    EXPECT_NE(ToolCatalogVersion::of({a, a2, b}), ToolCatalogVersion::of({a2, a, b}));
    const ConversationToolDescriptor broken = tool("gamma", "x", ConversationJSON::object({{"max", std::numeric_limits<double>::infinity()}}));
    EXPECT_EQ(ToolCatalogVersion::of({a, broken, b}), version);
}
