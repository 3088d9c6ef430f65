#include "core/insights/insight.h"

#include "core/base/enum_names.h"
#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/uuid.h"

#include <QJsonArray>

namespace vesk {

namespace {

// In the order of the enumeration's cases.
const char* const insightTypeNames[] = {"pattern", "focus", "trend", "deepWork", "fragmentation", "efficiency"};

} // namespace

QString toRaw(InsightType type)
{
    return enums::rawName(insightTypeNames, type);
}

std::optional<InsightType> insightTypeFromRaw(const QString& raw)
{
    return enums::fromRawName<InsightType>(insightTypeNames, raw);
}

Insight Insight::fromJson(const QJsonObject& object, DateEncoding dates)
{
    namespace strict = json::strict;
    Insight insight;
    insight.id = strict::requiredUUID(object, "id");
    const QString typeText = strict::requiredString(object, "type");
    const std::optional<InsightType> type = insightTypeFromRaw(typeText);
    if (!type)
        throw DecodeError("unknown insight type \"" + typeText.toStdString() + "\"");
    insight.type = *type;
    insight.title = strict::requiredString(object, "title");
    insight.body = strict::requiredString(object, "body");
    insight.metric = strict::requiredString(object, "metric");
    insight.metricLabel = strict::requiredString(object, "metricLabel");
    insight.createdAt = strict::requiredDate(object, "createdAt", dates);

    // The tolerant five: a missing key or null reads as the default; a value of another type
    // fails the record like any other malformed member.
    insight.sessionIds = strict::optionalStringList(object, "sessionIds").value_or(QStringList());
    insight.isRead = strict::optionalBool(object, "isRead").value_or(false);
    insight.isDismissed = strict::optionalBool(object, "isDismissed").value_or(false);
    insight.isLocked = strict::optionalBool(object, "isLocked").value_or(false);
    insight.unlockHint = strict::optionalString(object, "unlockHint");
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
