#include "core/automation/agent_loop_models.h"

#include "core/base/json.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk {

namespace {

qint64 clampPercent(qint64 value)
{
    return std::clamp<qint64>(value, 0, 100);
}

QJsonObject requireObject(const QJsonValue& value, const char* what)
{
    if (!value.isObject())
        throw DecodeError(std::string(what) + " is not a JSON object");
    return value.toObject();
}

// A model's text field: present as text, else absent.
std::optional<QString> textField(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

// The integral value of a JSON number within qint64, when it has no fractional part.
std::optional<qint64> integralValue(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    if (number < -9.2233720368547758e18 || number >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<qint64>(number);
}

template <class Enum, std::size_t N>
std::optional<Enum> fromRawTable(const QString& raw, const std::pair<Enum, const char*> (&table)[N])
{
    for (const auto& [value, text] : table) {
        if (raw == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

template <class Enum, std::size_t N>
QString toRawTable(Enum value, const std::pair<Enum, const char*> (&table)[N])
{
    for (const auto& [candidate, text] : table) {
        if (candidate == value)
            return QString::fromLatin1(text);
    }
    return {};
}

const std::pair<AgentLoopActionKind, const char*> actionKindNames[] = {
    {AgentLoopActionKind::openApp, "openApp"},         {AgentLoopActionKind::openURL, "openURL"},
    {AgentLoopActionKind::sendMessage, "sendMessage"}, {AgentLoopActionKind::click, "click"},
    {AgentLoopActionKind::input, "input"},             {AgentLoopActionKind::pressKey, "pressKey"},
    {AgentLoopActionKind::internalAction, "internalAction"}, {AgentLoopActionKind::done, "done"},
    {AgentLoopActionKind::stop, "stop"},               {AgentLoopActionKind::unsupported, "unsupported"},
};

// The texts a model may use for each kind, tried in this order.
const std::pair<AgentLoopActionKind, const char*> actionKindSynonyms[] = {
    {AgentLoopActionKind::openApp, "openApp"},          {AgentLoopActionKind::openApp, "open_app"},
    {AgentLoopActionKind::openURL, "openURL"},          {AgentLoopActionKind::openURL, "openUrl"},
    {AgentLoopActionKind::openURL, "open_url"},         {AgentLoopActionKind::sendMessage, "sendMessage"},
    {AgentLoopActionKind::sendMessage, "send_message"}, {AgentLoopActionKind::click, "click"},
    {AgentLoopActionKind::click, "press"},              {AgentLoopActionKind::input, "input"},
    {AgentLoopActionKind::input, "type"},               {AgentLoopActionKind::input, "setText"},
    {AgentLoopActionKind::input, "set_text"},           {AgentLoopActionKind::pressKey, "pressKey"},
    {AgentLoopActionKind::pressKey, "press_key"},       {AgentLoopActionKind::pressKey, "keyPress"},
    {AgentLoopActionKind::pressKey, "key_press"},       {AgentLoopActionKind::internalAction, "internalAction"},
    {AgentLoopActionKind::internalAction, "internal_action"}, {AgentLoopActionKind::internalAction, "internal"},
    {AgentLoopActionKind::done, "done"},                {AgentLoopActionKind::done, "complete"},
    {AgentLoopActionKind::done, "finish"},              {AgentLoopActionKind::stop, "stop"},
    {AgentLoopActionKind::stop, "pause"},
};

const std::pair<AgentLoopStopReason, const char*> stopReasonNames[] = {
    {AgentLoopStopReason::completed, "completed"},
    {AgentLoopStopReason::lowConfidencePaused, "lowConfidencePaused"},
    {AgentLoopStopReason::executionFailed, "executionFailed"},
    {AgentLoopStopReason::verificationFailed, "verificationFailed"},
    {AgentLoopStopReason::userCancelled, "userCancelled"},
    {AgentLoopStopReason::maxStepsReached, "maxStepsReached"},
    {AgentLoopStopReason::captureFailed, "captureFailed"},
    {AgentLoopStopReason::decisionFailed, "decisionFailed"},
    {AgentLoopStopReason::stoppedByModel, "stoppedByModel"},
    {AgentLoopStopReason::consecutiveFailuresExceeded, "consecutiveFailuresExceeded"},
};

const std::pair<PlanStepStatus, const char*> planStatusNames[] = {
    {PlanStepStatus::pending, "pending"},     {PlanStepStatus::inProgress, "inProgress"},
    {PlanStepStatus::completed, "completed"}, {PlanStepStatus::failed, "failed"},
    {PlanStepStatus::skipped, "skipped"},
};

constexpr DateEncoding stepDateEncoding = DateEncoding::iso8601Fractional;

} // namespace

// --- Configuration ---

AgentLoopConfig::AgentLoopConfig(qint64 maxSteps, qint64 minimumConfidence, double settleDelaySeconds,
                                 qint64 maxConsecutiveFailures, qint64 contextWindowSize)
    : maxSteps_(std::max<qint64>(maxSteps, 1))
    , minimumConfidence_(clampPercent(minimumConfidence))
    , settleDelaySeconds_(settleDelaySeconds > 0 ? settleDelaySeconds : 0)
    , maxConsecutiveFailures_(std::max<qint64>(maxConsecutiveFailures, 1))
    , contextWindowSize_(std::max<qint64>(contextWindowSize, 1))
{
}

AgentLoopConfig AgentLoopConfig::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, "configuration");
    const auto integer = [&](const char* key, qint64 fallback) {
        const auto field = json::integer(object, QString::fromLatin1(key));
        return field.absent() ? fallback : field.required();
    };
    const auto delay = json::number(object, QStringLiteral("settleDelaySeconds"));
    return AgentLoopConfig(integer("maxSteps", 12), integer("minimumConfidence", 60),
                           delay.absent() ? 0.8 : delay.required(), integer("maxConsecutiveFailures", 3),
                           integer("contextWindowSize", 4));
}

QJsonObject AgentLoopConfig::toJson() const
{
    return {{QStringLiteral("maxSteps"), maxSteps_},
            {QStringLiteral("minimumConfidence"), minimumConfidence_},
            {QStringLiteral("settleDelaySeconds"), settleDelaySeconds_},
            {QStringLiteral("maxConsecutiveFailures"), maxConsecutiveFailures_},
            {QStringLiteral("contextWindowSize"), contextWindowSize_}};
}

// --- Action kind ---

QString toRaw(AgentLoopActionKind kind)
{
    return toRawTable(kind, actionKindNames);
}

std::optional<AgentLoopActionKind> agentLoopActionKindFromRaw(const QString& raw)
{
    return fromRawTable(raw, actionKindNames);
}

AgentLoopActionKind agentLoopActionKindFromJson(const QJsonValue& value)
{
    const QString text = value.isString() ? text::trimmed(value.toString()) : QString();
    return fromRawTable(text, actionKindSynonyms).value_or(AgentLoopActionKind::unsupported);
}

QString lossyString(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        if (const auto integral = integralValue(value))
            return QString::number(*integral);
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

// --- Action ---

AgentLoopAction AgentLoopAction::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, "action");
    AgentLoopAction action;
    // A present "kind" decides, even when it is unusable; "type" is read only without it.
    if (object.contains(QStringLiteral("kind")))
        action.kind = agentLoopActionKindFromJson(object.value(QStringLiteral("kind")));
    else if (object.contains(QStringLiteral("type")))
        action.kind = agentLoopActionKindFromJson(object.value(QStringLiteral("type")));
    const QJsonValue params = object.value(QStringLiteral("params"));
    if (params.isObject()) {
        const QJsonObject members = params.toObject();
        for (auto it = members.begin(); it != members.end(); ++it)
            action.params.insert(it.key(), lossyString(it.value()));
    }
    action.description = textField(object, QStringLiteral("description")).value_or(QString());
    return action;
}

QJsonObject AgentLoopAction::toJson() const
{
    QJsonObject params;
    for (auto it = this->params.cbegin(); it != this->params.cend(); ++it)
        params.insert(it.key(), it.value());
    return {{QStringLiteral("kind"), toRaw(kind)},
            {QStringLiteral("params"), params},
            {QStringLiteral("description"), description}};
}

// --- Decision ---

AgentLoopDecision::AgentLoopDecision(AgentLoopAction action, qint64 confidence, QString rationale,
                                     QString verificationPrompt, std::optional<QString> stopReason)
    : action(std::move(action))
    , confidence(clampPercent(confidence))
    , rationale(std::move(rationale))
    , verificationPrompt(std::move(verificationPrompt))
    , stopReason(std::move(stopReason))
{
}

QString AgentLoopDecision::fallbackDescription()
{
    return L10n::string(text::u("VLM 未返回可执行动作"));
}

qint64 decodeLenientPercent(const QJsonObject& object, const QString& key, qint64 defaultValue)
{
    const QJsonValue value = object.value(key);
    if (value.isDouble()) {
        if (const auto integral = integralValue(value))
            return clampPercent(*integral);
        const double number = std::trunc(value.toDouble());
        if (std::isnan(number))
            return defaultValue;
        return number <= 0 ? 0 : number >= 100 ? 100 : static_cast<qint64>(number);
    }
    if (value.isString()) {
        const QString text = text::trimmed(value.toString());
        if (text.isEmpty())
            return defaultValue;
        static const QRegularExpression integerPattern(QStringLiteral("^[+-]?[0-9]+$"));
        if (!integerPattern.match(text).hasMatch())
            return defaultValue;
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok, 10);
        return ok ? clampPercent(parsed) : defaultValue;
    }
    return defaultValue;
}

AgentLoopDecision AgentLoopDecision::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, "decision");
    AgentLoopDecision decision;
    const QJsonValue action = object.value(QStringLiteral("action"));
    if (action.isObject())
        decision.action = AgentLoopAction::fromJson(action);
    else
        decision.action = AgentLoopAction{AgentLoopActionKind::stop, {}, fallbackDescription()};
    decision.confidence = decodeLenientPercent(object, QStringLiteral("confidence"), 50);
    decision.rationale = textField(object, QStringLiteral("rationale"))
                             .value_or(textField(object, QStringLiteral("reason")).value_or(QString()));
    decision.verificationPrompt = textField(object, QStringLiteral("verificationPrompt"))
                                      .value_or(textField(object, QStringLiteral("verification")).value_or(QString()));
    decision.stopReason = textField(object, QStringLiteral("stopReason"));
    return decision;
}

