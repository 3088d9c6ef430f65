// The plan screen's model over the real session and plan stores: titles, greeting and date, the
// observation block, the day's items, the task desk, the pending list with its groups, the
// decisions and their notices, and the sheet of older and archived suggestions.

#include "core/config/vesk_language.h"
#include "core/identity/task_merge_ledger.h"
#include "core/organizer/history_organizer_archive.h"
#include "plan_ui/plan_ui_fixture.h"

#include <QScopeGuard>
#include <QSignalSpy>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Page = NavigationRouter::Page;
using Submodule = NavigationRouter::TasksSubmodule;

class PlanHomeModelTest : public test::PlanUiFixture {
protected:
    std::optional<PendingAction> stored(const QString& id)
    {
        for (const PendingAction& action : sessions().currentPendingActions()) {
            if (action.id == id)
                return action;
        }
        return std::nullopt;
    }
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
};

TEST_F(PlanHomeModelTest, FaceAndTitleFollowTheRouter)
{
    struct Case {
        Page page;
        Submodule submodule;
        const char* face;
        const char* title;
    };
    const Case cases[] = {
        {Page::today, Submodule::pending, "today", "今日"},
        {Page::insights, Submodule::pending, "today", "今日"},
        {Page::tasks, Submodule::pending, "tasks", "任务 · 待确认"},
        {Page::tasks, Submodule::todayTasks, "tasks", "任务 · 今日任务"},
        {Page::tasks, Submodule::calendar, "tasks", "任务 · 日历"},
        {Page::calendar, Submodule::todayTasks, "calendar", "日历"},
    };
    for (const Case& c : cases) {
        router.setSelectedPage(c.page);
        router.setSelectedTasksSubmodule(c.submodule);
        EXPECT_EQ(model->face(), QString::fromUtf8(c.face));
        EXPECT_EQ(model->pageTitle(), QString::fromUtf8(c.title));
    }
    VeskLanguage::setCurrent(VeskLanguage::en);
    router.setSelectedPage(Page::tasks);
    router.setSelectedTasksSubmodule(Submodule::calendar);
    EXPECT_EQ(model->pageTitle(), QStringLiteral("Tasks · Calendar"));

    // A fresh screen anchors on now and shows the week board.
    EXPECT_EQ(model->anchorDate(), clock.now());
    EXPECT_EQ(model->calendarMode(), CalendarMode::week);
    EXPECT_EQ(toRaw(CalendarMode::month), QStringLiteral("month"));
    EXPECT_FALSE(calendarModeFromRaw(QStringLiteral("year")));
}

TEST_F(PlanHomeModelTest, GreetingByHourAndDateLineByLanguage)
{
    struct Case {
        int hour;
        int minute;
        const char* greeting;
    };
    for (const Case& c : {Case{5, 59, "晚上好"}, Case{6, 0, "早上好"}, Case{11, 59, "早上好"}, Case{12, 0, "下午好"},
                          Case{17, 59, "下午好"}, Case{18, 0, "晚上好"}, Case{0, 30, "晚上好"}}) {
        clock.setNow(at(0, c.hour, c.minute));
        EXPECT_EQ(model->greeting(), QString::fromUtf8(c.greeting)) << c.hour << ":" << c.minute;
    }
    clock.setNow(QDateTime(QDate(2026, 1, 5), QTime(9, 0), zone)); // a Monday
    EXPECT_EQ(model->dateString(), QStringLiteral("1月5日 星期一"));
    EXPECT_EQ(model->headline(), QStringLiteral("早上好，今天准备做什么？"));
    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(model->dateString(), QStringLiteral("Jan 5, Monday"));
    EXPECT_EQ(model->headline(), QStringLiteral("Good morning, what's the plan for today?"));
}

