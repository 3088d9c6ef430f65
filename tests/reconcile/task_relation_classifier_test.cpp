#include "core/reconcile/task_relation_classifier.h"

#include "core/identity/action_text_similarity.h"

#include "reconcile/reconcile_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::u;
using Relation = TaskRelation;
using Opt = std::optional<QString>;

QSet<QString> set(std::initializer_list<const char*> texts)
{
    QSet<QString> out;
    for (const char* text : texts)
        out.insert(u(text));
    return out;
}

using test::list;

TaskIdentityFields fields(const char* title, Opt sourceTask = {}, Opt project = {}, Opt deliverable = {})
{
    return TaskIdentityFields(u("x"), u(title), {}, deliverable, project, {}, sourceTask, {}, {}, {}, false, false);
}

TEST(TaskRelationClassifierTest, TokenSetsOfHanRunsAndLatinWords)
{
    // The worked example: 整理 is generic as a bigram but stays inside the longer windows.
    const auto report = TaskRelationClassifier::tokenSet(u("整理季度报告"));
    EXPECT_EQ(report.hanBigrams, set({"理季", "季度", "度报", "报告"}));
    EXPECT_EQ(report.hanLongGrams, set({"整理季", "理季度", "季度报", "度报告", "整理季度", "理季度报", "季度报告"}));
    EXPECT_TRUE(report.latin.isEmpty());

    // Digits, full-width punctuation and Latin words end a run; a lone Han character yields nothing.
    const auto mixed = TaskRelationClassifier::tokenSet(u("发 Roadmap 给财务2季度，roadmap v2 评审"));
    EXPECT_EQ(mixed.hanBigrams, set({"给财", "财务", "季度", "评审"}));
    EXPECT_EQ(mixed.hanLongGrams, set({"给财务"}));
    EXPECT_EQ(mixed.latin, (QHash<QString, QString>{{u("roadmap"), u("Roadmap")}}));

    // The facts' token text is the title and the source task.
    EXPECT_EQ(TaskRelationClassifier::tokenSet(fields("周报", u("Vesk 发布"))).latin.keys(), list({"vesk"}));
    EXPECT_TRUE(TaskRelationClassifier::isHan(u("季")));
    EXPECT_FALSE(TaskRelationClassifier::isHan(u("か")));
    EXPECT_FALSE(TaskRelationClassifier::isHan(u("季\u0301")));
}

// What 季度报告初稿 and 季度报告终稿 share: long windows, then bigrams, each in scalar order.
const QStringList reportTokens = list({"季度报", "季度报告", "度报告", "季度", "度报", "报告"});

TEST(TaskRelationClassifierTest, SharedTokens)
{
    struct Case {
        const char* a;
        const char* b;
        QStringList shared;
    };
    const Case cases[] = {
        {"报告", "报告", {}},                                     // one bigram alone is no evidence
        {"财务报告", "报告财务", list({"报告", "财务"})},           // two bigrams are
        {"财务 报告 Roadmap", "roadmap 报告", list({"roadmap", "报告"})}, // with a Latin key, one bigram counts
        {"季度报告初稿", "季度报告终稿", reportTokens},
        {"整理周报", "整理月报", {}},                             // 整理 is generic
        {"Check the plan", "check plan", {}},                     // stop words only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(TaskRelationClassifier::sharedTokens(fields(c.a), fields(c.b)), c.shared);
    }
    // Title tokens ignore the source task.
    EXPECT_EQ(TaskRelationClassifier::sharedTokens(fields("A", u("Vesk build")), fields("B", u("vesk"))), list({"vesk"}));
    EXPECT_TRUE(TaskRelationClassifier::titleSharedTokens(fields("A", u("Vesk build")), fields("B", u("vesk"))).isEmpty());
}

