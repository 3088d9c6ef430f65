#include "core/execution/agent_execution_run.h"

#include "core/base/date_coding.h"
#include "core/base/enum_names.h"
#include "core/base/json_tree.h"
#include "core/execution/run_json_reader.h"
#include "core/identity/record_json.h"

namespace vesk {

namespace {

constexpr const char* evidenceSourceRawNames[] = {"userAction",    "adapter",       "httpResponse",    "eventStream",
                                       "localDatabase", "restoredState", "userVerification"};
constexpr const char* reviewOutcomeRawNames[] = {"accepted", "rejected", "partial", "continueWork", "manualTakeover"};
constexpr const char* submitPhaseRawNames[] = {"pending", "submitted", "fallback"};

QJsonValue dateJson(const QDateTime& at)
{
    return dates::toIso8601(at);
}

} // namespace

QString toRaw(AgentExecutionEvidenceSource source)
{
    return enums::rawName(evidenceSourceRawNames, source);
}

std::optional<AgentExecutionEvidenceSource> agentExecutionEvidenceSourceFromRaw(const QString& raw)
{
    return enums::fromRawName<AgentExecutionEvidenceSource>(evidenceSourceRawNames, raw);
}

QString toRaw(AgentExecutionReviewOutcome outcome)
{
    return enums::rawName(reviewOutcomeRawNames, outcome);
}

std::optional<AgentExecutionReviewOutcome> agentExecutionReviewOutcomeFromRaw(const QString& raw)
{
    return enums::fromRawName<AgentExecutionReviewOutcome>(reviewOutcomeRawNames, raw);
}

QString displayName(AgentExecutionReviewOutcome outcome)
{
    switch (outcome) {
    case AgentExecutionReviewOutcome::accepted: return QStringLiteral("结果正确");
    case AgentExecutionReviewOutcome::rejected: return QStringLiteral("结果不正确");
    case AgentExecutionReviewOutcome::partial: return QStringLiteral("部分完成");
    case AgentExecutionReviewOutcome::continueWork: return QStringLiteral("继续处理");
    case AgentExecutionReviewOutcome::manualTakeover: return QStringLiteral("人工接管");
    }
    return {};
}

QString toRaw(AgentSubmitPhase phase)
{
    return enums::rawName(submitPhaseRawNames, phase);
}

std::optional<AgentSubmitPhase> agentSubmitPhaseFromRaw(const QString& raw)
{
    return enums::fromRawName<AgentSubmitPhase>(submitPhaseRawNames, raw);
}

QJsonObject AgentExecutionEvent::toJson() const
{
    QJsonObject object{{QStringLiteral("status"), toRaw(status)},
                       {QStringLiteral("at"), dateJson(at)},
                       {QStringLiteral("source"), toRaw(source)}};
    json::insertIfPresent(object, QStringLiteral("note"), note);
    if (stage)
        object.insert(QStringLiteral("stage"), toRaw(*stage));
    json::insertIfPresent(object, QStringLiteral("code"), code);
    return object;
}

AgentExecutionEvent AgentExecutionEvent::fromJson(const QJsonObject& object)
{
    return runjson::event(jsontree::compactText(object));
}

QJsonObject AgentExecutionReview::toJson() const
{
    QJsonObject object{{QStringLiteral("outcome"), toRaw(outcome)}, {QStringLiteral("at"), dateJson(at)}};
    json::insertIfPresent(object, QStringLiteral("note"), note);
    return object;
}

AgentExecutionReview AgentExecutionReview::fromJson(const QJsonObject& object)
{
    return runjson::review(jsontree::compactText(object));
}

AgentExecutionRun::AgentExecutionRun(QString id, QString taskID, AgentTarget target,
                                     std::optional<QString> externalSessionID, std::optional<QString> veskSessionID,
                                     AgentExecutionPackage executionPackage, const QDateTime& now)
    : externalSessionID(std::move(externalSessionID))
    , updatedAt(now)
    , veskSessionID(std::move(veskSessionID))
    , id_(std::move(id))
    , taskID_(std::move(taskID))
    , target_(target)
    , executionPackage_(std::move(executionPackage))
    , createdAt_(now)
    , events_{AgentExecutionEvent{AgentExecutionStatus::preparing, now, AgentExecutionEvidenceSource::userAction,
                                  std::nullopt, std::nullopt, std::nullopt}}
{
}

AgentExecutionStatus AgentExecutionRun::status() const
{
    return events_.isEmpty() ? AgentExecutionStatus::preparing : events_.back().status;
}

AgentExecutionDisplayState AgentExecutionRun::displayState() const
{
    using S = AgentExecutionStatus;
    using D = AgentExecutionDisplayState;
    const S current = status();
    if (events_.isEmpty() || !isTerminal(current))
        return D::inProgress;
    if (current == S::failed)
        return D::failed;
    if (current == S::cancelled)
        return D::cancelled;
    if (current == S::verified)
        return D::completed;
    // Only the user's acceptance speaks here; any other verdict leaves the run to its status.
    if (review_ && review_->outcome == AgentExecutionReviewOutcome::accepted)
        return D::completed;
    if (current == S::partiallyCompleted || current == S::resultUnknown)
        return D::needsAttention;
    return result_ && !result_->incompleteItems.isEmpty() ? D::needsAttention : D::completed;
}

bool AgentExecutionRun::isUndone() const
{
    return review_ && review_->outcome == AgentExecutionReviewOutcome::manualTakeover && review_->note == undoneDispatchNote;
}

void AgentExecutionRun::recordFailure(AgentDispatchStage stage, const QString& code, const QDateTime& at)
{
    failureStage = stage;
    failureCode = code;
    updatedAt = at;
}

void AgentExecutionRun::setSubmitPhase(AgentSubmitPhase phase, const QDateTime& at)
{
    submitPhase = phase;
    updatedAt = at;
}

void AgentExecutionRun::setReview(const AgentExecutionReview& review)
{
    review_ = review;
    updatedAt = review.at;
}

void AgentExecutionRun::appendEvidence(AgentExecutionEvidenceSource source, const QString& note,
                                       const std::optional<AgentDispatchStage>& stage,
                                       const std::optional<QString>& code, const QDateTime& at)
{
    if (stage)
        failureStage = stage;
    if (code)
        failureCode = code;
    events_.append({status(), at, source, note, stage, code});
    updatedAt = at;
}

void AgentExecutionRun::setResult(const AgentExecutionResult& result, const QDateTime& at)
{
    result_ = result;
    updatedAt = at;
}

void AgentExecutionRun::transition(AgentExecutionStatus to, AgentExecutionEvidenceSource source,
                                   const std::optional<QString>& note, const std::optional<AgentDispatchStage>& stage,
                                   const std::optional<QString>& code, const QDateTime& at)
{
    const AgentExecutionStatus current = status();
    if (!isAllowedTransition(current, to))
        throw AgentExecutionTransitionError(current, to);
    if (stage)
        failureStage = stage;
    if (code)
        failureCode = code;
    events_.append({to, at, source, note, stage, code});
    updatedAt = at;
}

QJsonObject AgentExecutionRun::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id_},
        {QStringLiteral("schemaVersion"), schemaVersion_},
        {QStringLiteral("taskID"), taskID_},
        {QStringLiteral("target"), toRaw(target_)},
        {QStringLiteral("executionPackage"), executionPackage_.toJson()},
        {QStringLiteral("createdAt"), dateJson(createdAt_)},
        {QStringLiteral("updatedAt"), dateJson(updatedAt)},
        {QStringLiteral("events"), recordjson::encodeAll(events_, [](const AgentExecutionEvent& e) { return e.toJson(); })},
    };
    json::insertIfPresent(object, QStringLiteral("externalSessionID"), externalSessionID);
    json::insertIfPresent(object, QStringLiteral("externalSubmittedMessageID"), externalSubmittedMessageID);
    json::insertIfPresent(object, QStringLiteral("externalResultMessageID"), externalResultMessageID);
    if (result_)
        object.insert(QStringLiteral("result"), result_->toJson());
    if (review_)
        object.insert(QStringLiteral("review"), review_->toJson());
    json::insertIfPresent(object, QStringLiteral("veskSessionID"), veskSessionID);
    if (submitPhase)
        object.insert(QStringLiteral("submitPhase"), toRaw(*submitPhase));
    if (failureStage)
        object.insert(QStringLiteral("failureStage"), toRaw(*failureStage));
    json::insertIfPresent(object, QStringLiteral("failureCode"), failureCode);
    recordjson::insertIfPresent(object, QStringLiteral("acknowledgedHighRiskActions"), acknowledgedHighRiskActions);
    return object;
}

AgentExecutionRun AgentExecutionRun::fromJson(const QJsonObject& object)
{
    return runjson::run(jsontree::compactText(object));
}

} // namespace vesk
