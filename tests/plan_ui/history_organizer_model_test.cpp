// The history organizer sheet's model over the application's real session and plan stores: the
// desk's scan, organising one entry or a ticked batch, the undo, and what the inbox and the plan
// show right after each.

#include "core/base/text_units.h"
#include "core/timeline/timeline_persistence.h"
#include "plan_ui/plan_ui_fixture.h"

#include <QDir>
#include <QSignalSpy>

namespace vesk {
namespace {

using text::u;

class HistoryOrganizerModelTest : public test::PlanUiFixture {
protected:
    HistoryOrganizerModel& organizer() { return *model->historyOrganizer(); }

    PendingAction handled(const QString& id, const QString& title) const
    {
        PendingAction action = suggestion(id, title, 48);
        action.status = ActionStatus::done;
        action.detail = u("Q3 预算评审需要的材料");
        action.deliverable = u("评审材料");
        return action;
    }
    TimelineItem doneItem(const QString& id, const QString& title, int dayOffset) const
    {
        TimelineItem i = item(id, at(dayOffset, 9), TimelineItemStatus::done, TimelineItemSource::aiInferred);
        i.title = title;
        i.detail = u("Q3 预算评审需要的材料");
        i.deliverable = u("评审材料");
        return i;
    }
    // Three copies of one task in the inbox and three of another, all handled, and one pending.
    void duplicateClusters()
    {
        sessions().setCurrentPendingActions(
            {handled(u("a1"), u("整理 Q3 预算评审材料")), handled(u("a2"), u("整理Q3预算评审材料！")),
             handled(u("a3"), u("整理 Q3 预算评审材料。")), handled(u("b1"), u("回复张三关于合同的邮件")),
             handled(u("b2"), u("回复张三关于合同的邮件！")), handled(u("b3"), u("回复张三关于合同的邮件。")),
             suggestion(u("open"), u("准备周五的项目演示"))});
    }
    QStringList pendingIDs()
    {
        QStringList ids;
        for (const PendingAction& action : sessions().currentPendingActions())
            ids.append(action.id);
        return ids;
    }
    QStringList idsOf(const QVariantList& entries) const
    {
        QStringList ids;
        for (const QVariant& entry : entries)
            ids.append(entry.toMap().value(QStringLiteral("id")).toString());
        return ids;
    }
};

TEST_F(HistoryOrganizerModelTest, TheDeskScansOpensTheSheetAndEmptiesTheSelections)
{
    duplicateClusters();
    model->openHistoryOrganizer();
    EXPECT_TRUE(model->showHistoryOrganizer());
    ASSERT_EQ(organizer().candidates().size(), 2) << sessions().backfillNoticeText().toStdString();
    EXPECT_EQ(organizer().candidateTotal(), 2);
    const QVariantMap first = organizer().candidates().constFirst().toMap();
    EXPECT_EQ(first.value(QStringLiteral("memberCount")).toInt(), 3);
    EXPECT_EQ(first.value(QStringLiteral("titles")).toStringList().size(), 3);

    organizer().setCandidateTicked(idsOf(organizer().allCandidates()).constFirst(), true);
    EXPECT_EQ(organizer().selectionCount(), 1);
    EXPECT_TRUE(organizer().allCandidates().constFirst().toMap().value(QStringLiteral("ticked")).toBool());
    model->setShowHistoryOrganizer(false);
    EXPECT_EQ(organizer().selectionCount(), 1) << "closing keeps the ticks";
    model->openHistoryOrganizer();
    EXPECT_EQ(organizer().selectionCount(), 0) << "the desk's next open empties them";
}

// The ticks go to the store in the order the sheet lists them, whatever order they were made in
// and however a set of them happens to iterate: two runs with the same ticks organise the same
// clusters in the same order.
TEST_F(HistoryOrganizerModelTest, ABatchOrganisesTheTicksInListOrderOnEveryRun)
{
    duplicateClusters();
    model->openHistoryOrganizer();
    const QStringList listed = idsOf(organizer().allCandidates());
    ASSERT_EQ(listed.size(), 2);

    QStringList reversed = listed;
    std::reverse(reversed.begin(), reversed.end());
    for (const QString& id : reversed)
        organizer().setCandidateTicked(id, true);
    organizer().setCandidateTicked(u("history:gone"), true); // no longer listed: counted, handed on last
    EXPECT_EQ(organizer().selectionCount(), 3);
    EXPECT_EQ(organizer().batchCandidateIDs(), listed + QStringList{u("history:gone")});

    organizer().organizeSelected();
    EXPECT_EQ(organizer().selectionCount(), 0);
    const auto& report = sessions().historyOrganizer().batchReport;
    ASSERT_TRUE(report) << sessions().backfillNoticeText().toStdString();
    EXPECT_EQ(report->appliedClusterIDs(), listed);
    EXPECT_EQ(organizer().batchReportParts(), (QStringList{report->summaryLine(), QString(), QString()}));
    EXPECT_TRUE(organizer().allCandidates().isEmpty());
    EXPECT_EQ(organizer().reports().size(), 2);
    EXPECT_EQ(pendingIDs(), (QStringList{u("a1"), u("b1"), u("open")})) << "the inbox shows the merge at once";

    // Undo takes back the clusters one at a time, latest first.
    ASSERT_TRUE(organizer().canUndo());
    organizer().undoLatest();
    organizer().undoLatest();
    EXPECT_FALSE(organizer().canUndo());
    EXPECT_TRUE(organizer().reports().isEmpty());
    EXPECT_EQ(pendingIDs().size(), 7);
}

// A workstream takes its merged plan items off the calendar at once, and the undo puts them back
// at once; a plan file that cannot be written leaves the workstream listed and says so.
TEST_F(HistoryOrganizerModelTest, AWorkstreamChangesThePlanAtOnceAndABlockedPlanFileLeavesItPending)
{
    place(doneItem(u("p1"), u("整理 Q3 预算评审材料"), 0));
    place(doneItem(u("p2"), u("整理Q3预算评审材料！"), 1));
    place(doneItem(u("r1"), u("预约 Q3 预算评审会议室"), 2));
    place(doneItem(u("r2"), u("通知 Q3 预算评审参会人"), 3));
    TaskHistoryWorkstreamCandidate workstream;
    workstream.id = u("workstream:q3");
    workstream.title = u("Q3 预算");
    workstream.token = workstream.title;
    using R = TaskHistoryRelation;
    workstream.members = {{u("p1"), R::same}, {u("p2"), R::same}, {u("r1"), R::related}, {u("r2"), R::related}};
    SessionStore::OrganizerState state = sessions().historyOrganizer();
    state.workstreams = {workstream};
    state.allWorkstreams = {workstream};
    sessions().setHistoryOrganizer(state);
    QSignalSpy planChanged(model.get(), &PlanHomeModel::planChanged);

    // The plan file blocked by a folder: the removal cannot land.
    timeline().flushWrites();
    const QString planFile = QDir(timeline().folder()).filePath(TimelinePersistence::fileName);
    QFile::remove(planFile);
    ASSERT_TRUE(QDir().mkpath(planFile + u("/inside")));
    organizer().confirmWorkstream(workstream.id);
    EXPECT_EQ(sessions().backfillNoticeText(), u("无法移除被合并成员的日程条目，本批未应用"));
    EXPECT_EQ(idsOf(organizer().workstreams()), QStringList{workstream.id}) << "still pending";
    EXPECT_FALSE(organizer().canUndo());
    EXPECT_TRUE(model->timelineItem(u("p2")));
    EXPECT_FALSE(model->saveError().isEmpty()) << "the plan page shows why";

    ASSERT_TRUE(QDir(planFile).removeRecursively());
    organizer().confirmWorkstream(workstream.id);
    EXPECT_TRUE(organizer().workstreams().isEmpty()) << sessions().backfillNoticeText().toStdString();
    EXPECT_GE(planChanged.count(), 1);
    EXPECT_FALSE(model->timelineItem(u("p2"))) << "the calendar shows the merge at once";
    ASSERT_EQ(organizer().reports().size(), 1);
    EXPECT_EQ(organizer().reports().constFirst().toMap().value(QStringLiteral("removedCount")).toInt(), 1);

    organizer().undoLatest();
    EXPECT_TRUE(model->timelineItem(u("p2"))) << "and the undo at once";
    EXPECT_FALSE(organizer().canUndo());
}

// Every line the task desk and the organizer sheet write for the store's steps reads in English in
// an English window: the notices of the clean-up, the scan, organising, the batch, the undos and
// the task groups, and the sheet's reasons and summaries. The user's own titles are Chinese here,
// so a line that quotes one is checked without it.
TEST_F(HistoryOrganizerModelTest, TheDeskAndTheSheetSpeakEnglishInAnEnglishWindow)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    const QStringList titles{u("整理 Q3 预算评审材料"), u("回复张三关于合同的邮件"), u("准备周五的项目演示"),
                             u("Q3 预算"), u("整理Q3预算评审材料！"), u("整理 Q3 预算评审材料。")};
    const auto withoutTitles = [&](QString text) {
        for (const QString& title : titles)
            text.remove(title);
        return text;
    };
    const auto sheetTexts = [&] {
        QStringList texts;
        for (const QVariant& entry : organizer().allCandidates())
            texts.append(entry.toMap().value(QStringLiteral("reason")).toString());
        for (const QVariant& entry : organizer().reports()) {
            const QVariantMap report = entry.toMap();
            texts.append(report.value(QStringLiteral("summaryLine")).toString());
            for (const QVariant& held : report.value(QStringLiteral("held")).toList())
                texts.append(held.toMap().value(QStringLiteral("reason")).toString());
        }
        texts.append(organizer().batchReportParts());
        return texts;
    };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const QDateTime now = clock.now();
    const std::vector<Step> steps{
        {"scan finding nothing", [&] { organizer().scan(); }},
        {"organise a cluster gone", [&] { organizer().confirmCandidate(u("history:gone")); }},
        {"a batch with nothing ticked", [&] { sessions().confirmHistoryBatch({}, {}, now); }},
        {"undo with nothing organised", [&] { organizer().undoLatest(); }},
        {"scan finding clusters", [&] { duplicateClusters(); organizer().scan(); }},
        {"organise one cluster", [&] { organizer().confirmCandidate(idsOf(organizer().candidates()).constFirst()); }},
        {"undo it", [&] { organizer().undoLatest(); }},
        {"batch", [&] {
             organizer().scan();
             for (const QString& id : idsOf(organizer().allCandidates()))
                 organizer().setCandidateTicked(id, true);
             organizer().organizeSelected();
         }},
        {"clean-up", [&] {
             sessions().setCurrentPendingActions({suggestion(u("c1"), u("整理 Q3 预算评审材料")),
                                                  suggestion(u("c2"), u("整理Q3预算评审材料！"))});
             model->cleanUpSuggestions();
             ASSERT_TRUE(test::spinUntil([&] { return !model->isBackfilling(); }));
         }},
        {"undo the clean-up", [&] { model->undoBackfill(); }},
        {"a group without a name", [&] { sessions().renameTaskGroup(u("group"), u("  "), now); }},
        {"a group gone", [&] { sessions().renameTaskGroup(u("group"), u("新名字"), now); }},
        {"no group change to undo", [&] { model->undoTaskGroupChange(); }},
        {"no update to undo", [&] { model->undoReconciliationUpdate(); }},
        {"no synthesis to undo", [&] { model->undoFinalReconciliation(); }},
        {"no cross-session merge to undo", [&] { model->undoCrossSessionMerge(); }},
        {"a duplicate hint handled", [&] { sessions().mergeSuspectedRelation(u("relation:gone"), now); }},
    };
    QString previous;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        const QString notice = model->backfillNotice();
        EXPECT_FALSE(notice.isEmpty());
        EXPECT_NE(notice, previous) << "the step wrote no notice of its own";
        EXPECT_FALSE(test::hasHan(withoutTitles(notice))) << notice.toStdString();
        for (const QString& text : sheetTexts())
            EXPECT_FALSE(test::hasHan(withoutTitles(text))) << text.toStdString();
        previous = notice;
    }
}

} // namespace
} // namespace vesk
