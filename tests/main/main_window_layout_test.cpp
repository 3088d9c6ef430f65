// The main window's pages at the window's least size, in both languages, as the keyboard walks
// them: every control Tab reaches is scrolled into sight, whatever view it lies in.

#include "main_window_fixture.h"

#include "core/execution/agent_execution_store.h"
#include "ui/connectors/connectors_page_model.h"
#include "ui/history/execution_history_model.h"
#include "ui/history/history_page_model.h"
#include "ui/plan/day_list_model.h"
#include "ui/plan/plan_dispatch_model.h"
#include "ui/plan/plan_home_model.h"

#include <QAccessible>
#include <QUuid>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Page = NavigationRouter::Page;
using S = AgentExecutionStatus;
using D = AgentExecutionDisplayState;

class MainWindowLayoutTest : public MainWindowTest {
protected:
    void tab()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        QCoreApplication::sendEvent(window(), &press);
        QCoreApplication::sendEvent(window(), &release);
    }

    static QString nameOf(const QQuickItem* item)
    {
        for (; item; item = item->parentItem())
            if (!item->objectName().isEmpty())
                return item->objectName();
        return QStringLiteral("(unnamed)");
    }

    // Where the focused item is cut off: by a scrolling view it lies in (its visible part, cut in
    // turn by the views around it) or by the window's edges. Empty when it shows whole, or fills
    // the part of the view it is in (a text area larger than its view).
    QString focusOutOfSight() const
    {
        QQuickItem* focused = window()->activeFocusItem();
        if (!focused || !focused->isVisible() || focused->width() <= 0 || focused->height() <= 0)
            return {};
        const QRectF at = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
        QRectF shown(0, 0, window()->width(), window()->height());
        for (QQuickItem* up = focused->parentItem(); up; up = up->parentItem())
            if (up->inherits("QQuickFlickable"))
                shown &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
        if (shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at) || at.contains(shown))
            return {};
        const auto spans = [](const QRectF& r) {
            return QStringLiteral("x %1-%2, y %3-%4").arg(r.left()).arg(r.right()).arg(r.top()).arg(r.bottom());
        };
        return QStringLiteral("%1 at %2, seen through %3").arg(nameOf(focused), spans(at), spans(shown));
    }

    void launch(const char* language)
    {
        qputenv("VESK_LANGUAGE", language);
        makeApp();
        app->state().settings().setHasCompletedOnboarding(true);
        app->state().settings().setAutoAnalyze(false);
        window()->show();
        window()->requestActivate();
        settle();
    }

    AgentExecutionStore& runs() { return app->state().agentExecutions(); }
    ExecutionHistoryModel& history() { return *qobject_cast<ExecutionHistoryModel*>(app->historyPage().executions()); }

    // A run of a plan item handed to Qoder, taken up to `status`; its id.
    QString handedOver(const QString& title, S status)
    {
        const QString item = planItem(title);
        const QString runID = createdRun(item, title);
        for (const S step : {S::openingTool, S::delivered, S::running}) {
            runs().transition(runID, step, AgentExecutionEvidenceSource::adapter, QStringLiteral("进行中"), std::nullopt,
                              std::nullopt, clock.now());
        }
        if (status == S::completed) {
            AgentExecutionResult result;
            result.finalResponse = QStringLiteral("周报已整理好，放在共享盘的周报文件夹里，并抄送给了王经理和财务。");
            result.summary = QStringLiteral("周报已整理好，放在共享盘的周报文件夹里，并抄送给了王经理和财务");
            result.deliverable = QStringLiteral("共享盘/周报/第 12 周.docx");
            runs().applyRecoveredResult(runID, result, S::completed, QStringLiteral("chat-1"),
                                        AgentExecutionEvidenceSource::localDatabase, std::nullopt, std::nullopt,
                                        QStringLiteral("读回结果"));
        }
        return runID;
    }

    // The run's row in History's list, pressed.
    void pressRun(const QString& runID)
    {
        const QByteArray name = (QStringLiteral("run:") + runID).toUtf8();
        ASSERT_TRUE(test::spinUntil([&] { return find(name.constData()); }, 10s));
        QMetaObject::invokeMethod(find(name.constData()), "clicked");
        settle();
    }

    // The item named `name` that is shown (another of the name may lie in a view out of sight).
    QQuickItem* findShown(const char* name) const
    {
        QQuickItem* root = window()->contentItem();
        for (QList<QQuickItem*> pending{root}; !pending.isEmpty();) {
            QQuickItem* item = pending.takeFirst();
            if (!item->isVisible() || item->opacity() == 0)
                continue;
            if (item->objectName() == QLatin1String(name))
                return item;
            pending += item->childItems();
        }
        return nullptr;
    }

    static QRectF sceneRect(const QQuickItem* item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
};