TEST_F(PlanHomeModelTest, ObservationBlockFollowsTheRecordingAndTheAnalysis)
{
    EXPECT_FALSE(model->isRecording());
    EXPECT_EQ(model->observationTitle(), QStringLiteral("观察已暂停"));
    EXPECT_EQ(model->observationHint(), QStringLiteral("点右侧按钮或侧栏底部的录制按钮可恢复观察。"));
    EXPECT_EQ(model->observationButton(), QStringLiteral("开始观察"));
    EXPECT_TRUE(model->observationStatus().isEmpty());

    // The start is recorded before it is asked for (so also for a start that is refused).
    model->toggleObservation();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("observation_started"), QStringLiteral("start")}));

    // A real start: the elapsed time counts from the session's start, minutes never folded.
    state->startRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return state->recording().isRecording(); }, 10s));
    const QDateTime started = state->recording().currentSession()->startTime;
    clock.setNow(started.addSecs(3909));
    EXPECT_EQ(model->observationTitle(), QStringLiteral("正在观察你的工作……65:09"));
    EXPECT_EQ(model->observationButton(), QStringLiteral("暂停"));
    calls.clear();
    model->toggleObservation();
    EXPECT_EQ(calls, QStringList{QStringLiteral("stop")});
    state->stopRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }, 10s));
    EXPECT_EQ(model->observationButton(), QStringLiteral("恢复观察")) << "a stored recording makes it a resume";

    for (const auto& [from, to, text] : {std::tuple{0, 59, "0:59"}, std::tuple{0, 60, "1:00"}, std::tuple{10, 5, "0:00"}})
        EXPECT_EQ(PlanHomeModel::elapsedLabel(start.addSecs(from), start.addSecs(to)), QString::fromUtf8(text));
}

TEST_F(PlanHomeModelTest, ItemsOfADayTakeTheBucketOrElseTheArchiveAndAddCalendarEvents)
{
    place(item(QStringLiteral("a"), at(0, 10)));
    place(item(QStringLiteral("early"), at(0, 8)));
    // A calendar event on the day and one from the evening before that runs past midnight.
    place(item(QStringLiteral("meet"), at(0, 10), TimelineItemStatus::planned, TimelineItemSource::calendar));
    TimelineItem overnight = item(QStringLiteral("overnight"), at(-1, 23), TimelineItemStatus::planned,
                                  TimelineItemSource::calendar);
    overnight.estimatedMinutes = 120;
    place(overnight);
    place(item(QStringLiteral("done"), at(0, 12), TimelineItemStatus::done));
    // An archived item of a day that has a bucket is not shown; one of a past day is.
    place(item(QStringLiteral("archivedToday"), at(0, 9)), TaskHistoryRecord::Location::archive);
    place(item(QStringLiteral("old"), at(-30, 9)), TaskHistoryRecord::Location::archive);

    EXPECT_EQ(ids(model->items(at(0, 15))),
              (QStringList{"overnight", "early", "a", "meet", "done"}));
    EXPECT_EQ(ids(model->items(at(-30, 15))), QStringList{"old"});
    EXPECT_TRUE(model->items(at(-40, 15)).isEmpty());
    EXPECT_EQ(model->todayCount(), 5);
    EXPECT_EQ(model->todayTasksBadge(), 5);
    model->setAnchorDate(at(1, 9));
    EXPECT_EQ(model->todayTasksBadge(), 0) << "the badge counts the anchor day";
}

TEST_F(PlanHomeModelTest, DeskSummaryAndCounts)
{
    struct Case {
        int waiting;
        int sunk;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "今天没有待确认建议，可以直接添加任务或回到「今日」继续观察。"},
        {0, 3, "主列表没有待处理建议，另有 3 条较早建议已沉底，可在「较早 / 已归档」里查看。"},
        {2, 3, "有 2 条建议等待你的决定。另有 3 条较早建议已沉底。"},
        {2, 0, "有 2 条建议等待你的决定。"},
    };
    for (const Case& c : cases) {
        QList<PendingAction> inbox;
        for (int i = 0; i < c.waiting; ++i)
            inbox.append(suggestion(QStringLiteral("w%1").arg(i), QStringLiteral("等待 %1").arg(i)));
        for (int i = 0; i < c.sunk; ++i)
            inbox.append(suggestion(QStringLiteral("s%1").arg(i), QStringLiteral("较早 %1").arg(i), 20 * 24));
        PendingAction archived = suggestion(QStringLiteral("arch"), QStringLiteral("归档的"));
        archived.archivedAt = clock.now();
        inbox.append(archived);
        sessions().setCurrentPendingActions(inbox);
        EXPECT_EQ(model->deskSummary(), QString::fromUtf8(c.text));
        EXPECT_EQ(model->pendingBadge(), c.waiting);
        EXPECT_EQ(model->staleCount(), c.sunk + 1) << "the archived one counts on the button only";
    }
    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(model->deskSummary(), QStringLiteral("2 suggestions await your decision. "));

    place(item(QStringLiteral("laterToday"), at(0, 16)));
    place(item(QStringLiteral("tomorrow"), at(1, 9), TimelineItemStatus::deferred));
    place(item(QStringLiteral("doneTomorrow"), at(2, 9), TimelineItemStatus::done));
    place(item(QStringLiteral("activeToday"), at(0, 8), TimelineItemStatus::active));
    EXPECT_EQ(model->laterCount(), 1) << "later today is today's; a done one is not later";
    EXPECT_EQ(model->inProgressCount(), 1);
    EXPECT_EQ(model->doneCount(), 1);
    EXPECT_EQ(model->todayCount(), 2);
}

