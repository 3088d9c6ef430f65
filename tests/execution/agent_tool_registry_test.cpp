#include "core/execution/agent_tool_registry.h"

#include "core/base/json.h"

#include <QJsonObject>

#include "execution/execution_test_support.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(AgentToolRegistry, TableFacts)
{
    QStringList raw;
    for (const AgentTarget target : allAgentTargets) {
        raw << toRaw(target);
        EXPECT_EQ(AgentToolRegistry::adapter(target).target(), target);
        EXPECT_EQ(AgentToolRegistry::adapter(target).descriptor(), descriptor(target));
        EXPECT_EQ(bundleIdentifiers(target).front(), descriptor(target).bundleIdentifier);
        EXPECT_EQ(descriptor(target).requiresDoubleEncodedPrompt, target == AgentTarget::qoderWork);
    }
    EXPECT_EQ(raw, QStringList({"qoder", "qoderWork", "qwenWork", "codePilot", "workBuddy", "workBuddyAI"}));
    EXPECT_FALSE(descriptor(AgentTarget::qoder).urlScheme);
    EXPECT_FALSE(descriptor(AgentTarget::codePilot).urlScheme);
    EXPECT_EQ(descriptor(AgentTarget::qwenWork).displayName, QString::fromUtf8("千问办公"));
    EXPECT_EQ(bundleIdentifiers(AgentTarget::workBuddy).size(), 4);
    EXPECT_EQ(bundleIdentifiers(AgentTarget::workBuddyAI).size(), 3);
    EXPECT_EQ(bundleIdentifiers(AgentTarget::workBuddy).back(), QStringLiteral("com.tencent.codebuddy"));
    EXPECT_EQ(descriptor(AgentTarget::codePilot).capabilities.cancellation, AgentCapabilityLevel::supported);
    EXPECT_EQ(descriptor(AgentTarget::qoderWork).fallbackDescription, descriptor(AgentTarget::qwenWork).fallbackDescription);

    // Composer descriptions: both for Qoder, one for Qwen Work, none (and no JSON keys) elsewhere.
    for (const AgentTarget target : allAgentTargets) {
        const QJsonObject json = descriptor(target).toJson();
        EXPECT_EQ(json.contains("composerAXDescription"), target == AgentTarget::qoder || target == AgentTarget::qwenWork);
        EXPECT_EQ(json.contains("newTaskComposerAXDescription"), target == AgentTarget::qoder);
    }
}

TEST(AgentToolRegistry, RawValuesAreExact)
{
    EXPECT_EQ(agentTargetFromRaw("qoderWork"), AgentTarget::qoderWork);
    EXPECT_FALSE(agentTargetFromRaw("QoderWork"));
    EXPECT_FALSE(agentTargetFromRaw(""));
    EXPECT_EQ(agentCapabilityLevelFromRaw("limited"), AgentCapabilityLevel::limited);
    EXPECT_FALSE(agentDispatchChannelFromRaw("DeepLink"));
    EXPECT_EQ(agentContextStoreFromRaw("workBuddyLocalStore"), AgentContextStore::workBuddyLocalStore);
    for (const auto level : {AgentCapabilityLevel::supported, AgentCapabilityLevel::limited, AgentCapabilityLevel::unverified,
                             AgentCapabilityLevel::unsupported})
        EXPECT_EQ(canInvokeAutomatically(level), level == AgentCapabilityLevel::supported);
}

TEST(AgentToolRegistry, DescriptorJsonRoundTripAndStrictness)
{
    for (const AgentTarget target : allAgentTargets)
        EXPECT_EQ(AgentToolDescriptor::fromJson(descriptor(target).toJson()), descriptor(target));

    QJsonObject withoutScheme = descriptor(AgentTarget::workBuddy).toJson();
    withoutScheme.remove("urlScheme");
    EXPECT_FALSE(AgentToolDescriptor::fromJson(withoutScheme).urlScheme);

    const QJsonObject capabilities = descriptor(AgentTarget::qoder).capabilities.toJson();
    for (const QString& key : capabilities.keys()) {
        QJsonObject missing = capabilities;
        missing.remove(key);
        EXPECT_THROW(AgentToolCapabilities::fromJson(missing), DecodeError) << key.toStdString();
    }
    QJsonObject badLevel = capabilities;
    badLevel["cancellation"] = "Supported";
    EXPECT_THROW(AgentToolCapabilities::fromJson(badLevel), DecodeError);
    QJsonObject noName = descriptor(AgentTarget::qoder).toJson();
    noName.remove("displayName");
    EXPECT_THROW(AgentToolDescriptor::fromJson(noName), DecodeError);
}

} // namespace
} // namespace vesk
