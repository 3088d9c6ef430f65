#include "support/scripted_mcp_server.h"

#include <QJsonDocument>

namespace vesk {

ScriptedMcpServer::ToolReply ScriptedMcpServer::ToolReply::text(const QString& text, bool isError)
{
    ToolReply reply;
    QJsonObject item;
    item.insert(QStringLiteral("type"), QStringLiteral("text"));
    item.insert(QStringLiteral("text"), text);
    reply.content.append(item);
    reply.isError = isError;
    return reply;
}

ScriptedMcpServer::ToolReply ScriptedMcpServer::ToolReply::texts(const QStringList& texts)
{
    ToolReply reply;
    for (const QString& text : texts) {
        QJsonObject item;
        item.insert(QStringLiteral("type"), QStringLiteral("text"));
        item.insert(QStringLiteral("text"), text);
        reply.content.append(item);
    }
    return reply;
}

ScriptedMcpServer::ScriptedMcpServer()
{
    http.setRoute("POST", QStringLiteral("/mcp"), [this](const RecordedRequest& request) { return answer(request); });
    http.setRoute("DELETE", QStringLiteral("/mcp"), ScriptedReply::text(200, ""));
}

QList<QJsonObject> ScriptedMcpServer::toolCalls() const
{
    QList<QJsonObject> calls;
    for (const QJsonObject& message : messages_) {
        if (message.value(QStringLiteral("method")).toString() == QLatin1String("tools/call"))
            calls.append(message.value(QStringLiteral("params")).toObject().value(QStringLiteral("arguments")).toObject());
    }
    return calls;
}

ScriptedReply ScriptedMcpServer::reply(const QJsonObject& message, const QJsonObject& result)
{
    QJsonObject answer;
    answer.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    answer.insert(QStringLiteral("id"), message.value(QStringLiteral("id")));
    answer.insert(QStringLiteral("result"), result);
    const QByteArray body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    if (!answerAsEvents)
        return ScriptedReply::json(200, body);
    const QByteArray notice = R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info","data":"working"}})";
    return ScriptedReply::eventStream({ScriptedReply::event(notice), ScriptedReply::event(body)});
}

ScriptedReply ScriptedMcpServer::answer(const RecordedRequest& request)
{
    const QJsonObject message = QJsonDocument::fromJson(request.body).object();
    messages_.append(message);
    const QString method = message.value(QStringLiteral("method")).toString();
    if (method == QLatin1String("initialize")) {
        QJsonObject info;
        info.insert(QStringLiteral("name"), QStringLiteral("calendar"));
        info.insert(QStringLiteral("version"), QStringLiteral("1"));
        QJsonObject result;
        result.insert(QStringLiteral("protocolVersion"), QStringLiteral("2025-11-25"));
        result.insert(QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject()}});
        result.insert(QStringLiteral("serverInfo"), info);
        return reply(message, result).withHeader("Mcp-Session-Id", "sess-1");
    }
    if (method.startsWith(QLatin1String("notifications/")))
        return ScriptedReply::text(202, "");
    if (method == QLatin1String("tools/list")) {
        QJsonArray list;
        for (const QString& name : tools)
            list.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("inputSchema"), QJsonObject()}});
        return reply(message, QJsonObject{{QStringLiteral("tools"), list}});
    }
    if (method == QLatin1String("tools/call")) {
        ToolReply tool;
        if (handler_) {
            tool = handler_(message.value(QStringLiteral("params")).toObject().value(QStringLiteral("arguments")).toObject());
        } else if (!replies_.isEmpty()) {
            tool = replies_.size() > 1 ? replies_.takeFirst() : replies_.first();
        }
        if (tool.neverAnswer)
            return ScriptedReply::neverAnswer();
        QJsonObject result;
        result.insert(QStringLiteral("content"), tool.content);
        if (tool.isError)
            result.insert(QStringLiteral("isError"), true);
        return reply(message, result);
    }
    QJsonObject error;
    error.insert(QStringLiteral("code"), -32601);
    error.insert(QStringLiteral("message"), QStringLiteral("Method not found"));
    QJsonObject answer;
    answer.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    answer.insert(QStringLiteral("id"), message.value(QStringLiteral("id")));
    answer.insert(QStringLiteral("error"), error);
    return ScriptedReply::json(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

} // namespace vesk