TEST_F(PlanHomeModelTest, PendingListGroupsCollapsesAndCountsTheStoredGroup)
{
    // Newest first: a, x, b, c. Group g holds a, b and three members no longer pending; h holds
    // only c pending; k shares a with g. A group's members stand together under its header, where
    // its first member stands; a, in both shown groups, is listed under both.
    sessions().setCurrentPendingActions({suggestion("a", "A", 1), suggestion("x", "X", 2), suggestion("b", "B", 3),
                                         suggestion("c", "C", 4)});
    storeGroups({group("g", "周报", {"gone1", "a", "b", "gone2", "gone3"}), group("h", "单个", {"c", "gone4"}),
                 group("k", "另一组", {"a", "x"})});
    PendingListModel* list = model->pendingList();
    EXPECT_EQ(list->keys(), (QStringList{"h:g", "r:g/a", "r:g/b", "h:k", "r:k/a", "r:k/x", "r:c"}))
        << "b joins a under g; h, with one pending member, has no header";
    const QModelIndex header = list->index(0);
    EXPECT_EQ(header.data(PendingListModel::GroupTitleRole).toString(), QStringLiteral("任务组 · 周报"));
    EXPECT_EQ(header.data(PendingListModel::GroupCountTextRole).toString(),
              QStringLiteral("5 项相关工作 · 组只改变分组，不改变状态、日程和执行记录"));

    QSignalSpy removed(list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(list, &QAbstractItemModel::modelReset);
    model->togglePendingGroup(QStringLiteral("g"));
    EXPECT_EQ(list->keys(), (QStringList{"h:g", "h:k", "r:k/a", "r:k/x", "r:c"}));
    EXPECT_TRUE(list->index(0).data(PendingListModel::CollapsedRole).toBool());
    EXPECT_EQ(model->pendingBadge(), 4) << "hidden members still count";
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(reset.count(), 0) << "rows move in place";

    model->togglePendingGroup(QStringLiteral("g"));
    model->rejectCandidate(QStringLiteral("a"));
    EXPECT_EQ(list->keys(), (QStringList{"r:x", "r:b", "r:c"})) << "one pending member left: no header";

    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(list->index(0).data(PendingListModel::KindRole).toString(), QStringLiteral("row"));
}

// The home's card of what waits to be confirmed is the suggestions' lightbulb, the symbol of the
// sidebar's Insights row.
TEST_F(PlanHomeModelTest, ThePromptCardsDrawTheirOwnSymbols)
{
    QStringList icons;
    for (const QVariant& card : model->promptCards())
        icons.append(card.toMap().value(QStringLiteral("icon")).toString());
    EXPECT_EQ(icons, (QStringList{QStringLiteral("checklist"), QStringLiteral("flame"), QStringLiteral("lightbulb.max"),
                                  QStringLiteral("sparkles")}));
}

TEST_F(PlanHomeModelTest, CardContent)
{
    PendingAction action = suggestion(QStringLiteral("c1"), QStringLiteral("写周报"));
    action.detail = QStringLiteral("  \n 看到你在整理数据 \n");
    action.deliverable = QStringLiteral(" \n ");
    action.acceptanceCriteria = QStringList{};
    action.confirmationNotes = QStringList{QStringLiteral("发给谁")};
    action.confidence = 0.879;
    action.actionType = ActionType::documentation;
    action.priority = 1;
    QVariantMap card = model->cardContent(action);
    EXPECT_EQ(card.value("priority").toString(), QStringLiteral("P1"));
    EXPECT_EQ(card.value("detail").toString(), QStringLiteral("看到你在整理数据"));
    EXPECT_TRUE(card.value("deliverable").toString().isEmpty());
    EXPECT_EQ(card.value("confidenceText").toString(), QStringLiteral("可信度 87%"));
    EXPECT_EQ(card.value("durationText").toString(), QStringLiteral("默认 20 分钟 · 可改"));
    EXPECT_TRUE(card.value("sourceText").toString().isEmpty());
    EXPECT_TRUE(card.value("sameWork").toString().isEmpty());
    action.actionType = ActionType::meeting;
    action.confidence = 1.0;
    card = model->cardContent(action);
    EXPECT_EQ(card.value("confidenceText").toString(), QStringLiteral("可信度 100%"));
    EXPECT_EQ(card.value("durationText").toString(), QStringLiteral("默认 15 分钟 · 可改"));

    // Same work: another title from the same source task on the anchor day.
    action.sourceTaskName = QStringLiteral("季度复盘");
    TimelineItem sibling = item(QStringLiteral("sib"), at(1, 9));
    sibling.title = QStringLiteral("整理复盘材料");
    sibling.sourceTaskName = QStringLiteral("季度复盘");
    place(sibling);
    EXPECT_TRUE(model->cardContent(action).value("sameWork").toString().isEmpty()) << "nothing on today";
    model->setAnchorDate(at(1, 9));
    // The warning names the day the user is looking at, not "今天".
    EXPECT_EQ(model->cardContent(action).value("sameWork").toString(),
              QStringLiteral("3月11日已经有任务出自同一段工作，确认一下这是不是第二件事"));
    EXPECT_EQ(model->cardContent(action).value("sourceText").toString(), QStringLiteral("来自：季度复盘"));
    sibling.scheduledDate = at(0, 9);
    place(sibling);
    model->setAnchorDate(at(0, 11));
    EXPECT_EQ(model->cardContent(action).value("sameWork").toString(),
              QStringLiteral("今天已经有任务出自同一段工作，确认一下这是不是第二件事"));
}

// A card made from a chat draft names its source in the running language; a recognised task's own
// name is shown as it is.
TEST_F(PlanHomeModelTest, ADraftsSourceIsShownInTheRunningLanguage)
{
    PendingAction action = suggestion(QStringLiteral("c1"), QStringLiteral("写周报"));
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });
    for (const auto& [language, source, shown] :
         {std::tuple{VeskLanguage::zhHans, "对话草案", "来自：对话草案"}, std::tuple{VeskLanguage::en, "对话草案", "From: Conversation draft"},
          std::tuple{VeskLanguage::en, "季度复盘", "From: 季度复盘"}}) {
        VeskLanguage::setCurrent(language);
        action.sourceTaskName = QString::fromUtf8(source);
        EXPECT_EQ(model->cardContent(action).value("sourceText").toString(), QString::fromUtf8(shown));
    }
}

