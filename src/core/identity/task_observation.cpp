#include "core/identity/task_observation.h"

#include "core/base/json.h"
#include "core/identity/record_json.h"

#include <QJsonArray>

namespace vesk {

TaskIdentityFields TaskObservation::identityFields() const
{
    return TaskIdentityFields(id, title, detail, deliverable, projectID, recipientName, sourceTaskName, account, environment,
                              instanceDate, userEdited, explicitNewInstance);
}

TaskObservation TaskObservation::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    TaskObservation o;
    o.id = recordjson::requiredString(object, QStringLiteral("id"));
    o.title = recordjson::requiredString(object, QStringLiteral("title"));
    o.detail = recordjson::optionalString(object, QStringLiteral("detail"));
    o.deliverable = recordjson::optionalString(object, QStringLiteral("deliverable"));
    o.sourceTaskName = recordjson::optionalString(object, QStringLiteral("sourceTaskName"));
    o.projectID = recordjson::optionalString(object, QStringLiteral("projectID"));
    o.recipientName = recordjson::optionalString(object, QStringLiteral("recipientName"));
    o.account = recordjson::optionalString(object, QStringLiteral("account"));
    o.environment = recordjson::optionalString(object, QStringLiteral("environment"));
    o.instanceDate = recordjson::optionalString(object, QStringLiteral("instanceDate"));
    o.actionType = recordjson::optionalString(object, QStringLiteral("actionType"));
    o.priority = recordjson::optionalInteger(object, QStringLiteral("priority"));
    o.confidence = recordjson::optionalNumber(object, QStringLiteral("confidence"));
    o.createdAt = recordjson::optionalDate(object, QStringLiteral("createdAt"), encoding);
    o.acceptanceCriteria = recordjson::optionalStringList(object, QStringLiteral("acceptanceCriteria"));
    o.userEdited = recordjson::flag(object, QStringLiteral("userEdited"), false);
    o.explicitNewInstance = recordjson::flag(object, QStringLiteral("explicitNewInstance"), false);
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
    recordjson::insertIfPresent(object, QStringLiteral("acceptanceCriteria"), acceptanceCriteria);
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
    const auto kind = taskObservationSourceKindFromRaw(recordjson::requiredString(object, QStringLiteral("kind")));
    if (!kind)
        throw DecodeError("unknown value for key \"kind\"");
    source.kind = *kind;
    source.sessionID = recordjson::optionalString(object, QStringLiteral("sessionID"));
    source.windowIndex = recordjson::optionalInteger(object, QStringLiteral("windowIndex"));
    if (const auto range = recordjson::optionalArray(object, QStringLiteral("frameRange"))) {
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
    source.capturedAt = recordjson::optionalDate(object, QStringLiteral("capturedAt"), encoding);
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
    link.observationID = recordjson::requiredString(object, QStringLiteral("observationID"));
    link.sourceRef = recordjson::requiredString(object, QStringLiteral("sourceRef"));
    link.targetID = recordjson::optionalString(object, QStringLiteral("targetID"));
    link.groupID = recordjson::optionalString(object, QStringLiteral("groupID"));
    const auto action = taskReconciliationActionFromRaw(recordjson::requiredString(object, QStringLiteral("action")));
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
