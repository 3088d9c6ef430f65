#include "core/vision/vlm_records.h"

#include "core/base/json_strict.h"

#include <QJsonArray>

namespace vesk {

namespace {

template <class T>
QJsonArray recordArray(const QList<T>& list)
{
    return json::strict::arrayOf(list, [](const T& item) { return item.toJson(); });
}

} // namespace

// --- APIUsage ---

const QHash<QString, std::pair<double, double>>& APIUsage::pricePerMillion()
{
    static const QHash<QString, std::pair<double, double>> table{
        {QStringLiteral("qwen3-vl-plus"), {1.0, 10.0}},
        {QStringLiteral("qwen3-vl-flash"), {1.0, 10.0}},
        {QStringLiteral("qwen-vl-max"), {1.6, 4.0}},
    };
    return table;
}

double APIUsage::estimatedCostYuan() const
{
    const auto& table = pricePerMillion();
    const auto prices = table.value(model, table.value(QStringLiteral("qwen3-vl-plus")));
    return static_cast<double>(promptTokens) * prices.first / 1'000'000.0
        + static_cast<double>(completionTokens) * prices.second / 1'000'000.0;
}

QString APIUsage::report() const
{
    return QStringLiteral("模型: ") + model + QStringLiteral("\nAPI 调用: ") + QString::number(callCount)
        + QStringLiteral(" 次\n输入 tokens: ") + QString::number(promptTokens) + QStringLiteral(" (")
        + QString::number(imageTokens) + QStringLiteral(" 图片)\n输出 tokens: ") + QString::number(completionTokens)
        + QStringLiteral("\n总 tokens: ") + QString::number(totalTokens()) + QStringLiteral("\n预估费用: ¥")
        + QString::asprintf("%.4f", estimatedCostYuan());
}

// --- records ---

QJsonObject GoalProgressUpdate::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("subGoalId"), subGoalId);
    object.insert(QStringLiteral("status"), status);
    json::insertIfPresent(object, QStringLiteral("evidence"), evidence);
    json::insertIfPresent(object, QStringLiteral("confidence"), confidence);
    return object;
}

GoalProgressUpdate GoalProgressUpdate::fromJson(const QJsonObject& object)
{
    GoalProgressUpdate update;
    update.subGoalId = json::string(object, QStringLiteral("subGoalId")).required();
    update.status = json::string(object, QStringLiteral("status")).required();
    update.evidence = json::strict::optionalString(object, "evidence");
    update.confidence = json::strict::optionalDouble(object, "confidence");
    return update;
}

QJsonObject ActionSuggestion::toJson() const
{
    QJsonObject object{{QStringLiteral("title"), title},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("priority"), priority},
                       {QStringLiteral("confidence"), confidence}};
    json::insertIfPresent(object, QStringLiteral("sourceTask"), sourceTask);
    json::insertIfPresent(object, QStringLiteral("detail"), detail);
    json::insertIfPresent(object, QStringLiteral("deliverable"), deliverable);
    json::insertIfPresent(object, QStringLiteral("isMeetingTodo"), isMeetingTodo);
    json::insertIfPresent(object, QStringLiteral("recipientName"), recipientName);
    json::insertIfPresent(object, QStringLiteral("recipientAction"), recipientAction);
    json::strict::insertIfPresent(object, "acceptanceCriteria", acceptanceCriteria);
    json::strict::insertIfPresent(object, "confirmationNotes", confirmationNotes);
    return object;
}

ActionSuggestion ActionSuggestion::fromJson(const QJsonObject& object)
{
    ActionSuggestion suggestion;
    suggestion.title = json::string(object, QStringLiteral("title")).required();
    suggestion.type = json::string(object, QStringLiteral("type")).required();
    suggestion.priority = json::integer(object, QStringLiteral("priority")).required();
    suggestion.sourceTask = json::strict::optionalString(object, "sourceTask");
    suggestion.detail = json::strict::optionalString(object, "detail");
    suggestion.deliverable = json::strict::optionalString(object, "deliverable");
    suggestion.confidence = json::number(object, QStringLiteral("confidence")).required();
    suggestion.isMeetingTodo = json::strict::optionalBool(object, "isMeetingTodo");
    suggestion.recipientName = json::strict::optionalString(object, "recipientName");
    suggestion.recipientAction = json::strict::optionalString(object, "recipientAction");
    suggestion.acceptanceCriteria = json::strict::optionalStringList(object, "acceptanceCriteria");
    suggestion.confirmationNotes = json::strict::optionalStringList(object, "confirmationNotes");
    return suggestion;
}

QJsonObject SessionSynthesis::toJson() const
{
    QJsonObject object{{QStringLiteral("narrative"), narrative},
                       {QStringLiteral("coreGoal"), coreGoal},
                       {QStringLiteral("suggestions"), recordArray(suggestions)}};
    if (goalProgress)
        object.insert(QStringLiteral("goalProgress"), recordArray(*goalProgress));
    return object;
}

SessionSynthesis SessionSynthesis::fromJson(const QJsonObject& object)
{
    SessionSynthesis synthesis;
    synthesis.narrative = json::string(object, QStringLiteral("narrative")).required();
    synthesis.coreGoal = json::string(object, QStringLiteral("coreGoal")).required();
    synthesis.suggestions = decodeRecordList<ActionSuggestion>(json::array(object, QStringLiteral("suggestions")).required());
    const QJsonValue progress = object.value(QStringLiteral("goalProgress"));
    if (!progress.isNull() && !progress.isUndefined())
        synthesis.goalProgress = decodeRecordList<GoalProgressUpdate>(progress);
    return synthesis;
}

QJsonObject StorylineDraft::toJson() const
{
    return QJsonObject{{QStringLiteral("title"), title},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("taskIds"), QJsonArray::fromStringList(taskIds)}};
}

StorylineDraft StorylineDraft::fromJson(const QJsonObject& object)
{
    StorylineDraft draft;
    draft.title = json::string(object, QStringLiteral("title")).required();
    draft.summary = json::string(object, QStringLiteral("summary")).required();
    draft.taskIds = json::strict::requiredStringList(object, "taskIds");
    return draft;
}

QJsonObject ParsedGoal::toJson() const
{
    QJsonObject object{{QStringLiteral("text"), text}};
    json::insertIfPresent(object, QStringLiteral("note"), note);
    json::insertIfPresent(object, QStringLiteral("deadline"), deadline);
    json::strict::insertIfPresent(object, "subGoals", subGoals);
    return object;
}

ParsedGoal ParsedGoal::fromJson(const QJsonObject& object)
{
    ParsedGoal goal;
    goal.text = json::string(object, QStringLiteral("text")).required();
    goal.note = json::strict::optionalString(object, "note");
    goal.deadline = json::strict::optionalString(object, "deadline");
    goal.subGoals = json::strict::optionalStringList(object, "subGoals");
    return goal;
}

TaskGroupSemanticDecisionWrapper TaskGroupSemanticDecisionWrapper::fromJson(const QJsonObject& object)
{
    return {decodeRecordList<TaskGroupSemanticDecision>(json::array(object, QStringLiteral("items")).required())};
}

} // namespace vesk
