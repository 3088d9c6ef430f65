// The today-tasks day list over the real session and plan stores: the day's title, groups and
// ungrouped rows, the week ahead, the cards (expansion, badges, sub-steps), delete through the
// recycle bin with undo, the group rename sheet and the add-task sheet.

#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/organizer/history_organizer_archive.h"
#include "plan_ui/plan_ui_fixture.h"

#include <QSignalSpy>

namespace vesk {
namespace {

class DayListModelTest : public test::PlanUiFixture {
protected:
    DayListModel& list() { return *model->dayList(); }
    void storeGroups(const QList<TaskGroupRecord>& groups)
    {
        TaskReconciliationReceipt receipt;
        receipt.receiptKey = QStringLiteral("r");
        receipt.sourceKey = QStringLiteral("manual");
        receipt.createdAt = clock.now();
        sessions().historyOrganizerArchive()->persist(receipt, groups, {});
        sessions().reloadTaskGroups();
    }
    TaskGroupRecord group(const QString& id, const QString& title, const QStringList& members)
    {
        return TaskGroupRecord(id, title, members, TaskGroupRecord::Source::model, clock.now(), clock.now());
    }
    static SubTask step(const char* id, const char* title, bool isDone)
    {
        SubTask step;
        step.id = QString::fromUtf8(id);
        step.title = QString::fromUtf8(title);
        step.isDone = isDone;
        return step;
    }
    static QStringList rowIDs(const QVariantList& rows)
    {
        QStringList ids;
        for (const QVariant& row : rows)
            ids.append(row.toMap().value(QStringLiteral("id")).toString());
        return ids;
    }
    QVariantMap rowOf(const QString& id)
    {
        for (const QVariant& row : list().rows()) {
            if (row.toMap().value(QStringLiteral("id")) == id)
                return row.toMap();
        }
        return {};
    }
};

TEST_F(DayListModelTest, TitleIsTodayOrTheAnchorDateInEitherLanguage)
{
    EXPECT_EQ(list().title(), QStringLiteral("今日任务"));
    model->setAnchorDate(at(2, 8)); // Thursday 12 March
    EXPECT_EQ(list().title(), QStringLiteral("3月12日 星期四 任务"));
    EXPECT_EQ(list().countText(), QStringLiteral("0 项"));
    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(list().title(), QStringLiteral("Thursday, Mar 12 · tasks"));
    place(item(QStringLiteral("a"), at(2, 9)));
    EXPECT_EQ(list().countText(), QStringLiteral("1 item"));
    place(item(QStringLiteral("b"), at(2, 10)));
    EXPECT_EQ(list().countText(), QStringLiteral("2 items"));
    model->setAnchorDate(at(0, 23, 59));
    EXPECT_EQ(list().title(), QStringLiteral("Today's Tasks"));
}

TEST_F(DayListModelTest, GroupsOfTheDayInMemberOrderThenUngroupedRows)
{
    for (const auto& [id, hour] : {std::pair{"a", 9}, {"b", 10}, {"c", 11}})
        place(item(QString::fromLatin1(id), at(0, hour)));
    place(item(QStringLiteral("elsewhere"), at(1, 9)));
    storeGroups({group(QStringLiteral("g"), QStringLiteral("复盘"), {"c", "elsewhere", "c", "a", "gone"}),
                  group(QStringLiteral("other"), QStringLiteral("别处"), {"elsewhere"})});

    const QVariantList groups = list().groups();
    ASSERT_EQ(groups.size(), 1) << "a group with no member on the day has no block";
    const QVariantMap block = groups.first().toMap();
    EXPECT_EQ(block.value(QStringLiteral("title")), QStringLiteral("任务组 · 复盘"));
    EXPECT_EQ(block.value(QStringLiteral("subtitle")),
              QStringLiteral("2 项 · 组只改变分组，不改变状态、日程和执行记录"));
    EXPECT_TRUE(block.value(QStringLiteral("rows")).toList().isEmpty()) << "groups start collapsed";
    list().toggleGroup(QStringLiteral("g"));
    EXPECT_EQ(rowIDs(list().groups().first().toMap().value(QStringLiteral("rows")).toList()),
              QStringList({"c", "a"}));
    EXPECT_EQ(rowIDs(list().rows()), QStringList({"b"}));

    // Every item grouped: no ungrouped rows. Dissolving shows the members ungrouped again.
    storeGroups({group(QStringLiteral("g2"), QStringLiteral("全部"), {"b"})});
    EXPECT_TRUE(list().rows().isEmpty());
    list().dissolveGroup(QStringLiteral("g"));
    EXPECT_EQ(rowIDs(list().rows()), QStringList({"a", "c"}));
    EXPECT_EQ(list().groups().size(), 1);

    // An empty day shows no group blocks, whatever is stored.
    model->setAnchorDate(at(3, 9));
    EXPECT_TRUE(list().isEmpty());
    EXPECT_TRUE(list().groups().isEmpty());
}

// The day reads in time order: a group stands where its earliest member falls among the
// ungrouped rows (its members keep their group order inside it).
TEST_F(DayListModelTest, AGroupStandsWhereItsEarliestMemberFallsInTheDay)
{
    for (const auto& [id, hour] : {std::pair{"early", 9}, {"late", 14}, {"lunch", 12}, {"evening", 18}})
        place(item(QString::fromLatin1(id), at(0, hour)));
    storeGroups({group(QStringLiteral("afternoon"), QStringLiteral("下午"), {"evening", "late"}),
                  group(QStringLiteral("dawn"), QStringLiteral("清早"), {"lunch"})});
    EXPECT_EQ(rowIDs(list().rows()), QStringList({"early"}));
    const auto placed = [&](int position) {
        QStringList ids;
        for (const QVariant& group : list().groupsAt(position))
            ids.append(group.toMap().value(QStringLiteral("id")).toString());
        return ids;
    };
    EXPECT_TRUE(placed(0).isEmpty()) << "both groups start after 09:00";
    QStringList afterEarly = placed(1);
    afterEarly.sort();
    EXPECT_EQ(afterEarly, QStringList({"afternoon", "dawn"}));
    // Before the first row when its earliest member is earlier than every ungrouped one.
    place(item(QStringLiteral("dawnCall"), at(0, 7)));
    storeGroups({group(QStringLiteral("dawn"), QStringLiteral("清早"), {"lunch", "dawnCall"})});
    EXPECT_EQ(placed(0), QStringList({"dawn"}));
}

// The rows after the anchor day say their day beside the time.
TEST_F(DayListModelTest, WeekAheadRowsSayTheirDay)
{
    place(item(QStringLiteral("today"), at(0, 9)));
    place(item(QStringLiteral("thursday"), at(2, 9, 30)));
    const QVariantMap today = list().rowAt(0);
    EXPECT_EQ(today.value(QStringLiteral("time")).toString(), QStringLiteral("09:00"));
    EXPECT_EQ(today.value(QStringLiteral("day")).toString(), QString());
    const QVariantMap later = list().rowAt(1);
    EXPECT_EQ(later.value(QStringLiteral("id")).toString(), QStringLiteral("thursday"));
    EXPECT_EQ(later.value(QStringLiteral("time")).toString(), QStringLiteral("09:30"));
    EXPECT_EQ(later.value(QStringLiteral("day")).toString(), QStringLiteral("3月12日"));
    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(list().rowAt(1).value(QStringLiteral("day")).toString(), QStringLiteral("Mar 12"));
}

TEST_F(DayListModelTest, WeekAheadStartsTomorrowWithoutDoneItemsStableByStart)
{
    place(item(QStringLiteral("today"), at(0, 23)));
    place(item(QStringLiteral("past"), at(-1, 9)));
    place(item(QStringLiteral("doneTomorrow"), at(1, 7), TimelineItemStatus::done));
    place(item(QStringLiteral("d2Deferred"), at(2, 8), TimelineItemStatus::deferred));
    place(item(QStringLiteral("d1Active"), at(1, 9), TimelineItemStatus::active));
    place(item(QStringLiteral("d1Late"), at(1, 20)));
    model->setAnchorDate(at(4, 9)); // the anchor does not move the week ahead
    EXPECT_EQ(ids(list().weekAheadItems()), QStringList({"d1Active", "d1Late", "d2Deferred"}));
    EXPECT_EQ(list().weekAheadCountText(), QStringLiteral("3 项"));

    // Two items at the same instant keep the order they are stored in.
    TimelineItem first = item(QStringLiteral("sameA"), at(3, 10));
    TimelineItem second = item(QStringLiteral("sameB"), at(3, 10));
    place(first);
    place(second);
    const QStringList after = ids(list().weekAheadItems());
    EXPECT_EQ(after.indexOf(QStringLiteral("sameA")) + 1, after.indexOf(QStringLiteral("sameB")));
}

TEST_F(DayListModelTest, CardsExpandOneAtATimeAndShowTheirBadges)
{
    TimelineItem steps = item(QStringLiteral("steps"), at(0, 9));
    steps.subtasks = QList<SubTask>{step("s1", "一", false), step("s2", "二", true), step("s3", "三", false)};
    steps.category = TimelineCategory::deepWork;
    steps.estimatedMinutes = 90;
    place(steps);
    TimelineItem event = item(QStringLiteral("event"), at(0, 11), TimelineItemStatus::planned,
                              TimelineItemSource::calendar);
    event.estimatedMinutes = 0;
    place(event);
    TimelineItem inferred = item(QStringLiteral("inferred"), at(0, 12), TimelineItemStatus::planned,
                                 TimelineItemSource::aiInferred);
    inferred.category = TimelineCategory::review;
    inferred.estimatedMinutes = 50;
    place(inferred);

    EXPECT_EQ(rowOf(QStringLiteral("steps")).value(QStringLiteral("subtaskBadge")), QStringLiteral("1/3"));
    EXPECT_EQ(rowOf(QStringLiteral("steps")).value(QStringLiteral("minutesText")), QStringLiteral("90 分钟"));
    EXPECT_EQ(rowOf(QStringLiteral("steps")).value(QStringLiteral("categoryLabel")), QStringLiteral("深度"));
    EXPECT_EQ(rowOf(QStringLiteral("event")).value(QStringLiteral("minutesText")), QString());
    EXPECT_EQ(rowOf(QStringLiteral("inferred")).value(QStringLiteral("minutesText")), QStringLiteral("20 分钟"));
    EXPECT_EQ(rowOf(QStringLiteral("event")).value(QStringLiteral("subtaskBadge")), QString());

    list().toggleExpanded(QStringLiteral("steps"));
    EXPECT_EQ(rowOf(QStringLiteral("steps")).value(QStringLiteral("subtaskBadge")), QString())
        << "the badge shows only while collapsed";
    EXPECT_EQ(rowOf(QStringLiteral("steps")).value(QStringLiteral("subtasks")).toList().size(), 3);
    list().toggleExpanded(QStringLiteral("event"));
    EXPECT_FALSE(rowOf(QStringLiteral("steps")).value(QStringLiteral("expanded")).toBool());
    EXPECT_TRUE(rowOf(QStringLiteral("event")).value(QStringLiteral("expanded")).toBool());
    list().toggleExpanded(QStringLiteral("event"));
    EXPECT_FALSE(list().expandedItemId());
    EXPECT_EQ(calls, QStringList({"open_task_detail:steps", "open_task_detail:event"}))
        << "only expanding records the event";

    // The status circle completes and reopens.
    list().toggleDone(QStringLiteral("event"));
    EXPECT_TRUE(rowOf(QStringLiteral("event")).value(QStringLiteral("done")).toBool());
    list().toggleDone(QStringLiteral("event"));
    EXPECT_FALSE(rowOf(QStringLiteral("event")).value(QStringLiteral("done")).toBool());
}

TEST_F(DayListModelTest, SubStepsAreAddedTickedAndRemovedThroughTheStore)
{
    place(item(QStringLiteral("a"), at(0, 9)));
    place(item(QStringLiteral("b"), at(0, 10)));
    list().setSubtaskInputText(QStringLiteral("  \n "));
    list().submitSubtask(QStringLiteral("a"));
    EXPECT_EQ(list().subtaskInputText(), QStringLiteral("  \n ")) << "a blank step adds nothing and keeps the text";
    EXPECT_FALSE(model->timelineItem(QStringLiteral("a"))->subtasks.value_or(QList<SubTask>()).size());

    list().setSubtaskInputText(QStringLiteral("  写提纲 "));
    list().submitSubtask(QStringLiteral("a"));
    EXPECT_TRUE(list().subtaskInputText().isEmpty());
    const QList<SubTask> added = model->timelineItem(QStringLiteral("a"))->subtasks.value();
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first().title, QStringLiteral("写提纲"));
    EXPECT_FALSE(added.first().isDone);

