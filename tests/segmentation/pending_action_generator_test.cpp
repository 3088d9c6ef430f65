#include "core/base/log.h"
#include "core/base/uuid.h"
#include "core/segmentation/pending_action_generator.h"
#include "segmentation/fake_text_rules.h"

#include <QMap>

#include <gtest/gtest.h>

namespace vesk {
namespace {

FrameAnalysis frame(qint64 index, std::optional<FrameState> state, QStringList contacts = {}, QString intent = {})
{
    FrameAnalysis f;
    f.frameIndex = index;
    f.appName = QStringLiteral("钉钉");
    f.analysis.currentStep = QStringLiteral("s");
    f.analysis.taskName = QStringLiteral("t");
    f.analysis.stateType = state;
    if (!contacts.isEmpty())
        f.analysis.contacts = contacts;
    if (!intent.isEmpty())
        f.agentInsight = AgentInsight{QString(), intent, {}, QString(), {}, {}, {}};
    return f;
}

TaskStep step(qint64 index, const QString& description, const QString& app)
{
    return {index, description, index, app, QStringLiteral("act")};
}

TEST(PendingActionGeneratorTest, NoTasksGiveEmptyText)
{
    EXPECT_EQ(PendingActionGenerator::buildTaskSummariesText({frame(0, FrameState::browsing)}, {}), QString());
}

TEST(PendingActionGeneratorTest, SummariesTextListsStateAppsContactsIntentsAndLastSteps)
{
    // Frames out of order: the state comes from the first frame of the task in frame order.
    const QList<FrameAnalysis> frames{
        frame(3, FrameState::activeWork, {QStringLiteral("李四"), QStringLiteral("张三")}, QStringLiteral("对齐需求")),
        frame(2, FrameState::communication, {QStringLiteral("张三"), QStringLiteral(" ")}, QStringLiteral("对齐需求")),
        frame(9, std::nullopt),
    };
    TaskSegment first{QStringLiteral("a"), QStringLiteral("讨论需求"), QStringLiteral("和产品沟通"), 2, 3,
                      {step(0, QStringLiteral("打开钉钉群聊"), QStringLiteral("钉钉")),
                       step(1, QStringLiteral("短步骤"), QStringLiteral("Chrome")),
                       step(2, QStringLiteral("{\"json\": 1}"), QStringLiteral("钉钉")),
                       step(3, QStringLiteral("回复张三的消息"), QString())},
                      0.8};
    TaskSegment second{QStringLiteral("b"), QStringLiteral("空闲"), QStringLiteral("无"), 9, 9, {}, 0.1};
    const QString text = PendingActionGenerator::buildTaskSummariesText(frames, {first, second});
    EXPECT_EQ(text, QStringLiteral("本次录制共 2 个任务片段：\n\n"
                                   "1. 【沟通协作】讨论需求（使用 钉钉、Chrome），涉及联系人：张三、李四\n"
                                   "   描述：和产品沟通\n"
                                   "   意图：对齐需求\n"
                                   "   关键步骤：回复张三的消息\n"
                                   "2. 【深度工作】空闲\n"
                                   "   描述：无"));
}

TEST(PendingActionGeneratorTest, KeyStepsCountCharactersNotCodeUnits)
{
    // Four emoji are four characters (eight UTF-16 units): too short to be a key step.
    TaskSegment task{QStringLiteral("a"), QStringLiteral("n"), QStringLiteral("d"), 0, 0,
                     {step(0, QStringLiteral("😀😀😀😀"), QString()), step(1, QStringLiteral("😀😀😀😀😀"), QString())},
                     1};
    const QString text = PendingActionGenerator::buildTaskSummariesText({}, {task});
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n   关键步骤：😀😀😀😀😀"))) << text.toStdString();
}

// --- Local generator ---

// Keeps every card the confidence floor lets through, so the candidate rules can be seen.
class AcceptAllRules : public SuggestionTextRules {
public:
    QString dedupKey(const QString& title) const override { return title; }
    bool isSelfReferentialAction(const QString&) const override { return false; }
    bool isTemplateDetail(const QString&) const override { return false; }
    bool hasDecisionContext(const std::optional<QString>&, const std::optional<QString>&) const override { return true; }
    bool isUnusableTitle(const QString&) const override { return false; }
};

TEST(PendingActionGeneratorTest, ScoreConfidenceAppliesEachRuleOnceAndClamps)
{
    const std::tuple<const char*, double, double> cases[] = {
        {"在飞书上回复第3季度的预算问题", 0.7, 0.78},     // 15 characters, digit and tool
        {"在飞书和钉钉上回复第3和4季度", 0.7, 0.78},       // several words of one rule count once
        {"检查一下邮件", 0.4, 0.3},                       // 6 characters: 0.4 - 0.1 + 0.04 - 0.05
        {"整理 Vesk 里的会议总结文档", 0.7, 0.43},        // 0.7 - 0.07 - 0.05 - 0.15
        {"📧📧📧📧📧📧📧📧📧", 0.6, 0.55},                // nine characters (eighteen code units): short
        {"把 ٣ 份合同发给法务审阅一下", 0.8, 0.84},       // an Arabic-Indic digit is a digit
        {"提交采购申请并等待审批通过", 0.9, 0.85},
    };
    for (const auto& [text, base, expected] : cases)
        EXPECT_NEAR(PendingActionGenerator::scoreConfidence(QString::fromUtf8(text), base), expected, 1e-9) << text;
}

TEST(PendingActionGeneratorTest, ClassifiesByTheFirstGroupWithAWord)
{
    const std::pair<const char*, ActionType> cases[] = {
        {"回复会议邀请", ActionType::meeting},
        {"跟进: 准备季度汇报的材料和数据", ActionType::communication},
        {"把要点写入 Obsidian", ActionType::documentation},
        {"关注 deadline 变化 ⏰", ActionType::attention},
        {"提交报销单 🧾", ActionType::action},
        {"DEADLINE 前提交", ActionType::action}, // case-sensitive
    };
    for (const auto& [text, type] : cases)
        EXPECT_EQ(PendingActionGenerator::classifyActionType(QString::fromUtf8(text)), type) << text;
}

TEST(PendingActionGeneratorTest, DetailNamesApplicationAndTask)
{
    EXPECT_EQ(PendingActionGenerator::generateDetail(ActionType::communication, QStringLiteral("回复张三"),
                                                     QStringLiteral("微信")),
              QStringLiteral("基于录制中观察到的沟通活动，在 微信 中发现，来源：回复张三"));
    EXPECT_EQ(PendingActionGenerator::generateDetail(ActionType::meeting, QStringLiteral(" \n"), QStringLiteral(" 📹 Zoom ")),
              QStringLiteral("基于会议/视频沟通中识别到的待办，在 📹 Zoom 中发现"));
    EXPECT_EQ(PendingActionGenerator::generateDetail(ActionType::attention, std::nullopt, std::nullopt),
              QStringLiteral("基于录制中识别到的关注信号"));
}

FrameAnalysis insightFrame(qint64 index, QStringList suggestions, QString predicted)
{
    FrameAnalysis f = frame(index, FrameState::activeWork);
    f.appName = QStringLiteral("飞书");
    f.analysis.taskName = QStringLiteral("季度汇报");
    f.analysis.predictedNextStep = std::move(predicted);
    f.agentInsight = AgentInsight{QString(), QString(), {}, QString(), {}, std::move(suggestions), {}};
    return f;
}

TEST(PendingActionGeneratorTest, CandidatesFromInsightsStepsAndTodoWords)
{
    const QString long100 = QString(100, QChar(0x62A5)); // 100 Chinese characters
    const QList<FrameAnalysis> frames{
        insightFrame(0, {QStringLiteral("  把汇报发给张三  "), QStringLiteral("{\"json\": 1}"), QStringLiteral("短句子"),
                         long100},
                     QStringLiteral("继续当前操作")),
        // The longer text replaces the shorter one in its place; a contained one is dropped.
        insightFrame(1, {QStringLiteral("把汇报发给张三审阅 📮"), QStringLiteral("汇报发给张三")},
                     QStringLiteral("打开季度汇报幻灯片")),
        insightFrame(2, {}, QStringLiteral("六个字的步骤")),
    };
    const QList<TaskSegment> tasks{
        {QStringLiteral("t1"), QStringLiteral("整理预算"), QStringLiteral("d"), 0, 2,
         {step(0, QStringLiteral("打开预算表"), QStringLiteral("Excel")),
          step(1, QStringLiteral("记得把预算表发给财务"), QStringLiteral("Excel"))},
         80},
        {QStringLiteral("t2"), QStringLiteral("写代码"), QStringLiteral("d"), 3, 3,
         {step(0, QStringLiteral("提交代码并推送分支"), QStringLiteral("Code"))}, 80},
    };
    LogCapture log;
    const AcceptAllRules rules;
    const auto cards = PendingActionGenerator::generate(frames, tasks, rules);
    EXPECT_TRUE(log.contains(QStringLiteral("[PendingAction] 收集到 6 条候选")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PendingAction] 去重后 4 条")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PendingAction] 生成 4 条待执行任务")));