// Each page, Tab from its sidebar row through the sidebar and into the page, with enough on the
// pages to scroll: each control reached is whole in sight (Today's observation Pause lies below the
// fold at this size, and Space on it would pause observing unseen).
TEST_F(MainWindowLayoutTest, TabThroughEveryPageAtTheLeastSizeScrollsEachFocusedControlIntoView)
{
    const struct {
        Page page;
        const char* row;
        const char* name;
        int tabs;
    } pages[] = {{Page::today, "row:today", "today", 30},          {Page::tasks, "row:tasks", "tasks", 60},
                 {Page::insights, "row:insights", "insights", 40}, {Page::history, "row:history", "history", 40},
                 {Page::connectors, "row:connectors", "connectors", 30}, {Page::chats, "row:connectors", "chats", 20},
                 {Page::settings, "row:connectors", "settings", 40}};
    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        qputenv("VESK_LANGUAGE", language);
        makeApp();
        app->state().settings().setHasCompletedOnboarding(true);
        app->state().settings().setAutoAnalyze(false);
        for (int i = 0; i < 10; ++i)
            planItem(QStringLiteral("整理第 %1 周的周报").arg(i + 1));
        window()->show();
        window()->requestActivate();
        window()->resize(680, 520);
        settle();
        for (const auto& page : pages) {
            SCOPED_TRACE(page.name);
            router().navigate(page.page);
            settle();
            QQuickItem* row = find(page.row);
            ASSERT_TRUE(row);
            row->forceActiveFocus(Qt::TabFocusReason);
            QStringList reached;
            int intoPage = 0;
            for (int i = 0; i < page.tabs; ++i) {
                tab();
                settle();
                QQuickItem* focused = window()->activeFocusItem();
                reached.append(nameOf(focused));
                intoPage += focused && find("detail")->isAncestorOf(focused);
                const QString outside = focusOutOfSight();
                EXPECT_TRUE(outside.isEmpty()) << "Tab " << i << ": " << outside.toStdString();
                if (nameOf(focused) == QLatin1String("observationButton"))
                    keep(QStringLiteral("tab_today_pause_%1").arg(QLatin1String(language)));
                if (!outside.isEmpty())
                    keep(QStringLiteral("tab_out_of_sight_%1_%2_%3").arg(QLatin1String(page.name), QLatin1String(language)).arg(i));
            }
            EXPECT_GT(intoPage, 3) << reached.join(u' ').toStdString();
            keep(QStringLiteral("tab_%1_%2").arg(QLatin1String(page.name), QLatin1String(language)));
        }
        TearDown();
    }
}

// The connectors page from the keyboard: Tab reaches its category chips and its cards, each read
// out by its name; Space on a chip chooses it and leaves the focus on it, Return on a card does
// what a click on it does.
TEST_F(MainWindowLayoutTest, TheConnectorsChipsAndCardsAnswerTheKeyboard)
{
    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        launch(language);
        window()->resize(680, 520);
        router().navigate(Page::connectors);
        settle();
        ConnectorsPageModel& page = app->connectorsPage();
        find("row:connectors")->forceActiveFocus(Qt::TabFocusReason);
        // Tab from the focus to the control named `name`; false when the walk goes round without it.
        const auto tabTo = [&](const QString& name) {
            for (int i = 0; i < 40 && nameOf(window()->activeFocusItem()) != name; ++i) {
                tab();
                settle();
            }
            return nameOf(window()->activeFocusItem()) == name;
        };
        const auto chosen = [&] {
            for (const QVariant& category : page.categories())
                if (category.toMap().value(QStringLiteral("selected")).toBool())
                    return category.toMap().value(QStringLiteral("raw")).toString();
            return QString();
        };
        ASSERT_TRUE(tabTo(QStringLiteral("category:communication")));
        QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(window()->activeFocusItem());
        ASSERT_TRUE(readable);
        // One of the categories to choose from.
        EXPECT_EQ(readable->role(), QAccessible::RadioButton);
        EXPECT_EQ(readable->text(QAccessible::Name), L10n::string(QStringLiteral("沟通协作")));
        key(Qt::Key_Space);
        settle();
        EXPECT_EQ(chosen(), QStringLiteral("communication"));
        EXPECT_EQ(nameOf(window()->activeFocusItem()), QStringLiteral("category:communication"));
        EXPECT_TRUE(window()->activeFocusItem()->property("visualFocus").toBool());
        keep(QStringLiteral("connectors_chip_chosen_%1").arg(QLatin1String(language)));
        ASSERT_TRUE(tabTo(QStringLiteral("connector:weChat")));
        readable = QAccessible::queryAccessibleInterface(window()->activeFocusItem());
        ASSERT_TRUE(readable);
        EXPECT_EQ(readable->role(), QAccessible::Button);
        EXPECT_FALSE(readable->text(QAccessible::Name).isEmpty());
        EXPECT_TRUE(focusOutOfSight().isEmpty()) << focusOutOfSight().toStdString();
        key(Qt::Key_Return);
        settle();
        EXPECT_TRUE(page.showingWeChatSheet());
        EXPECT_TRUE(findObject("weChatSheet")->property("activeFocus").toBool());
        keep(QStringLiteral("connectors_card_pressed_%1").arg(QLatin1String(language)));
        key(Qt::Key_Escape);
        settle();
        EXPECT_FALSE(page.showingWeChatSheet());
        EXPECT_EQ(nameOf(window()->activeFocusItem()), QStringLiteral("connector:weChat"));
        TearDown();
    }
}

