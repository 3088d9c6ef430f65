#include "core/connectors/wechat_relay_state.h"

#include "core/base/preferences.h"
#include "support/test_helpers.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

const QString kKey = QStringLiteral("vesk_wechat_handled_msg_ids");

TEST(WeChatRelayStateTest, HandledMessagesKeepTheLatestThreeHundredAndSaveOnMark)
{
    Preferences preferences;
    WeChatRelayState state(&preferences);
    QStringList ids;
    for (int i = 0; i < 300; ++i)
        ids.append(QString::number(i));
    QSignalSpy changes(&state, &WeChatRelayState::weChatHandledMessageIdsChanged);
    state.setWeChatHandledMessageIds(ids);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(preferences.contains(kKey)) << "assigning never saves";

    state.markWeChatMessageHandled(QStringLiteral("new"));
    EXPECT_EQ(state.weChatHandledMessageIds().size(), 300);
    EXPECT_EQ(state.weChatHandledMessageIds().first(), QStringLiteral("1"));
    EXPECT_EQ(state.weChatHandledMessageIds().last(), QStringLiteral("new"));
    ASSERT_EQ(preferences.listValue(kKey)->size(), 300);
    EXPECT_EQ(preferences.listValue(kKey)->last().toString(), QStringLiteral("new"));

    state.markWeChatMessageHandled(QStringLiteral("new"));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(WeChatRelayState(&preferences).weChatHandledMessageIds(), state.weChatHandledMessageIds());
}

TEST(WeChatRelayStateTest, AStoredListWithAnythingButTextsReadsAsEmptyAndStaysOnDisk)
{
    Preferences preferences;
    preferences.setList(kKey, {QStringLiteral("a"), 3});
    EXPECT_TRUE(WeChatRelayState(&preferences).weChatHandledMessageIds().isEmpty());
    EXPECT_EQ(preferences.listValue(kKey)->size(), 2);
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// A mark the disk has no room for is not remembered at all: the message is handled again once the
// list can be saved, rather than becoming a second task after a restart.
TEST(WeChatRelayStateTest, AMarkThatCannotBeSavedIsNotRemembered)
{
    test::TempDir dir;
    const QString file = dir.filePath(QStringLiteral("suite.json"));
    Preferences preferences(file);
    WeChatRelayState state(&preferences);
    ASSERT_EQ(state.markWeChatMessageHandled(QStringLiteral("first")), std::nullopt);
    std::optional<QString> failure;
    {
        const test::ScopedFileSizeLimit diskFull(QFileInfo(file).size());
        failure = state.markWeChatMessageHandled(QStringLiteral("second"));
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(state.weChatHandledMessageIds(), QStringList{QStringLiteral("first")});
    EXPECT_EQ(WeChatRelayState(&preferences).weChatHandledMessageIds(), QStringList{QStringLiteral("first")});
    EXPECT_EQ(state.markWeChatMessageHandled(QStringLiteral("second")), std::nullopt);
    Preferences restarted(file);
    EXPECT_EQ(WeChatRelayState(&restarted).weChatHandledMessageIds(),
              (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

} // namespace
} // namespace vesk
