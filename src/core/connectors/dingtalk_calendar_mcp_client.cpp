#include "core/connectors/dingtalk_calendar_mcp_client.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/connectors/mcp_client.h"

#include <QJsonArray>
#include <QSet>

namespace vesk {

namespace {

// A page's events keep the reply their texts lie in until the sync's plan items are made, and a
// sync reads dozens of pages: the reply is held at its size, with the reader's room after it, where
// Qt's conversion keeps three bytes for every character of the text.
QByteArray replyBytes(const QString& text)
{
    const QByteArray converted = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(converted.size() + JsonFile::readSpare);
    bytes.append(converted);
    return bytes;
}

const QString kCalendarClientTag = QStringLiteral("DingTalkCalendarMCPClient");
const QString kListEventsTool = QStringLiteral("list_calendar_events");

// The first page's arguments; built outside the coroutine (GCC 12 and brace lists across a suspension).
QJsonObject listEventsArguments(const QDateTime& startDate, const QDateTime& endDate, int limit)
{
    QJsonObject arguments;
    arguments.insert(QStringLiteral("calendarId"), QStringLiteral("primary"));
    // Whole milliseconds, carried as JSON numbers (doubles) as the server expects.
    arguments.insert(QStringLiteral("startTime"), static_cast<double>(startDate.toMSecsSinceEpoch()));
    arguments.insert(QStringLiteral("endTime"), static_cast<double>(endDate.toMSecsSinceEpoch()));
    arguments.insert(QStringLiteral("limit"), limit < 100 ? limit : 100);
    return arguments;
}

} // namespace

DingTalkMCPError::DingTalkMCPError(Kind kind, QString description)
    : std::runtime_error(description.toStdString())
    , kind_(kind)
    , description_(std::move(description))
{
}

DingTalkMCPError DingTalkMCPError::toolError(const QString& message)
{
    return DingTalkMCPError(Kind::toolError, message);
}

DingTalkMCPError DingTalkMCPError::notConnected()
{
    return DingTalkMCPError(Kind::notConnected, QStringLiteral("钉钉日历尚未连接"));
}

DingTalkCalendarMCPClient::DingTalkCalendarMCPClient()
    : DingTalkCalendarMCPClient(Options{})
{
}

DingTalkCalendarMCPClient::DingTalkCalendarMCPClient(Options options)
    : options_(options)
{
}

DingTalkCalendarMCPClient::~DingTalkCalendarMCPClient() = default;

QCoro::Task<QStringList> DingTalkCalendarMCPClient::connectAndListTools(QUrl endpoint)
{
    McpClient::Options options;
    options.endpoint = std::move(endpoint);
    options.network = options_.network;
    options.clock = options_.clock;
    options.requestTimeout = options_.requestTimeout;
    client_ = std::make_unique<McpClient>(std::move(options));
    co_await client_->connect();
    co_return co_await client_->listTools();
}

QCoro::Task<QString> DingTalkCalendarMCPClient::callTool(QString name, QJsonObject arguments)
{
    if (!client_)
        throw DingTalkMCPError::notConnected();
    const McpToolResult reply = co_await client_->callTool(std::move(name), std::move(arguments));
    QStringList texts;
    for (const QJsonObject& item : reply.content) {
        if (item.value(QStringLiteral("type")).toString() == QLatin1String("text"))
            texts.append(item.value(QStringLiteral("text")).toString());
    }
    const QString text = texts.join(QLatin1Char('\n'));
    if (reply.isError)
        throw DingTalkMCPError::toolError(text);
    co_return text;
}

QCoro::Task<DingTalkCalendarFetchResult> DingTalkCalendarMCPClient::fetchCalendarEvents(QDateTime startDate, QDateTime endDate,
                                                                                       int limit)
{
    QJsonObject arguments = listEventsArguments(startDate, endDate, limit);
    DingTalkCalendarFetchResult result;
    QSet<QString> usedCursors;
    for (int page = 1;; ++page) {
        const QString text = co_await callTool(kListEventsTool, arguments);
        DingTalkListEventsResult events;
        try {
            events = DingTalkListEventsResult::decodeResponse(replyBytes(text));
        } catch (const DecodeError& error) {
            const QString reason = QString::fromUtf8(error.what());
            logLine(kCalendarClientTag, QStringLiteral("decode failed: ") + reason);
            // The reply holds the user's events (titles, notes, attendees): only its size is logged.
            logLine(kCalendarClientTag, QStringLiteral("response size: %1 bytes").arg(text.toUtf8().size()));
            throw DingTalkMCPError::toolError(QStringLiteral("无法解析日程响应：") + reason);
        }
        result.events.append(std::move(events.events));
        if (events.hasMore != true)
            co_return result;
        const QString cursor = events.nextCursor.value_or(QString());
        // A server that keeps announcing pages, or repeats a cursor, would keep the sync running
        // for good: what was read stands, marked incomplete so the plan keeps its local copies.
        if (cursor.isEmpty() || usedCursors.contains(cursor) || page >= options_.maxPages) {
            result.isComplete = false;
            co_return result;
        }
        usedCursors.insert(cursor);
        arguments.insert(QStringLiteral("cursor"), cursor);
    }
}

QCoro::Task<void> DingTalkCalendarMCPClient::disconnect()
{
    if (client_)
        co_await client_->disconnect();
    client_.reset();
}

} // namespace vesk
