#include "core/insights/insight.h"

#include "core/base/json.h"
#include "core/base/uuid.h"

#include <QJsonArray>

namespace vesk {

QString toRaw(InsightType type)
{
    switch (type) {
    case InsightType::pattern:
        return QStringLiteral("pattern");
    case InsightType::focus:
        return QStringLiteral("focus");
    case InsightType::trend:
        return QStringLiteral("trend");
    case InsightType::deepWork:
        return QStringLiteral("deepWork");
    case InsightType::fragmentation:
        return QStringLiteral("fragmentation");
    case InsightType::efficiency:
        return QStringLiteral("efficiency");
    }
    return QStringLiteral("trend");
}

std::optional<InsightType> insightTypeFromRaw(const QString& raw)
{
    for (InsightType type : allInsightTypes) {
        if (toRaw(type) == raw)
            return type;
    }
    return std::nullopt;
}

Insight Insight::fromJson(const QJsonObject& object, DateEncoding dates)
{
    Insight insight;
    const QString idText = json::string(object, QStringLiteral("id")).required();
    const std::optional<QUuid> id = uuidFromString(idText);
    if (!id)
        throw DecodeError("\"id\" is no UUID");
    insight.id = *id;
    const QString typeText = json::string(object, QStringLiteral("type")).required();
    const std::optional<InsightType> type = insightTypeFromRaw(typeText);
    if (!type)
        throw DecodeError("unknown insight type \"" + typeText.toStdString() + "\"");
    insight.type = *type;
    insight.title = json::string(object, QStringLiteral("title")).required();
    insight.body = json::string(object, QStringLiteral("body")).required();
    insight.metric = json::string(object, QStringLiteral("metric")).required();
    insight.metricLabel = json::string(object, QStringLiteral("metricLabel")).required();
    insight.createdAt = json::date(object, QStringLiteral("createdAt"), dates).required();

    // The tolerant five: a missing key or null reads as the default; a value of another type
    // fails the record like any other malformed member.
    const auto sessionIds = json::array(object, QStringLiteral("sessionIds"));
    if (sessionIds.wrongType())
        sessionIds.required();
    for (const QJsonValue& value : sessionIds.value) {
        if (!value.isString())
            throw DecodeError("\"sessionIds\" holds a value that is no text");
        insight.sessionIds.append(value.toString());
    }
    const auto flag = [&](const QString& key) {
        const auto field = json::boolean(object, key);
        return field.absent() ? false : field.required();
    };
    insight.isRead = flag(QStringLiteral("isRead"));
    insight.isDismissed = flag(QStringLiteral("isDismissed"));
    insight.isLocked = flag(QStringLiteral("isLocked"));
    const auto hint = json::string(object, QStringLiteral("unlockHint"));
    if (!hint.absent())
        insight.unlockHint = hint.required();
    return insight;
}

QJsonObject Insight::toJson(DateEncoding dates) const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), uuidString(id));
    object.insert(QStringLiteral("type"), toRaw(type));
    object.insert(QStringLiteral("title"), title);
    object.insert(QStringLiteral("body"), body);
    object.insert(QStringLiteral("metric"), metric);
    object.insert(QStringLiteral("metricLabel"), metricLabel);
    object.insert(QStringLiteral("createdAt"), dates::toJson(createdAt, dates));
    object.insert(QStringLiteral("sessionIds"), QJsonArray::fromStringList(sessionIds));
    object.insert(QStringLiteral("isRead"), isRead);
    object.insert(QStringLiteral("isDismissed"), isDismissed);
    object.insert(QStringLiteral("isLocked"), isLocked);
    json::insertIfPresent(object, QStringLiteral("unlockHint"), unlockHint);
    return object;
}

} // namespace vesk
