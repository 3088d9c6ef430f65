#pragma once

#include "core/connectors/connector_hub.h"

#include <QDateTime>
#include <QPointer>

#include <memory>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

namespace vesk {

class Clock;
class DingTalkCalendarMCPClient;
class Preferences;
class SettingsStore;
class TimelineStore;
class Waker;
class WeChatRelayState;

// The application's side of the two connectors: one DingTalk calendar sync at a time into the
// plan, the WeChat inbox poll (every 30 s while switched on and configured), and their statuses
// for the connector sheets. Neither the calendar address nor the relay token ever reaches a log
// or a status text. Owned by AppState; main thread.
class AppConnectors final : public ConnectorHub {
    Q_OBJECT

public:
    struct Dependencies {
        SettingsStore* settings = nullptr;
        TimelineStore* timeline = nullptr;
        Preferences* preferences = nullptr;       // the relay's handled messages
        Clock* clock = nullptr;
        QNetworkAccessManager* network = nullptr; // the shared session when null
        std::chrono::milliseconds pollInterval{30000};
    };

    explicit AppConnectors(Dependencies dependencies, QObject* parent = nullptr);
    ~AppConnectors() override;

    DingTalkCalendarSyncStatus dingTalkCalendarStatus() const override { return dingTalkStatus_; }
    WeChatInboxStatus weChatInboxStatus() const override { return weChatStatus_; }
    QCoro::Task<void> syncDingTalkCalendar() override;
    QCoro::Task<int> pollWeChatInboxOnce() override;
    void startWeChatInboxPollingIfNeeded() override;

    // With a connected client, the 30 days before `upTo` in segments of at most seven days into
    // the plan's history.
    QCoro::Task<void> backfillDingTalkHistory(DingTalkCalendarMCPClient& client, QDateTime upTo);

    bool isWeChatInboxPolling() const { return polling_.has_value(); }
    WeChatRelayState& relayState() { return *relay_; }

private:
    void setDingTalkStatus(const DingTalkCalendarSyncStatus& status);
    void setWeChatStatus(const WeChatInboxStatus& status);
    QCoro::Task<void> pollLoop(std::stop_token token);
    QCoro::Task<int> pollOnce();

    Dependencies d_;
    std::unique_ptr<WeChatRelayState> relay_;
    DingTalkCalendarSyncStatus dingTalkStatus_;
    WeChatInboxStatus weChatStatus_;
    std::optional<std::stop_source> polling_;
    // One poll at a time: a call while a poll runs waits for that poll and answers its count, so
    // a test poll and the timer's poll never both turn the same new message into a plan item.
    struct RunningPoll;
    std::shared_ptr<RunningPoll> runningPoll_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vesk
