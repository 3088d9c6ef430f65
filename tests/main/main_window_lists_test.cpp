// The main window's lists as they change through their models while they are shown, with no resize
// after the change, in both languages and at the window's least, default and first-run sizes: no
// row is drawn over what follows it and every layout is as tall as its rows. And the lists that lose
// a row to a click keep what lies above that row where it was.

#include "main_window_fixture.h"
#include "relationships/relationship_test_support.h"
#include "support/quick_items.h"

#include "core/goals/focus_goal_store.h"
#include "core/insights/insight_manager.h"
#include "insights/insights_fixtures.h"
#include "support/double_click.h"
#include "core/relationships/relationship_memory_store.h"
#include "ui/focus_goals/focus_goals_sheet_model.h"
#include "ui/plan/day_list_model.h"
#include "ui/plan/plan_home_model.h"
#include "ui/plan/plan_item_editor_model.h"
#include "ui/relationships/relationship_memory_model.h"
#include "ui/session_detail/report_model.h"
#include "ui/session_detail/session_detail_model.h"
#include "ui/session_detail/tasks_model.h"
#include "ui/shell/dashboard_model.h"
#include "ui/work_profile/work_profile_page_model.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQmlIncubationController>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Page = NavigationRouter::Page;

class MainWindowListsTest : public MainWindowTest {
protected:
    QQuickItem* scene() const
    {
        QQuickItem* root = window()->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        return root;
    }
    // The drawn items whose name, or the name of whose type, starts with `name`.
    QList<QQuickItem*> shown(const char* name) const
    {
        QList<QQuickItem*> found;
        for (const QQuickItem* item : test::drawnItems(scene())) {
            if (item->objectName().startsWith(QLatin1String(name)) || QByteArray(item->metaObject()->className()).startsWith(name))
                found.append(const_cast<QQuickItem*>(item));
        }
        return found;
    }
    int count(const char* name) const { return int(shown(name).size()); }
    // Whether the window's views are still making rows (a list view makes those it keeps beyond
    // its edges bit by bit, between frames): a row being made is not laid out yet.
    bool making() const
    {
        const QQmlEngine* engine = qmlEngine(window());
        const QQmlIncubationController* controller = engine ? engine->incubationController() : nullptr;
        return controller && controller->incubatingObjectCount() > 0;
    }
    // Runs the work the views queued for a later turn of the event loop (a box taking its hint's
    // height once it is laid out) until none is left, then lets the window lay out what it changed.
    void drained()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        for (int turn = 0; turn < 1000 && dispatcher->processEvents(QEventLoop::AllEvents); ++turn) {
        }
        settle();
    }
    // The items named `name` under the goal card of the goal `goalID`, or -1 where no card shows it.
    int onGoalCard(const QString& goalID, const char* name) const
    {
        for (QQuickItem* card : shown("goalCard")) {
            if (card->property("goal").toMap().value(QStringLiteral("id")).toString() != goalID)
                continue;
            int found = 0;
            for (QQuickItem* item : shown(name))
                found += card->isAncestorOf(item) ? 1 : 0;
            return found;
        }
        return -1;
    }

    // A recording of six frames, analysed into `tasks` task segments of `steps` steps each and
    // seven suggestions; its id.
    RecordingSession recording(int tasks, int steps)
    {
        RecordingSession session;
        session.startTime = clock.now().addSecs(-3600);
        session.sessionId = session.startTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        session.endTime = session.startTime.addSecs(1500);
        session.frameCount = 6;
        session.hasAnalysis = true;
        session.directory = QDir(home->path()).filePath(session.sessionId);
        QDir().mkpath(session.directory);
        app->state().sessions().setSessions({session});
        analyse(session, tasks, steps);
        return session;
    }
    void analyse(const RecordingSession& session, int tasks, int steps)
    {
        SessionAnalysis analysis;
        analysis.sessionId = session.sessionId;
        analysis.analyzedAt = clock.now();
        analysis.totalFrames = 6;
        analysis.aiCompleted = true;
        analysis.appUsage = {{QStringLiteral("Editor"), 20}, {QStringLiteral("Browser"), 5}};
        QList<TaskSegment> segments;
        for (int t = 0; t < tasks; ++t) {
            TaskSegment task;
            task.taskId = QStringLiteral("t%1").arg(t + 1);
            task.taskName = QStringLiteral("撰写周报的第 %1 部分").arg(t + 1);
            task.endFrameIndex = 5;
            task.confidence = 90;
            for (int i = 0; i < steps; ++i)
                task.steps.append(TaskStep{i, QStringLiteral("在编辑器里补写第 %1 节的数据，核对表格后发给王经理").arg(i + 1), 1,
                                           QStringLiteral("Editor"), {}});
            segments.append(task);
        }
        analysis.tasks = segments;
        QList<PendingAction> actions;
        for (int i = 0; i < 7; ++i) {
            PendingAction action;
            action.id = QStringLiteral("recorded-%1").arg(i + 1);
            action.title = QStringLiteral("把周报第 %1 节发给王经理审阅").arg(i + 1);
            action.detail = QStringLiteral("第 %1 节的收入数据需要先核对").arg(i + 1);
            action.deliverable = QStringLiteral("王经理回复确认修改意见");
            action.sourceTaskName = QStringLiteral("撰写周报");
            action.confidence = 0.9;
            action.createdAt = clock.now();
            actions.append(action);
        }
        analysis.pendingActions = actions;
        ASSERT_TRUE(app->state().sessions().saveAnalysis(analysis));
    }
};

