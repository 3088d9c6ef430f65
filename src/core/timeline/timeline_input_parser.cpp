#include "core/timeline/timeline_input_parser.h"

#include "core/base/json.h"
#include "core/base/json_strict.h"
#include "core/base/log.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/gateway/model_transport.h"
#include "core/timeline/model_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace vesk {

namespace {

namespace strict = json::strict;

const QString promptA = QStringLiteral(
    "你是一个日程解析助手。用户会用自然语言描述一个任务或日程安排，你需要解析为结构化 JSON。\n"
    "\n"
    "当前真实时刻（now）：");
const QString promptB = QStringLiteral("\n目标日期（reference）：");
const QString promptC = QStringLiteral(
    "\n\n"
    "重要——你不负责决定日期：调用方已经确定了这条任务属于哪一天，\n"
    "scheduledDate 的**日期部分会被调用方强制改成上面的目标日期**，你填别的日期没有意义。\n"
    "所以 scheduledDate 请直接用目标日期那天，只把心思放在时间部分。\n"
    "你真正负责的是：title、detail、category。estimatedMinutes 只做**转录**：\n"
    "用户明说了时长（「1 小时的会」「30 分钟」）才照抄那个数，用户没说他/她想花多久\n"
    "就填 null——调用方会按类别填本地默认值。你估计的耗时会被当成用户确认过的事实。\n"
    "\n"
    "输出格式（严格 JSON，不要包含任何其他文字）：\n"
    "{\n"
    "  \"title\": \"任务标题（简洁，不超过20字）\",\n"
    "  \"detail\": \"补充说明（可选，没有则为null）\",\n"
    "  \"scheduledDate\": \"ISO8601格式日期时间（日期用目标日期）\",\n"
    "  \"estimatedMinutes\": 数字或null,\n"
    "  \"category\": \"deepWork|communication|routine|review\",\n"
    "  \"hasExplicitTime\": true/false\n"
    "}\n"
    "\n"
    "hasExplicitTime 规则（重要）：\n"
    "- 用户明确说出具体时间（\"15:30\"、\"下午 3 点\"、\"晚上 8 点\"、\"7点钟\"）→ true\n"
    "- 用户只说时段而无具体点（\"上午\"、\"下午\"、\"傍晚\"）→ true（已能定位到时段）\n"
    "- 用户完全没提任何时间词，只描述任务（\"整理文档\"、\"写周报\"、\"回邮件\"）→ false\n"
    "- 当 hasExplicitTime=false 时，scheduledDate 的时间随便填 09:00，调用方会用排程器覆盖。\n"
    "\n"
    "分类规则：\n"
    "- deepWork: 需要专注的工作（写代码、写文档、设计、研究）\n"
    "- communication: 沟通协作（开会、回消息、评审、同步）\n"
    "- routine: 日常事务（整理、报销、行政）\n"
    "- review: 回顾总结（复盘、写周报、整理笔记）\n"
    "\n"
    "时间规则：\n"
    "- 用户说了具体小时（如\"10 点\"），按字面解析，不要自己调整。\n"
    "- 只说\"上午\"用 09:00，\"下午\"用 14:00，\"晚上\"用 19:00，\"凌晨\"按用户说的小时。\n"
    "- 用户完全没提时间时用 09:00。\n"
    "\n"
    "时长规则（重要）：\n"
    "- 用户明说时长（\"1 小时\"、\"30 分钟\"、\"半个钟头\"）→ 照抄换算成分钟。\n"
    "- 用户没说时长 → 一律 null。不要按任务类型、难度或你自己的判断编一个数字。");

struct ParsedInput {
    QString title;
    std::optional<QString> detail;
    QDateTime scheduledDate;
    std::optional<qint64> estimatedMinutes;
    QString category;
    std::optional<bool> hasExplicitTime;
};

// An internet date-time with whole seconds. With a zone designator it names its instant; without
// one (a local time, which models often answer though the prompt's times carry a zone) it is read
// as a wall-clock time in the user's time zone. Any other form fails.
QDateTime internetDate(const QString& text, const QTimeZone& zone)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})T(\\d{2}:\\d{2}:\\d{2})(Z|[+-]\\d{2}:?\\d{2})?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    QDateTime date;
    if (match.hasMatch() && match.capturedLength(3) > 0) {
        date = QDateTime::fromString(text, Qt::ISODate);
    } else if (match.hasMatch()) {
        const QDate day = QDate::fromString(match.captured(1), Qt::ISODate);
        const QTime time = QTime::fromString(match.captured(2), Qt::ISODate);
        if (day.isValid() && time.isValid())
            date = QDateTime(day, time, zone);
    }
    if (!date.isValid())
        throw DecodeError("scheduledDate \"" + text.toStdString() + "\" is not an ISO 8601 date-time");
    return date.toUTC();
}

