#pragma once

#include "core/capture/capture_frame.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <stdexcept>

namespace vesk {

// The values exchanged by the screen automation loop: its caps, the actions the model may ask
// for, the model's decision, the outcomes of a step, the record of a step, why a run ended, its
// summary, the two inputs handed to the model and the optional plan. None of them is stored in a
// file. The readers of an action and of a decision are forgiving, since their input is a vision
// model's free-form answer; every other reader is strict and throws DecodeError.

// Caps and pacing of one run; clamped on construction and on reading.
class AgentLoopConfig {
public:
    explicit AgentLoopConfig(qint64 maxSteps = 12, qint64 minimumConfidence = 60, double settleDelaySeconds = 0.8,
                             qint64 maxConsecutiveFailures = 3, qint64 contextWindowSize = 4);

    qint64 maxSteps() const { return maxSteps_; }
    qint64 minimumConfidence() const { return minimumConfidence_; }  // percent, 0..100
    double settleDelaySeconds() const { return settleDelaySeconds_; }
    qint64 maxConsecutiveFailures() const { return maxConsecutiveFailures_; }
    qint64 contextWindowSize() const { return contextWindowSize_; }

    // Absent or null keys take the defaults; a value of the wrong type throws DecodeError.
    static AgentLoopConfig fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

private:
    qint64 maxSteps_;
    qint64 minimumConfidence_;
    double settleDelaySeconds_;
    qint64 maxConsecutiveFailures_;
    qint64 contextWindowSize_;
};

enum class AgentLoopActionKind { openApp, openURL, sendMessage, click, input, pressKey, internalAction, done, stop, unsupported };

QString toRaw(AgentLoopActionKind kind);
// Exact raw values only.
std::optional<AgentLoopActionKind> agentLoopActionKindFromRaw(const QString& raw);
// The forgiving reader of a model's kind: synonyms after trimming; anything else `unsupported`.
AgentLoopActionKind agentLoopActionKindFromJson(const QJsonValue& value);

// A JSON value as text, never failing: texts unchanged, integers in decimal, other numbers in
// their shortest round-trip form, truth values as "true"/"false", anything else empty.
QString lossyString(const QJsonValue& value);

using AgentLoopParams = QMap<QString, QString>;

struct AgentLoopAction {
    AgentLoopActionKind kind = AgentLoopActionKind::unsupported;
    AgentLoopParams params;
    QString description;

    // Throws DecodeError only when the value is not an object.
    static AgentLoopAction fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    // Whether the action reaches beyond the screen in front in a way the user must allow first:
    // sending a message, opening a link (also through an application), stopping a recording.
    bool needsUserConfirmation() const;
};

struct AgentLoopDecision {
    AgentLoopDecision() = default;
    AgentLoopDecision(AgentLoopAction action, qint64 confidence, QString rationale = {}, QString verificationPrompt = {},
                      std::optional<QString> stopReason = std::nullopt);

    AgentLoopAction action;
    qint64 confidence = 50;  // percent, 0..100
    QString rationale;
    QString verificationPrompt;
    std::optional<QString> stopReason;  // the model's own words, with kind stop

    // The description of the stop action that stands in for a missing or unusable "action".
    static QString fallbackDescription();
    // Throws DecodeError only when the value is not an object.
    static AgentLoopDecision fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The lenient integer of a model answer: integers and truncated numbers clamped into 0..100,
// base-10 texts (optional sign) parsed and clamped, everything else `defaultValue` unclamped.
qint64 decodeLenientPercent(const QJsonObject& object, const QString& key, qint64 defaultValue);

struct AgentLoopExecutionResult {
    bool success = false;
    QString message;
    // Not done because the user did not allow it (not stored: the run's ending says so).
    bool refusedByUser = false;
    // What the next decisions read of the outcome in place of `message`, where the two differ
    // (ActionResult::modelMessage); empty: `message`. Not stored: the run log keeps the user's
    // words.
    QString modelMessage = {};

    const QString& forModel() const { return modelMessage.isEmpty() ? message : modelMessage; }

