#include "core/timeline/ai_scheduler.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/text_units.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_date_formatters.h"
#include "core/gateway/model_transport.h"
#include "core/timeline/model_reply.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {

namespace {

// Pretty-printed, keys in sorted order (QJsonObject keeps its keys sorted).
QString prettyText(const QJsonValue& value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented)).trimmed();
}

} // namespace

const QString AIScheduler::systemPrompt = QStringLiteral(
    "你是一个时间管理排程助手。你要把任务安排到一天的时间轴上，并输出严格 JSON。\n"
    "\n"
    "排程规则：\n"
    "1. 高优先级任务优先安排。\n"
    "2. 高能量任务优先安排在上午或深度工作时段。\n"
    "3. communication 类型任务优先安排在下午 14:00-18:00。\n"
    "4. 避免与 occupiedSlots 冲突。\n"
    "5. 任务之间预留至少 10 分钟缓冲。\n"
    "6. estimatedMinutes 由本地给定，不要重新估计；endTime = startTime + estimatedMinutes（含你预留的缓冲）。\n"
    "7. startTime 和 endTime 使用 HH:mm（24小时制）。\n"
    "8. 输出仅包含输入任务 id，不得新增或遗漏。\n"
    "9. 当 \"参考日期\" 等于 \"今天日期\" 时，任务的 startTime 不得早于\"当前时刻\"；如果当前时刻已超过 wakeUpTime，从当前时刻往后排。当 \"参考日期\" 是未来日期时，从 wakeUpTime 正常开始排。\n"
    "10. 任务的 endTime 不得晚于 sleepTime。最晚开始时间为 sleepTime - estimatedMinutes。\n"
    "11. 当任务标题包含明确时间提示（如\"下午会议\"\"上午同步\"\"晚上复盘\"），优先匹配对应时段：上午=09:00-12:00，下午=14:00-18:00，晚上=19:00-21:00。\n"
    "12. 如果白天时段已被 occupiedSlots 全部占满，宁可压缩缓冲时间也不要排到 21:00 之后。\n"
    "\n"
    "输出格式（严格 JSON）：\n"
    "{\n"
    "  \"schedules\": [\n"
    "    { \"id\": \"task-id\", \"startTime\": \"09:00\", \"endTime\": \"09:45\" }\n"
    "  ]\n"
    "}");

SchedulerError::SchedulerError(Case kind, int statusCode, QString message)
    : kind_(kind)
    , statusCode_(statusCode)
    , message_(std::move(message))
    , utf8_(description().toUtf8())
{
}

SchedulerError SchedulerError::apiError(int statusCode, QString message)
{
    return SchedulerError(Case::apiError, statusCode, std::move(message));
}

SchedulerError SchedulerError::parseError(QString message)
{
    return SchedulerError(Case::parseError, 0, std::move(message));
}

SchedulerError SchedulerError::emptyResponse()
{
    return SchedulerError(Case::emptyResponse, 0, {});
}

QString SchedulerError::description() const
{
    switch (kind_) {
    case Case::apiError:
        return QStringLiteral("AI 排程 API 错误 (") + QString::number(statusCode_) + QStringLiteral("): ") + message_;
    case Case::parseError:
        return QStringLiteral("AI 排程解析失败: ") + message_;
    case Case::emptyResponse:
        break;
    }
    return QStringLiteral("AI 排程返回为空");
}

QJsonObject AIScheduler::SchedulableTask::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("category"), toRaw(category)}};
    if (estimatedMinutes)
        object.insert(QStringLiteral("estimatedMinutes"), *estimatedMinutes);
    if (priority)
        object.insert(QStringLiteral("priority"), toRaw(*priority));
    if (energyLevel)
        object.insert(QStringLiteral("energyLevel"), toRaw(*energyLevel));
    return object;
}

QJsonObject AIScheduler::OccupiedSlot::toJson() const
{
    return {{QStringLiteral("startTime"), startTime}, {QStringLiteral("endTime"), endTime}, {QStringLiteral("note"), note}};
}

QJsonObject AIScheduler::UserPreference::toJson() const
{
    return {{QStringLiteral("wakeUpTime"), wakeUpTime},
            {QStringLiteral("sleepTime"), sleepTime},
            {QStringLiteral("deepWorkStart"), deepWorkStart},
            {QStringLiteral("deepWorkEnd"), deepWorkEnd}};
}

