#include "work_profile_ui_fixture.h"

#include "core/analysis/analysis_manager.h"
#include "core/config/settings_store.h"
#include "core/relationships/relationship_memory_store.h"
#include "core/sessions/session_store.h"

#include <QSignalSpy>

namespace vesk {
namespace {

using test::spinUntil;

class FocusGoalsSheetTest : public test::WorkProfileUiFixture {};

TEST_F(FocusGoalsSheetTest, EditsGoThroughTheStoreAndTheSheetFollowsIt)
{
    FocusGoalsSheetModel& model = makeSheet();
    EXPECT_EQ(model.goalCount(), 0);
    EXPECT_EQ(model.footerStatus(), QStringLiteral("当前没有启用中的目标，建议只能从屏幕反推意图"));
    EXPECT_FALSE(model.canRecompute());

    QSignalSpy counts(&model, &FocusGoalsSheetModel::goalCountChanged);
    model.addEmptyGoal();
    ASSERT_EQ(model.goalCount(), 1);
    const QString id = goalMap(0).value(QStringLiteral("id")).toString();
    model.setGoalText(id, QStringLiteral("把评测报告收尾"));
    model.addDeadline(id);
    model.addStep(id);
    model.addStep(id);
    const QVariantList steps = goalMap(0).value(QStringLiteral("steps")).toList();
    ASSERT_EQ(steps.size(), 2);
    model.setStepText(id, steps[0].toMap().value(QStringLiteral("id")).toString(), QStringLiteral("收集数据"));
    model.toggleStep(id, steps[0].toMap().value(QStringLiteral("id")).toString());
    // Editing a goal keeps its card: only a goal that comes or goes changes the count.
    EXPECT_EQ(counts.size(), 1);

    const FocusGoal stored = goals().focusGoals().first();
    EXPECT_EQ(stored.text, QStringLiteral("把评测报告收尾"));
    EXPECT_EQ(stored.deadline, QDateTime(QDate(2026, 3, 6), QTime(0, 0), QTimeZone::systemTimeZone()));
    EXPECT_TRUE(stored.subGoals.first().isDone);
    const QVariantMap card = goalMap(0);
    EXPECT_EQ(card.value(QStringLiteral("deadlineLabel")).toString(), QStringLiteral("3月6日 · 明天"));
    EXPECT_EQ(card.value(QStringLiteral("deadlineDay")).toString(), QStringLiteral("2026-03-06"));
    EXPECT_EQ(card.value(QStringLiteral("progressLabel")).toString(), QStringLiteral("子目标 1/2"));
    EXPECT_EQ(card.value(QStringLiteral("freshness")).toString(), QStringLiteral("已保存"));
    EXPECT_EQ(model.footerStatus(), QStringLiteral("1 个目标参与建议筛选"));

    model.setDeadline(id, QStringLiteral("2026-03-02"));
    EXPECT_EQ(goalMap(0).value(QStringLiteral("deadlineLabel")).toString(), QStringLiteral("3月2日 · 已过期 3 天"));
    EXPECT_TRUE(goalMap(0).value(QStringLiteral("isOverdue")).toBool());
    model.setDeadline(id, QStringLiteral("2026-13-40")); // not a day: nothing changes
    EXPECT_EQ(goals().focusGoals().first().deadline->date(), QDate(2026, 3, 2));
    model.setGoalActive(id, false);
    EXPECT_EQ(goalMap(0).value(QStringLiteral("stateWord")).toString(), QStringLiteral("已暂停"));
    EXPECT_FALSE(model.canRecompute());

    // A blank goal is pruned when the sheet closes, the paused one stays.
    model.addEmptyGoal();
    model.closed();
    ASSERT_EQ(goals().focusGoals().size(), 1);
    model.deleteGoal(id);
    EXPECT_TRUE(goals().focusGoals().isEmpty());
}

TEST_F(FocusGoalsSheetTest, RecomputingPrunesBlankGoalsFirstAndTheManagerSaysWhyItCannot)
{
    FocusGoalsSheetModel& model = makeSheet();
    goals().addFocusGoal(QStringLiteral("写周报"), QString());
    goals().addFocusGoal(QStringLiteral("  "), QString());
    ASSERT_TRUE(model.canRecompute());
    model.recompute();
    EXPECT_EQ(goals().focusGoals().size(), 1);
    // No recording is selected in a fresh data folder; the manager's toast says so.
    EXPECT_EQ(state->analysis().analysisToast(), QStringLiteral("没有选中的录制，无法重算建议"));
}

// The synthesis takes the active goals of exactly the recording's project (or of none when it
// has none): the sheet says which it left out instead of leaving them out without a word.
TEST_F(FocusGoalsSheetTest, ARecomputationSaysWhichActiveGoalsItLeftOutAndWhy)
{
    FocusGoalsSheetModel& model = makeSheet();
    ProjectRecord atlas;
    atlas.id = QStringLiteral("j1");
    atlas.name = QStringLiteral("Atlas 客户门户");
    atlas.createdAt = atlas.updatedAt = clock.now();
    ASSERT_TRUE(state->relationshipMemory().upsert(atlas).ok());
    const QString loose = goals().addFocusGoal(QStringLiteral("写周报"), QString());
    const QString attached = goals().addFocusGoal(QStringLiteral("交付门户"), QString());
    goals().updateFocusGoal(attached, [](FocusGoal& g) { g.projectID = QStringLiteral("j1"); });
    const QString paused = goals().addFocusGoal(QStringLiteral("门户回顾"), QString());
    goals().updateFocusGoal(paused, [](FocusGoal& g) {
        g.projectID = QStringLiteral("j1");
        g.isActive = false;
    });
    EXPECT_EQ(goalMap(0).value(QStringLiteral("projectName")).toString(), QStringLiteral("待确认"));
    EXPECT_EQ(goalMap(1).value(QStringLiteral("projectName")).toString(), QStringLiteral("Atlas 客户门户"));
    state->settings().setApiKey(QStringLiteral("sk-test"));
    server.setRoute("POST", test::kChatPath, test::answer(QStringLiteral("{}")));
    state->sessions().setSelectedSessionId(QStringLiteral("2026-03-05_14-00-00"));

    const auto recomputeOn = [&](const QString& taskName) {
        TaskSegment task;
        task.taskId = QStringLiteral("task_001");
        task.taskName = taskName;
        task.description = taskName;
        state->sessions().setCurrentTasks({task});
        model.recompute();
        EXPECT_TRUE(state->analysis().isRegeneratingSuggestions());
        const QString note = model.recomputeNote();
        EXPECT_TRUE(spinUntil([&] { return !state->analysis().isRegeneratingSuggestions(); }));
        return note;
    };
    EXPECT_EQ(recomputeOn(QStringLiteral("整理 Atlas 客户门户 的需求")),
              QStringLiteral("这段录制属于项目「Atlas 客户门户」：1 个不属于它的目标没有参与这次重算"));
    // The paused goal of the project is not counted: it takes part in no recomputation.
    EXPECT_EQ(recomputeOn(QStringLiteral("写日记")), QStringLiteral("这段录制没有识别出所属项目：1 个归属项目的目标没有参与这次重算"));
    goals().removeFocusGoal(loose);
    EXPECT_EQ(recomputeOn(QStringLiteral("整理 Atlas 客户门户 的需求")), QString());

    // A recomputation refused before it starts says its own reason, not this one.
    goals().addFocusGoal(QStringLiteral("写周报"), QString());
    state->sessions().setSelectedSessionId(std::nullopt);
    model.recompute();
    EXPECT_EQ(model.recomputeNote(), QString());
}

TEST_F(FocusGoalsSheetTest, ABrainDumpIsSplitByTheModelAndTextTypedMeanwhileStays)
{
    FocusGoalsSheetModel& model = makeSheet();
    state->settings().setApiKey(QStringLiteral("sk-test"));
    server.setRoute("POST", test::kChatPath, test::answer(QStringLiteral(
        R"({"goals": [{"text": "评测报告收尾", "deadline": "2026-03-11", "subGoals": ["补数据", "写结论"]}, {"text": "规划多模态方向"}]})")));
    model.setBrainDump(QStringLiteral(" 把评测报告下周三前收尾，另外规划多模态方向 "));
    ASSERT_TRUE(model.canSplit());
    model.splitBrainDump();
    EXPECT_TRUE(model.isParsing());
    ASSERT_TRUE(spinUntil([&] { return !model.splitToast().isEmpty(); }));
    EXPECT_EQ(model.splitToast(), QStringLiteral("已拆出 2 条目标"));
    EXPECT_EQ(model.brainDump(), QString());
    ASSERT_EQ(model.goalCount(), 2);
    const FocusGoal first = goals().focusGoals().first();
    EXPECT_EQ(first.text, QStringLiteral("评测报告收尾"));
    EXPECT_EQ(first.deadline->date(), QDate(2026, 3, 11));
    ASSERT_EQ(first.subGoals.size(), 2);
    EXPECT_EQ(first.subGoals.first().origin, SubGoalOrigin::aiSplit);
    EXPECT_TRUE(server.requests().last().body.contains("2026-03-05"));

    // The user starts a new dump while the split runs: that text is not thrown away with the old one.
    model.setBrainDump(QStringLiteral("再写一份周报"));
    model.splitBrainDump();
    model.setBrainDump(QStringLiteral("另一件事"));
    ASSERT_TRUE(spinUntil([&] { return model.goalCount() == 4; }));
    EXPECT_EQ(model.brainDump(), QStringLiteral("另一件事"));
    EXPECT_TRUE(spinUntil([&] { return !model.isParsing(); }));
}

TEST_F(FocusGoalsSheetTest, DictationWritesIntoTheFieldItStartedForAndNeverIntoTheNextOne)
{
    FocusGoalsSheetModel& model = makeSheet();
    const QString id = goals().addFocusGoal(QStringLiteral("目标"), QStringLiteral("备注"));
    model.opened();
    ASSERT_TRUE(spinUntil([&] { return model.dictationReady(); }));

    model.toggleDictation(id + QStringLiteral("|note"));
    ASSERT_TRUE(spinUntil([&] { return model.dictationTarget() == id + QStringLiteral("|note"); }));
    EXPECT_TRUE(goalMap(0).value(QStringLiteral("noteDictating")).toBool());
    recognizer->speakPartial(QStringLiteral("周三前交"));
    ASSERT_TRUE(spinUntil([&] { return goals().focusGoals().first().note == QStringLiteral("备注 周三前交"); }));

    // A result still on its way when the user switches to the brain dump stays out of it.
    model.setBrainDump(QStringLiteral("先写"));
    QStringList dumps;
    QObject::connect(&model, &FocusGoalsSheetModel::brainDumpChanged, [&] { dumps.append(model.brainDump()); });
    recognizer->speakPartial(QStringLiteral("迟到的话"));
    model.toggleDictation(FocusGoalsSheetModel::brainDumpTarget);
    ASSERT_TRUE(spinUntil([&] { return model.dictationTarget() == FocusGoalsSheetModel::brainDumpTarget; }));
    recognizer->speakPartial(QStringLiteral("新的一段"));
    ASSERT_TRUE(spinUntil([&] { return model.brainDump() == QStringLiteral("先写 新的一段"); }));
    EXPECT_EQ(dumps, QStringList{QStringLiteral("先写 新的一段")});
    EXPECT_EQ(goals().focusGoals().first().note, QStringLiteral("备注 周三前交"));

    // Deleting a goal whose field is dictated into stops the dictation first.
    model.toggleDictation(id + QStringLiteral("|text"));
    ASSERT_TRUE(spinUntil([&] { return model.dictationTarget() == id + QStringLiteral("|text"); }));
    model.deleteGoal(id);
    EXPECT_EQ(model.dictationTarget(), QString());
    EXPECT_FALSE(recognizer->listening);
}

TEST_F(FocusGoalsSheetTest, WithoutARecogniserEveryMicrophoneSaysDictationIsUnavailable)
{
    recognizer->availabilityValue = Availability::no(QStringLiteral("no recogniser"));
    FocusGoalsSheetModel& model = makeSheet();
    model.opened();
    ASSERT_TRUE(spinUntil([&] { return model.availabilityTone() == QStringLiteral("warning"); }));
    EXPECT_FALSE(model.dictationReady());
    EXPECT_EQ(model.availabilityHint(), QStringLiteral("语音输入在这台机器上不可用：系统不支持中文语音识别"));
}

} // namespace
} // namespace vesk