// A running run picked in History after a visit to Tasks: its pause and stop buttons stand in the
// overview card's header, clear of the headline and of the stage bar under it: under the headline
// at the least size and at 1000 points, beside it on a wide window.
TEST_F(MainWindowLayoutTest, ARunningRunsPauseAndStopStayClearOfItsStageBar)
{
    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        launch(language);
        const QString runID = handedOver(QStringLiteral("整理本周周报并发给王经理"), S::running);
        for (const QSize size : {QSize(680, 520), QSize(1000, 700), QSize(1400, 800)}) {
            SCOPED_TRACE(size.width());
            window()->resize(size);
            router().navigate(Page::history);
            settle();
            history().selectTab(toRaw(D::inProgress));
            settle();
            router().navigate(Page::tasks);
            settle();
            router().navigate(Page::history);
            settle();
            pressRun(runID);
            QQuickItem* stages = find("stageBar");
            QQuickItem* headline = find("liveHeadline");
            QQuickItem* card = find("liveOverview");
            ASSERT_TRUE(stages && headline && card);
            for (const char* control : {"pauseButton", "stopButton"}) {
                QQuickItem* button = find(control);
                ASSERT_TRUE(button && button->isVisible()) << control;
                const QRectF at = sceneRect(button);
                EXPECT_FALSE(at.intersects(sceneRect(stages))) << control << " lies over the stage bar";
                EXPECT_FALSE(at.intersects(sceneRect(headline))) << control << " lies over the headline";
                EXPECT_TRUE(sceneRect(card).contains(at)) << control << " lies outside its card";
            }
            keep(QStringLiteral("history_running_%1_%2").arg(size.width()).arg(QLatin1String(language)));
        }
        TearDown();
    }
}