QJsonObject AgentLoopDecision::toJson() const
{
    QJsonObject object{{QStringLiteral("action"), action.toJson()},
                       {QStringLiteral("confidence"), confidence},
                       {QStringLiteral("rationale"), rationale},
                       {QStringLiteral("verificationPrompt"), verificationPrompt}};
    json::insertIfPresent(object, QStringLiteral("stopReason"), stopReason);
    return object;
}

// --- Outcomes and records ---

AgentLoopExecutionResult AgentLoopExecutionResult::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, "execution result");
    return {json::boolean(object, QStringLiteral("success")).required(),
            json::string(object, QStringLiteral("message")).required()};
}

QJsonObject AgentLoopExecutionResult::toJson() const
{
    return {{QStringLiteral("success"), success}, {QStringLiteral("message"), message}};
}

AgentLoopVerificationResult AgentLoopVerificationResult::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, "verification result");
    return {json::boolean(object, QStringLiteral("success")).required(),
            json::string(object, QStringLiteral("message")).required()};
}

QJsonObject AgentLoopVerificationResult::toJson() const
{
    return {{QStringLiteral("success"), success}, {QStringLiteral("message"), message}};
}

AgentLoopStepRecord AgentLoopStepRecord::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, "step record");
    AgentLoopStepRecord record;
    record.id = json::string(object, QStringLiteral("id")).required();
    record.stepIndex = json::integer(object, QStringLiteral("stepIndex")).required();
    if (!object.contains(QStringLiteral("decision")))
        throw DecodeError("missing key \"decision\"");
    record.decision = AgentLoopDecision::fromJson(object.value(QStringLiteral("decision")));
    if (!object.contains(QStringLiteral("execution")))
        throw DecodeError("missing key \"execution\"");
    record.execution = AgentLoopExecutionResult::fromJson(object.value(QStringLiteral("execution")));
    const QJsonValue verification = object.value(QStringLiteral("verification"));
    if (!verification.isUndefined() && !verification.isNull())
        record.verification = AgentLoopVerificationResult::fromJson(verification);
    record.timestamp = json::date(object, QStringLiteral("timestamp"), stepDateEncoding).required();
    return record;
}