// Each list, with the change its buttons (or a new analysis) make, and what shows once the list
// has followed it. A change is made while the list is shown; the window then lays it out and the
// geometry is read, with no resize in between.
TEST_F(MainWindowListsTest, EveryListFollowsItsRowsWithNoResize)
{
    struct Change {
        const char* name;
        std::function<void()> make;
        std::function<bool()> followed;
    };
    struct Screen {
        const char* name;
        std::function<void()> open;
        std::function<bool()> opened;
        std::vector<Change> changes;
        std::function<void()> close;
    };
    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        qputenv("VESK_LANGUAGE", language);
        makeApp();
        app->state().settings().setHasCompletedOnboarding(true);
        app->state().settings().setAutoAnalyze(false);
        window()->show();
        settle();
        stopTheStartsRecording();

        FocusGoalStore& goals = app->state().focusGoals();
        QString noted;
        QString bare;
        const auto stepsOf = [&](const QString& goal) {
            QStringList ids;
            for (const FocusGoal& g : goals.focusGoals()) {
                for (const SubGoal& step : g.subGoals)
                    ids.append(g.id == goal ? step.id : QString());
            }
            ids.removeAll(QString());
            return ids;
        };
        const auto goalsSheet = [&] { return qobject_cast<FocusGoalsSheetModel*>(app->workProfilePage().goalsSheet()); };
        // The goal's card in view, holding the goal's steps.
        const auto goalShows = [&](const QString& goal) {
            const QList<FocusGoal> all = goals.focusGoals();
            const auto at = std::find_if(all.begin(), all.end(), [&](const FocusGoal& g) { return g.id == goal; });
            if (at == all.end())
                return false;
            if (QQuickItem* list = find("goalsList"))
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, int(at - all.begin())), Q_ARG(int, 4 /* Contain */));
            return onGoalCard(goal, "stepText") == at->subGoals.size();
        };
        const auto newest = [&] { return goals.focusGoals().constLast().id; };

        RecordingSession session;
        const auto detail = [&] { return dashboard().sessionDetail(); };

        PlanHomeModel& plan = app->planPage();
        QString item;
        const auto addStep = [&](const QString& title) {
            plan.editor()->setNewSubTaskTitle(title);
            plan.editor()->addSubTask();
        };

        RelationshipMemoryStore& people = app->state().relationshipMemory();
        const auto relationships = [&] { return qobject_cast<RelationshipMemoryModel*>(app->workProfilePage().relationshipsSheet()); };

        const std::vector<Screen> screens{
            {"the goals sheet",
             [&] {
                 for (const FocusGoal& goal : goals.focusGoals())
                     goals.removeFocusGoal(goal.id);
                 noted = goals.addFocusGoal(QStringLiteral("把评测报告下周三前收尾"), QStringLiteral("交付物：报告 PDF 与结论页"));
                 goals.addSubGoal(noted, QStringLiteral("补齐对照组数据"), SubGoalOrigin::manual);
                 // No note: the box shows its long hint.
                 bare = goals.addFocusGoal(QStringLiteral("规划多模态方向"), QString());
                 goals.addSubGoal(bare, QStringLiteral("写结论页"), SubGoalOrigin::manual);
                 router().navigate(Page::workspace);
                 settle();
                 app->workProfilePage().setShowGoalsSheet(true);
             },
             [&] { return goalsSheet() && goalShows(bare); },
             {
                 {"a step added to the goal with the hint", [&] { goalsSheet()->addStep(bare); }, [&] { return goalShows(bare); }},
                 {"three more", [&] { for (int i = 0; i < 3; ++i) goalsSheet()->addStep(bare); }, [&] { return goalShows(bare); }},
                 {"one removed", [&] { goalsSheet()->removeStep(bare, stepsOf(bare).at(1)); }, [&] { return goalShows(bare); }},
                 {"two removed",
                  [&] {
                      goalsSheet()->removeStep(bare, stepsOf(bare).at(0));
                      goalsSheet()->removeStep(bare, stepsOf(bare).at(0));
                  },
                  [&] { return goalShows(bare); }},
                 {"a step added to the goal with a note", [&] { goalsSheet()->addStep(noted); }, [&] { return goalShows(noted); }},
                 {"a goal added by hand", [&] { goalsSheet()->addEmptyGoal(); }, [&] { return goalShows(newest()); }},
                 {"a step added to it", [&] { goalsSheet()->addStep(newest()); }, [&] { return goalShows(newest()); }},
                 {"the goal deleted", [&] { goalsSheet()->deleteGoal(newest()); }, [&] { return goals.focusGoals().size() == 2 && goalShows(bare); }},
             },
             [&] { app->workProfilePage().setShowGoalsSheet(false); }},
            {"the recording's tasks and report",
             [&] {
                 session = recording(3, 3);
                 router().navigate(Page::history);
                 settle();
                 app->state().selectSession(session);
                 dashboard().openSessionDetail();
                 router().switchDetailTab(NavigationRouter::DetailTab::tasks);
             },
             [&] { return detail() && count("taskCard") == 3; },
             {
                 // Analysed again while the tab is shown: its cards are made anew.
                 {"analysed again: two tasks of four steps", [&] { analyse(session, 2, 4); },
                  [&] { return count("taskCard") == 2 && count("taskStep") == 8; }},
                 {"analysed again: one task of one step", [&] { analyse(session, 1, 1); },
                  [&] { return count("taskCard") == 1 && count("taskStep") == 1; }},
                 {"the report's suggestions all shown",
                  [&] {
                      router().switchDetailTab(NavigationRouter::DetailTab::report);
                      settle();
                      detail()->report()->toggleShowAll();
                  },
                  [&] { return count("SuggestionRow") == 7; }},
                 {"folded again", [&] { detail()->report()->toggleShowAll(); }, [&] { return count("SuggestionRow") == 5; }},
             },
             [&] { dashboard().closeSessionDetail(); }},
            {"the plan item editor's steps",
             [&] {
                 item = planItem(QStringLiteral("写周报并发给团队"));
                 router().setSelectedTasksSubmodule(NavigationRouter::TasksSubmodule::todayTasks);
                 router().navigate(Page::tasks);
                 settle();
                 plan.dayList()->openEditor(item);
             },
             [&] { return plan.editor()->isOpen() && find("editorProgress"); },
             {
                 {"a step added", [&] { addStep(QStringLiteral("核对表格")); }, [&] { return count("editorStepToggle:") == 1; }},
                 {"a step whose title wraps added",
                  [&] { addStep(QStringLiteral("把第三节的收入、毛利与费用三张表逐项核对后补写分析段落，再把改动发给王经理审阅并记下他的意见")); },
                  [&] { return count("editorStepToggle:") == 2; }},
                 {"the first removed",
                  [&] { plan.editor()->removeSubTask(plan.editor()->subtaskRows().constFirst().toMap().value(QStringLiteral("id")).toString()); },
                  [&] { return count("editorStepToggle:") == 1; }},
             },
             [&] { plan.editor()->cancel(); }},
            {"the relationship sheet",
             [&] {
                 PersonRecord wang = test::relationshipPerson(QStringLiteral("p1"), QStringLiteral("王芳"), {QStringLiteral("芳姐")});
                 wang.organizationRole = QStringLiteral("产品经理");
                 EXPECT_TRUE(people.upsert(wang).ok());
                 EXPECT_TRUE(people.upsert(test::relationshipPerson(QStringLiteral("p2"), QStringLiteral("李雷"))).ok());
                 EXPECT_TRUE(people.upsert(test::relationshipProject(QStringLiteral("j1"), QStringLiteral("Atlas 客户门户"))).ok());
                 PersonProjectRelationship proposed = test::relationshipLink(
                     QStringLiteral("r1"), QStringLiteral("p1"), QStringLiteral("j1"), RelationshipFactSource::modelInference,
                     RelationshipStatus::proposed);
                 proposed.evidence = QStringLiteral("两次在 Atlas 的周报里看到王芳的批注");
                 EXPECT_TRUE(people.upsert(proposed).ok());
                 router().navigate(Page::workspace);
                 settle();
                 app->workProfilePage().setShowRelationshipMemory(true);
             },
             [&] { return relationships() && count("proposedBanner") == 1 && count("peopleColumn") == 1
                          && find("peopleColumn")->property("count").toInt() == 2; },
             {
                 {"a proposed relation confirmed", [&] { relationships()->confirmRelationship(QStringLiteral("r1")); },
                  [&] { return count("proposedBanner") == 0; }},
                 {"a person forgotten", [&] { relationships()->forget(QStringLiteral("p2")); },
                  [&] { return find("peopleColumn")->property("count").toInt() == 1 && count("undoBar") == 1; }},
                 {"the forgetting undone", [&] { relationships()->undoForget(); },
                  [&] { return find("peopleColumn")->property("count").toInt() == 2; }},
             },
             [&] { app->workProfilePage().setShowRelationshipMemory(false); }},
        };
        for (const auto& [size, sizeName] : {std::pair{QSize(680, 520), "least"}, std::pair{QSize(800, 600), "default"},
                                             std::pair{QSize(1100, 760), "first"}}) {
            SCOPED_TRACE(sizeName);
            window()->resize(size);
            settle();
            for (const Screen& screen : screens) {
                SCOPED_TRACE(screen.name);
                screen.open();
                if (!test::spinUntil([&] {
                        drained();
                        return screen.opened() && !making();
                    }, 20s)) {
                    ADD_FAILURE() << "not shown";
                    screen.close();
                    settle();
                    continue;
                }
                drained();
                for (const QString& fault : test::stackFaults(scene()))
                    ADD_FAILURE() << "as shown: " << fault.toStdString();
                for (const Change& change : screen.changes) {
                    SCOPED_TRACE(change.name);
                    change.make();
                    EXPECT_TRUE(test::spinUntil([&] {
                        drained();
                        return change.followed() && !making();
                    }, 20s)) << "the list never showed the change";
                    drained();
                    for (const QString& fault : test::stackFaults(scene()))
                        ADD_FAILURE() << fault.toStdString();
                }
                keep(QStringLiteral("lists_%1_%2_%3").arg(QString::fromLatin1(screen.name).section(u' ', 1, 1).remove(u'\''), QLatin1String(sizeName),
                                                         QLatin1String(language)));
                screen.close();
                settle();
            }
        }
        TearDown();
    }
}

