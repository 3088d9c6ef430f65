#include "core/automation/agent_loop_models.h"
#include "core/base/json.h"
#include "core/base/text_units.h"

#include "support/test_helpers.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using text::u;

QJsonObject obj(const char* json)
{
    return test::jsonObject(json);
}

TEST(AgentLoopConfigTest, ReadingFillsDefaultsClampsAndRefusesWrongTypes)
{
    const AgentLoopConfig defaults = AgentLoopConfig::fromJson(QJsonObject());
    EXPECT_EQ(defaults.maxSteps(), 12);
    EXPECT_EQ(defaults.minimumConfidence(), 60);
    EXPECT_DOUBLE_EQ(defaults.settleDelaySeconds(), 0.8);
    EXPECT_EQ(defaults.maxConsecutiveFailures(), 3);
    EXPECT_EQ(defaults.contextWindowSize(), 4);

    const AgentLoopConfig clamped = AgentLoopConfig::fromJson(
        obj(R"({"maxSteps": 0, "minimumConfidence": 150, "settleDelaySeconds": -1, "maxConsecutiveFailures": -2, "contextWindowSize": null})"));
    EXPECT_EQ(clamped.maxSteps(), 1);
    EXPECT_EQ(clamped.minimumConfidence(), 100);
    EXPECT_DOUBLE_EQ(clamped.settleDelaySeconds(), 0);
    EXPECT_EQ(clamped.maxConsecutiveFailures(), 1);
    EXPECT_EQ(clamped.contextWindowSize(), 4);
    EXPECT_EQ(AgentLoopConfig::fromJson(obj(R"({"minimumConfidence": -5})")).minimumConfidence(), 0);
    EXPECT_EQ(AgentLoopConfig(-3).maxSteps(), 1);

    for (const char* bad : {R"({"maxSteps": "12"})", R"({"maxSteps": 2.5})", R"({"settleDelaySeconds": true})"})
        EXPECT_THROW(AgentLoopConfig::fromJson(obj(bad)), DecodeError) << bad;
    EXPECT_THROW(AgentLoopConfig::fromJson(QJsonValue(3)), DecodeError);
    EXPECT_EQ(AgentLoopConfig::fromJson(defaults.toJson()).toJson(), defaults.toJson());
}

TEST(AgentLoopActionTest, KindIsReadForgivinglyAndKindWinsOverType)
{
    const struct {
        const char* json;
        AgentLoopActionKind kind;
    } cases[] = {
        {R"({"type": "set_text"})", AgentLoopActionKind::input},
        {R"({"kind": "openApp", "type": "click"})", AgentLoopActionKind::openApp},
        {R"({"kind": 5, "type": "click"})", AgentLoopActionKind::unsupported},
        {R"({"kind": null, "type": "click"})", AgentLoopActionKind::unsupported},
        {"{\"kind\": \" done\\n\"}", AgentLoopActionKind::done},
        {R"({"kind": "Done"})", AgentLoopActionKind::unsupported},
        {R"({"kind": "unsupported"})", AgentLoopActionKind::unsupported},
        {R"({"kind": "press"})", AgentLoopActionKind::click},
        {R"({"kind": "key_press"})", AgentLoopActionKind::pressKey},
        {R"({"kind": "internal"})", AgentLoopActionKind::internalAction},
        {R"({"kind": "openUrl"})", AgentLoopActionKind::openURL},
        {R"({"kind": "pause"})", AgentLoopActionKind::stop},
        {R"({})", AgentLoopActionKind::unsupported},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentLoopAction::fromJson(obj(c.json)).kind, c.kind) << c.json;
    EXPECT_EQ(agentLoopActionKindFromRaw(QStringLiteral("press")), std::nullopt);
    EXPECT_EQ(agentLoopActionKindFromRaw(QStringLiteral("openURL")), AgentLoopActionKind::openURL);
}