TEST(TaskRelationClassifierTest, Classification)
{
    struct Case {
        const char* name;
        TaskIdentityFields a;
        TaskIdentityFields b;
        bool sameWindow;
        bool sameSession;
        TaskRelationAssessment expected;
    };
    const Case cases[] = {
        {"hard conflict", fields("整理报告", {}, u("P1")), fields("整理报告", {}, u("P2")), true, true,
         {Relation::different, u("项目不同"), {}}},
        {"same without any context", fields("整理 季度报告"), fields("整理季度报告!"), false, false,
         {Relation::same, u("标题归一化相同，SAME 合并留给后续工单"), {}}},
        {"no context", fields("季度报告初稿"), fields("季度报告终稿"), false, false,
         {Relation::different, u("缺少同项目/来源/窗口/会话上下文，不归组"), {}}},
        {"shared theme, deliverables not different", fields("季度报告初稿"), fields("季度报告终稿"), true, false,
         {Relation::unsure, u("同一工作主题但交付物未明确不同，交给关系判定"),
          reportTokens}},
        {"nothing shared, deliverables not different", fields("回复邮件", u("发布")), fields("预订会议室", u("发布")), false, false,
         {Relation::unsure, u("交付物差异不足，依据不足"), {}}},
        {"related, three tokens quoted of more", fields("季度报告初稿", {}, u("Q3"), u("PDF 文件")),
         fields("季度报告终稿", {}, u("q3"), u("演示文稿")), false, false,
         {Relation::related, u("同项目/来源/窗口/会话且共享实体「季度报、季度报告、度报告」，交付物不同"),
          reportTokens}},
        {"different deliverables, nothing shared", fields("回复邮件", {}, {}, u("邮件")), fields("预订会议室", {}, {}, u("会议室")),
         false, true, {Relation::unsure, u("没有共享的可识别实体，依据不足"), {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TaskRelationClassifier::classify(c.a, c.b, c.sameWindow, c.sameSession), c.expected);
    }
}

TEST(TaskRelationClassifierTest, HandledMatches)
{
    const auto policy = TaskReconcilerPolicy::application();
    auto obs = [](const char* title, Opt project = {}) {
        auto o = test::observation("o", title);
        o.projectID = project;
        return o;
    };
    auto done = [](const char* title, Opt project = {}) {
        auto i = test::handled("t", title);
        i.projectID = project;
        return i;
    };
    struct Case {
        const char* name;
        TaskObservation o;
        TaskCatalogItem item;
        bool sameSession;
        std::optional<TaskRelationAssessment> expected;
    };
    const Case cases[] = {
        {"open pending never matches", obs("季度报告"), test::item("t", "季度报告"), true, std::nullopt},
        {"own id never matches", obs("季度报告"), test::handled("o", "季度报告"), true, std::nullopt},
        {"hard conflict", obs("季度报告", u("A")), done("季度报告", u("B")), true, std::nullopt},
        {"equal keys, no thresholds", obs("季度 报告"), done("季度报告。"), false, TaskRelationAssessment{Relation::same, u("已处理目标标题归一化相同"), {}}},
        // 6 of 7 bigrams shared: 85.7 %.
        {"similar with context", obs("整理季度财务报告", u("Q3")), done("整理季度财务报表", u("q3")), false,
         TaskRelationAssessment{Relation::same, u("已处理目标标题高度相似（85%）"),
                                TaskRelationClassifier::sharedTokens(fields("整理季度财务报告"), fields("整理季度财务报表"))}},
        {"similar without context only unsure", obs("整理季度财务报告"), done("整理季度财务报表"), false,
         TaskRelationAssessment{Relation::unsure, u("与已处理目标「整理季度财务报表」有共享实体（季度财、季度财务、度财务），依据不足"),
                                TaskRelationClassifier::sharedTokens(fields("整理季度财务报告"), fields("整理季度财务报表"))}},
        {"shared tokens, similarity 0.6", obs("季度报告初稿"), done("季度报告终稿"), true,
         TaskRelationAssessment{Relation::unsure, u("与已处理目标「季度报告终稿」有共享实体（季度报、季度报告、度报告），依据不足"), reportTokens}},
        {"shared tokens and the token threshold", obs("Vesk 发版说明"), done("Vesk 发版检查"), true,
         TaskRelationAssessment{Relation::same, u("已处理目标共享实体且内容一致"), list({"vesk", "发版"})}},
        {"below every threshold", obs("回复邮件"), done("预订会议室"), true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TaskRelationClassifier::handledMatch(c.o, c.item, policy, c.sameSession), c.expected);
    }

    // Thresholds are reached by equal similarity; the percentage is truncated.
    const double similarity = ActionTextSimilarity::titleSimilarity(u("季度报告初稿"), u("季度报告终稿"));
    auto exactly = policy;
    exactly.handledTitleSimilarity = similarity;
    EXPECT_EQ(TaskRelationClassifier::handledMatch(obs("季度报告初稿"), done("季度报告终稿"), exactly, true)->relation, Relation::same);
    exactly.handledTitleSimilarity = std::nextafter(similarity, 1.0);
    exactly.handledTokenSimilarity = 1.0;
    EXPECT_EQ(TaskRelationClassifier::handledMatch(obs("季度报告初稿"), done("季度报告终稿"), exactly, true)->relation, Relation::unsure);
}

TEST(TaskRelationClassifierTest, RankingScoresAndOrder)
{
    auto o = test::observation("o", "季度报告");
    o.projectID = u("Q3");
    auto withKey = [](TaskCatalogItem i, const char* key) {
        i.sourceKey = u(key);
        return i;
    };
    auto withProject = [](TaskCatalogItem i, const char* project) {
        i.projectID = u(project);
        return i;
    };
    TaskCatalogSnapshot catalog;
    catalog.items = {
        test::item("z-unrelated", "预订会议室"),
        withKey(test::item("k-window", "预订会议室"), "live:S1:w3"),   // 20 (session) + 40 (key)
        withKey(test::item("j-session", "预订会议室"), "live:S1:w9"),  // 20
        withProject(test::item("i-project", "预订会议室"), "q3"),     // 20
        test::item("o", "季度报告"),                                   // its own id: never ranked
        test::handled("h-same-title", "季度报告"),                     // 100 + 10 x 7 tokens, handled too
        test::item("a-unrelated", "回复邮件"),
    };
    const auto ids = [](const QList<TaskCatalogItem>& items) {
        QStringList out;
        for (const auto& i : items)
            out.append(i.id);
        return out;
    };
    EXPECT_EQ(ids(TaskRelationClassifier::rankedCandidates(o, catalog, u("live:S1:w3"), 8)),
              list({"h-same-title", "k-window", "i-project", "j-session", "a-unrelated", "z-unrelated"}));
    EXPECT_EQ(ids(TaskRelationClassifier::rankedCandidates(o, catalog, u("live:S1:w3"), 2)), list({"h-same-title", "k-window"}));
    EXPECT_TRUE(TaskRelationClassifier::rankedCandidates(o, catalog, u("live:S1:w3"), 0).isEmpty());
    // A final batch gets no session bonus; the same key still counts.
    EXPECT_EQ(ids(TaskRelationClassifier::rankedCandidates(o, catalog, u("final:S1"), 3)),
              list({"h-same-title", "i-project", "a-unrelated"}));
    EXPECT_EQ(TaskRelationClassifier::rankingScore(0.5, 2, true, true), 130.0);
}

TEST(TaskRelationClassifierTest, SourcesAndSessions)
{
    const auto live = test::liveSource("S1", 3);
    auto withKey = [](const char* key) {
        auto i = test::item("t", "x");
        if (key)
            i.sourceKey = u(key);
        return i;
    };
    EXPECT_TRUE(TaskRelationClassifier::isSameLiveSession(live, u("live:S1:w7")));
    EXPECT_FALSE(TaskRelationClassifier::isSameLiveSession(live, u("live:S2:w7")));
    EXPECT_FALSE(TaskRelationClassifier::isSameLiveSession(test::finalSource("S1"), u("live:S1:w7")));
    EXPECT_FALSE(TaskRelationClassifier::isSameLiveSession(live, std::nullopt));
    EXPECT_TRUE(TaskRelationClassifier::isSameLiveSession(Opt(u("live:S1:w1")), Opt(u("live:S1:f0-9"))));
    EXPECT_FALSE(TaskRelationClassifier::isSameLiveSession(Opt(u("final:S1")), Opt(u("live:S1:w1"))));

    auto o = test::observation("o", "x");
    o.sourceTaskName = u("Vesk 发布");
    EXPECT_TRUE(TaskRelationClassifier::isSameSource(o, withKey("live:S1:w3"), live));
    EXPECT_TRUE(TaskRelationClassifier::isSameSource(o, withKey("live:S1:w1"), live));
    EXPECT_FALSE(TaskRelationClassifier::isSameSource(o, withKey("final:S9"), live));
    auto sameTask = withKey("final:S9");
    sameTask.sourceTaskName = u("vesk发布");
    EXPECT_TRUE(TaskRelationClassifier::isSameSource(o, sameTask, live));
    sameTask.sourceKey.reset();
    EXPECT_TRUE(TaskRelationClassifier::isSameSource(o, sameTask, live));
    EXPECT_FALSE(TaskRelationClassifier::isSameSource(o, withKey(nullptr), live));
}

TEST(TaskRelationClassifierTest, SharedLatinName)
{
    struct Case {
        QStringList texts;
        std::optional<QStringList> expected;
    };
    const Case cases[] = {
        {list({"Vesk Roadmap 评审", "更新 vesk roadmap 文档"}), list({"Vesk", "Roadmap"})},
        {list({"ChatGPT Roadmap Review", "chatgpt roadmap review"}), list({"Roadmap", "Review"})},
        {list({"Vesk Roadmap", "Roadmap Vesk"}), std::nullopt}, // order counts
        {list({"Vesk Roadmap", "Vesk"}), std::nullopt},         // a text with one token rejects every pair
        {list({"Vesk"}), std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts.join(u(" | ")).toStdString());
        EXPECT_EQ(TaskRelationClassifier::sharedLatinName(c.texts), c.expected);
    }
}

} // namespace
} // namespace vesk
