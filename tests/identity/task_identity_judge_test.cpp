#include "core/vision/task_identity_judge.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using V = TaskIdentityVerdict;

TaskIdentityFields fields(const QString& title)
{
    TaskIdentityFields f;
    f.id = QStringLiteral("id-") + title;
    f.title = title;
    return f;
}

TEST(TaskIdentityJudgeTest, SystemPromptIsFixed)
{
    const QByteArray prompt = TaskIdentityJudge::judgeSystemPrompt.toUtf8();
    EXPECT_EQ(prompt.size(), 562);
    EXPECT_TRUE(prompt.startsWith("你是任务去重判定器。每组给出 A、B 两条待办，判断它们是不是同一件事。\n- same："));
    EXPECT_TRUE(prompt.endsWith("严格返回 JSON，不要其他文字：{\"results\":[{\"i\":0,\"verdict\":\"same|different|uncertain\"}]}"));
    EXPECT_EQ(prompt.count('\n'), 4);
    EXPECT_EQ(TaskIdentityJudge::judgePromptVersion, QStringLiteral("identity-judge-v1"));
}

TEST(TaskIdentityJudgeTest, UserPromptBlocksAndFacts)
{
    EXPECT_EQ(TaskIdentityJudge::judgeUserPrompt({}), QString());

    TaskIdentityFields a = fields(QStringLiteral("发周报"));
    a.detail = QString(250, QChar(u'细'));
    a.deliverable = QString();
    a.projectID = QStringLiteral("p1");
    a.recipientName = QStringLiteral(" ");
    a.sourceTaskName = QStringLiteral("写周报");
    a.accounts = {QStringLiteral("ops")};
    a.userEdited = true;
    TaskIdentityFields b = fields(QString());
    b.deliverable = QString(130, QChar(u'物'));

    const QString prompt = TaskIdentityJudge::judgeUserPrompt({{a, b}, {fields(QStringLiteral("x")), fields(QStringLiteral("y"))}});
    EXPECT_EQ(prompt, QStringLiteral("#0\nA：发周报｜说明：") + QString(200, QChar(u'细'))
                          + QStringLiteral("｜项目：p1｜收件人： ｜来源：写周报\nB：｜交付物：") + QString(120, QChar(u'物'))
                          + QStringLiteral("\n\n#1\nA：x\nB：y"));
}

TEST(TaskIdentityJudgeTest, ParsesTolerantAnswers)
{
    struct Case {
        const char* name;
        QString text;
        qsizetype count;
        std::optional<QList<V>> expected;
    };
    const QList<Case> cases = {
        {"fenced with preface", QStringLiteral("结果如下：\n```json\n{\"results\":[{\"i\":0,\"verdict\":\"same\"}]}\n```"), 1,
         QList<V>{V::same}},
        {"empty results", QStringLiteral("{\"results\":[]}"), 3, QList<V>{V::uncertain, V::uncertain, V::uncertain}},
        {"only index 1", QStringLiteral("{\"results\":[{\"i\":1,\"verdict\":\"same\"}]}"), 2, QList<V>{V::uncertain, V::same}},
        {"mixed case words",
         QStringLiteral("{\"results\":[{\"i\":0,\"verdict\":\"SAME\"},{\"i\":1,\"verdict\":\"Different\"},"
                        "{\"i\":2,\"verdict\":\"same \"},{\"i\":3,\"verdict\":\"related\"}]}"),
         4, QList<V>{V::same, V::different, V::uncertain, V::uncertain}},
        {"bad indices ignored",
         QStringLiteral("{\"results\":[{\"i\":5,\"verdict\":\"same\"},{\"i\":-1,\"verdict\":\"same\"},"
                        "{\"i\":\"0\",\"verdict\":\"same\"},{\"i\":1},{\"i\":0.5,\"verdict\":\"same\"}]}"),
         2, QList<V>{V::uncertain, V::uncertain}},
        {"later wins", QStringLiteral("{\"results\":[{\"i\":0,\"verdict\":\"same\"},{\"i\":0,\"verdict\":\"different\"}]}"), 1,
         QList<V>{V::different}},
        {"non-object element", QStringLiteral("{\"results\":[{\"i\":0,\"verdict\":\"same\"},3]}"), 1, std::nullopt},
        {"results not array", QStringLiteral("{\"results\":{\"i\":0}}"), 1, std::nullopt},
        {"missing results", QStringLiteral("{\"r\":[]}"), 1, std::nullopt},
        {"array of one object", QStringLiteral("[{\"results\":[{\"i\":0,\"verdict\":\"same\"}]}]"), 1, QList<V>{V::same}},
        {"array of two objects", QStringLiteral("[{\"results\":[]},{\"results\":[]}]"), 1, std::nullopt},
        {"stray opening brace before", QStringLiteral("note { {\"results\":[]}"), 1, std::nullopt},
        {"harmless braces around", QStringLiteral("} {\"results\":[]} {"), 1, QList<V>{V::uncertain}},
        {"no braces", QStringLiteral("same"), 1, std::nullopt},
        {"closing before opening", QStringLiteral("} {"), 1, std::nullopt},
        {"count zero", QStringLiteral("{\"results\":[{\"i\":0,\"verdict\":\"same\"}]}"), 0, QList<V>{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskIdentityJudge::parseJudgeResponse(c.text, c.count), c.expected) << c.name;
}

TEST(TaskIdentityJudgeTest, VerdictRawValuesAreExact)
{
    EXPECT_EQ(taskIdentityVerdictFromRaw(QStringLiteral("same")), V::same);
    EXPECT_FALSE(taskIdentityVerdictFromRaw(QStringLiteral("Same")));
    EXPECT_EQ(toRaw(V::uncertain), QStringLiteral("uncertain"));
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST(TaskIdentityJudgeTest, DecisionBasisRawValuesAreExact)
{
    using B = TaskIdentityDecision::Basis;
    EXPECT_EQ(taskIdentityDecisionBasisFromRaw(QStringLiteral("unjudged")), B::unjudged);
    EXPECT_EQ(taskIdentityDecisionBasisFromRaw(QStringLiteral("Local")), std::nullopt);
    EXPECT_EQ(toRaw(B::model), QStringLiteral("model"));
    const TaskIdentityDecision a{TaskIdentityVerdict::same, QStringLiteral("标题相同"), B::local};
    EXPECT_NE(a, (TaskIdentityDecision{TaskIdentityVerdict::same, QStringLiteral("标题相同"), B::model}));
}

} // namespace
} // namespace vesk
