#include "core/identity/action_text_rules.h"
#include "core/base/text_units.h"
#include "core/identity/action_text_similarity.h"
#include "core/identity/action_text_tokens.h"
#include "core/segmentation/pending_action_filter.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using text::u;

TEST(ActionTextRulesTest, DedupKeyDropsCaseSpacingPunctuationAndSymbols)
{
    struct Case {
        const char* text;
        const char* key;
    };
    const Case cases[] = {
        {"整理 Q3 周报！🎉", "整理q3周报"},
        {"整理q3周报", "整理q3周报"},
        {"  整理\u3000Q3，周报。 ", "整理q3周报"},
        {"Ops-Admin_01", "opsadmin01"},
        {"！？。，…—", ""},
        {"ＡＢＣ", "ａｂｃ"}, // full-width letters are lower-cased, not folded to ASCII
        {"$100 + 5%", "1005"},
        {"Cafe\u0301", "caf\u00e9"}, // canonically equivalent forms give one key
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionTextRules::dedupKey(u(c.text)), u(c.key)) << c.text;
    EXPECT_EQ(ActionTextRules::dedupKey(u("Café")), ActionTextRules::dedupKey(u("Cafe\u0301")));
}

TEST(ActionTextRulesTest, SelfReferentialActions)
{
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"打开 Vesk 看看今天的安排", true},
        {"打开VESK", true},
        {"在 Vesk 里面整理一下，然后查看", true},
        {"在 Vesk 中整理一下", true},          // 整理 is one of the verbs after the product
        {"在 Vesk 中修复查看按钮", false},     // a development signal wins
        {"从vesk导出数据", true},
        {"看 Vesk 的报告", true},
        {"Vesk 的时间线需要过一遍", true},
        {"打开 Figma 查看设计稿", false},      // no product name
        {"Vesk 的构建失败，查看日志", false},
        {"提到 vesk 一次", false},
        {"在 vesk 上聊聊", false},             // prefix without any verb
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionTextRules::isSelfReferentialAction(u(c.text)), c.expected) << c.text;
}