    static AgentLoopExecutionResult fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct AgentLoopVerificationResult {
    bool success = false;
    QString message;

    static AgentLoopVerificationResult fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct AgentLoopStepRecord {
    QString id;
    qint64 stepIndex = 0;
    AgentLoopDecision decision;
    AgentLoopExecutionResult execution;
    std::optional<AgentLoopVerificationResult> verification;
    QDateTime timestamp;

    static AgentLoopStepRecord fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

enum class AgentLoopStopReason {
    completed,
    lowConfidencePaused,
    executionFailed,
    verificationFailed,
    userCancelled,
    maxStepsReached,
    captureFailed,
    decisionFailed,
    stoppedByModel,
    consecutiveFailuresExceeded,
};

QString toRaw(AgentLoopStopReason reason);
std::optional<AgentLoopStopReason> agentLoopStopReasonFromRaw(const QString& raw);

// Thrown by the capture step when the run is to end as cancelled.
class AgentLoopRunnerCancelled : public std::runtime_error {
public:
    AgentLoopRunnerCancelled()
        : std::runtime_error("cancelled")
    {
    }
};

struct AgentLoopRunSummary {
    QString goal;
    AgentLoopStopReason stopReason = AgentLoopStopReason::completed;
    QString message;
    QList<AgentLoopStepRecord> steps;

    bool completed() const { return stopReason == AgentLoopStopReason::completed; }
    static AgentLoopRunSummary fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

enum class PlanStepStatus { pending, inProgress, completed, failed, skipped };

QString toRaw(PlanStepStatus status);
std::optional<PlanStepStatus> planStepStatusFromRaw(const QString& raw);
// The mark of the status in the plan summary.
QString symbol(PlanStepStatus status);

struct PlanStep {
    QString id;
    QString description;
    PlanStepStatus status = PlanStepStatus::pending;

    static PlanStep fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

struct TaskPlan {
    QString goal;
    QList<PlanStep> steps;

    // The plan of these step texts: ids "1", "2", ..., the first in progress, the rest pending.
    static TaskPlan fromDescriptions(const QString& goal, const QStringList& descriptions);

    // The first step in progress, else the first pending one.
    std::optional<qsizetype> currentStepIndex() const;
    // Indices outside the plan are ignored.
    void markStep(qsizetype index, PlanStepStatus status);
    // Completes the first step in progress, then starts the first pending one.
    void advanceToNextStep();
    // Every step completed or skipped (also without steps).
    bool isComplete() const;
    // "1. ⬜ Open Mail" lines joined by line feeds.
    QString summary() const;

    static TaskPlan fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// A text the run typed into a password field, and what stands for it wherever the run's steps are
// shown, kept or sent on afterwards (its length, never the text): the panel, the status line, the
// run log, the next decision's previous steps and the verification request.
struct AgentLoopHiddenText {
    QString text;
    QString shownAs;
    qint64 stepIndex = 0;  // the step that typed it
};
using AgentLoopHiddenTexts = QList<AgentLoopHiddenText>;

// The same with each hidden text replaced by what stands for it: in the texts of the step that
// typed it (`step`; 0: the text is no step's) wherever it stands, and in any other text only a
// text of `hiddenEverywhereFrom` characters or more, since a short one (a PIN "2026") is as likely
// another word ("2026-01-05"), which the stand-in would change and so tell where the password's
// characters stand. In a text; in an action's parameters and description; in a decision's action,
// rationale, verification prompt and stop reason; in a record's messages too (by its own step),
// and in a summary's steps and message, which may quote a step's own texts (a summary's goal is
// the user's own words, kept as written).
inline constexpr qsizetype hiddenEverywhereFrom = 8;
QString withHidden(QString value, const AgentLoopHiddenTexts& hidden, qint64 step);
AgentLoopAction withHidden(AgentLoopAction action, const AgentLoopHiddenTexts& hidden, qint64 step);
AgentLoopDecision withHidden(AgentLoopDecision decision, const AgentLoopHiddenTexts& hidden, qint64 step);
AgentLoopStepRecord withHidden(AgentLoopStepRecord record, const AgentLoopHiddenTexts& hidden);
QList<AgentLoopStepRecord> withHidden(QList<AgentLoopStepRecord> records, const AgentLoopHiddenTexts& hidden);
AgentLoopRunSummary withHidden(AgentLoopRunSummary summary, const AgentLoopHiddenTexts& hidden);

struct AgentLoopDecisionContext {
    QString goal;
    qint64 stepIndex = 1;
    qint64 maxSteps = 12;
    std::optional<QString> screenshotBase64;  // JPEG, without the data-URL prefix
    std::optional<AccessibilitySnapshot> accessibility;
    QList<InputEvent> recentEvents;
    QList<AgentLoopStepRecord> previousSteps;
    std::optional<TaskPlan> plan;
    std::optional<qsizetype> currentPlanStepIndex;
};

struct AgentLoopVerificationContext {
    QString goal;
    qint64 stepIndex = 0;
    AgentLoopDecision decision;
    AgentLoopExecutionResult execution;
};

} // namespace vesk
