#pragma once

#include "core/base/json.h"
#include "core/vision/task_group_summary.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>
#include <utility>

namespace vesk {

// The records of the vision client's text exchanges, as the model answers them. The client names
// each one as a member type too (VLMClient::SessionSynthesis and so on). Plain values; any thread.

// Token counters of one vision client since construction or the last reset, with the yuan prices
// that apply to its model. For diagnostics only.
struct APIUsage {
    qint64 callCount = 0;        // replies whose usage was counted
    qint64 promptTokens = 0;
    qint64 completionTokens = 0;
    qint64 imageTokens = 0;      // already part of promptTokens; not priced apart
    QString model = QStringLiteral("qwen3-vl-plus");

    bool operator==(const APIUsage&) const = default;

    // (input, output) yuan per million tokens by model identifier.
    static const QHash<QString, std::pair<double, double>>& pricePerMillion();

    qint64 totalTokens() const { return saturatingSum(promptTokens, completionTokens); }
    // a + b, held at the nearer end of qint64's range when the sum does not fit.
    static qint64 saturatingSum(qint64 a, qint64 b)
    {
        qint64 sum = 0;
        if (__builtin_add_overflow(a, b, &sum))
            return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        return sum;
    }
    // Priced with the table; a model missing from it uses the prices of "qwen3-vl-plus".
    double estimatedCostYuan() const;
    // Multi-line Chinese summary ending with the cost to four decimals.
    QString report() const;
};

// One entry of the session synthesis answer's "goalProgress" list: the model's judgement on one
// focus sub-goal. JSON keys are the field names; absent optional fields are left out.
struct GoalProgressUpdate {
    QString subGoalId;                // the sub-goal id the prompt showed in parentheses
    QString status;                   // "done" marks a finished sub-goal; else "inProgress"
    std::optional<QString> evidence;  // what was seen on screen
    std::optional<double> confidence; // 0 to 1, as the model gave it

    QJsonObject toJson() const;
    // Whole-record decoding: `subGoalId` and `status` required (DecodeError otherwise).
    static GoalProgressUpdate fromJson(const QJsonObject& object);
    bool operator==(const GoalProgressUpdate&) const = default;
};

// One proposed next action of the session synthesis.
struct ActionSuggestion {
    QString title;
    QString type; // communication, documentation, action, attention or meeting
    qint64 priority = 2;
    std::optional<QString> sourceTask;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    double confidence = 0.5; // 0 to 1
    std::optional<bool> isMeetingTodo;
    std::optional<QString> recipientName;
    std::optional<QString> recipientAction;
    std::optional<QStringList> acceptanceCriteria;
    std::optional<QStringList> confirmationNotes;

    QJsonObject toJson() const;
    // Whole-record decoding (DecodeError when a required key is missing or mistyped).
    static ActionSuggestion fromJson(const QJsonObject& object);
    bool operator==(const ActionSuggestion&) const = default;
};

// The parsed answer of the session synthesis.
struct SessionSynthesis {
    QString narrative;
    QString coreGoal;
    QList<ActionSuggestion> suggestions;
    std::optional<QList<GoalProgressUpdate>> goalProgress;

    QJsonObject toJson() const;
    static SessionSynthesis fromJson(const QJsonObject& object);
    bool operator==(const SessionSynthesis&) const = default;
};

// One storyline the model proposes.
struct StorylineDraft {
    QString title;
    QString summary;
    QStringList taskIds;

    QJsonObject toJson() const;
    // All three keys required; DecodeError otherwise.
    static StorylineDraft fromJson(const QJsonObject& object);
    bool operator==(const StorylineDraft&) const = default;
};

// One goal split from typed text.
struct ParsedGoal {
    QString text;
    std::optional<QString> note;
    std::optional<QString> deadline; // "yyyy-MM-dd" as asked; any text is accepted
    std::optional<QStringList> subGoals;

    QJsonObject toJson() const;
    static ParsedGoal fromJson(const QJsonObject& object);
    bool operator==(const ParsedGoal&) const = default;
};

// The refinement answer in the form {"items": [...]}.
struct TaskGroupSemanticDecisionWrapper {
    QList<TaskGroupSemanticDecision> items;
    static TaskGroupSemanticDecisionWrapper fromJson(const QJsonObject& object);
};

// A JSON array of objects, each decoded strictly with T::fromJson. DecodeError when the value is
// no array, an element is no object or an element does not decode.
template <class T>
QList<T> decodeRecordList(const QJsonValue& value)
{
    if (!value.isArray())
        throw DecodeError("expected a JSON array");
    QList<T> out;
    for (const auto& element : value.toArray()) {
        if (!element.isObject())
            throw DecodeError("expected a JSON object in the array");
        out.append(T::fromJson(element.toObject()));
    }
    return out;
}

} // namespace vesk