QUrl AIScheduler::defaultBaseURL()
{
    return VeskConfig::buildInfo().providerChatCompletionsURL();
}

AIScheduler::AIScheduler(QString apiKey, QUrl baseURL, Clock& clock, QTimeZone timeZone)
    : apiKey_(std::move(apiKey))
    , baseURL_(std::move(baseURL))
    , clock_(clock)
    , timeZone_(std::move(timeZone))
{
}

QString AIScheduler::userMessage(const QList<SchedulableTask>& tasks, const QList<OccupiedSlot>& occupiedSlots,
                                 const QDateTime& referenceDate, const UserPreference& preference) const
{
    const QDateTime now = clock_.now();
    const QString referenceDay = VeskDateFormatters::string(referenceDate, QStringLiteral("yyyy-MM-dd"), std::nullopt, timeZone_);
    const QString today = VeskDateFormatters::string(now, QStringLiteral("yyyy-MM-dd"), std::nullopt, timeZone_);
    const QString currentTime = VeskDateFormatters::string(now, QStringLiteral("HH:mm"), std::nullopt, timeZone_);
    QJsonArray taskArray;
    for (const SchedulableTask& task : tasks)
        taskArray.append(task.toJson());
    QJsonArray slotArray;
    for (const OccupiedSlot& slot : occupiedSlots)
        slotArray.append(slot.toJson());
    return QStringLiteral("今天日期：") + today + QStringLiteral("\n当前时刻：") + currentTime + QStringLiteral("\n参考日期：")
        + referenceDay + QStringLiteral("（即排程目标日期）\n任务列表：\n") + prettyText(taskArray)
        + QStringLiteral("\n\n已占用时间段：\n") + prettyText(slotArray) + QStringLiteral("\n\n用户偏好：\n")
        + prettyText(preference.toJson());
}

QCoro::Task<QList<AIScheduler::ScheduledSlot>> AIScheduler::schedule(QList<SchedulableTask> tasks,
                                                                   QList<OccupiedSlot> occupiedSlots,
                                                                   QDateTime referenceDate,
                                                                   UserPreference preference) const
{
    if (tasks.isEmpty())
        co_return QList<ScheduledSlot>{};
    const QJsonObject body{
        {QStringLiteral("model"), model_},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), systemPrompt}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), userMessage(tasks, occupiedSlots, referenceDate, preference)}}}},
        {QStringLiteral("temperature"), 0.2},
        {QStringLiteral("max_tokens"), 800},
        {QStringLiteral("response_format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}}}};
    if (!modelreply::isRequestURL(baseURL_))
        throw SchedulerError::parseError(QStringLiteral("无效的排程 API URL"));
    const HttpRequest request = modelreply::chatRequest(baseURL_, apiKey_, body, requestTimeout);
    const HttpResponse response = co_await ModelTransport::data(request, apiKey_, operationLabel, std::nullopt);
    if (!response.head.statusCode)
        throw SchedulerError::parseError(QStringLiteral("无效 HTTP 响应"));
    if (*response.head.statusCode != 200)
        throw SchedulerError::apiError(*response.head.statusCode, modelreply::bodyText(response.body));
    co_return parseReply(response.body);
}

QList<AIScheduler::ScheduledSlot> AIScheduler::parseReply(const QByteArray& body)
{
    const std::optional<QString> content = modelreply::firstMessageContent(body);
    if (!content || text::isBlank(*content))
        throw SchedulerError::emptyResponse();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(content->toUtf8(), &parseError);
    try {
        if (parseError.error != QJsonParseError::NoError)
            throw DecodeError(parseError.errorString().toStdString());
        if (!document.isObject())
            throw DecodeError("the answer is not an object");
        return json::strict::listOf<ScheduledSlot>(
            json::strict::requiredArray(document.object(), "schedules"), [](const QJsonValue& value) {
                const QJsonObject slot = json::strict::asObject(value, "schedules");
                return ScheduledSlot{json::strict::requiredString(slot, "id"), json::strict::requiredString(slot, "startTime"),
                                     json::strict::requiredString(slot, "endTime")};
            });
    } catch (const DecodeError& error) {
        throw SchedulerError::parseError(QString::fromUtf8(error.what()));
    }
}

} // namespace vesk
