#include "core/base/log.h"
#include "core/base/uuid.h"
#include "core/segmentation/pending_action_generator.h"
#include "segmentation/fake_text_rules.h"
#include "segmentation/model_server_fixture.h"
#include "support/test_helpers.h"

#include <QHash>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::kRules;

// A relationship memory with fixed answers that records what it was asked.
class ScriptedRelationships : public RelationshipContext {
public:
    QHash<QString, QString> projects;                   // text fragment -> project id
    QStringList people;                                 // names searched in the text, in order
    QHash<QString, RecipientPolicyDecision> decisions;  // person -> decision (default: allowed)
    mutable QStringList projectQueries;
    mutable QStringList personQueries;
    mutable QList<std::tuple<QString, std::optional<QString>, RelationshipAction>> evaluations;

    std::optional<QString> projectID(const QString& matching) const override
    {
        projectQueries.append(matching);
        for (auto it = projects.constBegin(); it != projects.constEnd(); ++it) {
            if (matching.contains(it.key()))
                return it.value();
        }
        return std::nullopt;
    }
    std::optional<QString> personName(const QString& mentionedIn) const override
    {
        personQueries.append(mentionedIn);
        for (const auto& person : people) {
            if (mentionedIn.contains(person))
                return person;
        }
        return std::nullopt;
    }
    RecipientPolicyDecision evaluateRecipient(const QString& personName, const std::optional<QString>& projectID,
                                              RelationshipAction action) const override
    {
        evaluations.append({personName, projectID, action});
        return decisions.value(personName, RecipientPolicyDecision{RecipientPolicyDecision::Kind::allowed,
                                                                   QStringLiteral("同事 · userConfirmed")});
    }
};

VLMClient::ActionSuggestion suggestion(const QString& title, double confidence = 0.8)
{
    VLMClient::ActionSuggestion s;
    s.title = title;
    s.type = QStringLiteral("communication");
    s.priority = 2;
    s.detail = QStringLiteral("周五例会前把数据补齐并发出");
    s.deliverable = QStringLiteral("季度汇报 PDF");
    s.confidence = confidence;
    return s;
}

VLMClient::SessionSynthesis answer(QList<VLMClient::ActionSuggestion> suggestions)
{
    return VLMClient::SessionSynthesis{QStringLiteral("上午在准备季度汇报。"), QStringLiteral("完成 Q3 汇报 📊"),
                                       std::move(suggestions), std::nullopt};
}

const QList<TaskSegment> kTasks{
    {QStringLiteral("task_001"), QStringLiteral(" 撰写周报 "), QStringLiteral("汇总本周进展 · Pages · 20 分钟"), 0, 3, {}, 80},
    {QStringLiteral("task_002"), QStringLiteral("核对预算 📊"), QStringLiteral("对照财务表 · Excel · 5 分钟"), 4, 6, {}, 80},
    {QStringLiteral("task_003"), QStringLiteral(" "), QStringLiteral("空白"), 7, 7, {}, 80},
};

PendingActionGenerator::SynthesisResult build(const VLMClient::SessionSynthesis& synthesis,
                                              const RelationshipContext* memory = nullptr,
                                              std::optional<QString> projectID = std::nullopt)
{
    return PendingActionGenerator::buildSynthesisResult(synthesis, {}, kTasks, projectID, memory, kRules);
}

TEST(SynthesisResultTest, NoSuggestionsGiveNoCardsAndAreNeverPadded)
{
    LogCapture log;
    auto synthesis = answer({});
    synthesis.narrative = QString();
    synthesis.coreGoal = QStringLiteral("  ");
    synthesis.goalProgress = QList<VLMClient::GoalProgressUpdate>{{QStringLiteral("sg1"), QStringLiteral("done"), {}, 0.9}};
    const auto result = build(synthesis);
    EXPECT_TRUE(result.synthesisSucceeded);
    EXPECT_TRUE(result.actions.isEmpty());
    EXPECT_EQ(result.suggestionCount, 0);
    EXPECT_EQ(result.filteredCount, 0);
    EXPECT_FALSE(result.narrative);
    EXPECT_EQ(result.coreGoal, QStringLiteral("  ")); // not trimmed
    EXPECT_EQ(result.goalProgress, *synthesis.goalProgress);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[PendingAction] VLM 本次未给出建议，按「宁可不给」处理（不用启发式凑数）")});
}