TEST_F(PlanHomeModelTest, AcceptAddsToTheAnchorDayAndReportsEveryOutcome)
{
    sessions().setCurrentPendingActions({suggestion("s1", "写周报"), suggestion("s2", "写周报"), suggestion("s3", "订会议室")});

    // Out of the window: an error, nothing recorded, the suggestion stays.
    model->setAnchorDate(at(30, 9));
    EXPECT_TRUE(model->acceptCandidate(QStringLiteral("s1")).isEmpty());
    EXPECT_TRUE(model->acceptNoticeIsError());
    EXPECT_EQ(model->acceptNoticeText(), QStringLiteral("这一天不在 7 天窗口内，没有加入。"));
    EXPECT_EQ(stored("s1")->status, ActionStatus::pending);
    EXPECT_TRUE(sessions().todayDecisions().isEmpty());
    EXPECT_TRUE(calls.isEmpty());

    // Created on the anchor day: the error notice goes, no new one comes.
    model->setAnchorDate(at(2, 9));
    const QString created = model->acceptCandidate(QStringLiteral("s1"));
    ASSERT_FALSE(created.isEmpty());
    EXPECT_FALSE(model->hasAcceptNotice());
    ASSERT_TRUE(model->timelineItem(created));
    EXPECT_EQ(model->timelineItem(created)->scheduledDate.toTimeZone(zone).date(), at(2, 9).date());
    EXPECT_EQ(stored("s1")->status, ActionStatus::done);
    ASSERT_EQ(sessions().todayDecisions().size(), 1);
    EXPECT_EQ(sessions().todayDecisions().constFirst().decision, DecisionType::accepted);
    EXPECT_FALSE(sessions().todayDecisions().constFirst().source);
    EXPECT_EQ(calls, QStringList{QStringLiteral("add_to_calendar:") + created});
    EXPECT_EQ(model->pendingList()->keys(), (QStringList{"r:s2", "r:s3"}));

    // The same task already on that day: accepted, not added twice, and the notice names that day.
    calls.clear();
    const QString existing = model->acceptCandidate(QStringLiteral("s2"));
    EXPECT_EQ(existing, created);
    EXPECT_FALSE(model->acceptNoticeIsError());
    EXPECT_EQ(model->acceptNoticeText(), QStringLiteral("「写周报」在3月12日已经有这条了，日历上没有重复添加。"));
    EXPECT_EQ(stored("s2")->status, ActionStatus::done);
    EXPECT_EQ(calls, QStringList{QStringLiteral("add_to_calendar:") + created});
    EXPECT_EQ(model->items(at(2, 9)).size(), 1);

    // On today the notice says today.
    sessions().setCurrentPendingActions({suggestion("s4", "订会议室"), suggestion("s5", "订会议室")});
    model->setAnchorDate(at(0, 11));
    model->acceptCandidate(QStringLiteral("s4"));
    model->acceptCandidate(QStringLiteral("s5"));
    EXPECT_EQ(model->acceptNoticeText(), QStringLiteral("「订会议室」今天已经有这条了，日历上没有重复添加。"));

    // Reject: skipped by the user, with a skipped decision of no source.
    sessions().setCurrentPendingActions({suggestion("r1", "不要的")});
    model->rejectCandidate(QStringLiteral("r1"));
    EXPECT_EQ(stored("r1")->status, ActionStatus::skipped);
    EXPECT_EQ(stored("r1")->resolvedBy, QStringLiteral("user"));
    EXPECT_EQ(sessions().todayDecisions().constLast().decision, DecisionType::skipped);
    EXPECT_EQ(sessions().todayDecisions().constLast().actionId, QStringLiteral("r1"));
    EXPECT_FALSE(sessions().todayDecisions().constLast().source);
    EXPECT_EQ(model->pendingBadge(), 0);
}

