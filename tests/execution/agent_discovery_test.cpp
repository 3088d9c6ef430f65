#include "core/execution/agent_discovery.h"

#include "core/base/json.h"

#include "core/base/text_units.h"
#include "execution/execution_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using T = AgentTarget;

using text::u;

TEST(AgentTargetNames, Resolve)
{
    struct Case {
        std::optional<QString> name;
        QList<T> available;
        std::optional<T> expected;
    };
    const Case cases[] = {
        {std::nullopt, {}, std::nullopt},
        {std::nullopt, {T::codePilot, T::qoder}, T::codePilot},
        {u("  "), {T::qoder}, T::qoder},
        {u(" QWEN "), {T::qwenWork}, T::qwenWork},
        {u("千问"), {T::qoder, T::codePilot}, std::nullopt},
        {u("workbuddy ai"), {T::workBuddy, T::workBuddyAI}, T::workBuddyAI},
        {u("WorkBuddy"), {T::workBuddyAI, T::workBuddy}, T::workBuddy},
        {u("千问办公"), {T::qwenWork}, T::qwenWork},
        {u("qoder work"), {T::qoderWork}, std::nullopt},  // no removal of inner spaces
        {u("Qode"), {T::qoder}, std::nullopt},            // no prefix matching
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveAgentTarget(c.name, c.available), c.expected) << c.name.value_or("<none>").toStdString();
}

TEST(AgentTargetNames, MentionedLongestNameWins)
{
    struct Case {
        const char* text;
        std::optional<T> expected;
    };
    const Case cases[] = {
        {"把这个交给千问办公", T::qwenWork},
        {"用 WorkBuddy AI 做一下", T::workBuddyAI},
        {"Qoder 或者 CodePilot 都行", T::codePilot},
        {"send it to qoderwork please", T::qoderWork},
        {"交给千问", T::qwenWork},
        {"", std::nullopt},
        {"没有工具名", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mentionedAgentTarget(u(c.text)), c.expected) << c.text;
    EXPECT_EQ(agentTargetNames(T::qwenWork),
              QStringList({"qwenWork", u("千问办公"), "QwenWork", u("千问"), "qwen", "QwenWorkCN", "qwenwork-cn"}));
}

TEST(AgentInstallationSelector, Choice)
{
    using S = AgentInstallationSelector::Source;
    using C = AgentInstallationSelector::Candidate;
    const auto select = [](const QList<C>& candidates, std::optional<QString> preferred, QStringList running) {
        const auto chosen = AgentInstallationSelector::select(candidates, preferred, running);
        return chosen ? chosen->path : QStringLiteral("<none>");
    };
    const QList<C> two{{"/Applications/B.app", S::standardDirectory}, {"/Applications/A.app", S::standardDirectory}};
    EXPECT_EQ(select({}, std::nullopt, {}), "<none>");
    EXPECT_EQ(select(two, std::nullopt, {}), "/Applications/A.app");
    EXPECT_EQ(select(two, std::nullopt, {"/Applications/B.app"}), "/Applications/B.app");
    EXPECT_EQ(select(two, QStringLiteral("/elsewhere"), {}), "/Applications/A.app");
    EXPECT_EQ(select(two, QStringLiteral("/Applications/B.app"), {"/Applications/A.app"}), "/Applications/B.app");
    const QList<C> sources{{"/u/Z.app", S::userDirectory}, {"/s/Y.app", S::standardDirectory}, {"/r/X.app", S::launchServices}};
    EXPECT_EQ(select(sources, std::nullopt, {}), "/r/X.app");
    // A candidate found running ranks as running even when the running list misses it.
    EXPECT_EQ(select(sources + QList<C>{{"/z/run", S::running}}, std::nullopt, {}), "/z/run");
    EXPECT_EQ(AgentInstallationSelector::sourceFromRaw(3), S::userDirectory);
    EXPECT_FALSE(AgentInstallationSelector::sourceFromRaw(4));
}

TEST(AgentDiscoveryRecords, Json)
{
    const AgentInstallation bare{T::qoder, "com.qoder.app", std::nullopt, std::nullopt, std::nullopt, false};
    EXPECT_EQ(bare.toJson().keys(), QStringList({"bundleIdentifier", "isRunning", "target"}));
    EXPECT_EQ(AgentInstallation::fromJson(bare.toJson()), bare);
    const AgentInstallation full{T::workBuddy, "com.tencent.codebuddy", u("/a/b.desktop"), u("1.2"), u("7"), true};
    EXPECT_EQ(AgentInstallation::fromJson(full.toJson()), full);

    const AgentCapabilitySnapshot snapshot{T::qoder, AgentCapabilityLevel::supported, AgentCapabilityLevel::limited,
                                           AgentCapabilityLevel::unsupported, AgentCapabilityLevel::unsupported,
                                           {u("缺少辅助功能权限，自动填入暂不可用")}};
    EXPECT_EQ(AgentCapabilitySnapshot::fromJson(snapshot.toJson()), snapshot);
    QJsonObject noGaps = snapshot.toJson();
    noGaps.remove("gaps");
    EXPECT_THROW(AgentCapabilitySnapshot::fromJson(noGaps), DecodeError);
}

} // namespace
} // namespace vesk
