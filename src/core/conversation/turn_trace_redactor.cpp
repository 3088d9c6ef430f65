#include "core/conversation/turn_trace_redactor.h"

#include "core/base/secret_redaction.h"
#include "core/base/text_units.h"
#include "core/conversation/turn_trace_record.h"
#include "core/tools/conversation_query_tasks_result_data.h"
#include "core/tools/conversation_tool_name.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

const QString ellipsis = QStringLiteral("…");

QString cut(const QString& text, qsizetype limit)
{
    if (text::graphemeCount(text) <= limit)
        return text;
    return text::graphemePrefix(text, limit) + ellipsis;
}

bool isSensitiveKey(const QString& key)
{
    static const char* const words[] = {"token",  "secret", "password",   "passwd",
                                        "apikey", "api_key", "credential", "authorization"};
    const QString lowered = key.toLower();
    return std::any_of(std::begin(words), std::end(words),
                       [&](const char* word) { return lowered.contains(QLatin1String(word)); });
}

QString numberText(double value)
{
    if (std::isfinite(value) && std::round(value) == value && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A debugging text of a value that is not an object: its kind, then its content.
QString debugText(const ConversationJSON& value)
{
    using Kind = ConversationJSON::Kind;
    switch (value.kind()) {
    case Kind::boolean:
        return value.boolValue() ? QStringLiteral("bool(true)") : QStringLiteral("bool(false)");
    case Kind::number:
        return QStringLiteral("number(") + numberText(value.numberValue()) + u')';
    case Kind::string:
        return QStringLiteral("string(\"") + value.stringValue().value_or(QString()) + QStringLiteral("\")");
    case Kind::array:
        try {
            return QStringLiteral("array(") + QString::fromUtf8(value.toJsonText()) + u')';
        } catch (const EncodeError&) {
            return QStringLiteral("array(%1 elements)").arg(value.arrayValue()->size());
        }
    case Kind::object:
    case Kind::null:
        break;
    }
    return QStringLiteral("null");
}

bool codePointLess(const QString& a, const QString& b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

QString valueEntry(const ConversationJSON& value)
{
    using Kind = ConversationJSON::Kind;
    switch (value.kind()) {
    case Kind::boolean:
        return value.boolValue() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::number:
        return numberText(value.numberValue());
    case Kind::string:
        return cut(SecretRedaction::redactingSecrets(*value.stringValue()), 80);
    case Kind::array:
        return u'[' + QString::number(value.arrayValue()->size()) + QStringLiteral("项]");
    case Kind::object:
        return QStringLiteral("{…}");
    case Kind::null:
        break;
    }
    return QStringLiteral("null");
}

} // namespace

QString TurnTraceRedactor::redact(const QString& text)
{
    return SecretRedaction::redactingSecrets(text);
}

QString TurnTraceRedactor::argumentSummary(const ConversationJSON& arguments)
{
    const std::optional<ConversationJSON::Object> object = arguments.objectValue();
    if (!object)
        return cut(SecretRedaction::redactingSecrets(debugText(arguments)), 120);
    QStringList keys = object->keys();
    std::sort(keys.begin(), keys.end(), codePointLess);
    QStringList entries;
    for (const QString& key : keys) {
        const QString value = isSensitiveKey(key) ? SecretRedaction::redactionMask : valueEntry(object->value(key));
        entries.append(key + u'=' + value);
    }
    return cut(entries.join(u' '), 400);
}

QString TurnTraceRedactor::modelOutput(const ConversationModelReply& reply, qint64 round)
{
    QStringList parts;
    if (reply.text && !reply.text->isEmpty())
        parts.append(*reply.text);
    for (const ConversationModelToolCall& call : reply.toolCalls)
        parts.append(call.name + u'(' + call.arguments + u')');
    if (reply.formatIssue)
        parts.append(QStringLiteral("（无法解析）") + reply.formatIssue->raw);
    const QString body = cut(SecretRedaction::redactingSecrets(parts.join(u'\n')), 4000);
    return QStringLiteral("[第 ") + QString::number(round) + QStringLiteral(" 轮]\n") + body;
}

TurnTraceRecord::ToolCall TurnTraceRecord::ToolCall::make(const QString& callID, const QString& name,
                                                          const ConversationJSON& arguments,
                                                          const ConversationToolResult& result, bool executed, bool replayed)
{
    ToolCall call;
    call.callID = callID;
    call.name = name;
    if (executed && name == ConversationToolName::queryTasks && result.data) {
        try {
            call.cursor = result.data->decoded<ConversationQueryTasksResultData>().cursor;
        } catch (const DecodeError&) {
            // Data that is no query answer has no cursor to trace.
        } catch (const EncodeError&) {
        }
    }
    call.arguments = TurnTraceRedactor::argumentSummary(arguments);
    if (replayed)
        call.status = QStringLiteral("replayed");
    else if (!executed)
        call.status = QStringLiteral("refused");
    else
        call.status = toRaw(result.status);
    if (result.failureReason)
        call.failureReason = cut(SecretRedaction::redactingSecrets(*result.failureReason), 200);
    return call;
}

} // namespace vesk
