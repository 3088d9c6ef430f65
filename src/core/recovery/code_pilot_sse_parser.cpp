#include "core/recovery/code_pilot_sse_parser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {

namespace {

using SseUpdate = CodePilotStreamUpdate;
using SseKind = CodePilotStreamUpdate::Kind;

SseUpdate sseWithText(SseKind kind, QString text)
{
    SseUpdate update;
    update.kind = kind;
    update.text = std::move(text);
    return update;
}

// Spaces, tabs and the other space separators; a line holds no line break.
QString sseTrimSpaces(const QString& text)
{
    const auto isSpace = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text.at(begin)))
        ++begin;
    while (end > begin && isSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The data as text: a string itself, an object or array as compact JSON, a number in decimal, a
// truth value as "true"/"false", nothing for a missing value or null.
QString sseStringify(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Double: {
        const double number = value.toDouble();
        const qint64 whole = static_cast<qint64>(number);
        return static_cast<double>(whole) == number ? QString::number(whole) : QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
    case QJsonValue::Undefined: return {};
    }
    return {};
}

std::optional<QJsonObject> sseDictionary(const QJsonValue& value)
{
    if (value.isObject())
        return value.toObject();
    if (value.isString()) {
        const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
        if (document.isObject())
            return document.object();
    }
    return std::nullopt;
}

} // namespace

CodePilotStreamUpdate CodePilotSSEParser::endedWithoutResult()
{
    resultSeen_ = true;
    return sseWithText(SseKind::endedWithoutResult, text_.trimmed());
}

QList<CodePilotStreamUpdate> CodePilotSSEParser::finishAtEndOfStream()
{
    if (resultSeen_)
        return {};
    return {endedWithoutResult()};
}

QList<CodePilotStreamUpdate> CodePilotSSEParser::consume(const QString& line)
{
    static const QString prefix = QStringLiteral("data:");
    if (!line.startsWith(prefix))
        return {};
    const QString payload = sseTrimSpaces(line.mid(prefix.size()));
    if (payload.isEmpty())
        return {};
    if (payload == QLatin1String("[DONE]")) {
        if (resultSeen_)
            return {};
        return {endedWithoutResult()};
    }
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
    if (!document.isObject())
        return {};
    const QJsonObject event = document.object();
    const QJsonValue typeValue = event.value(QStringLiteral("type"));
    if (!typeValue.isString())
        return {};
    const QString type = typeValue.toString();
    const QJsonValue data = event.value(QStringLiteral("data"));

    if (type == QLatin1String("text")) {
        const QString piece = sseStringify(data);
        text_ += piece;
        return {sseWithText(SseKind::text, piece)};
    }
    if (type == QLatin1String("thinking"))
        return {sseWithText(SseKind::thinking, sseStringify(data))};
    if (type == QLatin1String("tool_use")) {
        const auto object = sseDictionary(data);
        const QJsonValue name = object ? object->value(QStringLiteral("name")) : QJsonValue();
        return {sseWithText(SseKind::toolStarted, name.isString() ? name.toString() : QStringLiteral("工具调用"))};
    }
    if (type == QLatin1String("tool_result")) {
        const auto object = sseDictionary(data);
        SseUpdate update;
        update.kind = SseKind::toolFinished;
        if (object) {
            const QJsonValue name = object->value(QStringLiteral("name"));
            if (name.isString())
                update.toolName = name.toString();
            const QJsonValue isError = object->value(QStringLiteral("is_error"));
            update.isError = isError.isBool() && isError.toBool();
        }
        return {update};
    }
    if (type == QLatin1String("permission_request")) {
        const QString asked = sseStringify(data);
        return {sseWithText(SseKind::waitingForUser, asked.isEmpty() ? QStringLiteral("等待授权") : asked)};
    }
    if (type == QLatin1String("status"))
        return {sseWithText(SseKind::status, sseStringify(data))};
    if (type == QLatin1String("error")) {
        resultSeen_ = true;
        const QString message = sseStringify(data);
        return {sseWithText(SseKind::failed, message.isEmpty() ? QStringLiteral("CodePilot 执行失败") : message)};
    }
    if (type == QLatin1String("result")) {
        const auto object = sseDictionary(data);
        if (object) {
            if (object->value(QStringLiteral("is_error")) == QJsonValue(true)) {
                resultSeen_ = true;
                QString message = QStringLiteral("CodePilot 执行失败");
                const QJsonValue errors = object->value(QStringLiteral("errors"));
                bool allText = errors.isArray();
                QStringList lines;
                for (const QJsonValue& error : errors.toArray()) {
                    allText = allText && error.isString();
                    lines.append(error.toString());
                }
                if (allText)
                    message = lines.join(QLatin1Char('\n'));
                else if (object->value(QStringLiteral("subtype")).isString())
                    message = object->value(QStringLiteral("subtype")).toString();
                return {sseWithText(SseKind::failed, message)};
            }
            const QJsonValue reason = object->value(QStringLiteral("finish_reason"));
            if (reason == QJsonValue(QStringLiteral("interrupted")) || reason == QJsonValue(QStringLiteral("inProgress")))
                return {sseWithText(SseKind::status, reason.toString())};
        }
        resultSeen_ = true;
        SseUpdate update;
        update.kind = SseKind::completed;
        update.result = AgentExecutionResult::fromAssistantText(text_, std::nullopt);
        return {update};
    }
    if (type == QLatin1String("done")) {
        QList<SseUpdate> updates;
        if (!resultSeen_)
            updates.append(endedWithoutResult());
        updates.append(SseUpdate{});
        return updates;
    }
    return {};
}

} // namespace vesk