    QMap<QString, PendingAction> byTitle;
    for (const auto& card : cards)
        byTitle.insert(card.title, card);
    QStringList expected{QString(80, QChar(0x62A5)), QStringLiteral("打开季度汇报幻灯片"),
                         QStringLiteral("把汇报发给张三审阅 📮"), QStringLiteral("记得把预算表发给财务")};
    expected.sort();
    ASSERT_EQ(byTitle.keys(), expected);
    const PendingAction& sent = byTitle[QStringLiteral("把汇报发给张三审阅 📮")];
    EXPECT_EQ(sent.actionType, ActionType::action);
    EXPECT_EQ(sent.priority, 1);
    EXPECT_EQ(sent.sourceTaskName, QStringLiteral("季度汇报"));
    EXPECT_EQ(sent.relatedApp, QStringLiteral("飞书"));
    EXPECT_NEAR(sent.confidence, 0.7, 1e-9); // 11 characters: not short
    EXPECT_NEAR(byTitle[QStringLiteral("打开季度汇报幻灯片")].confidence, 0.45, 1e-9); // 9 characters: short
    EXPECT_TRUE(isUUIDString(sent.id));
    EXPECT_EQ(sent.id, sent.id.toUpper());
    EXPECT_EQ(sent.status, ActionStatus::pending);
    EXPECT_FALSE(sent.deliverable);
    const PendingAction& todo = byTitle[QStringLiteral("记得把预算表发给财务")];
    EXPECT_EQ(todo.actionType, ActionType::action);
    EXPECT_EQ(todo.relatedApp, QStringLiteral("Excel"));
    EXPECT_EQ(todo.detail, QStringLiteral("基于录制中观察到的待办线索，在 Excel 中发现，来源：整理预算"));
    EXPECT_TRUE(log.contains(QStringLiteral("[PendingAction] detail: 基于录制中观察到的待办线索，在 Excel 中发现，来源：整理预算")));
}

