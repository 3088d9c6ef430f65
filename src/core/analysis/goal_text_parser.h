#pragma once

#include "core/base/clock.h"
#include "core/goals/focus_goal_store.h"
#include "core/vision/vlm_client_factory.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace vesk {

// Splits a free text into focus goals through the vision model, one text at a time, and appends
// them to the focus goals; the whole text becomes one goal when the model fails or finds none.
// Main thread only.
class GoalTextParser : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        Clock* clock = nullptr; // required: the reference date of the text
        // A new vision client; nothing when no usable key is configured.
        std::function<std::optional<VLMClientChoice>()> createVLMClient;
        // Appends focus goals and returns how many were added.
        std::function<int(const QList<ParsedGoalEntry>&)> appendParsedGoals;
        // Shows why no model call can be made now, where the user sees it; true when it did.
        std::function<bool()> refusedForKeyFailure;
        // Shows an error where the user sees it.
        std::function<void(const QString&)> showErrorToast;
    };

    explicit GoalTextParser(Dependencies dependencies, QObject* parent = nullptr);

    // `completion` runs once on the main thread: nothing when no attempt was made (an empty text,
    // a parse already running, no usable key), else the number of goals appended. Not run when
    // the parser is gone before the model answers.
    void parseGoalsFromText(const QString& text, std::function<void(std::optional<int>)> completion);
    bool isParsingGoals() const { return isParsingGoals_; }

signals:
    void parsingChanged();

private:
    QCoro::Task<void> runGoalParsing(std::shared_ptr<VLMClient> client, QString text, QString referenceDate,
                                     std::function<void(std::optional<int>)> completion);
    void setParsing(bool parsing);

    Dependencies deps_;
    bool isParsingGoals_ = false;
};

} // namespace vesk
