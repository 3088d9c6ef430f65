#pragma once

#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// A small Model Context Protocol server over the streamable HTTP transport on loopback, on top of
// ScriptedHttpServer: "initialize" (hands out the session id "sess-1"), the "notifications/initialized"
// notice (202), "tools/list" and "tools/call" with scripted replies, and DELETE to end the session.
// Answers come as JSON bodies or, with `answerAsEvents`, as one server-sent event (after a notice of
// the server's own, which the client must skip). Main thread.
class ScriptedMcpServer {
public:
    struct ToolReply {
        QJsonArray content;
        bool isError = false;
        // Held back: the request is recorded and never answered.
        bool neverAnswer = false;

        static ToolReply text(const QString& text, bool isError = false);
        static ToolReply texts(const QStringList& texts);
    };

    ScriptedMcpServer();

    bool listen() { return http.listen(); }
    QUrl endpoint() const { return http.url(QStringLiteral("/mcp")); }

    // Each tools/call takes the next reply; the last one answers every further call.
    void setToolReplies(QList<ToolReply> replies) { replies_ = std::move(replies); }
    // The reply is computed from the call's arguments.
    void setToolHandler(std::function<ToolReply(const QJsonObject& arguments)> handler) { handler_ = std::move(handler); }

    bool answerAsEvents = false;
    QStringList tools{QStringLiteral("list_calendar_events")};

    // The JSON-RPC messages received, in order (method, params, id).
    QList<QJsonObject> messages() const { return messages_; }
    // The arguments of every tools/call, in order.
    QList<QJsonObject> toolCalls() const;

    ScriptedHttpServer http;

private:
    ScriptedReply answer(const RecordedRequest& request);
    ScriptedReply reply(const QJsonObject& message, const QJsonObject& result);

    QList<ToolReply> replies_;
    std::function<ToolReply(const QJsonObject&)> handler_;
    QList<QJsonObject> messages_;
};

} // namespace vesk
