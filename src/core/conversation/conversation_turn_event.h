#pragma once

#include "core/conversation/agent_stop_reason.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace vesk {

// One line of the live step list shown under a pending answer: the model's thinking, or one tool
// with the number of its calls. Never stored.
struct TurnActivityStep {
    enum class StepState { running, succeeded, failed };
    enum class StepKind { modelThinking, toolCall };

    QString id; // "model-initial" / "model-reasoning", or the latest call id merged into the line
    QString title;
    StepState state = StepState::running;
    qint64 count = 1;
    StepKind kind = StepKind::toolCall;

    TurnActivityStep() = default;
    // Without a kind, an id that begins with "model-" is a model step, any other a tool step.
    TurnActivityStep(QString id, QString title, StepState state, qint64 count, std::optional<StepKind> kind = std::nullopt);

    bool isToolStep() const { return kind == StepKind::toolCall; }
    bool operator==(const TurnActivityStep&) const = default;

    // The list to keep once the turn is over: nothing for a turn that only thought (one model
    // line), else every line with a still running state replaced by `runningFallback`.
    static QList<TurnActivityStep> finalizedArchive(const QList<TurnActivityStep>& steps, StepState runningFallback);
};

// The compact progress an event implies, folded into a session's step list.
struct ConversationTurnProgress {
    struct ModelStarted {
        qint64 round = 0;
        bool operator==(const ModelStarted&) const = default;
    };
    struct ToolRunning {
        QString name;
        QString callID;
        bool operator==(const ToolRunning&) const = default;
    };
    struct ToolFinished {
        QString name;
        QString callID;
        bool succeeded = false;
        bool operator==(const ToolFinished&) const = default;
    };
    using Phase = std::variant<ModelStarted, ToolRunning, ToolFinished>;

    QUuid sessionID;
    QString turnID;
    Phase phase;

    bool operator==(const ConversationTurnProgress&) const = default;

    // Folds this progress into the session's live list; a progress of another turn first empties
    // the list and makes this turn the active one. Repeated calls of one tool (or tools sharing a
    // display name) collapse into one line counting the distinct call ids.
    void apply(QList<TurnActivityStep>& steps, std::optional<QString>& activeTurnID) const;

    static QString toolDisplayName(const QString& name);
};

// What the agent turn runner reports while it works on one turn.
struct ConversationTurnEvent {
    struct ModelStarted {
        QUuid sessionID;
        QString turnID;
        qint64 round = 0; // ordinal of the model request within the turn
        bool operator==(const ModelStarted&) const = default;
    };
    struct ToolStarted {
        QUuid sessionID;
        QString turnID;
        QString callID;
        QString name;
        bool operator==(const ToolStarted&) const = default;
    };
    struct ToolFinished {
        QUuid sessionID;
        QString turnID;
        QString callID;
        QString name;
        bool succeeded = false;
        bool operator==(const ToolFinished&) const = default;
    };
    struct Final {
        QUuid sessionID;
        QString turnID;
        QString reply;
        bool operator==(const Final&) const = default;
    };
    struct Stopped {
        QUuid sessionID;
        QString turnID;
        ConversationAgentStopReason stopReason = ConversationAgentStopReason::completed;
        std::optional<QString> explanation;
        bool operator==(const Stopped&) const = default;
    };

    std::variant<ModelStarted, ToolStarted, ToolFinished, Final, Stopped> value;

    QUuid sessionID() const;
    QString turnID() const;
    bool isTerminal() const; // final or stopped
    // None for the terminal events.
    std::optional<ConversationTurnProgress> progress() const;

    bool operator==(const ConversationTurnEvent&) const = default;
};

} // namespace vesk