TEST(AgentLoopActionTest, ParamsBecomeTextsAndWritingOmitsType)
{
    const AgentLoopAction action = AgentLoopAction::fromJson(
        obj(R"({"type": "click", "params": {"x": 120, "y": 48.5, "on": true, "none": null, "list": [1]}, "description": 3})"));
    const AgentLoopParams expected{{QStringLiteral("x"), QStringLiteral("120")}, {QStringLiteral("y"), QStringLiteral("48.5")},
                                   {QStringLiteral("on"), QStringLiteral("true")}, {QStringLiteral("none"), QString()},
                                   {QStringLiteral("list"), QString()}};
    EXPECT_EQ(action.params, expected);
    EXPECT_EQ(action.description, QString());
    EXPECT_TRUE(AgentLoopAction::fromJson(obj(R"({"params": "x"})")).params.isEmpty());
    EXPECT_TRUE(AgentLoopAction::fromJson(obj(R"({"params": [1]})")).params.isEmpty());
    const QJsonObject written = action.toJson();
    EXPECT_EQ(written.keys(), (QStringList{QStringLiteral("description"), QStringLiteral("kind"), QStringLiteral("params")}));
    EXPECT_EQ(written.value(QStringLiteral("kind")).toString(), QStringLiteral("click"));
    EXPECT_THROW(AgentLoopAction::fromJson(QJsonValue(QStringLiteral("click"))), DecodeError);
}

TEST(AgentLoopDecisionTest, MissingOrUnusableActionGivesTheFallbackStop)
{
    for (const char* json : {R"({})", R"({"action": "click"})"}) {
        const AgentLoopDecision decision = AgentLoopDecision::fromJson(obj(json));
        EXPECT_EQ(decision.action.kind, AgentLoopActionKind::stop) << json;
        EXPECT_EQ(decision.action.description, u("VLM 未返回可执行动作"));
        EXPECT_EQ(decision.confidence, 50);
        EXPECT_EQ(decision.rationale, QString());
        EXPECT_EQ(decision.verificationPrompt, QString());
        EXPECT_EQ(decision.stopReason, std::nullopt);
    }
    EXPECT_THROW(AgentLoopDecision::fromJson(QJsonValue(QJsonArray())), DecodeError);
}

TEST(AgentLoopDecisionTest, ConfidenceIsLenient)
{
    const struct {
        const char* value;
        qint64 confidence;
    } cases[] = {
        {"85", 85},       {"150", 100},     {"-3", 0},          {"0.85", 0},       {"87.9", 87},
        {"\"90\"", 90},   {"\" 90 \"", 90}, {"\"+7\"", 7},      {"\"-7\"", 0},     {"\"85%\"", 50},
        {"\"0.9\"", 50},  {"\"\"", 50},     {"true", 50},       {"null", 50},      {"\"+\"", 50},
        {"1e30", 100},    {"-1e30", 0},     {"\"9 0\"", 50},    {"\"99999999999999999999\"", 50},
    };
    for (const auto& c : cases) {
        const QByteArray json = QByteArray(R"({"confidence": )") + c.value + "}";
        EXPECT_EQ(AgentLoopDecision::fromJson(test::jsonObject(json.constData())).confidence, c.confidence) << c.value;
    }
    EXPECT_EQ(AgentLoopDecision::fromJson(obj("{}")).confidence, 50);
    EXPECT_EQ(AgentLoopDecision({}, 250).confidence, 100);
}

TEST(AgentLoopDecisionTest, SynonymKeysAreReadAndTheDocumentedKeysWritten)
{
    const AgentLoopDecision fromReason = AgentLoopDecision::fromJson(obj(R"({"reason": "r", "verification": "v"})"));
    EXPECT_EQ(fromReason.rationale, QStringLiteral("r"));
    EXPECT_EQ(fromReason.verificationPrompt, QStringLiteral("v"));
    EXPECT_EQ(AgentLoopDecision::fromJson(obj(R"({"rationale": 3, "reason": "r"})")).rationale, QStringLiteral("r"));
    EXPECT_EQ(AgentLoopDecision::fromJson(obj(R"({"rationale": "a", "reason": "r"})")).rationale, QStringLiteral("a"));

    const QJsonObject written = fromReason.toJson();
    EXPECT_TRUE(written.contains(QStringLiteral("rationale")));
    EXPECT_TRUE(written.contains(QStringLiteral("verificationPrompt")));
    EXPECT_FALSE(written.contains(QStringLiteral("reason")));
    EXPECT_FALSE(written.contains(QStringLiteral("verification")));
    EXPECT_FALSE(written.contains(QStringLiteral("stopReason")));
    EXPECT_EQ(AgentLoopDecision::fromJson(obj(R"({"stopReason": ""})")).toJson().value(QStringLiteral("stopReason")), QJsonValue(QString()));
}

