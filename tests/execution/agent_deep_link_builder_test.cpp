#include "core/execution/agent_deep_link_builder.h"

#include <QUrlQuery>

#include "execution/execution_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

QString link(const QString& prompt, AgentTarget target, const QStringList& skills)
{
    const auto url = AgentDeepLinkBuilder::build(prompt, target, skills);
    return url ? url->toString(QUrl::FullyEncoded) : QStringLiteral("<none>");
}

const QString weekly = QString::fromUtf8("整理周报 Q3");

TEST(AgentDeepLinkBuilder, WorkedExamples)
{
    struct Case {
        AgentTarget target;
        QStringList skills;
        const char* expected;
    };
    const Case cases[] = {
        {AgentTarget::qwenWork, {"report-writer"},
         "qwenwork-cn://prompt_with_skills?skills=%5B%7B%22name%22%3A%22report-writer%22%7D%5D&prompt="
         "%E6%95%B4%E7%90%86%E5%91%A8%E6%8A%A5%20Q3"},
        {AgentTarget::qoderWork, {"report-writer"},
         "qoder-work://prompt_with_skills?skills=%5B%7B%22name%22%3A%22report-writer%22%7D%5D&prompt="
         "%25E6%2595%25B4%25E7%2590%2586%25E5%2591%25A8%25E6%258A%25A5%2520Q3"},
        {AgentTarget::workBuddy, {"report-writer", "sheet-tools"},
         "workbuddy://task?action=start&prompt=%E6%95%B4%E7%90%86%E5%91%A8%E6%8A%A5%20Q3&skills=report-writer%2Csheet-tools"},
        {AgentTarget::workBuddyAI, {"report-writer", "sheet-tools"},
         "workbuddy-ai://task?action=start&prompt=%E6%95%B4%E7%90%86%E5%91%A8%E6%8A%A5%20Q3&skills=report-writer%2Csheet-tools"},
        {AgentTarget::qoderWork, {}, "qoder-work://prompt_with_skills?skills=%5B%5D&prompt=%25E6%2595%25B4%25E7%2590%2586%25E5%2591%25A8%25E6%258A%25A5%2520Q3"},
        {AgentTarget::workBuddy, {}, "workbuddy://task?action=start&prompt=%E6%95%B4%E7%90%86%E5%91%A8%E6%8A%A5%20Q3"},
        {AgentTarget::qoder, {"x"}, "<none>"},
        {AgentTarget::codePilot, {}, "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(link(weekly, c.target, c.skills), QString::fromLatin1(c.expected)) << toRaw(c.target).toStdString();
}

TEST(AgentDeepLinkBuilder, EscapesNeverSplitTheQuery)
{
    const QString prompt = QStringLiteral("a&b=c#d?e\nf%g/h");
    EXPECT_EQ(link(prompt, AgentTarget::workBuddy, {}),
              "workbuddy://task?action=start&prompt=a%26b%3Dc%23d%3Fe%0Af%25g%2Fh");
    // The tool that decodes twice gets every escape escaped again.
    EXPECT_EQ(link(QStringLiteral("a&b"), AgentTarget::qoderWork, {}),
              "qoder-work://prompt_with_skills?skills=%5B%5D&prompt=a%2526b");
    const QUrlQuery query(*AgentDeepLinkBuilder::build(prompt, AgentTarget::qwenWork, {}));
    EXPECT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItemValue("prompt", QUrl::FullyDecoded), prompt);
    // An empty prompt still yields a link with an empty prompt parameter.
    EXPECT_EQ(link({}, AgentTarget::qwenWork, {}), "qwenwork-cn://prompt_with_skills?skills=%5B%5D&prompt=");
}

TEST(AgentDeepLinkBuilder, SkillsAreCappedAndSerializedOurWay)
{
    const QStringList seven{"s1", "s2", "s3", "s4", "s5", "s6", "s7"};
    EXPECT_EQ(link("p", AgentTarget::workBuddy, seven), "workbuddy://task?action=start&prompt=p&skills=s1%2Cs2%2Cs3%2Cs4%2Cs5");
    EXPECT_EQ(AgentDeepLinkBuilder::encodeSkills(seven.mid(0, AgentDeepLinkBuilder::maxSkills)),
              R"([{"name":"s1"},{"name":"s2"},{"name":"s3"},{"name":"s4"},{"name":"s5"}])");
    // "/" escaped, quotes and backslashes escaped, non-ASCII as is.
    EXPECT_EQ(AgentDeepLinkBuilder::encodeSkills({QString::fromUtf8("a/b\"c\\d 周")}),
              QString::fromUtf8(R"([{"name":"a\/b\"c\\d 周"}])"));
    EXPECT_EQ(link("p", AgentTarget::qwenWork, {"a/b"}),
              "qwenwork-cn://prompt_with_skills?skills=%5B%7B%22name%22%3A%22a%5C%2Fb%22%7D%5D&prompt=p");
    // A name holding a comma is indistinguishable from two names in the WorkBuddy form.
    EXPECT_EQ(link("p", AgentTarget::workBuddy, {"a,b"}), link("p", AgentTarget::workBuddy, {"a", "b"}));
}

TEST(AgentDeepLinkBuilder, PercentEncodingKeepsOnlyUnreserved)
{
    EXPECT_EQ(AgentDeepLinkBuilder::percentEncode("AZaz09-_.~"), "AZaz09-_.~");
    EXPECT_EQ(AgentDeepLinkBuilder::percentEncode(QString::fromUtf8(" !*'()😀")), "%20%21%2A%27%28%29%F0%9F%98%80");
}

} // namespace
} // namespace vesk