QJsonObject AgentLoopStepRecord::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("stepIndex"), stepIndex},
                       {QStringLiteral("decision"), decision.toJson()},
                       {QStringLiteral("execution"), execution.toJson()}};
    if (verification)
        object.insert(QStringLiteral("verification"), verification->toJson());
    object.insert(QStringLiteral("timestamp"), dates::toJson(timestamp, stepDateEncoding));
    return object;
}

QString toRaw(AgentLoopStopReason reason)
{
    return toRawTable(reason, stopReasonNames);
}

std::optional<AgentLoopStopReason> agentLoopStopReasonFromRaw(const QString& raw)
{
    return fromRawTable(raw, stopReasonNames);
}

AgentLoopRunSummary AgentLoopRunSummary::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, "run summary");
    AgentLoopRunSummary summary;
    summary.goal = json::string(object, QStringLiteral("goal")).required();
    const QString reason = json::string(object, QStringLiteral("stopReason")).required();
    const auto parsed = agentLoopStopReasonFromRaw(reason);
    if (!parsed)
        throw DecodeError("unknown stop reason \"" + reason.toStdString() + "\"");
    summary.stopReason = *parsed;
    summary.message = json::string(object, QStringLiteral("message")).required();
    for (const QJsonValue& step : json::array(object, QStringLiteral("steps")).required())
        summary.steps.append(AgentLoopStepRecord::fromJson(step));
    return summary;
}

