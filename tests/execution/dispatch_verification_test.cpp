#include "core/execution/dispatch_verification.h"

#include "core/base/json.h"
#include "core/base/text_units.h"
#include "execution/execution_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using K = HighRiskAction::Kind;

using text::u;

TEST(DispatchRiskClassifier, Table)
{
    struct Case {
        const char* title;
        const char* detail;
        QList<std::pair<K, const char*>> actions;
    };
    const Case cases[] = {
        {"整理周报草稿", nullptr, {}},
        {"Update the schema", nullptr, {}},
        // "发布" is on the outward list and "发布到" on the push list: one action of each kind.
        {"发布到测试环境", nullptr, {{K::outboundContent, "…发布到测试环境…"}, {K::push, "…发布到测试环境…"}}},
        // "post" also matches inside a longer word.
        {"Update the postgres schema", nullptr, {{K::outboundContent, "…Update the postgres schema…"}}},
        // Found ignoring case, the evidence keeps the task's capitals.
        {"Send the report", nullptr, {{K::outboundContent, "…Send the report…"}}},
        // The first keyword of the list wins, not the earliest word of the text.
        {"上传文件后发送通知", nullptr, {{K::outboundContent, "…上传文件后发送通知…"}}},
        // Twelve characters on each side; line feeds become spaces.
        {"一二三四五六七八九十甲乙丙丁戊己删除庚辛壬癸子丑寅卯辰巳午未申酉", nullptr,
         {{K::deletion, "…五六七八九十甲乙丙丁戊己删除庚辛壬癸子丑寅卯辰巳午未…"}}},
        {"clear the cache folder at once please", nullptr, {{K::deletion, "…clear the cache f…"}}},
        {"标题", "第一行\n清空旧的缓存目录", {{K::deletion, "…标题 第一行 清空旧的缓存目录…"}}},
        // Emoji are one character each.
        {"😀😀😀😀😀😀😀😀😀😀😀😀😀😀删除👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽", nullptr,
         {{K::deletion, "…😀😀😀😀😀😀😀😀😀😀😀😀删除👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽…"}}},
        {"回复邮件，删掉草稿，然后 git push", nullptr,
         {{K::outboundContent, "…回复邮件，删掉草稿，然后 g…"},
          {K::deletion, "…回复邮件，删掉草稿，然后 git pu…"},
          {K::push, "…删掉草稿，然后 git push…"}}},
    };
    for (const Case& c : cases) {
        const auto result = DispatchRiskClassifier::classify(
            u(c.title), c.detail ? std::optional(u(c.detail)) : std::nullopt, {}, std::nullopt);
        QList<HighRiskAction> expected;
        for (const auto& [kind, evidence] : c.actions)
            expected.append({kind, u(evidence)});
        EXPECT_EQ(result.actions, expected) << c.title;
        EXPECT_EQ(result.level, expected.isEmpty() ? DispatchRiskLevel::low : DispatchRiskLevel::high) << c.title;
        EXPECT_EQ(result.riskLine, expected.isEmpty() ? DispatchRiskClassifier::lowRiskLine : DispatchRiskClassifier::highRiskLine);
    }
}

TEST(DispatchRiskClassifier, StepsAndDeliverableAreScannedIdsEmbedEvidence)
{
    const auto result = DispatchRiskClassifier::classify(u("整理"), std::nullopt, {u("第一步"), u("然后 deploy")}, u("报告"));
    ASSERT_EQ(result.actions.size(), 1);
    EXPECT_EQ(result.actions[0].evidence, u("…报告 第一步 然后 deploy…"));
    EXPECT_EQ(result.actions[0].id(), u("push:") + result.actions[0].evidence);
    EXPECT_EQ(displayName(K::push), u("推送 / 发布 / 部署"));
    EXPECT_EQ(acknowledgement(K::deletion), u("我确认要删除的内容可以舍弃，删除后无法从 Vesk 恢复。"));
}

TEST(DispatchVerification, Json)
{
    DispatchVerification v;
    v.taskID = "t";
    v.headline = u("发布到测试环境");
    v.deliverable = "d";
    v.riskLevel = DispatchRiskLevel::medium;  // stored and read although the classifier never yields it
    v.riskLine = "r";
    v.highRiskActions = {{K::push, u("…x…")}};
    QJsonObject json = v.toJson();
    EXPECT_FALSE(json.contains("runID"));
    EXPECT_FALSE(json.contains("attachedContext"));
    EXPECT_FALSE(json.contains("estimatedMinutes"));
    EXPECT_EQ(DispatchVerification::fromJson(json), v);
    EXPECT_TRUE(v.requiresExplicitAck());

    v.runID = "r1";
    v.estimatedMinutes = -3;
    v.attachedContext = DispatchAttachedContext{std::nullopt, std::nullopt, 2400};
    json = v.toJson();
    EXPECT_EQ(json["attachedContext"].toObject().keys(), QStringList({"priorProgressCharacters"}));
    EXPECT_EQ(DispatchVerification::fromJson(json), v);

    for (const char* key : {"taskID", "headline", "steps", "deliverable", "acceptanceCriteria", "riskLevel", "riskLine",
                            "highRiskActions", "openQuestions"}) {
        QJsonObject missing = json;
        missing.remove(QString::fromLatin1(key));
        EXPECT_THROW(DispatchVerification::fromJson(missing), DecodeError) << key;
    }
    QJsonObject badLevel = json;
    badLevel["riskLevel"] = "High";
    EXPECT_THROW(DispatchVerification::fromJson(badLevel), DecodeError);
}

} // namespace
} // namespace vesk