    list().toggleSubTask(QStringLiteral("a"), added.first().id);
    EXPECT_TRUE(model->timelineItem(QStringLiteral("a"))->subtasks->first().isDone);
    list().removeSubTask(QStringLiteral("a"), added.first().id);
    EXPECT_TRUE(model->timelineItem(QStringLiteral("a"))->subtasks.value_or(QList<SubTask>()).isEmpty());

    // The one field is shared: text left unsent in one card shows in the next.
    list().toggleExpanded(QStringLiteral("a"));
    list().setSubtaskInputText(QStringLiteral("未发送"));
    list().toggleExpanded(QStringLiteral("b"));
    EXPECT_EQ(list().subtaskInputText(), QStringLiteral("未发送"));
}

TEST_F(DayListModelTest, DeleteGoesToTheRecycleBinAndUndoRestoresTheItemUnchanged)
{
    TimelineItem kept = item(QStringLiteral("kept"), at(0, 9));
    kept.subtasks = QList<SubTask>{step("s", "步骤", true)};
    kept.detail = QStringLiteral("细节");
    place(kept);
    const TimelineItem before = *model->timelineItem(QStringLiteral("kept"));
    list().toggleExpanded(QStringLiteral("kept"));

    list().deleteItem(QStringLiteral("kept"));
    EXPECT_FALSE(list().expandedItemId());
    EXPECT_TRUE(list().isEmpty());
    EXPECT_FALSE(timeline().storedItem(QStringLiteral("kept")));
    EXPECT_EQ(list().deleteNotice(), QStringLiteral("已移到回收站，可撤销"));
    EXPECT_TRUE(list().canUndoDelete());

    list().undoDelete();
    ASSERT_TRUE(model->timelineItem(QStringLiteral("kept")));
    EXPECT_EQ(*model->timelineItem(QStringLiteral("kept")), before);
    EXPECT_TRUE(list().deleteNotice().isEmpty());

    // Nothing to delete: said so, with no undo.
    list().deleteItem(QStringLiteral("missing"));
    EXPECT_TRUE(list().deleteNoticeIsError());
    EXPECT_EQ(list().deleteNotice(), QStringLiteral("没有找到这条任务，没有删除"));
    EXPECT_FALSE(list().canUndoDelete());
}

TEST_F(DayListModelTest, RenameSheetSavesTrimmedTitlesAndIsDisabledWhenBlank)
{
    place(item(QStringLiteral("a"), at(0, 9)));
    place(item(QStringLiteral("b"), at(0, 10)));
    storeGroups({group(QStringLiteral("g"), QStringLiteral("旧名"), {"a"}),
                 group(QStringLiteral("h"), QStringLiteral("另一组"), {"b"})});
    list().startRename(QStringLiteral("g"));
    EXPECT_TRUE(list().showGroupEditor());
    EXPECT_EQ(list().groupTitleDraft(), QStringLiteral("旧名"));
    list().setGroupTitleDraft(QStringLiteral("  \n"));
    EXPECT_FALSE(list().canSaveGroupTitle());
    list().saveGroupTitle();
    EXPECT_TRUE(list().showGroupEditor()) << "a blank name is not saved";
    list().setShowGroupEditor(false);
    list().startRename(QStringLiteral("h"));
    EXPECT_EQ(list().groupTitleDraft(), QStringLiteral("另一组")) << "cancel then rename fills the other title";
    list().setGroupTitleDraft(QStringLiteral("  新名 "));
    list().saveGroupTitle();
    EXPECT_FALSE(list().showGroupEditor());
    EXPECT_EQ(list().groups().at(1).toMap().value(QStringLiteral("title")), QStringLiteral("任务组 · 新名"));
}

TEST_F(DayListModelTest, AFailedAddKeepsTheTextAndTheSheetBesideTheError)
{
    // No model key is set up here, so the store refuses every add with its reason.
    list().setShowAddTaskSheet(true);
    list().setInputText(QStringLiteral(" \n "));
    EXPECT_FALSE(list().canSubmit());
    list().submitInput();
    EXPECT_TRUE(list().inputError().isEmpty()) << "a blank submit reaches no store";

    list().setInputText(QStringLiteral("  写周报 "));
    ASSERT_TRUE(list().canSubmit());
    list().submitInput();
    ASSERT_TRUE(test::spinUntil([&] { return !list().inputError().isEmpty(); }));
    EXPECT_EQ(list().inputText(), QStringLiteral("  写周报 "));
    EXPECT_TRUE(list().showAddTaskSheet());
    EXPECT_TRUE(list().isEmpty());
}

// The model answers the time of a typed task as a local time without a zone, which ISO 8601
// allows: the task lands at that wall-clock time of the user's zone. An answer that cannot be read
// is a sentence beside the kept text, in the running language, never the decoder's report.
TEST_F(DayListModelTest, ATypedTaskTakesTheModelsLocalTimeAndAnUnreadableAnswerIsASentence)
{
    state->settings().setApiKey(QStringLiteral("sk-test"));
    const auto answerWith = [this](const QString& scheduledDate) {
        server.setRoute("POST", test::kChatPath, test::answer(QStringLiteral(
            R"({"title":"和张三对齐方案","detail":null,"scheduledDate":"%1","estimatedMinutes":30,"category":"communication","hasExplicitTime":true})")
                                                     .arg(scheduledDate)));
    };
    answerWith(at(0, 15).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    list().setShowAddTaskSheet(true);
    list().setInputText(QStringLiteral("和张三对齐方案"));
    list().submitInput();
    ASSERT_TRUE(test::spinUntil([&] { return !list().isEmpty() || !list().inputError().isEmpty(); }));
    EXPECT_TRUE(list().inputError().isEmpty()) << list().inputError().toStdString();
    QList<TimelineItem> added;
    for (const TimelineDay& day : timeline().days())
        added += day.items;
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first().scheduledDate, at(0, 15));
    EXPECT_FALSE(list().showAddTaskSheet());

    for (const VeskLanguage language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        answerWith(QStringLiteral("下午三点"));
        list().setShowAddTaskSheet(true);
        list().setInputText(QStringLiteral("下午和李四开会"));
        list().submitInput();
        ASSERT_TRUE(test::spinUntil([&] { return !list().inputError().isEmpty(); }));
        EXPECT_EQ(list().inputError(), L10n::string(QStringLiteral("AI 返回的内容无法解析，请重试一次。")));
        EXPECT_EQ(list().inputText(), QStringLiteral("下午和李四开会"));
        EXPECT_TRUE(list().showAddTaskSheet());
    }
}

// The add-task sheet's date is in the window's language: the English window showed it in Chinese.
TEST_F(DayListModelTest, SheetDateIsInTheRunningLanguage)
{
    model->setAnchorDate(at(2, 9));
    EXPECT_EQ(list().sheetDateText(), QStringLiteral("3月12日 星期四"));
    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(list().sheetDateText(), QStringLiteral("Thursday, Mar 12"));
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// A suggested item without its evidence or expected output offers "补充上下文与完成标准", which
// opens its editor; a typed item or a complete suggestion does not.
TEST_F(DayListModelTest, IncompleteSuggestionsOfferTheEditor)
{
    TimelineItem bare = item(QStringLiteral("bare"), at(0, 9), TimelineItemStatus::planned, TimelineItemSource::aiInferred);
    bare.detail = QStringLiteral("看到你在整理报表");
    place(bare);
    TimelineItem migrated = item(QStringLiteral("migrated"), at(0, 10), TimelineItemStatus::planned,
                                 TimelineItemSource::migration);
    migrated.detail = QStringLiteral("旧任务");
    migrated.deliverable = QStringLiteral("一份报表");
    place(migrated);
    place(item(QStringLiteral("typed"), at(0, 11)));
    EXPECT_TRUE(rowOf(QStringLiteral("bare")).value(QStringLiteral("needsContext")).toBool());
    EXPECT_FALSE(rowOf(QStringLiteral("migrated")).value(QStringLiteral("needsContext")).toBool());
    EXPECT_FALSE(rowOf(QStringLiteral("typed")).value(QStringLiteral("needsContext")).toBool());
    model->dayList()->openEditor(QStringLiteral("bare"));
    ASSERT_TRUE(model->editor()->isOpen());
    EXPECT_EQ(model->editor()->item()->id, QStringLiteral("bare"));
}

} // namespace
} // namespace vesk