TEST(SynthesisResultTest, TitlesSourcesNumbersAndKinds)
{
    struct Case {
        const char* title;
        const char* type;
        std::optional<QString> source;
        qint64 priority;
        double confidence;
        bool built;
        std::optional<QString> resolved;
        ActionType kind;
        qint64 expectedPriority;
        double expectedConfidence;
    };
    const Case cases[] = {
        {"发周报吧", "communication", std::nullopt, 2, 0.8, false, {}, ActionType::communication, 0, 0},
        {"😀😀😀😀", "communication", std::nullopt, 2, 0.8, false, {}, ActionType::communication, 0, 0},
        {"{\"title\": \"x\"}", "action", std::nullopt, 2, 0.8, false, {}, ActionType::action, 0, 0},
        {"[发周报给张三]", "action", std::nullopt, 2, 0.8, false, {}, ActionType::action, 0, 0},
        {"  把周报发出去  ", "documentation", QStringLiteral("周报"), 0, 1.4, true, QStringLiteral("撰写周报"),
         ActionType::documentation, 1, 1.0},
        {"核对预算后发给财务 📊", "attention", QStringLiteral(" 核对预算 📊 "), 7, 0.95, true, QStringLiteral("核对预算 📊"),
         ActionType::attention, 3, 0.95},
        {"跟进财务的预算反馈", "meeting", QStringLiteral("财务核对预算 📊 的全过程"), 2, 0.9, true, QStringLiteral("核对预算 📊"),
         ActionType::meeting, 2, 0.9},
        {"准备下周的评审材料", "action", QStringLiteral("评审"), 2, 0.9, true, std::nullopt, ActionType::action, 2, 0.9},
        {"准备下周的评审资料", "Meeting", QStringLiteral("  "), 2, 0.9, true, std::nullopt, ActionType::action, 2, 0.9},
        {"准备下周的评审文档", "todo", std::nullopt, 2, 0.9, true, std::nullopt, ActionType::action, 2, 0.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        LogCapture log;
        auto s = suggestion(QString::fromUtf8(c.title), c.confidence);
        s.type = QString::fromUtf8(c.type);
        s.sourceTask = c.source;
        s.priority = c.priority;
        const auto result = build(answer({s}));
        EXPECT_EQ(result.suggestionCount, 1);
        ASSERT_EQ(result.actions.size(), c.built ? 1 : 0);
        EXPECT_EQ(result.filteredCount, c.built ? 0 : 1);
        if (!c.built)
            continue;
        const PendingAction& card = result.actions[0];
        EXPECT_EQ(card.title, text::trimmed(QString::fromUtf8(c.title)));
        EXPECT_EQ(card.sourceTaskName, c.resolved);
        EXPECT_EQ(card.actionType, c.kind);
        EXPECT_EQ(card.priority, c.expectedPriority);
        EXPECT_DOUBLE_EQ(card.confidence, c.expectedConfidence);
        EXPECT_TRUE(isUUIDString(card.id));
        EXPECT_EQ(card.id.size(), 36);
        EXPECT_EQ(card.id, card.id.toUpper());
        EXPECT_FALSE(card.relatedApp);
        EXPECT_EQ(card.detail, s.detail);
        EXPECT_EQ(card.status, ActionStatus::pending);
        EXPECT_EQ(log.contains(QStringLiteral("[PendingAction] sourceTask 未命中真实任务，置空: 评审")),
                  c.source == QStringLiteral("评审"));
    }
}

TEST(SynthesisResultTest, NegativeConfidenceIsClampedAndThenFiltered)
{
    auto s = suggestion(QStringLiteral("把周报发给张三"), -0.2);
    const auto result = build(answer({s}));
    EXPECT_TRUE(result.actions.isEmpty()); // 0.0 is below the filter's floor
    EXPECT_EQ(result.filteredCount, 1);
}

TEST(SynthesisResultTest, ListsAreCleanedByCharacters)
{
    auto s = suggestion(QStringLiteral("把周报发给张三"));
    s.acceptanceCriteria = QStringList{QStringLiteral(" "), QStringLiteral("好"), QStringLiteral("😀"),
                                       QStringLiteral(" 张三回复收到 "), QStringLiteral("👍🏽👍🏽")};
    s.confirmationNotes = QStringList{QString(), QStringLiteral("  \n")};
    const auto result = build(answer({s}));
    ASSERT_EQ(result.actions.size(), 1);
    EXPECT_EQ(result.actions[0].acceptanceCriteria, (QStringList{QStringLiteral("张三回复收到"), QStringLiteral("👍🏽👍🏽")}));
    EXPECT_FALSE(result.actions[0].confirmationNotes);
}

TEST(SynthesisResultTest, RecipientsPassThePolicy)
{
    using Kind = RecipientPolicyDecision::Kind;
    struct Case {
        const char* title;
        std::optional<QString> recipientName;
        std::optional<QString> recipientAction;
        RecipientPolicyDecision decision;
        bool built;
        const char* expectedTitle;
        std::optional<QString> expectedName;
        RelationshipAction expectedAction;
    };
    const Case cases[] = {
        {"向张三汇报本周进度", QStringLiteral(" 张三 "), std::nullopt, {Kind::removeRecipient, QStringLiteral("无关系")}, true,
         "汇报本周进度", std::nullopt, RelationshipAction::report},
        {"给张三发消息", QStringLiteral("张三"), std::nullopt, {Kind::needsConfirmation, QStringLiteral("人物关系证据不足")}, true,
         "整理相关事项并确认收件人", std::nullopt, RelationshipAction::send},
        {"通知张三：周五评审改期 📅！", QStringLiteral("张三"), QStringLiteral("invite"),
         {Kind::needsConfirmation, QStringLiteral("人物关系证据不足")}, true, "周五评审改期 📅", std::nullopt,
         RelationshipAction::invite},
        {"把周报发给张三过目", QStringLiteral("张三"), QStringLiteral("report"), {Kind::allowed, QStringLiteral("同事 · userConfirmed")},
         true, "把周报发给张三过目", QStringLiteral("张三"), RelationshipAction::report},
        {"回复张三的周报问题", QStringLiteral("张三"), QStringLiteral("Report"), {Kind::allowed, QStringLiteral("同事 · userConfirmed")},
         true, "回复张三的周报问题", QStringLiteral("张三"), RelationshipAction::reply},
        {"和张三对齐预算口径", QStringLiteral("张三"), std::nullopt, {Kind::reject, QStringLiteral("项目“Q3”为私有，未授权向第三方披露")},
         false, "", std::nullopt, RelationshipAction::align},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ScriptedRelationships memory;
        memory.decisions.insert(QStringLiteral("张三"), c.decision);
        auto s = suggestion(QString::fromUtf8(c.title));
        s.recipientName = c.recipientName;
        s.recipientAction = c.recipientAction;
        LogCapture log;
        const auto result = build(answer({s}), &memory);
        ASSERT_EQ(memory.evaluations.size(), 1);
        EXPECT_EQ(std::get<0>(memory.evaluations[0]), QStringLiteral("张三"));
        EXPECT_EQ(std::get<2>(memory.evaluations[0]), c.expectedAction);
        ASSERT_EQ(result.actions.size(), c.built ? 1 : 0);
        if (!c.built) {
            EXPECT_EQ(log.lines().first(), QStringLiteral("[PendingAction] 收件人门禁拒绝建议：") + QString::fromUtf8(c.title)
                                               + QStringLiteral(" · ") + c.decision.reason);
            continue;
        }
        EXPECT_EQ(result.actions[0].title, QString::fromUtf8(c.expectedTitle));
        EXPECT_EQ(result.actions[0].recipientName, c.expectedName);
        EXPECT_EQ(result.actions[0].recipientReason, c.decision.reason);
    }
}

TEST(SynthesisResultTest, PeopleAndProjectsComeFromTheMemoryOnlyWhenThereIsOne)
{
    auto named = suggestion(QStringLiteral("把周报发给李四审阅"));
    named.recipientName = QStringLiteral("  李四 ");
    named.sourceTask = QStringLiteral("周报");

    // Without a memory: the named recipient is kept unchecked, no person is searched, the caller's
    // project stays.
    auto unchecked = build(answer({named}), nullptr, QStringLiteral("P-caller"));
    ASSERT_EQ(unchecked.actions.size(), 1);
    EXPECT_EQ(unchecked.actions[0].recipientName, QStringLiteral("李四"));
    EXPECT_FALSE(unchecked.actions[0].recipientReason);
    EXPECT_EQ(unchecked.actions[0].projectID, QStringLiteral("P-caller"));

    ScriptedRelationships memory;
    memory.projects.insert(QStringLiteral("汇总本周进展"), QStringLiteral("P-weekly"));
    memory.people = {QStringLiteral("王五"), QStringLiteral("赵六")};
    auto mentioned = suggestion(QStringLiteral("把周报发给赵六审阅"));
    mentioned.detail = QStringLiteral("周五前抄送王五一份");
    mentioned.sourceTask = QStringLiteral("撰写周报");
    const auto checked = build(answer({mentioned}), &memory, QStringLiteral("P-caller"));
    ASSERT_EQ(checked.actions.size(), 1);
    // The project is looked up with the segment's own name and description.
    EXPECT_EQ(memory.projectQueries, QStringList{QStringLiteral(" 撰写周报  汇总本周进展 · Pages · 20 分钟")});
    EXPECT_EQ(checked.actions[0].projectID, QStringLiteral("P-weekly"));
    EXPECT_EQ(memory.personQueries, QStringList{QStringLiteral("把周报发给赵六审阅 周五前抄送王五一份")});
    EXPECT_EQ(checked.actions[0].recipientName, QStringLiteral("王五")); // the first stored person with a hit
    EXPECT_EQ(std::get<1>(memory.evaluations[0]), QStringLiteral("P-weekly"));

    // A task that matches no project leaves the caller's; no person, no policy question.
    ScriptedRelationships empty;
    auto plain = suggestion(QStringLiteral("核对预算表里的差额"));
    plain.sourceTask = QStringLiteral("核对预算 📊");
    const auto none = build(answer({plain}), &empty, QStringLiteral("P-caller"));
    ASSERT_EQ(none.actions.size(), 1);
    EXPECT_EQ(none.actions[0].projectID, QStringLiteral("P-caller"));
    EXPECT_FALSE(none.actions[0].recipientName);
    EXPECT_FALSE(none.actions[0].recipientReason);
    EXPECT_TRUE(empty.evaluations.isEmpty());
}

TEST(SynthesisResultTest, AtMostEightCardsAfterTheFilter)
{
    QList<VLMClient::ActionSuggestion> suggestions;
    for (int i = 0; i < 10; ++i)
        suggestions.append(suggestion(QStringLiteral("第%1件待办：整理材料 📁").arg(i), 0.5 + i * 0.04));
    const auto result = build(answer(suggestions));
    ASSERT_EQ(result.actions.size(), 8);
    EXPECT_EQ(result.actions.first().title, QStringLiteral("第9件待办：整理材料 📁"));
    EXPECT_EQ(result.actions.last().title, QStringLiteral("第2件待办：整理材料 📁"));
    EXPECT_EQ(result.suggestionCount, 10);
    EXPECT_EQ(result.filteredCount, 2);
    EXPECT_EQ(result.narrative, QStringLiteral("上午在准备季度汇报。"));
    EXPECT_TRUE(result.goalProgress.isEmpty());

    LogCapture log;
    auto noContext = suggestion(QStringLiteral("把周报发给张三"));
    noContext.deliverable.reset();
    const auto dropped = build(answer({noContext, noContext}));
    EXPECT_TRUE(dropped.actions.isEmpty());
    EXPECT_EQ(dropped.filteredCount, 2);
    EXPECT_EQ(log.lines().last(), QStringLiteral("[PendingAction] 建议全部未通过过滤（自指/重复/低可信度），本次不给建议"));
}

class SynthesisOverModelTest : public test::ModelServerFixture {};

TEST_F(SynthesisOverModelTest, TheModelsAnswerBecomesCheckedCards)
{
    answerWith(QStringLiteral(R"(```json
{"narrative": "上午在准备季度汇报。", "coreGoal": "",
 "suggestions": [
   {"title": "  把季度汇报发给张三审阅 📮 ", "type": "communication", "priority": 0, "sourceTask": "周报",
    "detail": "周五例会前把数据补齐并发出", "deliverable": "季度汇报 PDF", "confidence": 1.2,
    "acceptanceCriteria": ["张三回复收到", "好"]},
   {"title": "{\"title\": \"x\"}", "type": "action", "priority": 2, "confidence": 0.9},
   {"title": "预约下周的评审会议室", "type": "meeting", "priority": 5, "sourceTask": "订会议室",
    "detail": "周一上午十点的评审需要大会议室", "deliverable": "会议室预订确认", "confidence": 0.7}],
 "goalProgress": [{"subGoalId": "sg-1", "status": "inProgress", "confidence": 0.6}]}
```)"));
    LogCapture log;
    const auto synthesis = test::runTask(vlm->synthesizeSession(
        PendingActionGenerator::buildTaskSummariesText({}, kTasks), std::nullopt, std::nullopt, {}, {}, std::nullopt));
    const auto result = build(synthesis);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(result.narrative, QStringLiteral("上午在准备季度汇报。"));
    EXPECT_FALSE(result.coreGoal);
    EXPECT_EQ(result.suggestionCount, 3);
    EXPECT_EQ(result.filteredCount, 1);
    ASSERT_EQ(result.actions.size(), 2);
    EXPECT_EQ(result.actions[0].title, QStringLiteral("把季度汇报发给张三审阅 📮"));
    EXPECT_EQ(result.actions[0].sourceTaskName, QStringLiteral("撰写周报"));
    EXPECT_EQ(result.actions[0].priority, 1);
    EXPECT_DOUBLE_EQ(result.actions[0].confidence, 1.0);
    EXPECT_EQ(result.actions[0].acceptanceCriteria, QStringList{QStringLiteral("张三回复收到")});
    EXPECT_EQ(result.actions[1].actionType, ActionType::meeting);
    EXPECT_EQ(result.actions[1].priority, 3);
    EXPECT_FALSE(result.actions[1].sourceTaskName);
    EXPECT_TRUE(log.contains(QStringLiteral("[PendingAction] sourceTask 未命中真实任务，置空: 订会议室")));
    ASSERT_EQ(result.goalProgress.size(), 1);
    EXPECT_EQ(result.goalProgress[0].subGoalId, QStringLiteral("sg-1"));
}

} // namespace
} // namespace vesk
