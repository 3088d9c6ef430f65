#include "core/segmentation/storyline.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

#include <QJsonArray>

namespace vesk {

namespace strict = json::strict;

Storyline Storyline::fromJson(const QJsonObject& object, DateEncoding dateEncoding)
{
    return jsontree::decodeQtObject(object, [dateEncoding](const jsontree::Value& tree) { return fromJson(tree, dateEncoding); });
}

Storyline Storyline::fromJson(const jsontree::Value& object, DateEncoding dateEncoding)
{
    using namespace jsontree;
    Storyline storyline;
    storyline.id = requiredString(object, "id");
    storyline.title = requiredString(object, "title");
    storyline.summary = requiredString(object, "summary");
    requiredArray(object, "taskIds");
    storyline.taskIds = *optionalStringList(object, "taskIds");
    storyline.startTime = optionalDate(object, "startTime", dateEncoding);
    storyline.endTime = optionalDate(object, "endTime", dateEncoding);
    storyline.totalSeconds = optionalNumber(object, "totalSeconds");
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
