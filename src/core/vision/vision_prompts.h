#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// What the model concluded for one earlier frame, oldest first in a history.
struct FrameHistoryEntry {
    QString taskName;
    QString step;
    QString app;

    bool operator==(const FrameHistoryEntry&) const = default;
};

// One task segment as the storyline prompt shows it.
struct StorylineTaskInput {
    QString taskId;
    QString taskName;
    QString intent;
    QString appName;
    QString clockRange;
    qint64 durationMinutes = 0;

    bool operator==(const StorylineTaskInput&) const = default;

    // All six keys required; DecodeError otherwise.
    static StorylineTaskInput fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

// The Chinese prompt texts of the vision client's exchanges. The prompts are sent as written,
// whatever the interface language. Pure; any thread.
class VisionPrompts {
public:
    // --- frame analysis
    static const QString& frameSystemPrompt();
    // The system prompt, followed by an identity section when a hint is given (even an empty one).
    static QString frameSystemContent(const std::optional<QString>& userIdentityHint);
    // The text part of the frame request around the OS-context block and the history block.
    static QString frameUserText(const QString& knownContext, const QString& historyBlock,
                                 const std::optional<QString>& sceneHint);
    // Empty for an empty history; otherwise the numbered history with the task-name continuity rules.
    static QString buildHistoryContextText(const QList<FrameHistoryEntry>& recentHistory);

    // --- task-group refinement
    static const QString& taskGroupRefinementInstruction();
    static QString taskGroupRefinementSystemText(const std::optional<QString>& knowledgeContext);
    static QString taskGroupRefinementUserText(const QString& groupsJson);

    // --- storylines
    static const QString& storylineSystemPrompt();
    static QString storylineUserText(const QList<StorylineTaskInput>& tasks);

    // --- session synthesis
    static const QString& sessionSynthesisInstruction();
    static const QString& sessionSynthesisGoalRules();
    static QString sessionSynthesisSystemText(const std::optional<QString>& userIdentityHint,
                                              const std::optional<QString>& focusGoal,
                                              const QStringList& rejectedExamples,
                                              const QStringList& acceptedExamples,
                                              const std::optional<QString>& knowledgeContext);
    static QString sessionSynthesisUserText(const QString& taskSummariesText);

    // --- goal parsing
    static QString goalParsingSystemText(const QString& referenceDate);
};

} // namespace vesk
