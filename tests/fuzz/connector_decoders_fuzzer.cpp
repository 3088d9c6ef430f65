// The connectors' decoders of outside input: a calendar page from the DingTalk server, the answer
// to a protocol request, and a relay's inbox. Whatever the bytes, a page either fails as a whole or
// gives events that convert without harm and read back what they write; an answer is either
// absent, an error or a result; an inbox gives messages with an id and a text.
#include "core/base/json.h"
#include "core/connectors/dingtalk_calendar_records.h"
#include "core/connectors/mcp_client.h"
#include "core/connectors/wechat_inbox_client.h"
#include "fuzz/fuzz_support.h"

#include <QTimeZone>

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes = fuzz::bytesOf(data, size);

    try {
        const DingTalkListEventsResult page = DingTalkListEventsResult::decodeResponse(bytes);
        DingTalkCalendarFetchResult result{page.events, page.hasMore != true};
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1772409600, QTimeZone::utc());
        const QList<TimelineItem> items = result.activeTimelineItems(now);
        fuzz::require(items.size() <= page.events.size(), "at most one plan item per event");
        for (const TimelineItem& item : items)
            fuzz::require(item.id.startsWith(QStringLiteral("dingtalk-")) && item.estimatedMinutes.value_or(0) >= 1,
                          "plan items carry the prefix and a positive duration");
        for (const DingTalkCalendarEvent& event : page.events)
            fuzz::require(DingTalkCalendarEvent::fromJson(event.toJson()).toJson() == event.toJson(),
                          "an event reads back what it writes");
    } catch (const DecodeError&) {
    }

    try {
        if (const auto answer = McpClient::resultFor(bytes, 1))
            (void)answer->value(QStringLiteral("content"));
    } catch (const McpError&) {
    }

    try {
        for (const WeChatInboxClient::InboxMessage& message : WeChatInboxClient::decodePull(bytes))
            fuzz::require(!message.receivedAt || message.receivedAt->isValid(), "a receipt time is valid or absent");
    } catch (const DecodeError&) {
    }
    return 0;
}
