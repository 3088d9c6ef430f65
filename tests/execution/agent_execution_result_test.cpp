#include "core/execution/agent_execution_result.h"

#include "core/base/json.h"
#include "core/base/text_units.h"
#include "execution/execution_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using text::u;

AgentExecutionResult read(const char* text, std::optional<QString> error = std::nullopt)
{
    return AgentExecutionResult::fromAssistantText(u(text), error);
}

TEST(AgentExecutionResult, EmptyAndReceiptOnlyAnswers)
{
    const auto empty = read("");
    EXPECT_EQ(empty, (AgentExecutionResult{"", u("没有可用结果"), {}, {}, {}, std::nullopt, std::nullopt}));
    EXPECT_EQ(read("", u("access_token=abc")).summary, u("[敏感信息已隐藏]"));
    // Only receipt and blank lines: the whole masked text stays.
    EXPECT_EQ(read("【Vesk 回执】task=a\n\n【回执】ok").finalResponse, u("【Vesk 回执】task=a\n\n【回执】ok"));
}

TEST(AgentExecutionResult, LeadingReceiptLinesAndSummary)
{
    const auto stripped = read("【某工具 回执】task=a run=b\n> **完成了迁移**\n【回执】中间的留下");
    EXPECT_EQ(stripped.finalResponse, u("> **完成了迁移**\n【回执】中间的留下"));
    EXPECT_EQ(stripped.summary, u("> **完成了迁移**"));
    EXPECT_EQ(read("【备注】task=a\n正文").finalResponse, u("【备注】task=a\n正文"));
    // The prompt's own marker line is no receipt line: it stays and becomes the summary.
    const auto marker = read("【Vesk 回执标记】task=t run=r\n完成");
    EXPECT_EQ(marker.finalResponse, u("【Vesk 回执标记】task=t run=r\n完成"));
    EXPECT_EQ(marker.summary, u("【Vesk 回执标记】task=t run=r"));
    // Headings, task/run lines and label-only lines are passed over.
    EXPECT_EQ(read("# 标题\ntask: x\n**执行结果：**\n真正的结论").summary, u("真正的结论"));
    EXPECT_EQ(read("# 只有标题").summary, u("没有可用结果"));
    EXPECT_EQ(read("# 标题\nrun=1").summary, u("run=1"));
}