// Every list that loses a row to a click on that row's control keeps everything it shows above that
// row where it was: scrolled to its end and the last row taken, scrolled to its end and a row in its
// middle taken, and scrolled to its middle and a row there taken; at the window's least size in both
// languages and at its default size in English. What is compared is every text the view shows above
// the row, by its text. Before, a list at its end clamped to its new end and moved the rows above
// down, a list made anew started elsewhere, and a focus handed back to a scope scrolled to it: each
// brought another row's control under the still pointer.
TEST_F(MainWindowListsTest, EveryListThatLosesARowKeepsWhatLiesAboveItWhereItWas)
{
    struct ListCase {
        const char* name;
        // Fills the list's store with rows and shows the list.
        std::function<void()> open;
        // The scrolling view (a ListView, a Flickable or a ScrollView) by its name.
        const char* view;
        // The name of the control that takes its row away; ending in ':', the start of the name.
        const char* press;
        // The start of the name of the row's item, or of an item inside the row only.
        const char* row;
        std::function<void()> close;
        // The places below that apply: rows at the view's end (the editor's steps have its other
        // fields below them, the insights' cards the statistics), a row in the middle at the end
        // (Today's sub-steps are those of the last card alone).
        std::vector<int> at = {0, 1, 2};
        // The least window that shows more than one row with rows above it (the relationship
        // sheet's page scrolls between its title bar and its footer: about one card at 680 × 520).
        QSize least = QSize(0, 0);
    };
    const struct Place {
        const char* name;
        bool atEnd;
        bool lowest;
    } places[] = {{"at the end, the last row", true, true},
                  {"at the end, a row in the middle", true, false},
                  {"in the middle", false, false}};
    const auto matches = [](const QString& name, const char* wanted) {
        const QLatin1String start(wanted);
        return start.endsWith(u':') ? name.startsWith(start) : name == start;
    };
    for (const auto& [language, size] : {std::pair{"zh", QSize(680, 520)}, std::pair{"en", QSize(680, 520)},
                                         std::pair{"en", QSize(800, 600)}}) {
        SCOPED_TRACE(language);
        SCOPED_TRACE(size.width());
        qputenv("VESK_LANGUAGE", language);
        makeApp();
        app->state().settings().setHasCompletedOnboarding(true);
        app->state().settings().setAutoAnalyze(false);
        window()->resize(size);
        window()->show();
        settle();
        stopTheStartsRecording();
        // Midday, so that a recording an hour ago is today's.
        clock.advance(std::chrono::hours(12));
        int inputTime = 0;

        FocusGoalStore& goals = app->state().focusGoals();
        const auto fiveGoals = [&] {
            for (const FocusGoal& goal : goals.focusGoals())
                goals.removeFocusGoal(goal.id);
            for (int i = 0; i < 5; ++i) {
                const QString id = goals.addFocusGoal(QStringLiteral("Goal %1").arg(i), QString());
                for (const char* step : {"a", "b", "c"})
                    goals.addSubGoal(id, QStringLiteral("Step %1%2").arg(i).arg(QLatin1String(step)), SubGoalOrigin::manual);
            }
            router().navigate(Page::workspace);
            settle();
            app->workProfilePage().setShowGoalsSheet(true);
        };
        const auto noGoals = [&] { app->workProfilePage().setShowGoalsSheet(false); };
        RelationshipMemoryStore& people = app->state().relationshipMemory();
        PlanHomeModel& plan = app->planPage();
        // Today's tasks one minute apart, each with `steps` sub-steps; the last one's id.
        const auto steppedTasks = [&](int count, int steps = 3) {
            for (const QString& id : app->state().timeline().allItemIDs())
                app->state().timeline().removeStoredItem(id);
            QString last;
            for (int i = 0; i < count; ++i) {
                last = planItem(QStringLiteral("Task %1").arg(i));
                TimelineItem item = *app->state().timeline().storedItem(last);
                item.scheduledDate = clock.now().addSecs(60 * i);
                item.subtasks = QList<SubTask>();
                for (int s = 0; s < steps; ++s) {
                    SubTask step;
                    step.id = QStringLiteral("step-%1-%2").arg(i).arg(s);
                    step.title = QStringLiteral("Step %1 of task %2").arg(s).arg(i);
                    item.subtasks->append(step);
                }
                app->state().timeline().updateItem(item);
            }
            return last;
        };
        const std::vector<ListCase> cases{
            {"the goals", fiveGoals, "goalsList", "deleteGoal", "goalText", noGoals},
            {"the goals' steps", fiveGoals, "goalsList", "removeStep", "stepText", noGoals},
            {"the people",
             [&] {
                 for (int i = 0; i < 12; ++i)
                     EXPECT_TRUE(people.upsert(test::relationshipPerson(QStringLiteral("p%1").arg(i, 2, 10, QChar(u'0')),
                                                                        QStringLiteral("联系人 %1").arg(i))).ok());
                 router().navigate(Page::workspace);
                 settle();
                 app->workProfilePage().setShowRelationshipMemory(true);
             },
             "relationshipScroller", "forget:", "person:", [&] { app->workProfilePage().setShowRelationshipMemory(false); },
             {0, 1, 2}, QSize(800, 600)},
            {"the pending suggestions",
             [&] {
                 QList<PendingAction> inbox;
                 for (int i = 0; i < 10; ++i) {
                     PendingAction action;
                     action.id = QStringLiteral("s-%1").arg(i);
                     action.title = QStringLiteral("Suggestion %1").arg(i);
                     action.detail = QString(QStringLiteral("Detail ")).repeated(1 + i % 4);
                     action.createdAt = clock.now().addSecs(-600 - i);
                     inbox.append(action);
                 }
                 app->state().sessions().setCurrentPendingActions(inbox);
                 router().setSelectedTasksSubmodule(NavigationRouter::TasksSubmodule::pending);
                 router().navigate(Page::tasks);
             },
             "pendingList", "accept", "card:", [] {}},
            {"today's tasks' sub-steps",
             [&] {
                 // The last card open.
                 plan.dayList()->toggleExpanded(steppedTasks(6, 12));
                 router().setSelectedTasksSubmodule(NavigationRouter::TasksSubmodule::todayTasks);
                 router().navigate(Page::tasks);
             },
             "dayRows", "stepRemove:", "stepToggle:", [] {}, {0, 1}},
            {"the item editor's steps",
             [&] {
                 const QString last = steppedTasks(1);
                 TimelineItem item = *app->state().timeline().storedItem(last);
                 for (int s = 3; s < 14; ++s) {
                     SubTask step;
                     step.id = QStringLiteral("step-e-%1").arg(s);
                     step.title = QStringLiteral("Editor step %1").arg(s);
                     item.subtasks->append(step);
                 }
                 app->state().timeline().updateItem(item);
                 router().setSelectedTasksSubmodule(NavigationRouter::TasksSubmodule::todayTasks);
                 router().navigate(Page::tasks);
                 settle();
                 plan.dayList()->openEditor(last);
             },
             "editorScroll", "editorStepRemove:", "editorStepToggle:", [&] { plan.editor()->cancel(); }, {2}},
            {"the archived conversations",
             [&] {
                 ConversationSessionStore& talks = app->state().conversations().sessionStore();
                 for (int i = 0; i < 10; ++i) {
                     const QUuid id = talks.startNewSession(QStringLiteral("Conversation %1").arg(i)).id;
                     clock.advance(std::chrono::minutes(1));
                     talks.archiveSession(id);
                 }
                 router().navigate(Page::chats);
                 settle();
                 app->conversationList().setShowingArchived(true);
             },
             "archivedList", "restore", "archived:", [&] { app->conversationList().setShowingArchived(false); }},
            {"the insights' cards",
             [&] {
                 const RecordingSession session = recording(1, 1);
                 SessionAnalysis analysis;
                 analysis.sessionId = session.sessionId;
                 analysis.analyzedAt = clock.now();
                 analysis.totalFrames = 60;
                 analysis.aiCompleted = true;
                 analysis.tasks = {test::task(QStringLiteral("写代码"))};
                 QStringList apps;
                 for (int i = 0; i < 60; ++i)
                     apps.append(i % 7 == 3 ? QStringLiteral("Slack") : (i % 11 == 5 ? QStringLiteral("Safari") : QStringLiteral("Xcode")));
                 analysis.frameAnalyses = test::framesOf(apps, session.startTime);
                 for (const QString& name : apps)
                     ++analysis.appUsage[name];
                 EXPECT_TRUE(app->state().sessions().saveAnalysis(analysis));
                 app->state().insights().refreshTodayInsights({session});
                 router().switchInsightsSubmodule(NavigationRouter::InsightsSubmodule::suggestions);
                 router().navigate(Page::insights);
             },
             "suggestionsScroller", "dismissInsight", "insightCard:", [] {}, {0, 2}},
        };
        for (const ListCase& list : cases) {
            SCOPED_TRACE(list.name);
            if (size.width() < list.least.width() || size.height() < list.least.height())
                continue;
            for (const int which : list.at) {
                const Place& place = places[which];
                SCOPED_TRACE(place.name);
                [&] {
                list.open();
                QQuickItem* view = nullptr;
                if (!test::spinUntil([&] {
                        drained();
                        view = find(list.view);
                        return view && view->isVisible() && !making();
                    }, 20s)) {
                    ADD_FAILURE() << "not shown";
                    return;
                }
                if (!view->inherits("QQuickFlickable"))
                    view = qobject_cast<QQuickItem*>(view->property("contentItem").value<QObject*>());
                ASSERT_TRUE(view && view->inherits("QQuickFlickable"));
                // The views around it to their ends, so that it shows whole, as far as it can.
                for (QQuickItem* up = view->parentItem(); up; up = up->parentItem()) {
                    if (up->inherits("QQuickFlickable"))
                        up->setProperty("contentY", std::max(up->property("originY").toReal(),
                                                             up->property("originY").toReal() + up->property("contentHeight").toReal()
                                                                 + up->property("bottomMargin").toReal() - up->height()));
                }
                drained();
                // To the end, which a list learns as it makes the rows it shows; or half way there.
                const auto end = [&] {
                    return std::max(view->property("originY").toReal(),
                                    view->property("originY").toReal() + view->property("contentHeight").toReal()
                                        + view->property("bottomMargin").toReal() - view->height());
                };
                for (int step = 0; step < 6; ++step) {
                    if (view->inherits("QQuickListView"))
                        QMetaObject::invokeMethod(view, "positionViewAtEnd");
                    else
                        view->setProperty("contentY", end());
                    drained();
                }
                ASSERT_GT(end(), view->property("originY").toReal() + 1) << "the list does not scroll";
                if (!place.atEnd) {
                    view->setProperty("contentY", std::round((view->property("originY").toReal() + end()) / 2));
                    drained();
                }
                const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()))
                                         .intersected(QRectF(QPointF(), window()->size()));
                // The controls shown whole, and of them the lowest or the one nearest the middle.
                QQuickItem* control = nullptr;
                const auto distance = [&](const QQuickItem* item) {
                    const qreal y = test::sceneCentre(*item).y();
                    return place.lowest ? -y : std::abs(y - (shown.top() + 0.6 * shown.height()));
                };
                for (QQuickItem* item : test::visibleItems(*window())) {
                    // (In the middle: one with something of the view above it.)
                    if (matches(item->objectName(), list.press) && view->isAncestorOf(item) && item->opacity() > 0
                        && (place.lowest || test::sceneCentre(*item).y() > shown.top() + 0.3 * shown.height())
                        && shown.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())))
                        && test::namedItemUnder(*window(), item->objectName(), test::sceneCentre(*item))
                        && (!control || distance(item) < distance(control)))
                        control = item;
                }
                ASSERT_TRUE(control) << "no " << list.press << " shown";
                // The control's row: the nearest item around it that is the row or holds its item.
                const auto rowItem = [&](QQuickItem* item) {
                    if (matches(item->objectName(), list.row) || QString::fromLatin1(list.row).isEmpty())
                        return true;
                    QList<QQuickItem*> inside = item->childItems();
                    while (!inside.isEmpty()) {
                        QQuickItem* child = inside.takeFirst();
                        if (child->objectName().startsWith(QLatin1String(list.row)))
                            return true;
                        inside += child->childItems();
                    }
                    return false;
                };
                QQuickItem* row = control->parentItem();
                while (row && row != view && !rowItem(row))
                    row = row->parentItem();
                ASSERT_TRUE(row && row != view) << "no row around " << control->objectName().toStdString();
                const qreal rowTop = row->mapToScene(QPointF()).y();
                // Every text the view shows, by its text (the same text told apart by its order).
                const auto texts = [&](qreal below) {
                    std::vector<std::pair<QPointF, QString>> found;
                    for (const QQuickItem* item : test::drawnItems(view)) {
                        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                        const QString text = item->inherits("QQuickText") ? item->property("text").toString() : QString();
                        if (!text.trimmed().isEmpty() && at.intersects(shown) && at.top() < below)
                            found.emplace_back(at.topLeft(), text);
                    }
                    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
                        return std::pair(a.first.y(), a.first.x()) < std::pair(b.first.y(), b.first.x());
                    });
                    std::map<std::string, std::pair<qreal, qreal>> places;
                    std::map<QString, int> seen;
                    for (const auto& [at, text] : found)
                        places[QStringLiteral("%1 #%2").arg(text).arg(seen[text]++).toStdString()] = {at.y(), at.x()};
                    return places;
                };
                const auto above = texts(rowTop - 0.5);
                ASSERT_FALSE(above.empty()) << "nothing shown above the row";
                const QString pressed = control->objectName();
                const QPointer<QQuickItem> pressedItem = control;
                const QPointF at = test::sceneCentre(*control);
                // The pointer comes to the control from elsewhere, as a person's does (a press where
                // the last one was, with the view changed since, is the guard's to hold back).
                for (const QPointF to : {QPointF(1, 1), at}) {
                    qt_handleMouseEvent(window(), to, window()->mapToGlobal(to), Qt::NoButton, Qt::NoButton, QEvent::MouseMove,
                                        Qt::NoModifier, inputTime += 1000);
                }
                test::clickAt(*window(), at, inputTime);
                drained();
                drained();
                // The control went with its row: made away, hidden, named for another row, or (a list
                // keeps the rows it let go of for reuse) in a row the list no longer shows.
                const auto gone = [&] {
                    if (!pressedItem || !pressedItem->isVisible() || pressedItem->objectName() != pressed)
                        return true;
                    if (!view->inherits("QQuickListView"))
                        return false;
                    for (int index = 0; index < view->property("count").toInt(); ++index) {
                        QQuickItem* shownRow = nullptr;
                        QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, shownRow), Q_ARG(int, index));
                        if (shownRow && shownRow->isAncestorOf(pressedItem))
                            return false;
                    }
                    return true;
                };
                EXPECT_TRUE(gone()) << pressed.toStdString() << " is still there";
                // The last row gone, nothing comes up under the pointer: no other row's control lies there.
                if (place.lowest) {
                    for (QQuickItem* item : test::visibleItems(*window())) {
                        if (matches(item->objectName(), list.press) && item != pressedItem && view->isAncestorOf(item)) {
                            EXPECT_FALSE(item->contains(item->mapFromScene(at))) << test::namesUnder(*window(), at).toStdString();
                        }
                    }
                }
                // (A text that changed with the row, a counter above, is not compared.)
                const auto kept = test::stillShown(texts(window()->height()), above);
                EXPECT_EQ(kept, test::stillShown(above, kept));
                EXPECT_GE(kept.size() + 2, above.size()) << "what lay above the row is gone from the view: "
                                                         << ::testing::PrintToString(above);
                keep(QStringLiteral("rows_%1_%2_%3_%4")
                         .arg(QString::fromLatin1(list.view), QString::fromLatin1(place.name).section(u' ', 1, 1).remove(u','),
                              QLatin1String(language))
                         .arg(size.width()));
                }();
                list.close();
                settle();
            }
        }
        TearDown();
    }
}

} // namespace
} // namespace vesk