// An ended run judged from its plan card, then shown in History's two panes at 1000 points: each
// receipt label (Result:, Output:, Checks:) ends before its value starts, whatever the value's
// length (a short one left Result: laid out at the Chinese labels' width, under its value).
TEST_F(MainWindowLayoutTest, TheReceiptsLabelsEndBeforeTheirValuesAfterAVerdict)
{
    const struct {
        const char* name;
        const char* summary;
        const char* deliverable;
        QStringList tests;
        const char* verdict;
    } cases[] = {{"short", "周报已整理好", nullptr, {}, "rejected"},
                 {"long", "周报已整理好，放在共享盘的周报文件夹里，并抄送给了王经理和财务", "共享盘/周报/第 12 周.docx",
                  {QStringLiteral("周报模板校验通过")}, "accepted"}};
    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            launch(language);
            QStringList labels;
            for (const char* label : {"结果：", "产物：", "验证："})
                labels.append(L10n::string(QString::fromUtf8(label)));
            const QString runID = handedOver(QStringLiteral("整理周报"), S::running);
            AgentExecutionResult result;
            result.finalResponse = QString::fromUtf8(c.summary);
            result.summary = QString::fromUtf8(c.summary);
            if (c.deliverable)
                result.deliverable = QString::fromUtf8(c.deliverable);
            result.tests = c.tests;
            runs().applyRecoveredResult(runID, result, S::completed, QStringLiteral("chat-1"),
                                        AgentExecutionEvidenceSource::localDatabase, std::nullopt, std::nullopt,
                                        QStringLiteral("读回结果"));
            app->planPage().dispatch()->reviewRun(runID, QString::fromLatin1(c.verdict));
            window()->resize(1000, 700);
            history().selectTab(toRaw(D::completed));
            history().selectRun(runID);
            router().navigate(Page::history);
            settle();
            ASSERT_TRUE(test::spinUntil([&] { return findShown("resultReceipt"); }, 10s));
            // Every text shown in the receipt, with where it is drawn.
            QList<std::pair<QQuickItem*, QRectF>> texts;
            for (QList<QQuickItem*> pending{findShown("resultReceipt")}; !pending.isEmpty();) {
                QQuickItem* item = pending.takeFirst();
                if (!item->isVisible())
                    continue;
                pending += item->childItems();
                if (!item->property("text").toString().isEmpty())
                    texts.append({item, item->mapRectToScene(QRectF(0, 0, item->implicitWidth(), item->height()))});
            }
            // A label's line is every other text beside it: each starts clear of the label's end.
            int rows = 0;
            for (const auto& [label, at] : texts) {
                const QString text = label->property("text").toString();
                if (!labels.contains(text))
                    continue;
                ++rows;
                EXPECT_GE(label->width(), label->implicitWidth() - 0.5) << text.toStdString();
                for (const auto& [value, valueAt] : texts) {
                    if (value == label || valueAt.bottom() <= at.top() || valueAt.top() >= at.bottom())
                        continue;
                    EXPECT_GE(valueAt.left(), at.right() + 4)
                        << text.toStdString() << " runs into " << value->property("text").toString().toStdString();
                }
            }
            EXPECT_EQ(rows, c.tests.isEmpty() ? 2 : 3);
            keep(QStringLiteral("receipt_after_verdict_%1_%2").arg(QLatin1String(c.name), QLatin1String(language)));
            TearDown();
        }
    }
}

// History side by side at 1000 px leaves the runs a narrow column: each row's status still reads
// whole (not cut to its icon), and its time stays whole inside the row, clear of the status.
TEST_F(MainWindowLayoutTest, ARunRowsStatusReadsWholeInTheNarrowRunsColumn)
{
    const struct {
        D tab;
        S status;
    } cases[] = {{D::inProgress, S::running}, {D::needsAttention, S::resultUnknown}, {D::completed, S::completed}};
    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        launch(language);
        window()->resize(1000, 700);
        for (const auto& c : cases) {
            SCOPED_TRACE(toRaw(c.tab).toStdString());
            const QString runID = handedOver(QStringLiteral("整理本周周报并发给王经理"), c.status == S::completed ? c.status : S::running);
            if (c.status == S::resultUnknown)
                runs().transition(runID, c.status, AgentExecutionEvidenceSource::adapter, QStringLiteral("读不到结果"),
                                  std::nullopt, std::nullopt, clock.now());
            history().selectTab(toRaw(c.tab));
            history().selectRun(runID);
            router().navigate(Page::history);
            settle();
            const QByteArray name = (QStringLiteral("run:") + runID).toUtf8();
            ASSERT_TRUE(test::spinUntil([&] { return findShown(name.constData()); }, 10s));
            QQuickItem* row = findShown(name.constData());
            QQuickItem* status = nullptr;
            QQuickItem* time = nullptr;
            for (QList<QQuickItem*> pending{row}; !pending.isEmpty();) {
                QQuickItem* item = pending.takeFirst();
                pending += item->childItems();
                if (item->objectName() == QLatin1String("runStatusText"))
                    status = item;
                else if (item->objectName() == QLatin1String("runTime"))
                    time = item;
            }
            ASSERT_TRUE(status && time);
            const QString text = status->property("text").toString();
            EXPECT_FALSE(status->property("truncated").toBool()) << text.toStdString();
            EXPECT_GE(status->width(), status->implicitWidth() - 0.5) << text.toStdString();
            const QRectF statusAt = sceneRect(status);
            const QRectF timeAt = time->mapRectToScene(QRectF(0, 0, time->implicitWidth(), time->height()));
            EXPECT_TRUE(sceneRect(row).contains(timeAt));
            EXPECT_FALSE(statusAt.intersects(timeAt)) << text.toStdString();
            keep(QStringLiteral("run_row_status_%1_%2").arg(toRaw(c.tab), QLatin1String(language)));
        }
        TearDown();
    }
}