TEST(PendingActionGeneratorTest, WithoutDirectCandidatesTasksAreReadForTheirKind)
{
    FrameAnalysis call = frame(0, FrameState::communication, {QStringLiteral("张三"), QStringLiteral("李四")});
    FrameAnalysis page = frame(5, FrameState::browsing);
    page.analysis.topic = QStringLiteral("向量数据库选型 🔍");
    FrameAnalysis chat = frame(8, std::nullopt);
    chat.frameState = FrameState::communication;
    const QList<TaskSegment> tasks{
        {QStringLiteral("t1"), QStringLiteral("周会"), QStringLiteral("开周会"), 0, 4,
         {step(0, QStringLiteral("入会"), QStringLiteral("腾讯会议"))}, 80},
        {QStringLiteral("t2"), QStringLiteral("调研"), QStringLiteral("准备数据库选型的对比材料 · Chrome · 5 分钟"), 5, 7,
         {step(0, QStringLiteral("搜索"), QStringLiteral("Chrome"))}, 80},
        {QStringLiteral("t3"), QStringLiteral("聊天"), QStringLiteral("闲聊"), 8, 8, {step(0, QStringLiteral("看"), QStringLiteral("微信"))}, 80},
    };
    LogCapture log;
    const AcceptAllRules rules;
    const auto cards = PendingActionGenerator::generate({call, page, chat}, tasks, rules);
    EXPECT_TRUE(log.contains(QStringLiteral("收集到 4 条候选")));
    QStringList titles;
    for (const auto& card : cards)
        titles.append(card.title);
    // The browsing card scores 0.3 and falls below the filter's floor; the rest come by confidence.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("整理与张三、李四的会议结论并输出待办"),
                                   QStringLiteral("跟进: 准备数据库选型的对比材料 · Chrome · 5 分钟"),
                                   QStringLiteral("记录讨论要点到笔记")}));
    EXPECT_NEAR(cards[0].confidence, 0.60, 1e-9);
    EXPECT_NEAR(cards[1].confidence, 0.59, 1e-9);
    EXPECT_NEAR(cards[2].confidence, 0.43, 1e-9);
    EXPECT_FALSE(cards[0].relatedApp);
    EXPECT_EQ(cards[0].sourceTaskName, QStringLiteral("周会"));
    EXPECT_EQ(cards[0].actionType, ActionType::meeting);
    EXPECT_EQ(cards[1].actionType, ActionType::communication);
}

TEST(PendingActionGeneratorTest, EveryHeuristicCardLacksADeliverableSoNoneSurvives)
{
    LogCapture log;
    const test::FakeTextRules rules;
    const auto cards = PendingActionGenerator::generate(
        {insightFrame(0, {QStringLiteral("把季度汇报发给张三审阅 📮"), QStringLiteral("和李四对齐预算口径")},
                      QStringLiteral("打开季度汇报幻灯片"))},
        {}, rules);
    EXPECT_TRUE(cards.isEmpty());
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("[PendingAction] 收集到 3 条候选"), QStringLiteral("[PendingAction] 去重后 3 条"),
                           QStringLiteral("[PendingAction] detail: 基于录制中观察到的待办线索，在 飞书 中发现，来源：季度汇报"),
                           QStringLiteral("[PendingAction] detail: 基于会议/视频沟通中识别到的待办，在 飞书 中发现，来源：季度汇报"),
                           QStringLiteral("[PendingAction] detail: 基于录制中观察到的待办线索，在 飞书 中发现，来源：季度汇报"),
                           QStringLiteral("[Vesk][ACTION][heuristic] 输入 3 → 保留 0（自指 0 / 无效标题 0 / 重复 0 / 低可信度 0 / "
                                          "上下文不足 3 / detail 模板串清洗 0）"),
                           QStringLiteral("[PendingAction] 生成 0 条待执行任务")}));

    log.clear();
    EXPECT_TRUE(PendingActionGenerator::generate({}, {}, rules).isEmpty());
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("[PendingAction] 收集到 0 条候选"), QStringLiteral("[PendingAction] 去重后 0 条")}));
}

} // namespace
} // namespace vesk