TEST(AgentLoopRecordsTest, StrictReadersRefuseMissingKeysAndUnknownRawValues)
{
    AgentLoopStepRecord record;
    record.id = QStringLiteral("a");
    record.stepIndex = 2;
    record.execution = {true, QStringLiteral("ok")};
    record.timestamp = QDateTime(QDate(2025, 1, 6), QTime(9, 0), Qt::UTC);
    const QJsonObject written = record.toJson();
    EXPECT_FALSE(written.contains(QStringLiteral("verification")));
    const AgentLoopStepRecord read = AgentLoopStepRecord::fromJson(written);
    EXPECT_EQ(read.timestamp, record.timestamp);
    EXPECT_EQ(read.verification, std::nullopt);

    QJsonObject withNull = written;
    withNull.insert(QStringLiteral("verification"), QJsonValue::Null);
    EXPECT_NO_THROW(AgentLoopStepRecord::fromJson(withNull));
    QJsonObject noTime = written;
    noTime.remove(QStringLiteral("timestamp"));
    EXPECT_THROW(AgentLoopStepRecord::fromJson(noTime), DecodeError);
    QJsonObject badVerification = written;
    badVerification.insert(QStringLiteral("verification"), QJsonObject{{QStringLiteral("success"), true}});
    EXPECT_THROW(AgentLoopStepRecord::fromJson(badVerification), DecodeError);

    EXPECT_THROW(PlanStep::fromJson(obj(R"({"id": "1", "description": "d", "status": "done"})")), DecodeError);
    EXPECT_EQ(PlanStep::fromJson(obj(R"({"id": "1", "description": "d", "status": "inProgress"})")).status, PlanStepStatus::inProgress);
    EXPECT_THROW(AgentLoopRunSummary::fromJson(obj(R"({"goal": "g", "stopReason": "finished", "message": "", "steps": []})")),
                 DecodeError);

    for (auto reason : {AgentLoopStopReason::completed, AgentLoopStopReason::userCancelled, AgentLoopStopReason::maxStepsReached,
                        AgentLoopStopReason::stoppedByModel, AgentLoopStopReason::consecutiveFailuresExceeded}) {
        const AgentLoopRunSummary summary{QStringLiteral("g"), reason, QStringLiteral("m"), {record}};
        EXPECT_EQ(summary.completed(), reason == AgentLoopStopReason::completed);
        EXPECT_EQ(AgentLoopRunSummary::fromJson(summary.toJson()).toJson(), summary.toJson());
    }
}

TEST(TaskPlanTest, AdvancingMovesThroughTheStepsAndFailedStepsStay)
{
    TaskPlan plan{QStringLiteral("g"), {{QStringLiteral("1"), QStringLiteral("Open Mail"), PlanStepStatus::pending},
                                        {QStringLiteral("2"), QStringLiteral("Write"), PlanStepStatus::pending}}};
    EXPECT_EQ(plan.currentStepIndex(), 0);
    EXPECT_EQ(plan.summary(), u("1. ⬜ Open Mail\n2. ⬜ Write"));
    plan.advanceToNextStep();
    EXPECT_EQ(plan.steps[0].status, PlanStepStatus::inProgress);
    EXPECT_EQ(plan.currentStepIndex(), 0);
    plan.advanceToNextStep();
    EXPECT_EQ(plan.currentStepIndex(), 1);
    EXPECT_EQ(plan.summary(), u("1. ✅ Open Mail\n2. ➡️ Write"));
    plan.advanceToNextStep();
    EXPECT_TRUE(plan.isComplete());
    EXPECT_EQ(plan.currentStepIndex(), std::nullopt);
    plan.advanceToNextStep();
    EXPECT_EQ(plan.steps[1].status, PlanStepStatus::completed);

    TaskPlan failed{QStringLiteral("g"), {{QStringLiteral("1"), QStringLiteral("a"), PlanStepStatus::failed},
                                          {QStringLiteral("2"), QStringLiteral("b"), PlanStepStatus::pending}}};
    failed.advanceToNextStep();
    EXPECT_EQ(failed.steps[0].status, PlanStepStatus::failed);
    EXPECT_EQ(failed.steps[1].status, PlanStepStatus::inProgress);
    failed.advanceToNextStep();
    EXPECT_FALSE(failed.isComplete());

    failed.markStep(-1, PlanStepStatus::skipped);
    failed.markStep(2, PlanStepStatus::skipped);
    EXPECT_EQ(failed.steps[0].status, PlanStepStatus::failed);
    EXPECT_EQ(failed.steps[1].status, PlanStepStatus::completed);
    EXPECT_TRUE(TaskPlan{}.isComplete());
    EXPECT_EQ(TaskPlan{}.summary(), QString());
}

} // namespace
} // namespace vesk
