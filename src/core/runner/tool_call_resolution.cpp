#include "core/runner/conversation_agent_runner.h"

#include "core/base/date_coding.h"
#include "core/tools/conversation_edit_request.h"
#include "core/tools/conversation_ignore_suggestions.h"
#include "core/tools/conversation_when_expression.h"

#include <QJsonArray>

namespace vesk {

namespace {

// The when a call chose: resolved, refused with a text for the model, or none given.
struct ChosenWhen {
    std::optional<ConversationResolvedWhen> resolved;
    std::optional<QString> refusal;
};

ChosenWhen resolutionChooseWhen(const ConversationJSON::Object& model, const QDateTime& frozenNow, const QTimeZone& zone)
{
    const auto it = model.constFind(QStringLiteral("when"));
    if (it == model.constEnd() || it->isNull())
        return {};
    ConversationWhenExpression expression;
    try {
        expression = it->decoded<ConversationWhenExpression>();
    } catch (const std::exception&) {
        return {std::nullopt,
                QStringLiteral("when 参数无法解析：需要 {\"kind\":\"relative_day|calendar_date|time\",\"value\":\"...\"}，可选 \"time\":\"HH:mm\"。本次没有执行任何操作")};
    }
    try {
        return {ConversationWhenResolver::resolve(expression, frozenNow, zone), std::nullopt};
    } catch (const ConversationWhenError& error) {
        return {std::nullopt, QStringLiteral("when 参数无效：") + error.description()
                                  + QStringLiteral("。请改正后重新调用，本次没有执行任何操作")};
    }
}

ConversationJSON resolutionRefs(const QList<WorkItemReference>& refs)
{
    return ConversationJSON::fromJsonValue(WorkItemReference::toJsonArray(refs));
}

ConversationJSON resolutionDate(const QDateTime& date)
{
    return ConversationJSON::fromJsonValue(dates::toJson(date, DateEncoding::referenceSeconds));
}

ConversationResolvedWhen resolutionDefaultWhen(const QDateTime& frozenNow, const QTimeZone& zone)
{
    return {frozenNow.toTimeZone(zone).date().startOfDay(zone).toUTC(), std::nullopt, false};
}

void resolutionWriteSchedule(ConversationJSON::Object& copy, const ConversationResolvedWhen& when)
{
    copy.insert(QStringLiteral("targetDate"), resolutionDate(when.day));
    copy.insert(QStringLiteral("hasExplicitDate"), ConversationJSON(when.hasExplicitDate));
    if (when.explicitTime)
        copy.insert(QStringLiteral("explicitTime"), resolutionDate(*when.explicitTime));
}

} // namespace

ConversationAgentRunner::Resolution ConversationAgentRunner::resolveToolCall(
    const QString& callID, const QString& name, const ConversationJSON& arguments, const QUuid& sessionID,
    const QHash<WorkItemReference, WorkContextItem>& baseline, const QDateTime& frozenNow,
    const QTimeZone& scheduleTimeZone) const
{
    const auto call = [&](ConversationJSON args) {
        return Resolution(ConversationToolCall{callID, name, std::move(args), sessionID, ConversationToolOrigin::model});
    };
    const auto refuse = [&](const QString& reason) { return Resolution(ConversationToolResult::failed(callID, reason)); };

    const std::optional<ConversationJSON::Object> model = arguments.objectValue();
    if (!model)
        return call(arguments);
    ConversationJSON::Object copy = *model;
    for (const char* key : {"frozenRefs", "excludeRefs", "expected", "allowOverwriteUserEdits", "explicitTime", "targetDate",
                            "hasExplicitDate", "scheduledAt"})
        copy.remove(QString::fromLatin1(key));
    const auto modelString = [&model](const char* key) { return model->value(QString::fromLatin1(key)).stringValue(); };
    const auto sessionSets = resultSets_.value(sessionID);

    if (name == QLatin1String("query_tasks")) {
        if (const auto id = modelString("resultSetID"); id && sessionSets.contains(*id))
            copy.insert(QStringLiteral("frozenRefs"), resolutionRefs(sessionSets.value(*id)));
        const auto shown = shownRefs_.value(sessionID);
        if (const auto id = modelString("excludeResultSetID"); id && shown.contains(*id))
            copy.insert(QStringLiteral("excludeRefs"), resolutionRefs(shown.value(*id)));
        return call(ConversationJSON(copy));
    }

    if (const auto id = modelString("resultSetID")) {
        if (!sessionSets.contains(*id))
            return refuse(QStringLiteral("没有找到结果集 ") + *id + QStringLiteral("，请先 query_tasks 或按 refs 指定任务"));
        copy.insert(QStringLiteral("refs"), resolutionRefs(sessionSets.value(*id)));
    }
    if (const auto text = modelString("messageID")) {
        const QUuid messageID = QUuid::fromString(*text);
        const auto recommendations = messageRecommendations_.value(sessionID);
        if (messageID.isNull() || !recommendations.contains(messageID))
            return refuse(QStringLiteral("消息 ") + *text + QStringLiteral(" 没有记录过任务集合，请按 refs 指定任务"));
        copy.insert(QStringLiteral("refs"), resolutionRefs(recommendations.value(messageID)));
    }
    if (const ConversationJSON useSelection = model->value(QStringLiteral("useSelection"));
        useSelection.kind() == ConversationJSON::Kind::boolean && useSelection.boolValue()) {
        const QList<WorkItemReference> selection = selections_.value(sessionID);
        if (selection.isEmpty())
            return refuse(QStringLiteral("用户当前没有在面板上勾选任务"));
        copy.insert(QStringLiteral("refs"), resolutionRefs(selection));
    }
    const auto copyValue = [&copy](const char* key) -> std::optional<ConversationJSON> {
        const auto it = copy.constFind(QString::fromLatin1(key));
        return it == copy.constEnd() ? std::nullopt : std::optional<ConversationJSON>(*it);
    };

    if (name == QLatin1String("schedule_tasks")) {
        const auto refs = copyValue("refs");
        const auto list = refs ? refs->arrayValue() : std::nullopt;
        if (!list || list->isEmpty())
            return refuse(QStringLiteral("没有指定要排期的任务：refs / resultSetID / messageID / useSelection 至少给一个。本次没有执行任何操作"));
        const ChosenWhen when = resolutionChooseWhen(*model, frozenNow, scheduleTimeZone);
        if (when.refusal)
            return refuse(*when.refusal);
        resolutionWriteSchedule(copy, when.resolved.value_or(resolutionDefaultWhen(frozenNow, scheduleTimeZone)));
    } else if (name == QLatin1String("adopt_tasks") || name == QLatin1String("edit_tasks")
               || name == QLatin1String("create_task_instance")) {
        const ChosenWhen when = resolutionChooseWhen(*model, frozenNow, scheduleTimeZone);
        if (when.refusal)
            return refuse(*when.refusal);
        if (name == QLatin1String("adopt_tasks")) {
            resolutionWriteSchedule(copy, when.resolved.value_or(resolutionDefaultWhen(frozenNow, scheduleTimeZone)));
        } else if (name == QLatin1String("edit_tasks")) {
            const std::optional<QList<ConversationEditField>> fields = ConversationEditRequest::decodeFields(copyValue("fields"));
            if (!fields || fields->isEmpty())
                return refuse(QStringLiteral("fields 参数无法解析，没有修改任何任务"));
            QJsonArray written;
            for (const ConversationEditField& field : *fields) {
                if (std::holds_alternative<ConversationEditField::ScheduledAt>(field.value)) {
                    if (!when.resolved)
                        return refuse(QStringLiteral("本次编辑时间需要 when 参数：请用 {\"kind\":\"relative_day|calendar_date|time\",\"value\":\"...\"} 选定具体日期或时刻后重新调用；本次没有修改任何字段"));
                    written.append(ConversationEditField{ConversationEditField::ScheduledAt{
                                                             when.resolved->explicitTime.value_or(when.resolved->day)}}
                                       .toJson());
                } else {
                    written.append(field.toJson());
                }
            }
            copy.insert(QStringLiteral("fields"), ConversationJSON::fromJsonValue(written));
            copy.insert(QStringLiteral("expected"), lifecycleExpectations(copyValue("refs"), baseline));
        } else if (when.resolved) {
            copy.insert(QStringLiteral("scheduledAt"),
                        resolutionDate(when.resolved->explicitTime.value_or(when.resolved->day)));
        }
    } else if (name == QLatin1String("ignore_suggestions")) {
        copy.insert(QStringLiteral("expected"), ConversationIgnoreSuggestions::expectedJSON(copyValue("refs"), baseline));
    } else if (name == QLatin1String("delete_tasks") || name == QLatin1String("complete_tasks")) {
        copy.insert(QStringLiteral("expected"), lifecycleExpectations(copyValue("refs"), baseline));
    }
    return call(ConversationJSON(copy));
}

} // namespace vesk