QJsonObject AgentLoopRunSummary::toJson() const
{
    QJsonArray records;
    for (const auto& step : steps)
        records.append(step.toJson());
    return {{QStringLiteral("goal"), goal},
            {QStringLiteral("stopReason"), toRaw(stopReason)},
            {QStringLiteral("message"), message},
            {QStringLiteral("steps"), records}};
}

// --- Plans ---

QString toRaw(PlanStepStatus status)
{
    return toRawTable(status, planStatusNames);
}

std::optional<PlanStepStatus> planStepStatusFromRaw(const QString& raw)
{
    return fromRawTable(raw, planStatusNames);
}

QString symbol(PlanStepStatus status)
{
    switch (status) {
    case PlanStepStatus::pending:
        return text::u("⬜");
    case PlanStepStatus::inProgress:
        return text::u("➡️");
    case PlanStepStatus::completed:
        return text::u("✅");
    case PlanStepStatus::failed:
        return text::u("❌");
    case PlanStepStatus::skipped:
        return text::u("⏭️");
    }
    return {};
}

PlanStep PlanStep::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, "plan step");
    PlanStep step;
    step.id = json::string(object, QStringLiteral("id")).required();
    step.description = json::string(object, QStringLiteral("description")).required();
    const QString status = json::string(object, QStringLiteral("status")).required();
    const auto parsed = planStepStatusFromRaw(status);
    if (!parsed)
        throw DecodeError("unknown plan step status \"" + status.toStdString() + "\"");
    step.status = *parsed;
    return step;
}

QJsonObject PlanStep::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("description"), description}, {QStringLiteral("status"), toRaw(status)}};
}

TaskPlan TaskPlan::fromDescriptions(const QString& goal, const QStringList& descriptions)
{
    TaskPlan plan;
    plan.goal = goal;
    for (qsizetype i = 0; i < descriptions.size(); ++i)
        plan.steps.append({QString::number(i + 1), descriptions[i], i == 0 ? PlanStepStatus::inProgress : PlanStepStatus::pending});
    return plan;
}

std::optional<qsizetype> TaskPlan::currentStepIndex() const
{
    for (PlanStepStatus wanted : {PlanStepStatus::inProgress, PlanStepStatus::pending}) {
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (steps[i].status == wanted)
                return i;
        }
    }
    return std::nullopt;
}

void TaskPlan::markStep(qsizetype index, PlanStepStatus status)
{
    if (index >= 0 && index < steps.size())
        steps[index].status = status;
}

void TaskPlan::advanceToNextStep()
{
    const auto first = [this](PlanStepStatus status) {
        return std::find_if(steps.begin(), steps.end(), [status](const PlanStep& step) { return step.status == status; });
    };
    if (auto running = first(PlanStepStatus::inProgress); running != steps.end())
        running->status = PlanStepStatus::completed;
    if (auto waiting = first(PlanStepStatus::pending); waiting != steps.end())
        waiting->status = PlanStepStatus::inProgress;
}

bool TaskPlan::isComplete() const
{
    return std::all_of(steps.begin(), steps.end(), [](const PlanStep& step) {
        return step.status == PlanStepStatus::completed || step.status == PlanStepStatus::skipped;
    });
}

QString TaskPlan::summary() const
{
    QStringList lines;
    for (qsizetype i = 0; i < steps.size(); ++i)
        lines.append(QString::number(i + 1) + QStringLiteral(". ") + symbol(steps[i].status) + QLatin1Char(' ') + steps[i].description);
    return lines.join(QLatin1Char('\n'));
}

TaskPlan TaskPlan::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, "plan");
    TaskPlan plan;
    plan.goal = json::string(object, QStringLiteral("goal")).required();
    for (const QJsonValue& step : json::array(object, QStringLiteral("steps")).required())
        plan.steps.append(PlanStep::fromJson(step));
    return plan;
}

