#pragma once

#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_result.h"
#include "core/execution/agent_execution_status.h"
#include "core/execution/agent_tool_registry.h"
#include "core/tools/operation_receipt.h"  // AgentDispatchStage

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vesk::runjson {
struct Decoder;
}

namespace vesk {

// Who observed an event of a run. The first event of every run comes from userAction.
enum class AgentExecutionEvidenceSource {
    userAction,
    adapter,
    httpResponse,
    eventStream,
    localDatabase,
    restoredState,
    userVerification,
};
QString toRaw(AgentExecutionEvidenceSource source);
std::optional<AgentExecutionEvidenceSource> agentExecutionEvidenceSourceFromRaw(const QString& raw);

// The user's verdict on a run's result.
enum class AgentExecutionReviewOutcome { accepted, rejected, partial, continueWork, manualTakeover };
QString toRaw(AgentExecutionReviewOutcome outcome);
std::optional<AgentExecutionReviewOutcome> agentExecutionReviewOutcomeFromRaw(const QString& raw);
QString displayName(AgentExecutionReviewOutcome outcome);

// The note of the review that an undo within the countdown leaves on its run: the one stored
// sign that the dispatch was undone, and not merely taken over.
inline const QString undoneDispatchNote = QStringLiteral("用户在倒计时内撤销了这次分发，转为人工接管");

// Whether the prompt's submission inside the tool is still open, confirmed, or left to the user.
enum class AgentSubmitPhase { pending, submitted, fallback };
QString toRaw(AgentSubmitPhase phase);
std::optional<AgentSubmitPhase> agentSubmitPhaseFromRaw(const QString& raw);

// One entry of a run's append-only event log. An event whose status equals the one before it is
// evidence: an observation without a change of status. JSON: "status", "at" and "source" required.
struct AgentExecutionEvent {
    AgentExecutionStatus status = AgentExecutionStatus::preparing;
    QDateTime at;
    AgentExecutionEvidenceSource source = AgentExecutionEvidenceSource::userAction;
    std::optional<QString> note;  // for people; masked by the run store before it gets here
    std::optional<AgentDispatchStage> stage;
    std::optional<QString> code;

    bool operator==(const AgentExecutionEvent&) const = default;

    QJsonObject toJson() const;
    static AgentExecutionEvent fromJson(const QJsonObject& object);
};

// The user's latest verdict. JSON: "outcome" and "at" required, "note" optional.
struct AgentExecutionReview {
    AgentExecutionReviewOutcome outcome = AgentExecutionReviewOutcome::accepted;
    QDateTime at;
    std::optional<QString> note;

    bool operator==(const AgentExecutionReview&) const = default;

    QJsonObject toJson() const;
    static AgentExecutionReview fromJson(const QJsonObject& object);
};

// The record of one hand-off of one task to one tool. A plain value: it knows nothing of files,
// listeners or masking (the run store owns live runs, masks text and writes files).
//
// The event log only grows, and `events`, `result` and `review` change only through the record
// operations below; the status is always the last event's. Dates in JSON are whole-second
// ISO-8601 UTC. Decoding is strict: a missing or malformed required key, an unknown raw value or a
// bad event or review fails the whole run with DecodeError; unknown keys are ignored.
class AgentExecutionRun {
public:
    static constexpr qint64 currentSchemaVersion = 1;

    // A new run: schema version 1, created and updated at `now`, one preparing event from
    // userAction. Never fails.
    AgentExecutionRun(QString id, QString taskID, AgentTarget target, std::optional<QString> externalSessionID,
                      std::optional<QString> veskSessionID, AgentExecutionPackage executionPackage, const QDateTime& now);

    // Fixed at construction.
    const QString& id() const { return id_; }
    qint64 schemaVersion() const { return schemaVersion_; }
    const QString& taskID() const { return taskID_; }
    AgentTarget target() const { return target_; }
    const AgentExecutionPackage& executionPackage() const { return executionPackage_; }
    const QDateTime& createdAt() const { return createdAt_; }

    // Changed only through the record operations.
    const QList<AgentExecutionEvent>& events() const { return events_; }
    const std::optional<AgentExecutionResult>& result() const { return result_; }
    const std::optional<AgentExecutionReview>& review() const { return review_; }

    // Assignable by the owner.
    std::optional<QString> externalSessionID;
    std::optional<QString> externalSubmittedMessageID;
    std::optional<QString> externalResultMessageID;
    QDateTime updatedAt;
    std::optional<QString> veskSessionID;
    std::optional<AgentSubmitPhase> submitPhase;
    std::optional<AgentDispatchStage> failureStage;  // last delivery step that failed or fell back
    std::optional<QString> failureCode;
    // The ids of the high-risk actions the user ticked before the hand-off went out; absent on
    // runs stored before they were kept, so an audit never claims a tick nobody gave.
    std::optional<QStringList> acknowledgedHighRiskActions;

    // The last event's status; preparing for a run without events.
    AgentExecutionStatus status() const;
    // The history bucket: by status, where a settled run the user accepted is done; any other
    // verdict (wrong, taken over, undone) leaves it to its status and result.
    AgentExecutionDisplayState displayState() const;
    // The user undid the dispatch within its countdown.
    bool isUndone() const;

    // Sets the failure stage and code (no event, no status change).
    void recordFailure(AgentDispatchStage stage, const QString& code, const QDateTime& at);
    void setSubmitPhase(AgentSubmitPhase phase, const QDateTime& at);
    // Replaces the review; updatedAt becomes the review's date, also an earlier one.
    void setReview(const AgentExecutionReview& review);
    // One event with the current status; a given stage or code also overwrites the run's own.
    void appendEvidence(AgentExecutionEvidenceSource source, const QString& note,
                        const std::optional<AgentDispatchStage>& stage, const std::optional<QString>& code,
                        const QDateTime& at);
    void setResult(const AgentExecutionResult& result, const QDateTime& at);
    // Moves to `to` when the table allows it, appending one event. Throws
    // AgentExecutionTransitionError otherwise and leaves the run exactly as it was.
    void transition(AgentExecutionStatus to, AgentExecutionEvidenceSource source, const std::optional<QString>& note,
                    const std::optional<AgentDispatchStage>& stage, const std::optional<QString>& code,
                    const QDateTime& at);

    bool operator==(const AgentExecutionRun&) const = default;

    QJsonObject toJson() const;
    // Through the run files' reader (runjson), as the run store reads its files.
    static AgentExecutionRun fromJson(const QJsonObject& object);

private:
    friend struct runjson::Decoder;
    AgentExecutionRun() = default;

    QString id_;
    qint64 schemaVersion_ = currentSchemaVersion;
    QString taskID_;
    AgentTarget target_ = AgentTarget::qoder;
    AgentExecutionPackage executionPackage_;
    QDateTime createdAt_;
    QList<AgentExecutionEvent> events_;
    std::optional<AgentExecutionResult> result_;
    std::optional<AgentExecutionReview> review_;
};

} // namespace vesk
