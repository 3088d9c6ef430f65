#include "core/insights/work_summary.h"

#include "core/base/json.h"

#include <QJsonArray>

namespace vesk {

namespace {

QStringList requiredStrings(const QJsonObject& object, const QString& key)
{
    QStringList result;
    for (const QJsonValue& value : json::array(object, key).required()) {
        if (!value.isString())
            throw DecodeError("\"" + key.toStdString() + "\" holds a value that is no text");
        result.append(value.toString());
    }
    return result;
}

template <class T, class Decode>
QList<T> requiredObjects(const QJsonObject& object, const QString& key, Decode decode)
{
    QList<T> result;
    for (const QJsonValue& value : json::array(object, key).required()) {
        if (!value.isObject())
            throw DecodeError("\"" + key.toStdString() + "\" holds a value that is no object");
        result.append(decode(value.toObject()));
    }
    return result;
}

template <class T, class Encode>
QJsonArray objects(const QList<T>& items, Encode encode)
{
    QJsonArray array;
    for (const T& item : items)
        array.append(encode(item));
    return array;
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
    return {json::string(object, QStringLiteral("topic")).required(), requiredStrings(object, QStringLiteral("workThemes")),
            requiredStrings(object, QStringLiteral("keyActivities")),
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
    object.insert(QStringLiteral("topics"), objects(topics, topicJson));
    object.insert(QStringLiteral("workContents"), QJsonArray::fromStringList(workContents));
    object.insert(QStringLiteral("workScopeApps"), QJsonArray::fromStringList(workScopeApps));
    object.insert(QStringLiteral("contacts"), objects(contacts, contactJson));
    object.insert(QStringLiteral("timeline"), objects(timeline, [dates](const WorkSummaryTimelineItem& item) {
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
    summary.topics = requiredObjects<TopicSummary>(object, QStringLiteral("topics"), topicFromJson);
    summary.workContents = requiredStrings(object, QStringLiteral("workContents"));
    summary.workScopeApps = requiredStrings(object, QStringLiteral("workScopeApps"));
    summary.contacts = requiredObjects<ContactSummary>(object, QStringLiteral("contacts"), contactFromJson);
    summary.timeline = requiredObjects<WorkSummaryTimelineItem>(
        object, QStringLiteral("timeline"), [dates](const QJsonObject& item) {
            return WorkSummaryTimelineItem{json::string(item, QStringLiteral("id")).required(),
                                           json::date(item, QStringLiteral("startTime"), dates).required(),
                                           json::date(item, QStringLiteral("endTime"), dates).required(),
                                           json::string(item, QStringLiteral("topic")).required(),
                                           json::string(item, QStringLiteral("workTheme")).required(),
                                           json::string(item, QStringLiteral("activity")).required(),
                                           requiredStrings(item, QStringLiteral("contacts"))};
        });
    summary.processSteps = requiredStrings(object, QStringLiteral("processSteps"));
    summary.completedTasks = requiredStrings(object, QStringLiteral("completedTasks"));
    summary.pendingTasks = requiredStrings(object, QStringLiteral("pendingTasks"));
    summary.oneLiner = json::string(object, QStringLiteral("oneLiner")).required();
    return summary;
}

} // namespace vesk
