#include "core/goals/focus_goal.h"

#include "core/base/json.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/config/vesk_language.h"

namespace vesk {

namespace {

constexpr auto kGoalDates = DateEncoding::iso8601;

// Local calendar days from the day of `from` to the day of `to`.
qint64 calendarDays(const QDateTime& from, const QDateTime& to)
{
    const QDate start = from.toLocalTime().date();
    const QDate end = to.toLocalTime().date();
    if (!start.isValid() || !end.isValid())
        return 0;
    return start.daysTo(end);
}

// An optional date: absent when missing or null, DecodeError for anything else that is no date.
std::optional<QDateTime> strictOptionalDate(const QJsonObject& object, const QString& key)
{
    const json::Field<QDateTime> field = json::date(object, key, kGoalDates);
    if (field.absent())
        return std::nullopt;
    return field.required();
}

} // namespace

QString toRaw(SubGoalOrigin origin)
{
    switch (origin) {
    case SubGoalOrigin::aiSplit:
        return QStringLiteral("aiSplit");
    case SubGoalOrigin::observed:
        return QStringLiteral("observed");
    case SubGoalOrigin::manual:
        break;
    }
    return QStringLiteral("manual");
}

std::optional<SubGoalOrigin> subGoalOriginFromRaw(const QString& raw)
{
    for (SubGoalOrigin origin : {SubGoalOrigin::manual, SubGoalOrigin::aiSplit, SubGoalOrigin::observed}) {
        if (toRaw(origin) == raw)
            return origin;
    }
    return std::nullopt;
}

QJsonObject SubGoal::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("text"), text},
        {QStringLiteral("isDone"), isDone},
        {QStringLiteral("origin"), toRaw(origin)},
        {QStringLiteral("createdAt"), dates::toJson(createdAt, kGoalDates)},
    };
    json::insertIfPresent(object, QStringLiteral("doneAt"), doneAt, kGoalDates);
    json::insertIfPresent(object, QStringLiteral("deadline"), deadline, kGoalDates);
    return object;
}

SubGoal SubGoal::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw DecodeError("sub-goal is not an object");
    const QJsonObject object = value.toObject();
    SubGoal step;
    step.id = json::string(object, QStringLiteral("id")).required();
    step.text = json::string(object, QStringLiteral("text")).required();
    step.isDone = json::boolean(object, QStringLiteral("isDone")).required();
    const QString origin = json::string(object, QStringLiteral("origin")).required();
    const auto parsedOrigin = subGoalOriginFromRaw(origin);
    if (!parsedOrigin)
        throw DecodeError("unknown sub-goal origin \"" + origin.toStdString() + "\"");
    step.origin = *parsedOrigin;
    step.createdAt = json::date(object, QStringLiteral("createdAt"), kGoalDates).required();
    step.doneAt = strictOptionalDate(object, QStringLiteral("doneAt"));
    step.deadline = strictOptionalDate(object, QStringLiteral("deadline"));
    return step;
}

QJsonObject FocusGoal::toJson() const
{
    QJsonArray steps;
    for (const SubGoal& step : subGoals)
        steps.append(step.toJson());
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("text"), text},
        {QStringLiteral("note"), note},
        {QStringLiteral("isActive"), isActive},
        {QStringLiteral("subGoals"), steps},
        {QStringLiteral("createdAt"), dates::toJson(createdAt, kGoalDates)},
        {QStringLiteral("updatedAt"), dates::toJson(updatedAt, kGoalDates)},
    };
    json::insertIfPresent(object, QStringLiteral("deadline"), deadline, kGoalDates);
    json::insertIfPresent(object, QStringLiteral("projectID"), projectID);
    return object;
}

FocusGoal FocusGoal::fromJson(const QJsonValue& value, const QDateTime& now, bool* subGoalsUnreadable)
{
    if (subGoalsUnreadable)
        *subGoalsUnreadable = false;
    if (!value.isObject())
        throw DecodeError("focus goal is not an object");
    const QJsonObject object = value.toObject();
    FocusGoal goal;
    goal.id = json::string(object, QStringLiteral("id")).required();
    goal.text = json::string(object, QStringLiteral("text")).required();
    goal.note = json::string(object, QStringLiteral("note")).valueOr(QString());
    goal.deadline = json::date(object, QStringLiteral("deadline"), kGoalDates).optional();
    goal.isActive = json::boolean(object, QStringLiteral("isActive")).valueOr(true);
    goal.projectID = json::string(object, QStringLiteral("projectID")).optional();
    const json::Field<QJsonArray> steps = json::array(object, QStringLiteral("subGoals"));
    if (steps.ok()) {
        // Step by step: one step that cannot be read costs only itself.
        for (const QJsonValue& step : steps.value) {
            try {
                goal.subGoals.append(SubGoal::fromJson(step));
            } catch (const DecodeError&) {
                if (subGoalsUnreadable)
                    *subGoalsUnreadable = true;
            }
        }
    } else if (steps.wrongType() && subGoalsUnreadable) {
        *subGoalsUnreadable = true;
    }
    goal.createdAt = json::date(object, QStringLiteral("createdAt"), kGoalDates).valueOr(now);
    goal.updatedAt = json::date(object, QStringLiteral("updatedAt"), kGoalDates).valueOr(now);
    return goal;
}

int FocusGoal::doneSubGoalCount() const
{
    int count = 0;
    for (const SubGoal& step : subGoals)
        count += step.isDone ? 1 : 0;
    return count;
}

std::optional<QString> FocusGoal::progressLabel() const
{
    if (subGoals.isEmpty())
        return std::nullopt;
    return QString::number(doneSubGoalCount()) + QLatin1Char('/') + QString::number(subGoals.size());
}

std::optional<QString> FocusGoal::deadlineLabel(const QDateTime& now, bool shown) const
{
    if (!deadline)
        return std::nullopt;
    const qint64 days = calendarDays(now, *deadline);
    if (shown && VeskLanguage::current().isEnglish()) {
        const QString day = VeskDateFormatters::string(*deadline, QStringLiteral("MMM d"), QLocale(QStringLiteral("en_US")));
        if (days == 0)
            return L10n::format(QStringLiteral("%@ · 今天截止"), day);
        if (days == 1)
            return L10n::format(QStringLiteral("%@ · 明天"), day);
        if (days > 1)
            return L10n::format(QStringLiteral("%@ · 还有 %lld 天"), day, days);
        return L10n::format(QStringLiteral("%@ · 已过期 %lld 天"), day, -days);
    }
    QString label = VeskDateFormatters::string(*deadline, QStringLiteral("M月d日"), QLocale(QStringLiteral("zh_CN")));
    if (days == 0)
        label += QStringLiteral(" · 今天截止");
    else if (days == 1)
        label += QStringLiteral(" · 明天");
    else if (days > 1)
        label += QStringLiteral(" · 还有 ") + QString::number(days) + QStringLiteral(" 天");
    else
        label += QStringLiteral(" · 已过期 ") + QString::number(-days) + QStringLiteral(" 天");
    return label;
}

bool FocusGoal::isOverdue(const QDateTime& now) const
{
    return deadline && calendarDays(now, *deadline) < 0;
}

int FocusGoal::daysSinceUpdate(const QDateTime& now) const
{
    return static_cast<int>(calendarDays(updatedAt, now));
}

QString newGoalIdentifier()
{
    return newUUIDString();
}

} // namespace vesk
