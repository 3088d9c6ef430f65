// A plan item's hand-off to an agent tool as the user meets it in the main window: the preview
// closed without a yes, and a run's state as the plan card, the dispatch history's list and the
// run's own views tell it, across a relaunch.

#include "main_window_fixture.h"

#include "core/execution/agent_execution_store.h"
#include "core/timeline/timeline_store.h"
#include "ui/history/execution_history_model.h"
#include "ui/history/execution_result_model.h"
#include "ui/history/history_page_model.h"
#include "ui/plan/day_list_model.h"
#include "ui/plan/plan_dispatch_model.h"
#include "ui/plan/plan_home_model.h"

#include <QUuid>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using S = AgentExecutionStatus;
using D = AgentExecutionDisplayState;

class MainWindowDispatchTest : public MainWindowTest {
protected:
    void launch()
    {
        if (qEnvironmentVariableIsEmpty("VESK_LANGUAGE"))
            qputenv("VESK_LANGUAGE", "zh");
        makeApp();
        app->state().settings().setHasCompletedOnboarding(true);
        settle();
    }

    // The item's card opened in today's tasks, where its latest run shows.
    void showCard(const QString& item)
    {
        router().setSelectedTasksSubmodule(NavigationRouter::TasksSubmodule::todayTasks);
        router().navigate(NavigationRouter::Page::tasks);
        settle();
        app->planPage().dayList()->toggleExpanded(item);
        // Tall enough for the expanded card's run line in the picture kept for a person to look at.
        window()->resize(1100, 1500);
        settle();
    }

    PlanDispatchModel& dispatch() { return *app->planPage().dispatch(); }
    AgentExecutionStore& runs() { return app->state().agentExecutions(); }
    ExecutionHistoryModel& history()
    {
        return *qobject_cast<ExecutionHistoryModel*>(app->historyPage().executions());
    }

    // "派发" to Qoder from the item's card, until the preview sheet is on screen.
    QString openPreview(const QString& item)
    {
        dispatch().dispatchItem(item, toRaw(AgentTarget::qoder));
        EXPECT_TRUE(test::spinUntil([&] { return dispatch().hasPreview(); }, 10s));
        if (!dispatch().hasPreview())
            return {};
        EXPECT_TRUE(test::spinUntil([&] {
            QObject* sheet = findObject("dispatchPreviewSheet");
            return sheet && sheet->property("opened").toBool();
        }, 10s));
        return dispatch().pendingPreview()->runID;
    }

    int tabCount(D state)
    {
        for (const QVariant& tab : history().tabs())
            if (tab.toMap().value(QStringLiteral("raw")).toString() == toRaw(state))
                return tab.toMap().value(QStringLiteral("count")).toInt();
        return -1;
    }

    // What the history says of the run once the user picks it: in the cancelled tab, its result
    // view telling only that nothing was sent, with nothing to undo, take over or complete.
    void expectWithdrawn(const QString& runID)
    {
        SCOPED_TRACE(runID.toStdString());
        const std::optional<AgentExecutionRun> run = runs().run(runID);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status(), S::cancelled);
        EXPECT_EQ(run->displayState(), D::cancelled);
        history().selectTab(toRaw(D::cancelled));
        history().selectRun(runID);
        EXPECT_TRUE(history().selectedRun().value(QStringLiteral("terminal")).toBool());
        ExecutionResultModel& view = *history().result();
        ASSERT_EQ(view.runId(), runID);
        EXPECT_EQ(view.header().value(QStringLiteral("status")).toString(), QStringLiteral("已取消"));
        EXPECT_EQ(view.receipt().value(QStringLiteral("line")).toString(),
                  QStringLiteral("这次派发在发出前已取消，没有内容发给 Qoder。"));
        EXPECT_TRUE(view.reasons().isEmpty());
        EXPECT_TRUE(view.withdrawn());
        EXPECT_FALSE(view.canUndo());
        EXPECT_FALSE(view.canRetry());
        EXPECT_FALSE(view.showComplete());
        for (const QVariant& row : history().rows()) {
            if (row.toMap().value(QStringLiteral("id")).toString() == runID) {
                EXPECT_FALSE(row.toMap().value(QStringLiteral("canMarkCompleted")).toBool());
            }
        }
        // The record holds whatever its view offered: a completion is refused.
        history().markCompleted(runID);
        EXPECT_EQ(runs().run(runID)->status(), S::cancelled);
        history().dismissProblem();
    }
};

