#include "core/segmentation/storyline.h"

#include "core/base/json.h"

#include <QJsonArray>

namespace vesk {

Storyline Storyline::fromJson(const QJsonObject& object, DateEncoding dateEncoding)
{
    Storyline storyline;
    storyline.id = json::string(object, QStringLiteral("id")).required();
    storyline.title = json::string(object, QStringLiteral("title")).required();
    storyline.summary = json::string(object, QStringLiteral("summary")).required();
    for (const auto& element : json::array(object, QStringLiteral("taskIds")).required()) {
        if (!element.isString())
            throw DecodeError("wrong type for an element of \"taskIds\"");
        storyline.taskIds.append(element.toString());
    }
    const auto start = json::date(object, QStringLiteral("startTime"), dateEncoding);
    const auto end = json::date(object, QStringLiteral("endTime"), dateEncoding);
    const auto total = json::number(object, QStringLiteral("totalSeconds"));
    for (const bool wrong : {start.wrongType(), end.wrongType(), total.wrongType()}) {
        if (wrong)
            throw DecodeError("wrong type for an optional key of a storyline");
    }
    storyline.startTime = start.optional();
    storyline.endTime = end.optional();
    storyline.totalSeconds = total.optional();
    return storyline;
}

QJsonObject Storyline::toJson(DateEncoding dateEncoding) const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("taskIds"), QJsonArray::fromStringList(taskIds)}};
    json::insertIfPresent(object, QStringLiteral("startTime"), startTime, dateEncoding);
    json::insertIfPresent(object, QStringLiteral("endTime"), endTime, dateEncoding);
    json::insertIfPresent(object, QStringLiteral("totalSeconds"), totalSeconds);
    return object;
}

} // namespace vesk
