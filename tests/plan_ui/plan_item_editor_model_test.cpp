// The plan item editor over the real plan store: what it loads, what save writes (the duration
// only when its text was changed), sub-step edits kept until save, and delete through the recycle
// bin with its undo.

#include "plan_ui/plan_ui_fixture.h"

#include <QSignalSpy>

#include <limits>

namespace vesk {
namespace {

class PlanItemEditorModelTest : public test::PlanUiFixture {
protected:
    PlanItemEditorModel& editor() { return *model->editor(); }
    void open(const QString& id) { editor().open(*timeline().storedItem(id)); }
    TimelineItem stored(const QString& id) { return *timeline().storedItem(id); }
};

TEST_F(PlanItemEditorModelTest, StrictMinutes)
{
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"30", 30},
        {"+30", 30},
        {"-5", -5},
        {"0", 0},
        {"", std::nullopt},
        {" 30", std::nullopt},
        {"30 ", std::nullopt},
        {"30分钟", std::nullopt},
        {"+", std::nullopt},
        {"３０", std::nullopt}, // full-width digits are not ASCII
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"-9223372036854775809", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(PlanItemEditorModel::parseMinutes(QString::fromUtf8(text)), expected) << text;
}

// The field shows the category default for an estimate the user never set; saving without
// touching it keeps the item's own estimate and leaves its duration unset.
TEST_F(PlanItemEditorModelTest, UntouchedDefaultDurationStaysTheItemsOwn)
{
    TimelineItem suggested = item(QStringLiteral("ai"), at(0, 9), TimelineItemStatus::planned,
                                  TimelineItemSource::aiInferred);
    suggested.category = TimelineCategory::deepWork;
    suggested.estimatedMinutes = 90;
    place(suggested);
    open(QStringLiteral("ai"));
    EXPECT_EQ(editor().estimatedMinutes(), QStringLiteral("45"));
    EXPECT_EQ(editor().durationHint(), QStringLiteral("按类别默认，改这里就是你的数"));
    editor().setTitle(QStringLiteral("  改过的标题 "));
    ASSERT_TRUE(editor().save());
    EXPECT_FALSE(editor().isOpen());
    EXPECT_EQ(stored(QStringLiteral("ai")).title, QStringLiteral("改过的标题"));
    EXPECT_EQ(stored(QStringLiteral("ai")).estimatedMinutes, 90);
    EXPECT_FALSE(stored(QStringLiteral("ai")).durationIsUserSpecified.has_value());

    // A typed number is the user's; the hint follows the stored flag on the next opening.
    const std::pair<const char*, std::optional<int>> durations[] = {
        {"30", 30}, {"+20", 20}, {" 30", std::nullopt}, {"30分钟", std::nullopt}, {"0", std::nullopt},
        {"-5", std::nullopt}, {"", std::nullopt}, {"99999999999", std::nullopt}};
    for (const auto& [text, minutes] : durations) {
        open(QStringLiteral("ai"));
        editor().setEstimatedMinutes(QString::fromUtf8(text));
        ASSERT_TRUE(editor().save()) << text;
        EXPECT_EQ(stored(QStringLiteral("ai")).estimatedMinutes, minutes) << text;
        EXPECT_EQ(stored(QStringLiteral("ai")).durationIsUserSpecified, minutes.has_value()) << text;
    }
    place([&] {
        TimelineItem typed = stored(QStringLiteral("ai"));
        typed.estimatedMinutes = 50;
        typed.durationIsUserSpecified = true;
        return typed;
    }());
    open(QStringLiteral("ai"));
    EXPECT_EQ(editor().durationHint(), QStringLiteral("你写的"));
    // Changing the category leaves the typed number alone.
    editor().setCategory(QStringLiteral("review"));
    EXPECT_EQ(editor().estimatedMinutes(), QStringLiteral("50"));
}

TEST_F(PlanItemEditorModelTest, SaveWritesTheEditedFields)
{
    TimelineItem full = item(QStringLiteral("full"), at(0, 9));
    full.detail = QStringLiteral("旧备注");
    full.priority = TaskPriority::high;
    full.energyLevel = EnergyLevel::low;
    full.reminders = QList<TaskReminder>{{QStringLiteral("r1"), 15}, {QStringLiteral("r2"), 60}};
    full.timeIsUserSpecified = false;
    full.projectID = QStringLiteral("p");
    SubTask step;
    step.id = QStringLiteral("s1");
    step.title = QStringLiteral("步骤");
    full.subtasks = QList<SubTask>{step};
    place(full);

    open(QStringLiteral("full"));
    EXPECT_EQ(editor().reminderMinutes(), 15);
    EXPECT_EQ(editor().priority(), QStringLiteral("high"));
    EXPECT_EQ(editor().dateText(), QStringLiteral("2026-03-10"));
    EXPECT_EQ(editor().timeText(), QStringLiteral("09:00"));
    editor().setDetail(QStringLiteral("   \n "));
    editor().setDeliverable(QStringLiteral("第一行\n第二行 "));
    editor().setPriority(QString());
    editor().setStatus(QStringLiteral("done"));
    ASSERT_TRUE(editor().save());
    TimelineItem saved = stored(QStringLiteral("full"));
    EXPECT_FALSE(saved.detail);
    EXPECT_EQ(saved.deliverable, QStringLiteral("第一行\n第二行"));
    EXPECT_FALSE(saved.priority);
    EXPECT_EQ(saved.energyLevel, EnergyLevel::low);
    EXPECT_EQ(saved.status, TimelineItemStatus::done);
    EXPECT_EQ(saved.subtasks->at(0).isDone, false) << "done changes nothing else";
    ASSERT_EQ(saved.reminders->size(), 1);
    EXPECT_EQ(saved.reminders->at(0).minutesBefore, 15);
    EXPECT_NE(saved.reminders->at(0).id, QStringLiteral("r1"));
    EXPECT_EQ(saved.scheduledDate, at(0, 9));
    EXPECT_EQ(saved.timeIsUserSpecified, false) << "an untouched start keeps the flag";
    EXPECT_EQ(saved.projectID, QStringLiteral("p"));

    // No reminder, a start one minute later, no sub-steps.
    open(QStringLiteral("full"));
    editor().setReminderMinutes(0);
    editor().setTimeText(QStringLiteral("09:01"));
    editor().removeSubTask(QStringLiteral("s1"));
    ASSERT_TRUE(editor().save());
    saved = stored(QStringLiteral("full"));
    EXPECT_FALSE(saved.reminders);
    EXPECT_EQ(saved.scheduledDate, at(0, 9, 1));
    EXPECT_EQ(saved.timeIsUserSpecified, true);
    EXPECT_FALSE(saved.subtasks) << "an empty list is saved as none";

    // A start that is no date keeps the sheet open with the reason; cancel writes nothing.
    open(QStringLiteral("full"));
    editor().setDateText(QStringLiteral("2026-02-30"));
    editor().setTitle(QStringLiteral("不会保存"));
    EXPECT_FALSE(editor().save());
    EXPECT_TRUE(editor().isOpen());
    EXPECT_FALSE(editor().error().isEmpty());
    editor().cancel();
    EXPECT_EQ(stored(QStringLiteral("full")), saved);
}

TEST_F(PlanItemEditorModelTest, SubStepEditsStayUntilSave)
{
    place(item(QStringLiteral("task"), at(0, 9)));
    open(QStringLiteral("task"));
    QSignalSpy edits(&editor(), &PlanItemEditorModel::editsChanged);
    editor().setNewSubTaskTitle(QStringLiteral("   "));
    editor().addSubTask();
    EXPECT_TRUE(editor().subtasks().isEmpty());
    EXPECT_EQ(editor().newSubTaskTitle(), QStringLiteral("   ")) << "a blank title stays typed";
    editor().setNewSubTaskTitle(QStringLiteral("\n 写提纲 "));
    editor().addSubTask();
    editor().setNewSubTaskTitle(QStringLiteral("写提纲"));
    editor().addSubTask();
    ASSERT_EQ(editor().subtasks().size(), 2);
    EXPECT_EQ(editor().subtasks()[0].title, QStringLiteral("写提纲"));
    EXPECT_EQ(editor().subtasks()[0].source, SubTaskSource::manual);
    EXPECT_NE(editor().subtasks()[0].id, editor().subtasks()[1].id);
    EXPECT_TRUE(editor().newSubTaskTitle().isEmpty());
    editor().toggleSubTask(editor().subtasks()[1].id);
    EXPECT_EQ(editor().subtaskProgress(), QStringLiteral("1/2"));
    editor().markSubTaskDone(editor().subtasks()[1].id);
    EXPECT_TRUE(editor().subtasks()[1].isDone) << "marking done never clears";
    editor().removeSubTask(editor().subtasks()[0].id);
    EXPECT_GE(edits.size(), 5);
    EXPECT_FALSE(stored(QStringLiteral("task")).subtasks) << "nothing reaches the plan before save";
    ASSERT_TRUE(editor().save());
    ASSERT_TRUE(stored(QStringLiteral("task")).subtasks);
    EXPECT_EQ(stored(QStringLiteral("task")).subtasks->size(), 1);
}

TEST_F(PlanItemEditorModelTest, DeleteGoesToTheBinAndUndoes)
{
    TimelineItem task = item(QStringLiteral("task"), at(0, 9));
    task.title = QStringLiteral("写周报");
    place(task);
    const TimelineItem before = stored(QStringLiteral("task"));
    open(QStringLiteral("task"));
    editor().setTitle(QStringLiteral("改了没存"));
    QSignalSpy confirmation(&editor(), &PlanItemEditorModel::deleteConfirmationChanged);
    editor().requestDelete();
    EXPECT_TRUE(editor().showDeleteConfirmation());
    EXPECT_TRUE(editor().deleteMessage().contains(QStringLiteral("写周报"))) << "the title as opened";
    editor().cancelDelete();
    EXPECT_EQ(confirmation.size(), 2);
    EXPECT_EQ(editor().title(), QStringLiteral("改了没存")) << "cancelling keeps the edits";
    editor().requestDelete();
    ASSERT_TRUE(editor().confirmDelete());
    EXPECT_FALSE(editor().isOpen());
    EXPECT_FALSE(timeline().storedItem(QStringLiteral("task")));
    ASSERT_TRUE(model->dayList()->canUndoDelete());
    model->dayList()->undoDelete();
    EXPECT_EQ(stored(QStringLiteral("task")), before) << "undo restores it unchanged";

    // An item of the unscheduled list goes to the bin too.
    place(item(QStringLiteral("later"), at(0, 9)), TaskHistoryRecord::Location::unscheduled);
    ASSERT_TRUE(timeline().isUnscheduled(QStringLiteral("later")));
    open(QStringLiteral("later"));
    ASSERT_TRUE(editor().confirmDelete());
    EXPECT_FALSE(timeline().storedItem(QStringLiteral("later")));

    // An item no longer in the plan: nothing deleted or saved, the sheet stays with the reason.
    editor().open(task);
    timeline().removeStoredItem(QStringLiteral("task"));
    EXPECT_FALSE(editor().confirmDelete());
    EXPECT_TRUE(editor().isOpen());
    EXPECT_EQ(editor().error(), QStringLiteral("没有找到这条任务，没有删除"));
    EXPECT_FALSE(editor().save());
    EXPECT_EQ(editor().error(), QStringLiteral("没有找到这条任务，没有保存"));
    EXPECT_FALSE(timeline().storedItem(QStringLiteral("task"))) << "save does not bring it back";
}

} // namespace
} // namespace vesk
