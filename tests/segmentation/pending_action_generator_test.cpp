#include "core/segmentation/pending_action_generator.h"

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

} // namespace
} // namespace vesk
