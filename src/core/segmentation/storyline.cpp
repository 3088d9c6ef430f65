#include "core/segmentation/storyline.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"

#include <QJsonArray>

namespace vesk {

namespace strict = json::strict;

Storyline Storyline::fromJson(const QJsonObject& object, DateEncoding dateEncoding)
{
    Storyline storyline;
    storyline.id = json::string(object, QStringLiteral("id")).required();
    storyline.title = json::string(object, QStringLiteral("title")).required();
    storyline.summary = json::string(object, QStringLiteral("summary")).required();
    storyline.taskIds = strict::requiredStringList(object, "taskIds");
    storyline.startTime = strict::optionalDate(object, "startTime", dateEncoding);
    storyline.endTime = strict::optionalDate(object, "endTime", dateEncoding);
    storyline.totalSeconds = strict::optionalDouble(object, "totalSeconds");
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
