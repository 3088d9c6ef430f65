#include "core/connectors/connector_catalogue.h"

#include "support/settings_fixture.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

QStringList names(const QList<ConnectorInfo>& rows)
{
    QStringList result;
    for (const ConnectorInfo& row : rows)
        result.append(row.name);
    return result;
}

TEST(ConnectorCatalogueTest, TabsShowTheVisibleRowsInCatalogueOrder)
{
    ASSERT_EQ(ConnectorInfo::all().size(), 10);
    for (const ConnectorInfo& row : ConnectorInfo::all())
        EXPECT_EQ(connectorIDFromRaw(toRaw(row.id)), row.id);

    struct Case {
        ConnectorCategory category;
        QList<AgentTarget> installed;
        QStringList expected;
    };
    const QList<Case> cases{
        {ConnectorCategory::all, {}, {"钉钉", "微信", "飞书", "Slack", "Linear"}},
        {ConnectorCategory::productivity, {}, {}},
        {ConnectorCategory::projectManagement, {}, {"Linear"}},
        {ConnectorCategory::productivity, {AgentTarget::workBuddyAI}, {"WorkBuddy AI"}},
        {ConnectorCategory::communication, {AgentTarget::qoder}, {"钉钉", "微信", "飞书", "Slack"}},
        // The sixth tool has no card.
        {ConnectorCategory::all, {AgentTarget::codePilot, AgentTarget::qwenWork, AgentTarget::qoder},
         {"钉钉", "微信", "Qoder", "千问办公", "飞书", "Slack", "Linear"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toRaw(c.category).toStdString());
        EXPECT_EQ(names(ConnectorRules::filtered(c.category, c.installed)), c.expected);
    }
    QStringList titles;
    for (ConnectorCategory category : allConnectorCategories)
        titles.append(title(category));
    EXPECT_EQ(titles, (QStringList{"全部", "沟通协作", "效率工具", "项目管理"}));
}

using ConnectorStateTest = test::SettingsFixture;

TEST_F(ConnectorStateTest, ConnectionStatesFollowTheSettings)
{
    auto store = makeStore();
    const auto stateOf = [&](ConnectorID id) {
        for (const ConnectorInfo& row : ConnectorInfo::all()) {
            if (row.id == id)
                return ConnectorRules::connectionState(row, *store);
        }
        return ConnectorConnectionState::notAvailable;
    };
    EXPECT_EQ(stateOf(ConnectorID::dingTalk), ConnectorConnectionState::notConnected);
    store->setDingTalkMcpEndpointURL(QStringLiteral(" \n "));
    EXPECT_EQ(stateOf(ConnectorID::dingTalk), ConnectorConnectionState::notConnected);
    store->setDingTalkMcpEndpointURL(QStringLiteral("not a url"));
    EXPECT_EQ(stateOf(ConnectorID::dingTalk), ConnectorConnectionState::connected);

    store->setWeChatInboxEndpoint(QStringLiteral("https://relay.example.com"));
    EXPECT_EQ(stateOf(ConnectorID::weChat), ConnectorConnectionState::notConnected);
    store->setWeChatInboxToken(QStringLiteral("t"));
    EXPECT_EQ(stateOf(ConnectorID::weChat), ConnectorConnectionState::connected) << "the switch plays no part";

    for (ConnectorID id : {ConnectorID::lark, ConnectorID::slack, ConnectorID::linear})
        EXPECT_EQ(stateOf(id), ConnectorConnectionState::notAvailable);
    EXPECT_EQ(stateOf(ConnectorID::qoder), ConnectorConnectionState::connected);
}

TEST(ConnectorCapabilityNoteTest, PartsJoinedByMiddleDotsAndGapsBySemicolons)
{
    const ConnectorInfo& qoder = ConnectorInfo::all()[2];
    const ConnectorInfo& slack = ConnectorInfo::all()[8];
    AgentCapabilitySnapshot snapshot;
    snapshot.handoff = AgentCapabilityLevel::supported;
    snapshot.monitoring = AgentCapabilityLevel::limited;
    EXPECT_EQ(ConnectorRules::capabilityNote(qoder, snapshot), QStringLiteral("已发现 · 可交接任务 · 可监控结果"));
    snapshot.handoff = AgentCapabilityLevel::limited;
    snapshot.monitoring = AgentCapabilityLevel::unverified;
    snapshot.gaps = QStringList{"缺少深链", "无法读取结果"};
    EXPECT_EQ(ConnectorRules::capabilityNote(qoder, snapshot),
              QStringLiteral("已发现 · 暂不能交接 · 结果需人工回填 · 缺少深链；无法读取结果"));
    EXPECT_FALSE(ConnectorRules::capabilityNote(qoder, std::nullopt));
    EXPECT_FALSE(ConnectorRules::capabilityNote(slack, snapshot));
}

} // namespace
} // namespace vesk