// Nothing runs until the user says yes: a preview closed by Esc is cancelled as one closed by
// "取消", and a run cancelled before anything was sent says only that, is never in progress, and
// reads the same after a relaunch, as does one left waiting when the application quit.
TEST_F(MainWindowDispatchTest, APreviewClosedWithoutAYesLeavesACancelledRunThatNeverRan)
{
    launch();
    const QString item = planItem(QStringLiteral("整理周报"));
    app->planPage().appear();

    const QString escaped = openPreview(item);
    ASSERT_FALSE(escaped.isEmpty());
    // While the preview waits, the card says so.
    EXPECT_EQ(dispatch().historyBanner(item).value(QStringLiteral("title")).toString(), QStringLiteral("Qoder · 等待确认"));
    key(Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] { return !dispatch().hasPreview(); }));
    EXPECT_EQ(runs().run(escaped)->status(), S::cancelled);
    EXPECT_EQ(dispatch().historyBanner(item).value(QStringLiteral("title")).toString(), QStringLiteral("Qoder · 已取消"));
    showCard(item);
    keep(QStringLiteral("card-after-esc"));

    const QString cancelled = openPreview(item);
    ASSERT_FALSE(cancelled.isEmpty());
    QQuickItem* cancel = find("previewCancel");
    ASSERT_TRUE(cancel);
    QMetaObject::invokeMethod(cancel, "clicked");
    ASSERT_TRUE(test::spinUntil([&] { return !dispatch().hasPreview(); }));

    history().appear();
    EXPECT_EQ(tabCount(D::inProgress), 0);
    EXPECT_EQ(tabCount(D::cancelled), 2);
    expectWithdrawn(escaped);
    expectWithdrawn(cancelled);

    // The application quits while a third preview waits for its answer.
    const QString leftOpen = openPreview(item);
    ASSERT_FALSE(leftOpen.isEmpty());
    test::endApplication(app, &app->state(), clock);
    relaunching = true;
    launch();
    history().appear();
    EXPECT_EQ(tabCount(D::inProgress), 0);
    EXPECT_EQ(tabCount(D::cancelled), 3);
    for (const QString& id : {escaped, cancelled, leftOpen})
        expectWithdrawn(id);
    router().navigate(NavigationRouter::Page::history);
    settle();
    keep(QStringLiteral("withdrawn-after-relaunch"));
    EXPECT_FALSE(history().live()->overview().value(QStringLiteral("live")).toBool());
}

