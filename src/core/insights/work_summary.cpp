#include "core/insights/work_summary.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

#include <QJsonArray>

namespace vesk {

namespace {

namespace strict = json::strict;

// Every element of the required list `key`, each an object read by `decode`.
template <class T, class Decode>
QList<T> requiredObjectList(const QJsonObject& object, const char* key, Decode decode)
{
    return strict::listOf<T>(strict::requiredArray(object, key),
                             [&](const QJsonValue& value) { return decode(strict::asObject(value, key)); });
}

QJsonObject topicJson(const TopicSummary& topic)
{
    return {{QStringLiteral("topic"), topic.topic},
            {QStringLiteral("workThemes"), QJsonArray::fromStringList(topic.workThemes)},
            {QStringLiteral("keyActivities"), QJsonArray::fromStringList(topic.keyActivities)},
            {QStringLiteral("durationMinutes"), topic.durationMinutes},
            {QStringLiteral("percentage"), topic.percentage}};
}

TopicSummary topicFromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("topic")).required(), strict::requiredStringList(object, "workThemes"),
            strict::requiredStringList(object, "keyActivities"),
            json::integer(object, QStringLiteral("durationMinutes")).required(),
            json::number(object, QStringLiteral("percentage")).required()};
}

QJsonObject contactJson(const ContactSummary& contact)
{
    return {{QStringLiteral("name"), contact.name},
            {QStringLiteral("count"), contact.count},
            {QStringLiteral("context"), contact.context}};
}

ContactSummary contactFromJson(const QJsonObject& object)
{
    return {json::string(object, QStringLiteral("name")).required(),
            json::integer(object, QStringLiteral("count")).required(),
            json::string(object, QStringLiteral("context")).required()};
}

} // namespace

QJsonObject WorkSummary::toJson(DateEncoding dates) const
{
    QJsonObject object;
    object.insert(QStringLiteral("generatedAt"), dates::toJson(generatedAt, dates));
    object.insert(QStringLiteral("totalDurationMinutes"), totalDurationMinutes);
    object.insert(QStringLiteral("desktopOwner"), desktopOwner);
    object.insert(QStringLiteral("topics"), strict::arrayOf(topics, topicJson));
    object.insert(QStringLiteral("workContents"), QJsonArray::fromStringList(workContents));
    object.insert(QStringLiteral("workScopeApps"), QJsonArray::fromStringList(workScopeApps));
    object.insert(QStringLiteral("contacts"), strict::arrayOf(contacts, contactJson));
    object.insert(QStringLiteral("timeline"), strict::arrayOf(timeline, [dates](const WorkSummaryTimelineItem& item) {
                      return QJsonObject{{QStringLiteral("id"), item.id},
                                         {QStringLiteral("startTime"), dates::toJson(item.startTime, dates)},
                                         {QStringLiteral("endTime"), dates::toJson(item.endTime, dates)},
                                         {QStringLiteral("topic"), item.topic},
                                         {QStringLiteral("workTheme"), item.workTheme},
                                         {QStringLiteral("activity"), item.activity},
                                         {QStringLiteral("contacts"), QJsonArray::fromStringList(item.contacts)}};
                  }));
    object.insert(QStringLiteral("processSteps"), QJsonArray::fromStringList(processSteps));
    object.insert(QStringLiteral("completedTasks"), QJsonArray::fromStringList(completedTasks));
    object.insert(QStringLiteral("pendingTasks"), QJsonArray::fromStringList(pendingTasks));
    object.insert(QStringLiteral("oneLiner"), oneLiner);
    return object;
}

WorkSummary WorkSummary::fromJson(const QJsonObject& object, DateEncoding dates)
{
    WorkSummary summary;
    summary.generatedAt = json::date(object, QStringLiteral("generatedAt"), dates).required();
    summary.totalDurationMinutes = json::integer(object, QStringLiteral("totalDurationMinutes")).required();
    summary.desktopOwner = json::string(object, QStringLiteral("desktopOwner")).required();
    summary.topics = requiredObjectList<TopicSummary>(object, "topics", topicFromJson);
    summary.workContents = strict::requiredStringList(object, "workContents");
    summary.workScopeApps = strict::requiredStringList(object, "workScopeApps");
    summary.contacts = requiredObjectList<ContactSummary>(object, "contacts", contactFromJson);
    summary.timeline = requiredObjectList<WorkSummaryTimelineItem>(object, "timeline", [dates](const QJsonObject& item) {
        return WorkSummaryTimelineItem{json::string(item, QStringLiteral("id")).required(),
                                       json::date(item, QStringLiteral("startTime"), dates).required(),
                                       json::date(item, QStringLiteral("endTime"), dates).required(),
                                       json::string(item, QStringLiteral("topic")).required(),
                                       json::string(item, QStringLiteral("workTheme")).required(),
                                       json::string(item, QStringLiteral("activity")).required(),
                                       strict::requiredStringList(item, "contacts")};
    });
    summary.processSteps = strict::requiredStringList(object, "processSteps");
    summary.completedTasks = strict::requiredStringList(object, "completedTasks");
    summary.pendingTasks = strict::requiredStringList(object, "pendingTasks");
    summary.oneLiner = json::string(object, QStringLiteral("oneLiner")).required();
    return summary;
}

} // namespace vesk