// The stores write an accepted suggestion in the background; when the disk is full, both failures
// still reach the screen once the writes have ended.
TEST_F(PlanHomeModelTest, AnAcceptWhoseWritesFailShowsBothFailures)
{
    sessions().setCurrentPendingActions({suggestion("s1", "写周报")});
    {
        const test::ScopedFileSizeLimit diskFull(0);
        ASSERT_FALSE(model->acceptCandidate(QStringLiteral("s1")).isEmpty());
        timeline().flushWrites();
        sessions().inboxPersistence().flush();
    }
    EXPECT_TRUE(model->saveError().startsWith(QStringLiteral("日程保存失败："))) << model->saveError().toStdString();
    // The session store's notice line shows the last of its failed writes: the day's decisions,
    // which follow the inbox and the analysis.
    EXPECT_TRUE(model->backfillNotice().startsWith(QStringLiteral("决策记录保存失败："))) << model->backfillNotice().toStdString();
}

TEST_F(PlanHomeModelTest, EachNoticeHidesAfterItsOwnEightSeconds)
{
    const auto settle = [&] { QCoreApplication::processEvents(); };
    // A newer notice is not hidden by the older one's timer.
    model->showAcceptNotice({QStringLiteral("一"), false});
    clock.advance(5s);
    settle();
    model->showAcceptNotice({QStringLiteral("二"), false});
    clock.advance(3s); // the first timer ends
    settle();
    EXPECT_EQ(model->acceptNoticeText(), QStringLiteral("二"));
    clock.advance(5s); // eight seconds after the second
    settle();
    EXPECT_FALSE(model->hasAcceptNotice());
    EXPECT_EQ(model->acceptNoticeGeneration(), 2);

    // Dismissed early, then a new notice: it stays its full eight seconds.
    model->showAcceptNotice({QStringLiteral("三"), true});
    model->dismissAcceptNotice();
    EXPECT_FALSE(model->hasAcceptNotice());
    clock.advance(3s);
    settle();
    model->showAcceptNotice({QStringLiteral("四"), false});
    clock.advance(5s);
    settle();
    EXPECT_EQ(model->acceptNoticeText(), QStringLiteral("四"));
    clock.advance(3s);
    settle();
    EXPECT_FALSE(model->hasAcceptNotice());
}

