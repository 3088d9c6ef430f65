#include "app/app_connectors.h"

#include "core/base/background.h"
#include "core/base/cancellation.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/base/waker.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/config/url_error.h"
#include "core/config/write_failure_text.h"
#include "core/connectors/dingtalk_calendar_mcp_client.h"
#include "core/connectors/mcp_client.h"
#include "core/connectors/wechat_inbox_client.h"
#include "core/connectors/wechat_relay_state.h"
#include "core/gateway/http_exchange.h"
#include "core/timeline/timeline_store.h"

#include <QCoro/QCoroSignal>

namespace vesk {

namespace {

const QString kConnectorsLogTag = QStringLiteral("AppState");

// The calendar address is a credential: whatever a failure says about it is cut out before the
// text reaches a log or the sheet.
QString withoutAddress(QString text, const QUrl& endpoint)
{
    const QStringList forms{endpoint.toString(), QString::fromUtf8(endpoint.toEncoded()),
                            endpoint.path(QUrl::FullyDecoded), endpoint.path(QUrl::FullyEncoded), endpoint.query(QUrl::FullyDecoded),
                            endpoint.query(QUrl::FullyEncoded)};
    for (const QString& form : forms) {
        if (form.size() > 1)
            text.replace(form, QStringLiteral("…"));
    }
    return text;
}

QString descriptionOf(const std::exception& error)
{
    if (const auto* mcp = dynamic_cast<const DingTalkMCPError*>(&error))
        return mcp->description();
    if (const auto* inbox = dynamic_cast<const WeChatInboxError*>(&error))
        return inbox->description();
    if (const auto* url = dynamic_cast<const URLError*>(&error))
        return url->localizedDescription();
    return QString::fromUtf8(error.what());
}

} // namespace

// A poll in flight, shared with the callers that joined it.
struct AppConnectors::RunningPoll {
    Waker finished;
    bool done = false;
    int added = 0;
};

AppConnectors::AppConnectors(Dependencies dependencies, QObject* parent)
    : ConnectorHub(parent)
    , d_(dependencies)
    , relay_(std::make_unique<WeChatRelayState>(d_.preferences))
{
    if (!d_.clock)
        d_.clock = &systemClock();
}

AppConnectors::~AppConnectors()
{
    *alive_ = false;
    if (polling_)
        polling_->request_stop();
    // Callers waiting for a poll still in flight are answered now, not when its reply comes.
    if (runningPoll_ && !runningPoll_->done) {
        runningPoll_->done = true;
        runningPoll_->finished.wake();
    }
}

void AppConnectors::setDingTalkStatus(const DingTalkCalendarSyncStatus& status)
{
    if (dingTalkStatus_ == status)
        return;
    dingTalkStatus_ = status;
    emit dingTalkCalendarStatusChanged();
}

void AppConnectors::setWeChatStatus(const WeChatInboxStatus& status)
{
    if (weChatStatus_ == status)
        return;
    weChatStatus_ = status;
    emit weChatInboxStatusChanged();
}

// --- DingTalk calendar ---

QCoro::Task<void> AppConnectors::syncDingTalkCalendar()
{
    const QString text = d_.settings->dingTalkMcpEndpointURL().trimmed();
    const QUrl endpoint(text, QUrl::StrictMode);
    if (text.isEmpty() || !endpoint.isValid() || endpoint.isRelative() || endpoint.host().isEmpty()) {
        setDingTalkStatus(DingTalkCalendarSyncStatus::error(L10n::string(QStringLiteral("请先在设置中配置钉钉 MCP Endpoint URL"))));
        co_return;
    }
    // The address carries the calendar's key: it travels over https only, like the relay's token.
    if (!http::isServiceURL(endpoint, {.requireHost = true})) {
        setDingTalkStatus(DingTalkCalendarSyncStatus::error(
            L10n::string(QStringLiteral("钉钉 MCP Endpoint URL 必须是 https:// 开头的完整地址"))));
        co_return;
    }
    setDingTalkStatus(DingTalkCalendarSyncStatus::syncing());
    DingTalkCalendarMCPClient::Options options;
    options.network = d_.network;
    options.clock = d_.clock;
    auto client = std::make_shared<DingTalkCalendarMCPClient>(options);
    const std::shared_ptr<bool> alive = alive_;
    try {
        co_await client->connectAndListTools(endpoint);
        const QDate today = d_.clock->now().toLocalTime().date();
        const QDateTime start = today.startOfDay();
        const QDateTime end = today.addDays(7).startOfDay();
        if (!start.isValid() || !end.isValid()) {
            setDingTalkStatus(DingTalkCalendarSyncStatus::error(L10n::string(QStringLiteral("无法计算同步时间范围"))));
        } else {
            const DingTalkCalendarFetchResult result = co_await client->fetchCalendarEvents(start, end, 100);
            if (!*alive)
                co_return;
            const QList<TimelineItem> items = result.activeTimelineItems(d_.clock->now());
            // An event left unread is not gone from the calendar: its local copy stays.
            const QSet<QString> unread = result.unreadableItemIDs();
            d_.timeline->mergeDingTalkCalendarItems(items, {start.toUTC(), end.toUTC()}, result.isComplete, unread);
            if (result.isComplete && !unread.isEmpty()) {
                setDingTalkStatus(DingTalkCalendarSyncStatus::error(
                    L10n::format(QStringLiteral("%lld 条日程的时间无法读取，没有加入日程；其余日程已同步"),
                                 qint64(unread.size()))));
                logLine(kConnectorsLogTag, QStringLiteral("syncDingTalkCalendar: merged %1 events, %2 unreadable")
                                               .arg(items.size())
                                               .arg(unread.size()));
                co_await backfillDingTalkHistory(*client, start);
            } else if (!result.isComplete) {
                setDingTalkStatus(DingTalkCalendarSyncStatus::error(L10n::string(QStringLiteral("同步结果分页不完整，已保留本地旧日程"))));
            } else {
                setDingTalkStatus(DingTalkCalendarSyncStatus::lastSynced(d_.clock->now(), static_cast<int>(items.size())));
                logLine(kConnectorsLogTag, QStringLiteral("syncDingTalkCalendar: merged %1 events").arg(items.size()));
                co_await backfillDingTalkHistory(*client, start);
            }
        }
    } catch (const std::exception& error) {
        if (*alive) {
            const QString reason = withoutAddress(descriptionOf(error), endpoint);
            setDingTalkStatus(DingTalkCalendarSyncStatus::error(L10n::format(QStringLiteral("同步失败：%@"), reason)));
            logLine(kConnectorsLogTag, QStringLiteral("syncDingTalkCalendar error: ") + reason);
        }
    }
    co_await client->disconnect();
}

QCoro::Task<void> AppConnectors::backfillDingTalkHistory(DingTalkCalendarMCPClient& client, QDateTime upTo)
{
    const std::shared_ptr<bool> alive = alive_;
    QList<TimelineItem> items;
    // Oldest first, seven days at a time; the last segment ends at `upTo`.
    const QDateTime earliest = upTo.addDays(-30);
    for (QDateTime segmentStart = earliest; segmentStart < upTo;) {
        const QDateTime segmentEnd = std::min(upTo, segmentStart.addDays(7));
        try {
            const DingTalkCalendarFetchResult result = co_await client.fetchCalendarEvents(segmentStart, segmentEnd, 100);
            if (!*alive)
                co_return;
            if (!result.isComplete)
                logLine(kConnectorsLogTag, QStringLiteral("backfillDingTalkHistory: 分页不完整，跳过该段"));
            else
                items.append(result.activeTimelineItems(d_.clock->now()));
        } catch (const std::exception& error) {
            if (!*alive)
                co_return;
            logLine(kConnectorsLogTag, QStringLiteral("backfillDingTalkHistory: 段 %1 ~ %2 拉取失败：%3")
                                           .arg(segmentStart.toString(Qt::ISODate), segmentEnd.toString(Qt::ISODate),
                                                descriptionOf(error)));
        }
        segmentStart = segmentEnd;
    }
    if (items.isEmpty()) {
        logLine(kConnectorsLogTag, QStringLiteral("backfillDingTalkHistory: 历史窗口没有日程"));
        co_return;
    }
    d_.timeline->backfillDingTalkHistory(items);
}

// --- WeChat inbox ---

QCoro::Task<int> AppConnectors::pollWeChatInboxOnce()
{
    if (const std::shared_ptr<RunningPoll> running = runningPoll_) {
        if (!running->done)
            co_await qCoro(&running->finished, &Waker::woken);
        co_return running->added;
    }
    const auto running = std::make_shared<RunningPoll>();
    runningPoll_ = running;
    const std::shared_ptr<bool> alive = alive_;
    int added = 0;
    try {
        added = co_await pollOnce();
    } catch (const std::exception& error) {
        if (*alive) {
            setWeChatStatus(WeChatInboxStatus::error(descriptionOf(error)));
            logLine(kConnectorsLogTag, QStringLiteral("weChatInbox error: ") + descriptionOf(error));
        }
    }
    if (*alive && runningPoll_ == running)
        runningPoll_.reset();
    if (!running->done) {
        running->added = added;
        running->done = true;
        running->finished.wake();
    }
    co_return added;
}

QCoro::Task<int> AppConnectors::pollOnce()
{
    const std::shared_ptr<bool> alive = alive_;
    const QString endpointText = d_.settings->weChatInboxEndpoint().trimmed();
    const QString token = d_.settings->weChatInboxToken().trimmed();
    const QUrl endpoint(endpointText, QUrl::StrictMode);
    if (endpointText.isEmpty() || !endpoint.isValid() || token.isEmpty()) {
        setWeChatStatus(WeChatInboxStatus::error(L10n::string(QStringLiteral("中转地址或口令没配全"))));
        co_return 0;
    }
    WeChatInboxClient client(endpoint, token, d_.network);
    QList<WeChatInboxClient::InboxMessage> messages;
    try {
        messages = co_await client.pull(20);
    } catch (const std::exception& error) {
        if (!*alive)
            co_return 0;
        const QString message = descriptionOf(error);
        setWeChatStatus(WeChatInboxStatus::error(message));
        logLine(kConnectorsLogTag, QStringLiteral("weChatInbox error: ") + message);
        co_return 0;
    }
    if (!*alive)
        co_return 0;
    int added = 0;
    QStringList handled;
    std::optional<QString> unsaved;
    for (const WeChatInboxClient::InboxMessage& message : std::as_const(messages)) {
        const QString text = message.text.trimmed();
        if (!relay_->weChatHandledMessageIds().contains(message.id) && !text.isEmpty()) {
            // Marked before the plan item is awaited: a message becomes one plan item at most. A
            // mark that cannot be saved leaves the message (and the rest) on the relay for later.
            unsaved = relay_->markWeChatMessageHandled(message.id);
            if (unsaved)
                break;
            co_await d_.timeline->addItemFromText(text, std::nullopt);
            if (!*alive)
                co_return added;
            ++added;
            logLine(kConnectorsLogTag, QStringLiteral("weChatInbox: 建任务 '%1'").arg(text.left(30)));
        }
        handled.append(message.id);
    }
    if (!handled.isEmpty()) {
        try {
            co_await client.ack(handled);
        } catch (const std::exception& error) {
            logLine(kConnectorsLogTag, QStringLiteral("weChatInbox: ack 失败（下一轮靠判重兜住）: ") + descriptionOf(error));
        }
        if (!*alive)
            co_return added;
    }
    if (unsaved)
        setWeChatStatus(WeChatInboxStatus::error(
            writeFailureText(QStringLiteral("已处理消息记录保存失败：%@"), *unsaved)));
    else
        setWeChatStatus(WeChatInboxStatus::lastChecked(d_.clock->now(), added));
    co_return added;
}

void AppConnectors::startWeChatInboxPollingIfNeeded()
{
    if (polling_) {
        polling_->request_stop();
        polling_.reset();
    }
    if (!d_.settings->weChatInboxEnabled() || !d_.settings->isWeChatInboxConfigured()) {
        setWeChatStatus(WeChatInboxStatus::idle());
        return;
    }
    polling_.emplace();
    logLine(kConnectorsLogTag, QStringLiteral("weChatInbox: 轮询已启动"));
    startDetached(pollLoop(polling_->get_token()), kConnectorsLogTag);
}

QCoro::Task<void> AppConnectors::pollLoop(std::stop_token token)
{
    const std::shared_ptr<bool> alive = alive_;
    Clock& clock = *d_.clock;
    const std::chrono::milliseconds interval = d_.pollInterval;
    while (!token.stop_requested() && *alive) {
        co_await pollWeChatInboxOnce();
        if (!*alive || token.stop_requested())
            co_return;
        try {
            co_await clock.sleep(interval, token);
        } catch (const CancellationError&) {
            co_return;
        }
    }
}

} // namespace vesk