TEST(ActionTextRulesTest, TemplateDetailsAndDecisionContext)
{
    // 来源 + 22 characters = 24 characters in the matching form; one more is content.
    const QString source24 = u("来源") + QString(22, QChar(u'字'));
    const QString source25 = u("来源") + QString(23, QChar(u'字'));
    struct Case {
        QString detail;
        bool expected;
    };
    const Case cases[] = {
        {u("这是基于本次录制整理出的要点"), true},
        {u("系统自动生成"), true},
        {source24, true},
        {source25, false},
        {u("来源 ") + QString(22, QChar(u'字')), true}, // white space does not count
        {QString(), false},
        {u("把预算表发给财务"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionTextRules::isTemplateDetail(c.detail), c.expected) << c.detail.toStdString();

    struct Context {
        std::optional<QString> detail;
        std::optional<QString> deliverable;
        bool expected;
    };
    const Context contexts[] = {
        {u("六个字的说明"), u("四字交付"), true},
        {u("  六个字的说明 "), u(" 四字交付 "), true},
        {u("五个字说明"), u("四字交付"), false},
        {u("六个字的说明"), u("三个字"), false},
        {u("基于本次录制整理的很多内容"), u("四字交付"), false},
        {u("六个字的说明"), std::nullopt, false},
        {u("六个字的说明"), u("   "), false},
        {std::nullopt, u("四字交付"), false},
        {u("\n"), u("四字交付"), false},
        {u("👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦👨‍👩‍👧‍👦"), u("四字交付"), false}, // five characters, many code units
    };
    for (const auto& c : contexts)
        EXPECT_EQ(ActionTextRules::hasDecisionContext(c.detail, c.deliverable), c.expected)
            << c.detail.value_or(u("<none>")).toStdString() << " / " << c.deliverable.value_or(u("<none>")).toStdString();
}

TEST(ActionTextRulesTest, UnusableTitles)
{
    struct Case {
        const char* title;
        bool expected;
    };
    const Case cases[] = {
        {"", true},
        {"   \n", true},
        {"{\"a\":1} 整理周报", true},
        {"[草稿] 整理周报", true},
        {"整理 \"taskName\" 的值", true},
        {"整理 \"currentStep\" 的值", true},
        {"整理 taskName 字段的文档", false},
        {"整理周报", true},            // four characters
        {"整理，周报！", true},        // six characters, four scalars left in the core
        {"整理季度周", false},         // five Chinese characters
        {"😀😀😀😀😀", false},           // symbols count in the title core
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionTextRules::isUnusableTitle(u(c.title)), c.expected) << c.title;
}

TEST(ActionTextTokensTest, LatinTokens)
{
    using T = ActionTextTokens::Token;
    EXPECT_EQ(ActionTextTokens::latinTokens(u("Open config.yaml in VSCode"), 3, false, {}),
              (QList<T>{{u("open"), u("Open")}, {u("config.yaml"), u("config.yaml")}, {u("vscode"), u("VSCode")}}));
    EXPECT_TRUE(ActionTextTokens::latinTokens(u("config"), 3, false, {}).isEmpty());
    EXPECT_EQ(ActionTextTokens::latinTokens(u("Open VSCode"), 3, false, {u("vscode")}), (QList<T>{{u("open"), u("Open")}}));
    EXPECT_EQ(ActionTextTokens::latinTokens(u("部署 api-gw 和 api-gw"), 3, false, {}),
              (QList<T>{{u("api-gw"), u("api-gw")}, {u("api-gw"), u("api-gw")}}));
    EXPECT_TRUE(ActionTextTokens::latinTokens(u("ＶＳＣｏｄｅ 配置"), 1, false, {}).isEmpty());
    EXPECT_EQ(ActionTextTokens::latinTokens(u("见 README. 和 v2_"), 2, false, {}),
              (QList<T>{{u("readme"), u("README")}, {u("v2"), u("v2")}}));
    EXPECT_EQ(ActionTextTokens::latinTokens(u("修改Nginx配置"), 3, true, {}), (QList<T>{{u("nginx"), u("Nginx")}}));
    EXPECT_EQ(ActionTextTokens::latinStop().size(), 53);
}

TEST(ActionTextSimilarityTest, TitleSimilarityAndSets)
{
    struct Case {
        const char* a;
        const char* b;
        double expected;
    };
    const Case cases[] = {
        {"整理周报", "整理周报", 1.0},
        {"整理的周报了", "整理 周报！", 1.0}, // differ only in stop characters, spacing and punctuation
        {"整理周报", "预算审批", 0.0},
        {"好", "好", 0.0},                    // a single character has no bigram
        {"的了", "整理周报", 0.0},            // compact form empty
        {"整理周报", "整理月报", 1.0 / 3.0},  // {整理,理周,周报} vs {整理,理月,月报}
        {"Deploy API", "deploy api", 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ActionTextSimilarity::titleSimilarity(u(c.a), u(c.b)), c.expected) << c.a << " / " << c.b;

    EXPECT_EQ(ActionTextSimilarity::compact(u("我的 Q3 周报")), u("q3周报"));
    EXPECT_EQ(ActionTextSimilarity::bigrams(u("周报表")), (QSet<QString>{u("周报"), u("报表")}));
    EXPECT_EQ(ActionTextSimilarity::bigrams(u("👍🏽好")), (QSet<QString>{u("👍🏽好")})); // one emoji cluster is one character
    const QSet<QString> ab{u("a"), u("b")};
    const QSet<QString> bc{u("b"), u("c")};
    EXPECT_DOUBLE_EQ(ActionTextSimilarity::dice(ab, bc), 0.5);
    EXPECT_DOUBLE_EQ(ActionTextSimilarity::jaccard(ab, bc), 1.0 / 3.0);
    EXPECT_EQ(ActionTextSimilarity::dice({}, ab), 0.0);
    EXPECT_EQ(ActionTextSimilarity::jaccard(ab, {}), 0.0);
}

TEST(ActionTextSimilarityTest, NormalisedNamesAndDuplicateRules)
{
    EXPECT_EQ(ActionTextSimilarity::dedupNormalized(std::nullopt), std::nullopt);
    EXPECT_EQ(ActionTextSimilarity::dedupNormalized(u(" \n ")), std::nullopt);
    EXPECT_EQ(ActionTextSimilarity::dedupNormalized(u("!!!")), QString());
    EXPECT_EQ(ActionTextSimilarity::dedupNormalized(u(" P-1 ")), u("p1"));

    EXPECT_TRUE(SuggestionDuplicateRules::isSameTitle(u("整理 周报！"), u("整理周报")));
    EXPECT_FALSE(SuggestionDuplicateRules::isSameTitle(u("!!"), u("??")));
    EXPECT_FALSE(SuggestionDuplicateRules::isSameTitle(u("整理周报"), u("整理月报")));
    EXPECT_FALSE(SuggestionDuplicateRules::isSameSourceTask(std::nullopt, u("周报")));
    EXPECT_TRUE(SuggestionDuplicateRules::isSameSourceTask(u("写 周报"), u("写周报")));
}

// The suggestion filter of segmentation works with these rules through its interface: a card about
// the assistant itself goes, and titles that differ only in punctuation and emoji are one card
// (the first one seen).
TEST(ActionSuggestionTextRulesTest, DriveTheSuggestionFilter)
{
    auto card = [](const char* id, const char* title, double confidence) {
        PendingAction c;
        c.id = u(id);
        c.title = u(title);
        c.confidence = confidence;
        c.priority = 2;
        c.detail = u("周五前把三月的销售数据补齐，再发给王经理确认");
        c.deliverable = u("更新后的季度汇报材料");
        return c;
    };
    const ActionSuggestionTextRules rules;
    const auto result = PendingActionFilter::apply(
        {card("self", "打开 Vesk 查看今天的建议", 0.9), card("a", "整理季度汇报材料！", 0.8),
         card("b", "整理 季度汇报材料 📊", 0.95), card("c", "回复张三关于合同的邮件", 0.7)},
        rules);
    QStringList kept;
    for (const auto& action : result.actions)
        kept.append(action.id);
    EXPECT_EQ(kept, (QStringList{u("a"), u("c")}));
}

} // namespace
} // namespace vesk