// An older inbox still lists a card an earlier merge folded into another: accepting the other takes
// both off the list and says no more than any accept: a new task clears an older notice and shows
// none; a task already there gets the already-there sentence alone.
TEST_F(PlanHomeModelTest, AnAcceptThatTakesAnotherCardOffTheListSaysNoMore)
{
    const struct {
        const char* prefix;
        bool alreadyThere;
        QString notice;
    } cases[] = {
        {"new", false, QString()},
        {"there", true, QStringLiteral("「写周报」今天已经有这条了，日历上没有重复添加。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const QString card = QString::fromLatin1(c.prefix) + QStringLiteral("-card");
        const QString twin = QString::fromLatin1(c.prefix) + QStringLiteral("-twin");
        const QString other = QString::fromLatin1(c.prefix) + QStringLiteral("-other");
        const QString earlier = QString::fromLatin1(c.prefix) + QStringLiteral("-earlier");
        model->setAnchorDate(at(0, 11));
        if (c.alreadyThere) {
            sessions().setCurrentPendingActions({suggestion(earlier, QStringLiteral("写周报"))});
            ASSERT_FALSE(model->acceptCandidate(earlier).isEmpty());
        }
        sessions().setCurrentPendingActions({suggestion(card, QStringLiteral("写周报")), suggestion(twin, QStringLiteral("写周报")),
                                             suggestion(other, QStringLiteral("订会议室") + QString::fromLatin1(c.prefix))});
        TaskMergeLedger::shared()->record(twin, card, QStringLiteral("test"), QStringLiteral("写周报"), std::nullopt,
                                          clock.now());
        ASSERT_EQ(model->pendingBadge(), 3);
        model->showAcceptNotice({QStringLiteral("这一天不在 7 天窗口内，没有加入。"), true});

        ASSERT_FALSE(model->acceptCandidate(card).isEmpty());
        EXPECT_EQ(model->pendingList()->keys(), QStringList{QStringLiteral("r:") + other});
        EXPECT_EQ(model->hasAcceptNotice(), c.alreadyThere);
        EXPECT_EQ(model->acceptNoticeText(), c.notice);
        EXPECT_FALSE(model->acceptNoticeIsError());
    }
}

TEST_F(PlanHomeModelTest, ConfirmFindsATaskMergedThroughTheLedgerAndSaysWhatHappened)
{
    // While the card is on screen, the suggestion is folded into a task that sits in the archive,
    // outside every day bucket.
    sessions().setCurrentPendingActions({suggestion("merged", "整理周报")});
    model->appear();
    TimelineItem primary = item(QStringLiteral("primary"), at(-20, 9));
    primary.title = QStringLiteral("整理周报");
    place(primary, TaskHistoryRecord::Location::archive);
    TaskMergeLedger::shared()->record(QStringLiteral("merged"), QStringLiteral("primary"), QStringLiteral("test"),
                                      QStringLiteral("整理周报"), std::nullopt, clock.now());

    model->confirmAndExecute(QStringLiteral("merged"));
    EXPECT_EQ(stored("merged")->status, ActionStatus::done);
    ASSERT_TRUE(model->dispatchNotice());
    EXPECT_EQ(model->dispatchNotice()->itemId, QStringLiteral("primary"));
    EXPECT_TRUE(model->dispatchNotice()->isError);
    EXPECT_EQ(model->dispatchNoticeText(),
              QStringLiteral("已加入今天。本机没检测到可外派的 Agent，先手动推进；接上 Qoder 后这里会出现「确认执行」。"));
    EXPECT_TRUE(calls.contains(QStringLiteral("task_confirmed:primary")));
}

TEST_F(PlanHomeModelTest, AppearRefreshesTheToolsAndDisappearClearsTheMarkers)
{
    EXPECT_TRUE(model->installedAgentTargets().isEmpty());
    targets = {AgentTarget::codePilot};
    model->appear();
    EXPECT_EQ(model->installedAgentTargets(), targets);
    model->setExecutingItemId(QStringLiteral("e"));
    model->setDispatchingItemId(QStringLiteral("p"));
    model->disappear();
    EXPECT_FALSE(model->executingItemId());
    EXPECT_EQ(model->dispatchingItemId(), QStringLiteral("p")) << "the dispatch state stays";
}

TEST_F(PlanHomeModelTest, OlderAndArchivedSuggestions)
{
    PendingAction older = suggestion(QStringLiteral("old"), QStringLiteral("较早的"), 20 * 24);
    older.lastActivityAt = clock.now().addDays(-15);
    PendingAction byHand = suggestion(QStringLiteral("hand"), QStringLiteral("手动归档的"), 3 * 24);
    byHand.archivedAt = clock.now().addDays(-1);
    PendingAction byAge = suggestion(QStringLiteral("age"), QStringLiteral("太久的"), 40 * 24);
    PendingAction undated = suggestion(QStringLiteral("undated"), QStringLiteral("无日期"));
    undated.createdAt.reset();
    undated.archivedAt = clock.now();
    sessions().setCurrentPendingActions({older, byHand, byAge, undated, suggestion("fresh", "新的", 10)});

    EXPECT_TRUE(model->sunkSuggestions().isEmpty()) << "read only while the sheet is open";
    model->setShowStaleSuggestions(true);
    const auto subtitles = [](const QVariantList& rows) {
        QStringList list;
        for (const QVariant& row : rows)
            list.append(row.toMap().value("id").toString() + u'=' + row.toMap().value("subtitle").toString());
        return list;
    };
    EXPECT_EQ(subtitles(model->sunkSuggestions()), QStringList{"old=20 天前 · 已沉底"})
        << "the age counts from creation, the lifecycle from the last activity";
    EXPECT_EQ(subtitles(model->archivedSuggestions()),
              (QStringList{"hand=3 天前 · 手动归档", "age=40 天前 · 按时间归档", "undated=时间未知 · 手动归档"}));
    EXPECT_EQ(model->pendingAgeText(suggestion("x", "x", 10)), QStringLiteral("今天"));

    model->archiveSuggestion(QStringLiteral("old"));
    EXPECT_TRUE(model->sunkSuggestions().isEmpty());
    EXPECT_TRUE(subtitles(model->archivedSuggestions()).contains(QStringLiteral("old=20 天前 · 手动归档")));

    model->restoreArchived(QStringLiteral("age"));
    EXPECT_EQ(model->pendingList()->keys(), (QStringList{"r:age", "r:fresh"})) << "back in the main list at age 0";

    model->ignoreStale(QStringLiteral("hand"));
    EXPECT_EQ(stored("hand")->status, ActionStatus::skipped);
    EXPECT_EQ(sessions().todayDecisions().constLast().actionId, QStringLiteral("hand"));
    EXPECT_EQ(sessions().todayDecisions().constLast().decision, DecisionType::skipped);
    EXPECT_EQ(model->staleCount(), 2);

    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(subtitles(model->archivedSuggestions()).constLast(), QStringLiteral("undated=Time unknown · archived by hand"));
    EXPECT_EQ(model->pendingAgeText(older), QStringLiteral("20 days ago"));
    EXPECT_EQ(model->pendingAgeText(suggestion("x", "x", 10)), QStringLiteral("Today"));
    PendingAction oneDay = suggestion(QStringLiteral("one"), QStringLiteral("one"), 25);
    EXPECT_EQ(model->pendingAgeText(oneDay), QStringLiteral("1 day ago"));
}

} // namespace
} // namespace vesk
