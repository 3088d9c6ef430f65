#include "core/vision/vlm_records.h"

#include <QJsonArray>

namespace vesk {

namespace {

// A list of texts: every element must be a text (strict decoding).
std::optional<QStringList> strictStrings(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (!value.isArray())
        throw DecodeError("wrong type for key \"" + key.toStdString() + "\"");
    QStringList out;
    for (const auto& element : value.toArray()) {
        if (!element.isString())
            throw DecodeError("wrong type for an element of \"" + key.toStdString() + "\"");
        out.append(element.toString());
    }
    return out;
}

std::optional<QString> strictOptionalString(const QJsonObject& object, const QString& key)
{
    const auto field = json::string(object, key);
    if (field.wrongType())
        field.required();
    return field.optional();
}

template <class T>
QJsonArray encodeList(const QList<T>& list)
{
    QJsonArray array;
    for (const auto& item : list)
        array.append(item.toJson());
    return array;
}

void insertList(QJsonObject& object, const QString& key, const std::optional<QStringList>& list)
{
    if (list)
        object.insert(key, QJsonArray::fromStringList(*list));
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
    const auto evidence = json::string(object, QStringLiteral("evidence"));
    if (!evidence.absent())
        update.evidence = evidence.required();
    const auto confidence = json::number(object, QStringLiteral("confidence"));
    if (!confidence.absent())
        update.confidence = confidence.required();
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
    insertList(object, QStringLiteral("acceptanceCriteria"), acceptanceCriteria);
    insertList(object, QStringLiteral("confirmationNotes"), confirmationNotes);
    return object;
}

ActionSuggestion ActionSuggestion::fromJson(const QJsonObject& object)
{
    ActionSuggestion suggestion;
    suggestion.title = json::string(object, QStringLiteral("title")).required();
    suggestion.type = json::string(object, QStringLiteral("type")).required();
    suggestion.priority = json::integer(object, QStringLiteral("priority")).required();
    suggestion.sourceTask = strictOptionalString(object, QStringLiteral("sourceTask"));
    suggestion.detail = strictOptionalString(object, QStringLiteral("detail"));
    suggestion.deliverable = strictOptionalString(object, QStringLiteral("deliverable"));
    suggestion.confidence = json::number(object, QStringLiteral("confidence")).required();
    const auto meeting = json::boolean(object, QStringLiteral("isMeetingTodo"));
    if (meeting.wrongType())
        meeting.required();
    suggestion.isMeetingTodo = meeting.optional();
    suggestion.recipientName = strictOptionalString(object, QStringLiteral("recipientName"));
    suggestion.recipientAction = strictOptionalString(object, QStringLiteral("recipientAction"));
    suggestion.acceptanceCriteria = strictStrings(object, QStringLiteral("acceptanceCriteria"));
    suggestion.confirmationNotes = strictStrings(object, QStringLiteral("confirmationNotes"));
    return suggestion;
}

QJsonObject SessionSynthesis::toJson() const
{
    QJsonObject object{{QStringLiteral("narrative"), narrative},
                       {QStringLiteral("coreGoal"), coreGoal},
                       {QStringLiteral("suggestions"), encodeList(suggestions)}};
    if (goalProgress)
        object.insert(QStringLiteral("goalProgress"), encodeList(*goalProgress));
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
    const auto ids = strictStrings(object, QStringLiteral("taskIds"));
    if (!ids)
        throw DecodeError("missing key \"taskIds\"");
    draft.taskIds = *ids;
    return draft;
}

QJsonObject ParsedGoal::toJson() const
{
    QJsonObject object{{QStringLiteral("text"), text}};
    json::insertIfPresent(object, QStringLiteral("note"), note);
    json::insertIfPresent(object, QStringLiteral("deadline"), deadline);
    insertList(object, QStringLiteral("subGoals"), subGoals);
    return object;
}

ParsedGoal ParsedGoal::fromJson(const QJsonObject& object)
{
    ParsedGoal goal;
    goal.text = json::string(object, QStringLiteral("text")).required();
    goal.note = strictOptionalString(object, QStringLiteral("note"));
    goal.deadline = strictOptionalString(object, QStringLiteral("deadline"));
    goal.subGoals = strictStrings(object, QStringLiteral("subGoals"));
    return goal;
}

TaskGroupSemanticDecisionWrapper TaskGroupSemanticDecisionWrapper::fromJson(const QJsonObject& object)
{
    return {decodeRecordList<TaskGroupSemanticDecision>(json::array(object, QStringLiteral("items")).required())};
}

} // namespace vesk
