#pragma once

#include "core/connectors/dingtalk_calendar_records.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;

namespace vesk {

class Clock;
class McpClient;

// A failure of the calendar client itself; the description is what the connector sheet shows
// after "同步失败：".
class DingTalkMCPError : public std::runtime_error {
public:
    enum class Kind { toolError, notConnected };

    static DingTalkMCPError toolError(const QString& message);
    static DingTalkMCPError notConnected();

    Kind kind() const { return kind_; }
    QString description() const { return description_; }

private:
    DingTalkMCPError(Kind kind, QString description);
    Kind kind_;
    QString description_;
};

// Reads the user's DingTalk calendar from DingTalk's Model Context Protocol server: connect, list
// the tools, then "list_calendar_events" page by page for a window. One client serves one sync run
// (connect, fetches, disconnect). Failures of the connection and of the protocol are thrown as they
// come (URLError, McpError); every request must be answered within 30 s on the clock. Main thread.
class DingTalkCalendarMCPClient {
public:
    struct Options {
        QNetworkAccessManager* network = nullptr; // the shared session when null
        Clock* clock = nullptr;                   // systemClock() when null
        std::chrono::milliseconds requestTimeout{30000};
        // The most pages one fetch reads; a server announcing more ends the fetch incomplete.
        int maxPages = 50;
    };

    DingTalkCalendarMCPClient();
    explicit DingTalkCalendarMCPClient(Options options);
    ~DingTalkCalendarMCPClient();

    // Creates the protocol client for `endpoint`, connects and returns the server's tool names. A
    // failed connection leaves the client in place for disconnect().
    QCoro::Task<QStringList> connectAndListTools(QUrl endpoint);
    // The events of [startDate, endDate], page by page; `limit` per page is capped at 100 (0 or
    // less is sent as is). Throws DingTalkMCPError notConnected before connecting, toolError for a
    // reply flagged as an error or unreadable.
    QCoro::Task<DingTalkCalendarFetchResult> fetchCalendarEvents(QDateTime startDate, QDateTime endDate, int limit);
    // Ends the session and drops the protocol client; never throws, safe when never connected.
    QCoro::Task<void> disconnect();

private:
    QCoro::Task<QString> callTool(QString name, QJsonObject arguments);

    Options options_;
    std::unique_ptr<McpClient> client_;
};

} // namespace vesk