TEST(AgentExecutionResult, HandbackBlock)
{
    struct Case {
        const char* text;
        const char* summary;
        std::optional<const char*> deliverable;
        QStringList incomplete;
    };
    const Case cases[] = {
        {"说明\n〔Vesk 回填〕\n结果：做完了\n产物：docs/a.md\n未完成：无\n〔/Vesk 回填〕", "做完了", "docs/a.md", {}},
        // Mixed bracket styles, list decorations, both colon forms.
        {"【Vesk 回填】\n- 结果: 迁移完成\n* 产物：无\n> 未完成阻塞：等待审批\n〔/Vesk 回填〕", "迁移完成", "无",
         {u("等待审批")}},
        // The later of two blocks; the last result line wins.
        {"[Vesk 回填]\n结果：旧\n[/Vesk 回填]\n{Vesk 回填}\n结果：一\n结果 ： 二\n未完成：N/A\n{/Vesk 回填}", "二",
         std::nullopt, {}},
        // A last start marker without an end marker: no block, even with an earlier complete one.
        {"〔Vesk 回填〕\n结果：早\n〔/Vesk 回填〕\n正文\n(Vesk 回填)\n结果：晚", "〔Vesk 回填〕", std::nullopt, {}},
        // A label with nothing after it gives nothing; a prefix without separator still counts.
        {"｛Vesk 回填｝\n结果：\n结果如下\n未完成：—\n｛/Vesk 回填｝", "如下", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto result = read(c.text);
        EXPECT_EQ(result.summary, u(c.summary)) << c.text;
        EXPECT_EQ(result.deliverable, c.deliverable ? std::optional(u(*c.deliverable)) : std::nullopt) << c.text;
        EXPECT_EQ(result.incompleteItems, c.incomplete) << c.text;
    }
}

TEST(AgentExecutionResult, AnswerLinesWithoutBlock)
{
    const auto result = read("改了 src/app/main.cpp 和 docs/readme.md\n"
                             "再次提到 src/app/main.cpp，/abs/x.txt ~/y/z.txt 以及文件src/glued.cpp\n"
                             "未完成：无\n未完成：无需处理\n两个测试失败\n0 失败\n无阻塞\nswift build ok\nlatest build");
    EXPECT_EQ(result.changedFiles, QStringList({"src/app/main.cpp", "docs/readme.md"}));
    EXPECT_EQ(result.incompleteItems, QStringList({u("未完成：无需处理"), u("两个测试失败")}));
    EXPECT_EQ(result.tests, QStringList({u("两个测试失败"), u("swift build ok"), u("latest build")}));
    EXPECT_FALSE(result.deliverable);

    QString many;
    for (int i = 0; i < 25; ++i)
        many += QStringLiteral("test %1 blocked\n").arg(i);
    const auto capped = AgentExecutionResult::fromAssistantText(many, std::nullopt);
    EXPECT_EQ(capped.tests.size(), 20);
    EXPECT_EQ(capped.incompleteItems.size(), 20);
    // Carriage return and line feed give an empty line between the two.
    EXPECT_EQ(read("a\r\nb").finalResponse, u("a\n\nb"));
}

TEST(AgentExecutionResult, RedactionAndJson)
{
    EXPECT_EQ(AgentExecutionResult::redact(u("api-key = abc def, rest")), u("[敏感信息已隐藏], rest"));
    EXPECT_EQ(AgentExecutionResult::redact(u("Authorization: Bearer abc\nnext")), u("[敏感信息已隐藏]\nnext"));
    EXPECT_EQ(AgentExecutionResult::redact(u("use bearer t0k.en here")), u("use [敏感信息已隐藏] here"));
    EXPECT_EQ(AgentExecutionResult::redact(u("k sk-0123456789 ok")), u("k [敏感信息已隐藏] ok"));

    const AgentExecutionResult raw{u("password=x"), u("s sk-0123456789"), {u("token=1")}, {u("t")}, {u("bearer q")},
                                   u("access_token:z"), u("e")};
    const AgentExecutionResult masked = raw.redacted();
    EXPECT_EQ(masked.finalResponse, u("[敏感信息已隐藏]"));
    EXPECT_EQ(masked.summary, u("s [敏感信息已隐藏]"));
    EXPECT_EQ(masked.changedFiles, QStringList{u("token=1")});  // "token" alone is no label
    EXPECT_EQ(masked.incompleteItems, QStringList{u("[敏感信息已隐藏]")});
    EXPECT_EQ(masked.deliverable, u("[敏感信息已隐藏]"));

    EXPECT_EQ(AgentExecutionResult::fromJson(raw.toJson()), raw);
    QJsonObject optional = raw.toJson();
    optional["deliverable"] = QJsonValue::Null;
    optional.remove("error");
    EXPECT_FALSE(AgentExecutionResult::fromJson(optional).deliverable);
    for (const char* key : {"finalResponse", "summary", "changedFiles", "tests", "incompleteItems"}) {
        QJsonObject missing = raw.toJson();
        missing.remove(QString::fromLatin1(key));
        EXPECT_THROW(AgentExecutionResult::fromJson(missing), DecodeError) << key;
    }
}

TEST(AgentExecutionResult, DisplayOperations)
{
    // The deliverable as written wins; a blank one gives way to the changed files.
    AgentExecutionResult result{u("正文"), u("s"), {u("src/a.cpp"), u("docs/b.md")}, {}, {}, u("  报告.pdf "), {}};
    EXPECT_EQ(result.effectiveDeliverable(), u("报告.pdf"));
    result.deliverable = u("  ");
    EXPECT_EQ(result.effectiveDeliverable(), u("src/a.cpp、docs/b.md"));
    // Without either, the block inside the answer; a written "无" shows unchanged.
    result.changedFiles.clear();
    result.finalResponse = u("做完了\n【Vesk 回填】\n产物：无\n〔/Vesk 回填〕");
    EXPECT_EQ(result.effectiveDeliverable(), u("无"));
    result.finalResponse = u("做完了\n{Vesk 回填}\n- 产物: out/site.zip\n{/Vesk 回填}");
    EXPECT_EQ(result.effectiveDeliverable(), u("out/site.zip"));
    result.finalResponse = u("没有回填块");
    result.deliverable.reset();
    EXPECT_EQ(result.effectiveDeliverable(), u("无"));
    EXPECT_EQ(AgentExecutionResult::extractHandbackDeliverable(u("〔Vesk 回填〕\n结果：好\n〔/Vesk 回填〕")), std::nullopt);

    // The block, markers included, is cut out; receipt lines stay.
    EXPECT_EQ(AgentExecutionResult::cleanAssistantDialogue(
                  u("【回执】task=1\n前面\n【Vesk 回填】\n结果：好\n〔/Vesk 回填〕\n  后面  ")),
              u("【回执】task=1\n前面\n\n后面"));
    EXPECT_EQ(AgentExecutionResult::cleanAssistantDialogue(u(" 前面 \n[Vesk 回填]结果：好[/Vesk 回填]")), u("前面"));
    EXPECT_EQ(AgentExecutionResult::cleanAssistantDialogue(u("(Vesk 回填)结果：好(/Vesk 回填)\n后面")), u("后面"));
    EXPECT_EQ(AgentExecutionResult::cleanAssistantDialogue(u(" 只有正文 \n")), u("只有正文"));
}

} // namespace
} // namespace vesk