ParsedInput decodeParsedInput(const QString& content, const QTimeZone& zone)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(error.errorString().toStdString());
    if (!document.isObject())
        throw DecodeError("the answer is not an object");
    const QJsonObject object = document.object();
    ParsedInput input;
    input.title = strict::requiredString(object, "title");
    input.detail = strict::optionalString(object, "detail");
    input.scheduledDate = internetDate(strict::requiredString(object, "scheduledDate"), zone);
    input.estimatedMinutes = strict::optionalInt(object, "estimatedMinutes");
    input.category = strict::requiredString(object, "category");
    input.hasExplicitTime = strict::optionalBool(object, "hasExplicitTime");
    return input;
}

} // namespace

TimelineInputError::TimelineInputError(Case kind, int statusCode, QString message)
    : kind_(kind)
    , statusCode_(statusCode)
    , message_(std::move(message))
    , utf8_(description().toUtf8())
{
}

TimelineInputError TimelineInputError::apiError(int statusCode, QString message)
{
    return TimelineInputError(Case::apiError, statusCode, std::move(message));
}

TimelineInputError TimelineInputError::parseError(QString message)
{
    return TimelineInputError(Case::parseError, 0, std::move(message));
}

TimelineInputError TimelineInputError::invalidResponse()
{
    return TimelineInputError(Case::invalidResponse, 0, {});
}

QString TimelineInputError::description() const
{
    switch (kind_) {
    case Case::apiError:
        return QStringLiteral("API 错误 (") + QString::number(statusCode_) + QStringLiteral("): ") + message_;
    case Case::parseError:
        return QStringLiteral("解析失败: ") + message_;
    case Case::invalidResponse:
        break;
    }
    return QStringLiteral("无效的 API 响应");
}

TimelineInputParser::TimelineInputParser(QString apiKey, QUrl baseURL, QString model, Clock& clock, QTimeZone timeZone)
    : apiKey_(std::move(apiKey))
    , baseURL_(std::move(baseURL))
    , model_(std::move(model))
    , clock_(clock)
    , timeZone_(std::move(timeZone))
{
}

QString TimelineInputParser::systemPrompt(const QDateTime& now, const QDateTime& referenceDate)
{
    return promptA + dates::toIso8601(now) + promptB + dates::toIso8601(referenceDate) + promptC;
}