// A QoderWork run whose prompt waited for the user's Return, whose result came back, and which the
// user judged incorrect: the card is headed by the tool's status beside the verdict, the history
// lists and heads it by that status too (a verdict other than acceptance moves no run), and the
// step the result settled is no reason any more; in both languages.
TEST_F(MainWindowDispatchTest, ARunJudgedIncorrectTellsOneStoryOnTheCardInTheHistoryAndInItsView)
{
    struct Case {
        const char* language;
        const char* cardTitle;
        const char* status;
    };
    for (const Case& c : {Case{"zh", "QoderWork · 已完成", "已完成"}, Case{"en", "QoderWork · Done", "Done"}}) {
        SCOPED_TRACE(c.language);
        qputenv("VESK_LANGUAGE", c.language);
        launch();
        const QString item = planItem(QStringLiteral("整理周报"));
        app->planPage().appear();

        // The record as the hand-off writes it: opened by its link, Return not pressed for the
        // user, then the tool's answer read back from its store.
        const QString runID = createdRun(item, QStringLiteral("整理周报"), AgentTarget::qoderWork);
        const auto step = [&](S status, const QString& note, std::optional<AgentDispatchStage> stage = std::nullopt,
                              std::optional<QString> code = std::nullopt) {
            runs().transition(runID, status, AgentExecutionEvidenceSource::adapter, note, stage, code, clock.now());
        };
        step(S::openingTool, QStringLiteral("正在打开"));
        step(S::delivered, QStringLiteral("目标应用已启动，派发链接已交接，正在核对正文并尝试提交"));
        runs().markSubmitPhase(runID, AgentSubmitPhase::fallback);
        runs().recordFailure(runID, AgentDispatchStage::submit, QStringLiteral("submitKeyFailed"), clock.now());
        step(S::awaitingUser, QStringLiteral("等待你按回车"), AgentDispatchStage::submit, QStringLiteral("submitKeyFailed"));
        AgentExecutionResult result;
        result.finalResponse = QStringLiteral("周报已整理好。");
        result.summary = QStringLiteral("周报已整理好");
        runs().applyRecoveredResult(runID, result, S::completed, QStringLiteral("chat-1"),
                                    AgentExecutionEvidenceSource::localDatabase, std::nullopt, std::nullopt,
                                    QStringLiteral("读回结果"));

        dispatch().reviewRun(runID, QStringLiteral("rejected"));
        showCard(item);
        keep(QStringLiteral("card-judged-incorrect-") + QString::fromUtf8(c.language));
        const QVariantMap banner = dispatch().historyBanner(item);
        EXPECT_EQ(banner.value(QStringLiteral("title")).toString(), QString::fromUtf8(c.cardTitle));
        EXPECT_EQ(banner.value(QStringLiteral("icon")).toString(), QStringLiteral("checkmark.circle.fill"));
        EXPECT_FALSE(banner.value(QStringLiteral("feedback")).toString().isEmpty());

        history().appear();
        EXPECT_EQ(history().filter(), D::needsAttention) << "a verdict draws the page to no tab";
        history().selectTab(toRaw(D::completed));
        history().selectRun(runID);
        const QVariantList rows = history().rows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().toMap().value(QStringLiteral("status")).toString(), QString::fromUtf8(c.status));
        ExecutionResultModel& view = *history().result();
        EXPECT_EQ(view.header().value(QStringLiteral("status")).toString(), QString::fromUtf8(c.status));
        EXPECT_EQ(view.header().value(QStringLiteral("icon")).toString(), rows.first().toMap().value(QStringLiteral("icon")).toString());
        // The Return the user pressed by hand is history once the result came back.
        EXPECT_TRUE(view.reasons().isEmpty()) << view.reasons().value(0).toMap().value(QStringLiteral("text")).toString().toStdString();

        router().navigate(NavigationRouter::Page::history);
        settle();
        EXPECT_TRUE(test::spinUntil([&] {
            QQuickItem* shown = find("resultStatus");
            return shown && shown->isVisible() && shown->property("text").toString() == QString::fromUtf8(c.status);
        }, 10s));
        // Done already: nothing offers to mark it done.
        QQuickItem* complete = find("completeButton");
        EXPECT_FALSE(complete && complete->isVisible());
        keep(QStringLiteral("run-judged-incorrect-") + QString::fromUtf8(c.language));

        test::endApplication(app, &app->state(), clock);
        home.reset();
    }
}

// The record of what was checked before a run went out opens over the history as the kit's sheets
// do: Tab goes round its own controls and never reaches the sidebar behind it, Esc closes it, and
// History shown again after the user went elsewhere shows no sheet left over.
TEST_F(MainWindowDispatchTest, TheAuditSheetKeepsTheKeysAndEscClosesIt)
{
    launch();
    const QString item = planItem(QStringLiteral("整理周报"));
    const QString runID = createdRun(item, QStringLiteral("整理周报"));
    router().navigate(NavigationRouter::Page::history);
    history().selectTab(toRaw(D::inProgress));
    history().selectRun(runID);
    settle();
    QObject* sheet = findObject("auditSheet");
    ASSERT_TRUE(sheet);
    const auto opened = [&] { return sheet->property("opened").toBool(); };
    history().openAudit(runID);
    ASSERT_TRUE(test::spinUntil(opened, 10s));
    QQuickItem* frame = sheet->property("contentItem").value<QQuickItem*>()->parentItem();
    QSet<QQuickItem*> reached;
    for (int i = 0; i < 12; ++i) {
        key(Qt::Key_Tab);
        QQuickItem* focused = window()->activeFocusItem();
        ASSERT_TRUE(focused && (focused == frame || frame->isAncestorOf(focused)))
            << "Tab " << i << " reached " << (focused ? focused->objectName().toStdString() : "nothing");
        reached.insert(focused);
    }
    EXPECT_GE(reached.size(), 2) << "Tab moves between the sheet's controls";
    key(Qt::Key_Escape);
    EXPECT_TRUE(test::spinUntil([&] { return !sheet->property("visible").toBool(); }, 10s));
    EXPECT_TRUE(history().auditRun().isEmpty());

    // Opened again, then the window goes to another page and back.
    history().openAudit(runID);
    ASSERT_TRUE(test::spinUntil(opened, 10s));
    router().navigate(NavigationRouter::Page::today);
    settle();
    router().navigate(NavigationRouter::Page::history);
    settle();
    EXPECT_TRUE(history().auditRun().isEmpty());
    QObject* shown = findObject("auditSheet");
    EXPECT_FALSE(shown && shown->property("visible").toBool()) << "no sheet left over from the last visit";
}

} // namespace
} // namespace vesk