QJsonObject TaskPlan::toJson() const
{
    QJsonArray list;
    for (const auto& step : steps)
        list.append(step.toJson());
    return {{QStringLiteral("goal"), goal}, {QStringLiteral("steps"), list}};
}

QString withHidden(QString value, const AgentLoopHiddenTexts& hidden, qint64 step)
{
    for (const AgentLoopHiddenText& secret : hidden) {
        if (secret.text.isEmpty())
            continue;
        if ((step != 0 && secret.stepIndex == step) || text::graphemeCount(secret.text) >= hiddenEverywhereFrom)
            value.replace(secret.text, secret.shownAs);
    }
    return value;
}

AgentLoopAction withHidden(AgentLoopAction action, const AgentLoopHiddenTexts& hidden, qint64 step)
{
    if (hidden.isEmpty())
        return action;
    for (auto it = action.params.begin(); it != action.params.end(); ++it)
        *it = withHidden(*it, hidden, step);
    action.description = withHidden(action.description, hidden, step);
    return action;
}

AgentLoopDecision withHidden(AgentLoopDecision decision, const AgentLoopHiddenTexts& hidden, qint64 step)
{
    if (hidden.isEmpty())
        return decision;
    decision.action = withHidden(std::move(decision.action), hidden, step);
    decision.rationale = withHidden(decision.rationale, hidden, step);
    decision.verificationPrompt = withHidden(decision.verificationPrompt, hidden, step);
    if (decision.stopReason)
        decision.stopReason = withHidden(*decision.stopReason, hidden, step);
    return decision;
}

AgentLoopStepRecord withHidden(AgentLoopStepRecord record, const AgentLoopHiddenTexts& hidden)
{
    if (hidden.isEmpty())
        return record;
    const qint64 step = record.stepIndex;
    record.decision = withHidden(std::move(record.decision), hidden, step);
    record.execution.message = withHidden(record.execution.message, hidden, step);
    record.execution.modelMessage = withHidden(record.execution.modelMessage, hidden, step);
    if (record.verification)
        record.verification->message = withHidden(record.verification->message, hidden, step);
    return record;
}

QList<AgentLoopStepRecord> withHidden(QList<AgentLoopStepRecord> records, const AgentLoopHiddenTexts& hidden)
{
    if (hidden.isEmpty())
        return records;
    for (AgentLoopStepRecord& record : records)
        record = withHidden(std::move(record), hidden);
    return records;
}

AgentLoopRunSummary withHidden(AgentLoopRunSummary summary, const AgentLoopHiddenTexts& hidden)
{
    // The ending may quote a step by its description and its message ("你没有允许第 1 步「…」"):
    // what it quotes of a step that typed a password is that step's own text.
    for (const AgentLoopStepRecord& record : std::as_const(summary.steps)) {
        const auto typedThere = [&](const AgentLoopHiddenText& secret) { return secret.stepIndex == record.stepIndex; };
        if (std::none_of(hidden.cbegin(), hidden.cend(), typedThere))
            continue;
        QStringList own{record.decision.action.description.trimmed(), record.execution.message};
        if (record.verification)
            own.append(record.verification->message);
        for (const QString& quoted : std::as_const(own)) {
            if (!quoted.isEmpty() && summary.message.contains(quoted))
                summary.message.replace(quoted, withHidden(quoted, hidden, record.stepIndex));
        }
    }
    summary.message = withHidden(summary.message, hidden, 0);
    summary.steps = withHidden(std::move(summary.steps), hidden);
    return summary;
}

bool AgentLoopAction::needsUserConfirmation() const
{
    switch (kind) {
    case AgentLoopActionKind::sendMessage:
    case AgentLoopActionKind::openURL:
        return true;
    case AgentLoopActionKind::openApp:
        return !params.value(QStringLiteral("url")).trimmed().isEmpty();
    case AgentLoopActionKind::internalAction: {
        const QString command = params.value(QStringLiteral("command")).trimmed().toLower();
        return command == QLatin1String("stoprecording") || command == QLatin1String("stop_recording");
    }
    case AgentLoopActionKind::click:
    case AgentLoopActionKind::input:
    case AgentLoopActionKind::pressKey:
    case AgentLoopActionKind::done:
    case AgentLoopActionKind::stop:
    case AgentLoopActionKind::unsupported:
        break;
    }
    return false;
}

} // namespace vesk