QCoro::Task<TimelineInputParser::ParseResult> TimelineInputParser::parse(QString text, QDateTime referenceDate) const
{
    const QJsonObject body{
        {QStringLiteral("model"), model_},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), systemPrompt(clock_.now(), referenceDate)}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}}}},
        {QStringLiteral("temperature"), 0.3},
        {QStringLiteral("max_tokens"), 200},
        {QStringLiteral("response_format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}}}};
    if (!modelreply::isRequestURL(baseURL_))
        throw TimelineInputError::invalidResponse();
    const HttpRequest request = modelreply::chatRequest(baseURL_, apiKey_, body, requestTimeout);
    const HttpResponse response = co_await ModelTransport::data(request, apiKey_, operationLabel, std::nullopt);
    if (!response.head.statusCode)
        throw TimelineInputError::invalidResponse();
    if (*response.head.statusCode != 200)
        throw TimelineInputError::apiError(*response.head.statusCode, modelreply::bodyText(response.body));
    co_return parseReply(response.body, referenceDate);
}

APIFailure TimelineInputParser::failure(std::exception_ptr error)
{
    const QString unreadable = L10n::string(QStringLiteral("AI 返回的内容无法解析，请重试一次。"));
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TimelineInputError& inputError) {
        switch (inputError.kind()) {
        case TimelineInputError::Case::apiError:
            return APIFailure::fromHTTP(inputError.statusCode(), inputError.message());
        case TimelineInputError::Case::parseError:
            return APIFailure(APIFailureKind::badResponse, unreadable, inputError.description());
        case TimelineInputError::Case::invalidResponse:
            break;
        }
        return APIFailure(APIFailureKind::network,
                          L10n::string(QStringLiteral("服务器返回异常，通常是网络抖动。请稍后重试。")),
                          inputError.description());
    } catch (const DecodeError& decodeError) {
        return APIFailure(APIFailureKind::badResponse, unreadable,
                          QStringLiteral("reply body: ") + QString::fromUtf8(decodeError.what()));
    } catch (...) {
    }
    return APIFailure::from(error);
}

TimelineInputParser::ParseResult TimelineInputParser::parseReply(const QByteArray& body, const QDateTime& referenceDate) const
{
    const std::optional<QString> content = modelreply::firstMessageContent(body);
    if (!content)
        throw TimelineInputError::parseError(QStringLiteral("无法读取 choices[0].message.content"));
    ParsedInput input;
    try {
        input = decodeParsedInput(*content, timeZone_);
    } catch (const DecodeError& error) {
        throw TimelineInputError::parseError(QStringLiteral("JSON 解码失败: ") + QString::fromUtf8(error.what())
                                             + QStringLiteral(", content=") + content->left(100));
    }

    const QDateTime now = clock_.now();
    const QDate today = now.toTimeZone(timeZone_).date();
    const QDateTime todayStart = today.startOfDay(timeZone_);
    QDateTime windowEnd = today.addDays(3).startOfDay(timeZone_);
    if (!windowEnd.isValid())
        windowEnd = todayStart;
    QDateTime date = input.scheduledDate;
    if (!(todayStart <= date && date < windowEnd)) {
        const QTime time = input.scheduledDate.toTimeZone(timeZone_).time();
        const QDateTime moved(referenceDate.toTimeZone(timeZone_).date(), QTime(time.hour(), time.minute()), timeZone_);
        if (moved.isValid())
            date = moved.toUTC();
    }

    ParseResult result;
    TimelineItem& item = result.item;
    item.id = newUUIDString();
    item.title = input.title;
    item.detail = input.detail;
    item.scheduledDate = date;
    // A duration of zero or less would end the item before it starts: it counts as none given.
    if (input.estimatedMinutes && *input.estimatedMinutes > 0)
        item.estimatedMinutes = int(std::clamp<qint64>(*input.estimatedMinutes, std::numeric_limits<int>::min(),
                                                       std::numeric_limits<int>::max()));
    item.category = timelineCategoryFromRaw(input.category).value_or(TimelineCategory::routine);
    item.status = TimelineItemStatus::planned;
    item.source = TimelineItemSource::userInput;
    item.createdAt = now;
    item.durationIsUserSpecified = item.estimatedMinutes && *item.estimatedMinutes > 0;
    result.hasExplicitTime = input.hasExplicitTime.value_or(false);
    logLine(QStringLiteral("TimelineInputParser"),
            QStringLiteral("parsed: '") + item.title + QStringLiteral("', date=") + logDescription(item.scheduledDate)
                + QStringLiteral(", category=") + toRaw(item.category) + QStringLiteral(", hasExplicitTime=")
                + (result.hasExplicitTime ? QStringLiteral("true") : QStringLiteral("false")));
    return result;
}

} // namespace vesk