// A card low in today's tasks deleted from its own buttons, with the list scrolled down to it: the
// notice that it went to the recycle bin, with its undo, shows at the foot of the page in view, not
// at the list's top far above, and lies over no card wherever the list is scrolled.
TEST_F(MainWindowLayoutTest, TheDeleteNoticeShowsWhereTheListIsScrolled)
{
    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        launch(language);
        for (int i = 0; i < 10; ++i)
            planItem(QStringLiteral("整理第 %1 周的周报").arg(i + 1));
        window()->resize(680, 520);
        router().setSelectedTasksSubmodule(NavigationRouter::TasksSubmodule::todayTasks);
        router().navigate(Page::tasks);
        settle();
        DayListModel& list = *app->planPage().dayList();
        ASSERT_GT(list.dayRowCount(), 8);
        const QString last = list.rowAt(list.dayRowCount() - 1).value(QStringLiteral("id")).toString();
        list.toggleExpanded(last);
        settle();
        QQuickItem* rows = find("dayRows");
        ASSERT_TRUE(rows);
        rows->setProperty("contentY", rows->property("originY").toReal() + rows->property("contentHeight").toReal()
                                          - rows->height());
        settle();
        QQuickItem* remove = find("deleteItem");
        ASSERT_TRUE(remove && remove->isVisible());
        QMetaObject::invokeMethod(remove, "clicked");
        settle();
        QQuickItem* confirm = find("confirmDelete");
        ASSERT_TRUE(confirm && confirm->isVisible());
        QMetaObject::invokeMethod(confirm, "clicked");
        settle();
        ASSERT_EQ(list.deleteNotice(), L10n::string(QStringLiteral("已移到回收站，可撤销")));
        QQuickItem* page = rows->parentItem();
        const QRectF view = sceneRect(page) & QRectF(0, 0, window()->width(), window()->height());
        for (const char* name : {"deleteNotice", "undoDelete"}) {
            QQuickItem* shown = findShown(name);
            ASSERT_TRUE(shown) << name;
            EXPECT_TRUE(view.contains(sceneRect(shown))) << name << " lies outside the page's view";
        }
        QQuickItem* toast = findShown("deleteToast");
        ASSERT_TRUE(toast);
        for (const qreal up : {0.0, 120.0}) {
            SCOPED_TRACE(up);
            rows->setProperty("contentY", rows->property("contentY").toReal() - up);
            settle();
            EXPECT_EQ(test::controlsUnder(*window(), *toast).join(QStringLiteral("; ")).toStdString(), "");
        }
        keep(QStringLiteral("delete_notice_%1").arg(QLatin1String(language)));
        QMetaObject::invokeMethod(findShown("undoDelete"), "clicked");
        EXPECT_TRUE(app->state().timeline().storedItem(last));
        TearDown();
    }
}

// A page's list opens at its top, what its header holds in view: the header grows as the task
// desk, the notices or the day's section lay out, and a list at its top stays so however the frames
// fall (the today-tasks page opened scrolled to the day's section, the task desk out of view and
// that section's own add button cut by the tab bar).
TEST_F(MainWindowLayoutTest, EveryListWithAHeaderOpensAtItsTop)
{
    using Tasks = NavigationRouter::TasksSubmodule;
    const struct {
        const char* what;
        Page page;
        Tasks tasks;
        const char* list;
        const char* header;
    } cases[] = {
        {"today's tasks", Page::tasks, Tasks::todayTasks, "dayRows", "taskDesk"},
        {"pending", Page::tasks, Tasks::pending, "pendingList", nullptr},
        {"history", Page::history, Tasks::todayTasks, "recordingScroll", nullptr},
    };
    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        launch(language);
        window()->resize(800, 600);
        settle();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            router().navigate(Page::today);
            settle();
            router().setSelectedTasksSubmodule(c.tasks);
            if (c.page == Page::history)
                router().setSelectedHistorySubmodule(NavigationRouter::HistorySubmodule::recordingAnalysis);
            router().navigate(c.page);
            settle();
            QQuickItem* rows = findShown(c.list);
            ASSERT_TRUE(rows);
            // (The top lies a list's top margin above its origin.)
            EXPECT_NEAR(rows->property("contentY").toReal(),
                        rows->property("originY").toReal() - rows->property("topMargin").toReal(), 1.0);
            if (c.header) {
                QQuickItem* header = findShown(c.header);
                ASSERT_TRUE(header);
                EXPECT_TRUE(sceneRect(rows).contains(sceneRect(header))) << c.header << " lies outside the list's view";
            }
        }
        TearDown();
    }
}

} // namespace
} // namespace vesk
