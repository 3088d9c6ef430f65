#include "core/identity/task_observation.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

#include <QJsonArray>

namespace vesk {

namespace strict = json::strict;

TaskIdentityFields TaskObservation::identityFields() const
{
    return TaskIdentityFields(id, title, detail, deliverable, projectID, recipientName, sourceTaskName, account, environment,
                              instanceDate, userEdited, explicitNewInstance);
}

TaskObservation TaskObservation::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    TaskObservation o;
    o.id = strict::requiredString(object, "id");
    o.title = strict::requiredString(object, "title");
    o.detail = strict::optionalString(object, "detail");
    o.deliverable = strict::optionalString(object, "deliverable");
    o.sourceTaskName = strict::optionalString(object, "sourceTaskName");
    o.projectID = strict::optionalString(object, "projectID");
    o.recipientName = strict::optionalString(object, "recipientName");
    o.account = strict::optionalString(object, "account");
    o.environment = strict::optionalString(object, "environment");
    o.instanceDate = strict::optionalString(object, "instanceDate");
    o.actionType = strict::optionalString(object, "actionType");
    o.priority = strict::optionalInt(object, "priority");
    o.confidence = strict::optionalDouble(object, "confidence");
    o.createdAt = strict::optionalDate(object, "createdAt", encoding);
    o.acceptanceCriteria = strict::optionalStringList(object, "acceptanceCriteria");
    o.userEdited = strict::optionalBool(object, "userEdited").value_or(false);
    o.explicitNewInstance = strict::optionalBool(object, "explicitNewInstance").value_or(false);
    return o;
}

QJsonObject TaskObservation::toJson(DateEncoding encoding) const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("userEdited"), userEdited},
                       {QStringLiteral("explicitNewInstance"), explicitNewInstance}};
    json::insertIfPresent(object, QStringLiteral("detail"), detail);
    json::insertIfPresent(object, QStringLiteral("deliverable"), deliverable);
    json::insertIfPresent(object, QStringLiteral("sourceTaskName"), sourceTaskName);
    json::insertIfPresent(object, QStringLiteral("projectID"), projectID);
    json::insertIfPresent(object, QStringLiteral("recipientName"), recipientName);
    json::insertIfPresent(object, QStringLiteral("account"), account);
    json::insertIfPresent(object, QStringLiteral("environment"), environment);
    json::insertIfPresent(object, QStringLiteral("instanceDate"), instanceDate);
    json::insertIfPresent(object, QStringLiteral("actionType"), actionType);
    if (priority)
        object.insert(QStringLiteral("priority"), *priority);
    json::insertIfPresent(object, QStringLiteral("confidence"), confidence);
    json::insertIfPresent(object, QStringLiteral("createdAt"), createdAt, encoding);
    strict::insertIfPresent(object, "acceptanceCriteria", acceptanceCriteria);
    return object;
}

QString toRaw(TaskObservationSource::Kind kind)
{
    switch (kind) {
    case TaskObservationSource::Kind::live:
        return QStringLiteral("live");
    case TaskObservationSource::Kind::final:
        return QStringLiteral("final");
    case TaskObservationSource::Kind::manual:
        return QStringLiteral("manual");
    case TaskObservationSource::Kind::regenerate:
        return QStringLiteral("regenerate");
    case TaskObservationSource::Kind::history:
        return QStringLiteral("history");
    case TaskObservationSource::Kind::crossSession:
        return QStringLiteral("cross-session");
    }
    return {};
}

std::optional<TaskObservationSource::Kind> taskObservationSourceKindFromRaw(const QString& raw)
{
    using K = TaskObservationSource::Kind;
    for (const auto kind : {K::live, K::final, K::manual, K::regenerate, K::history, K::crossSession}) {
        if (toRaw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString TaskObservationSource::key() const
{
    QStringList parts{toRaw(kind)};
    if (sessionID && !sessionID->isEmpty())
        parts.append(*sessionID);
    if (windowIndex)
        parts.append(QStringLiteral("w") + QString::number(*windowIndex));
    if (frameRange)
        parts.append(QStringLiteral("f") + QString::number(frameRange->first) + QLatin1Char('-')
                     + QString::number(frameRange->second));
    return parts.join(QLatin1Char(':'));
}

std::optional<QString> TaskObservationSource::liveSessionID(const std::optional<QString>& key)
{
    if (!key)
        return std::nullopt;
    const QStringList pieces = key->split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (pieces.size() < 2 || pieces[0] != QLatin1String("live"))
        return std::nullopt;
    const QString& second = pieces[1];
    if (second.isEmpty() || second.startsWith(QLatin1Char('w')) || second.startsWith(QLatin1Char('f')))
        return std::nullopt;
    return second;
}

TaskObservationSource TaskObservationSource::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    TaskObservationSource source;
    const auto kind = taskObservationSourceKindFromRaw(strict::requiredString(object, "kind"));
    if (!kind)
        throw DecodeError("unknown value for key \"kind\"");
    source.kind = *kind;
    source.sessionID = strict::optionalString(object, "sessionID");
    source.windowIndex = strict::optionalInt(object, "windowIndex");
    if (const auto range = strict::optionalArray(object, "frameRange")) {
        const auto isInteger = [](const QJsonValue& v) {
            QJsonObject wrapper{{QStringLiteral("v"), v}};
            return json::integer(wrapper, QStringLiteral("v")).ok();
        };
        if (range->size() != 2 || !isInteger(range->at(0)) || !isInteger(range->at(1)))
            throw DecodeError("wrong type for key \"frameRange\"");
        const auto first = static_cast<qint64>(range->at(0).toDouble());
        const auto last = static_cast<qint64>(range->at(1).toDouble());
        if (first > last)
            throw DecodeError("key \"frameRange\" ends before it starts");
        source.frameRange = std::pair{first, last};
    }
    source.capturedAt = strict::optionalDate(object, "capturedAt", encoding);
    return source;
}

QJsonObject TaskObservationSource::toJson(DateEncoding encoding) const
{
    QJsonObject object{{QStringLiteral("kind"), toRaw(kind)}};
    json::insertIfPresent(object, QStringLiteral("sessionID"), sessionID);
    if (windowIndex)
        object.insert(QStringLiteral("windowIndex"), *windowIndex);
    if (frameRange)
        object.insert(QStringLiteral("frameRange"), QJsonArray{frameRange->first, frameRange->second});
    json::insertIfPresent(object, QStringLiteral("capturedAt"), capturedAt, encoding);
    return object;
}

TaskObservationSourceLink TaskObservationSourceLink::fromJson(const QJsonObject& object)
{
    TaskObservationSourceLink link;
    link.observationID = strict::requiredString(object, "observationID");
    link.sourceRef = strict::requiredString(object, "sourceRef");
    link.targetID = strict::optionalString(object, "targetID");
    link.groupID = strict::optionalString(object, "groupID");
    const auto action = taskReconciliationActionFromRaw(strict::requiredString(object, "action"));
    if (!action)
        throw DecodeError("unknown value for key \"action\"");
    link.action = *action;
    return link;
}

QJsonObject TaskObservationSourceLink::toJson() const
{
    QJsonObject object{{QStringLiteral("observationID"), observationID},
                       {QStringLiteral("sourceRef"), sourceRef},
                       {QStringLiteral("action"), toRaw(action)}};
    json::insertIfPresent(object, QStringLiteral("targetID"), targetID);
    json::insertIfPresent(object, QStringLiteral("groupID"), groupID);
    return object;
}

} // namespace vesk
