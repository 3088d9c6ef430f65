#pragma once

#include "core/base/waker.h"
#include "core/connectors/connector_hub.h"
#include "support/settings_fixture.h"

#include <QCoro/QCoroSignal>

namespace vesk::test {

// The application's connectors as the screens see them: statuses set by the test, and a sync and
// a poll that each wait until the test lets them finish with the outcome it chose.
class FakeConnectorHub final : public ConnectorHub {
public:
    DingTalkCalendarSyncStatus dingTalkCalendarStatus() const override { return dingTalk; }
    WeChatInboxStatus weChatInboxStatus() const override { return weChat; }

    QCoro::Task<void> syncDingTalkCalendar() override
    {
        ++syncs;
        setDingTalk(DingTalkCalendarSyncStatus::syncing());
        co_await qCoro(&release, &Waker::woken);
        setDingTalk(syncOutcome);
    }
    QCoro::Task<int> pollWeChatInboxOnce() override
    {
        ++polls;
        co_await qCoro(&release, &Waker::woken);
        setWeChat(pollOutcome);
        co_return pollOutcome.added;
    }
    void startWeChatInboxPollingIfNeeded() override { ++restarts; }

    void setDingTalk(const DingTalkCalendarSyncStatus& status)
    {
        if (dingTalk == status)
            return;
        dingTalk = status;
        emit dingTalkCalendarStatusChanged();
    }
    void setWeChat(const WeChatInboxStatus& status)
    {
        if (weChat == status)
            return;
        weChat = status;
        emit weChatInboxStatusChanged();
    }

    DingTalkCalendarSyncStatus dingTalk;
    WeChatInboxStatus weChat;
    DingTalkCalendarSyncStatus syncOutcome;
    WeChatInboxStatus pollOutcome;
    Waker release; // wake() finishes the running sync or poll
    int syncs = 0;
    int polls = 0;
    int restarts = 0;
};

} // namespace vesk::test
