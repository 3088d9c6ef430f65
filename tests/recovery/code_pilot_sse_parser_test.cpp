#include "core/recovery/code_pilot_sse_parser.h"

#include "core/base/text_units.h"

#include <gtest/gtest.h>

namespace vesk {
namespace code_pilot_sse_parser_test {

using text::u;
using Kind = CodePilotStreamUpdate::Kind;

CodePilotStreamUpdate upd(Kind kind, const QString& text = {})
{
    CodePilotStreamUpdate update;
    update.kind = kind;
    update.text = text;
    return update;
}

QList<Kind> kinds(const QList<CodePilotStreamUpdate>& updates)
{
    QList<Kind> result;
    for (const auto& update : updates)
        result.append(update.kind);
    return result;
}

TEST(CodePilotSSEParser, TextThenResultThenDone)
{
    CodePilotSSEParser parser;
    QList<CodePilotStreamUpdate> all;
    for (const char* line : {"event: message", "data: {\"type\":\"text\",\"data\":\"Hello\"}", "data:{\"type\":\"text\",\"data\":\" \"}",
                             "data:\u3000{\"type\":\"text\",\"data\":\"world\"}\t", ": comment", "", "Data: {\"type\":\"error\"}",
                             "data:", "data: {broken", "data: {\"type\":\"result\"}", "data: {\"type\":\"done\"}", "data: [DONE]"})
        all += parser.consume(u(line));
    EXPECT_EQ(kinds(all), (QList<Kind>{Kind::text, Kind::text, Kind::text, Kind::completed, Kind::done}));
    EXPECT_EQ(all[3].result->finalResponse, u("Hello world"));
    EXPECT_TRUE(parser.finishAtEndOfStream().isEmpty());
}

TEST(CodePilotSSEParser, EndsWithoutResultOnce)
{
    CodePilotSSEParser cut;
    cut.consume(u("data: {\"type\":\"text\",\"data\":\"  部分  \"}"));
    const auto end = cut.finishAtEndOfStream();
    ASSERT_EQ(end.size(), 1);
    EXPECT_EQ(end[0].kind, Kind::endedWithoutResult);
    EXPECT_EQ(end[0].text, u("部分"));
    EXPECT_TRUE(cut.finishAtEndOfStream().isEmpty());

    CodePilotSSEParser interrupted;
    EXPECT_EQ(interrupted.consume(u("data: {\"type\":\"result\",\"data\":{\"finish_reason\":\"interrupted\"}}")),
              QList<CodePilotStreamUpdate>({upd(Kind::status, u("interrupted"))}));
    EXPECT_EQ(kinds(interrupted.consume(u("data: {\"type\":\"done\"}"))), (QList<Kind>{Kind::endedWithoutResult, Kind::done}));
    EXPECT_TRUE(interrupted.consume(u("data: [DONE]")).isEmpty());
    // An error is reported even after an end.
    EXPECT_EQ(interrupted.consume(u("data: {\"type\":\"error\"}")), QList<CodePilotStreamUpdate>({upd(Kind::failed, u("CodePilot 执行失败"))}));
}

TEST(CodePilotSSEParser, EventData)
{
    struct Case {
        const char* line;
        CodePilotStreamUpdate update;
    };
    CodePilotStreamUpdate finishedTool = upd(Kind::toolFinished);
    finishedTool.toolName = u("grep");
    const Case cases[] = {
        {"data: {\"type\":\"result\",\"data\":{\"is_error\":true,\"errors\":[\"a\",\"b\"],\"subtype\":\"x\"}}", upd(Kind::failed, u("a\nb"))},
        {"data: {\"type\":\"result\",\"data\":{\"is_error\":true,\"subtype\":\"max_turns\"}}", upd(Kind::failed, u("max_turns"))},
        {"data: {\"type\":\"result\",\"data\":\"{\\\"is_error\\\":true}\"}", upd(Kind::failed, u("CodePilot 执行失败"))},
        {"data: {\"type\":\"tool_use\",\"data\":\"{\\\"name\\\":\\\"Bash\\\"}\"}", upd(Kind::toolStarted, u("Bash"))},
        {"data: {\"type\":\"tool_use\",\"data\":\"Bash\"}", upd(Kind::toolStarted, u("工具调用"))},
        {"data: {\"type\":\"tool_result\",\"data\":{\"name\":\"grep\",\"is_error\":\"true\"}}", finishedTool},
        {"data: {\"type\":\"permission_request\"}", upd(Kind::waitingForUser, u("等待授权"))},
        {"data: {\"type\":\"thinking\",\"data\":{\"a\":[1, 2]}}", upd(Kind::thinking, u("{\"a\":[1,2]}"))},
        {"data: {\"type\":\"status\",\"data\":42}", upd(Kind::status, u("42"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CodePilotSSEParser parser;
        EXPECT_EQ(parser.consume(u(c.line)), QList<CodePilotStreamUpdate>({c.update}));
    }
    CodePilotSSEParser objectText;
    objectText.consume(u("data: {\"type\":\"text\",\"data\":{\"k\":\"v\"}}"));
    EXPECT_EQ(objectText.text(), u("{\"k\":\"v\"}"));
}

} // namespace code_pilot_sse_parser_test
} // namespace vesk
