// The main window as main() builds it, driven by the keyboard and read as assistive technology
// reads it (rendered offscreen): Tab leaves Today's composer without typing a tab, and every
// heading of the wizard's steps and of the pages says its name.

#include "main_window_fixture.h"

#include "core/engine/conversation_engine.h"
#include "core/execution/agent_execution_store.h"
#include "core/engine/conversation_session_store.h"
#include "ui/chat/conversation_list_model.h"
#include "ui/plan/day_list_model.h"
#include "ui/plan/plan_home_model.h"
#include "ui/relationships/relationship_memory_model.h"
#include "ui/work_profile/work_profile_page_model.h"
#include "relationships/relationship_test_support.h"
#include "support/double_click.h"
#include "core/relationships/relationship_memory_store.h"
#include "core/timeline/timeline_store.h"

#include <QAccessible>
#include <QTest>
#include <QUuid>

#include <functional>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Page = NavigationRouter::Page;
using Screen = ShellModel::Screen;

class MainWindowKeyboardTest : public MainWindowTest {
protected:
    // Tab as a keyboard types it: the key carries its character, which a text area would insert.
    void tab(bool back = false)
    {
        const int code = back ? Qt::Key_Backtab : Qt::Key_Tab;
        const Qt::KeyboardModifiers modifiers = back ? Qt::ShiftModifier : Qt::NoModifier;
        QKeyEvent press(QEvent::KeyPress, code, modifiers, QStringLiteral("\t"));
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, QStringLiteral("\t"));
        QCoreApplication::sendEvent(window(), &press);
        QCoreApplication::sendEvent(window(), &release);
    }
    QString focusName() const
    {
        return window()->activeFocusItem() ? window()->activeFocusItem()->objectName() : QString();
    }

    // The headings shown, as assistive technology reads them: (name, object name) of each visible
    // item whose role is a heading.
    QList<std::pair<QString, QString>> headings() const
    {
        QList<std::pair<QString, QString>> found;
        QList<QQuickItem*> pending{window()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (!item->isVisible() || item->opacity() == 0)
                continue;
            pending += item->childItems();
            QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(item);
            if (readable && readable->role() == QAccessible::Heading)
                found.append({readable->text(QAccessible::Name), item->property("text").toString()});
        }
        return found;
    }
    void expectNamedHeadings(const char* screen)
    {
        SCOPED_TRACE(screen);
        const auto shown = headings();
        for (const auto& [name, text] : shown) {
            EXPECT_FALSE(name.trimmed().isEmpty()) << "a heading reading \"" << text.toStdString() << "\" has no name";
            if (!text.isEmpty()) {
                EXPECT_EQ(name, text);
            }
        }
    }
};

// Tab moves from the composer to the controls after it (the send button, the prompt cards, the
// observation's Pause) and Shift+Tab back into it; the text keeps no tab character either way.
TEST_F(MainWindowKeyboardTest, TabLeavesTodaysComposerWithoutTypingATab)
{
    makeApp();
    app->state().settings().setHasCompletedOnboarding(true);
    window()->show();
    window()->requestActivate();
    settle();
    ASSERT_EQ(router().selectedPage(), Page::today);
    QQuickItem* input = find("conversationInput");
    ASSERT_TRUE(input);
    input->forceActiveFocus(Qt::MouseFocusReason);
    for (const QChar c : QStringLiteral("plan the week")) {
        const int code = c == u' ' ? int(Qt::Key_Space) : int(Qt::Key_A) + (c.unicode() - u'a');
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window(), &press);
        QCoreApplication::sendEvent(window(), &release);
    }
    ASSERT_EQ(input->property("text").toString(), QStringLiteral("plan the week"));

    tab();
    EXPECT_EQ(focusName(), QStringLiteral("conversationSend"));
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("plan the week"));
    // On through the prompt cards, each reached in turn.
    QStringList reached;
    for (int i = 0; i < 4; ++i) {
        tab();
        reached.append(focusName());
    }
    EXPECT_EQ(reached.filter(QStringLiteral("todayPrompt:")).size(), 4) << reached.join(u' ').toStdString();
    keep(QStringLiteral("today_tab_to_the_last_prompt_card"));
    // And from the cards to the observation's Pause.
    EXPECT_TRUE(find("observationButton")->isVisible());
    tab();
    EXPECT_EQ(focusName(), QStringLiteral("observationButton"));
    tab(true);

    for (int i = 0; i < 6 && focusName() != QLatin1String("conversationInput"); ++i)
        tab(true);
    EXPECT_EQ(focusName(), QStringLiteral("conversationInput"));
    // And out backwards, past the composer's start.
    tab(true);
    EXPECT_NE(focusName(), QStringLiteral("conversationInput"));
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("plan the week"));
}

// After the sidebar's "新对话", pressed with the keyboard or clicked, the keys are in the new
// conversation's composer, from a conversation, from another page and from the empty chat alike:
// left in the sidebar, what the user typed next went nowhere.
TEST_F(MainWindowKeyboardTest, NewConversationLeavesTheKeysInTheComposer)
{
    makeApp();
    app->state().settings().setHasCompletedOnboarding(true);
    window()->show();
    window()->requestActivate();
    settle();
    ConversationSessionStore& sessions = app->state().conversations().sessionStore();
    const struct {
        const char* from;
        std::function<void()> open;
    } starts[] = {
        {"a conversation", [&] { sessions.startNewSession(QStringLiteral("周报")); router().navigate(Page::chats); }},
        {"the today page", [&] { router().navigate(Page::today); }},
        {"the empty chat", [&] { sessions.clearActive(); router().navigate(Page::chats); }},
    };
    int inputTime = 0;
    for (const bool clicked : {false, true}) {
        for (const auto& start : starts) {
            SCOPED_TRACE(start.from);
            SCOPED_TRACE(clicked ? "clicked" : "keyboard");
            start.open();
            settle();
            QQuickItem* row = find("newConversation");
            ASSERT_TRUE(row);
            if (clicked) {
                inputTime += 10000;
                const QPointF at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
                const QPointF global = window()->mapToGlobal(at);
                qt_handleMouseEvent(window(), at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, Qt::NoModifier, inputTime);
                qt_handleMouseEvent(window(), at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, Qt::NoModifier,
                                    inputTime + 50);
            } else {
                row->forceActiveFocus(Qt::TabFocusReason);
                key(Qt::Key_Space);
            }
            settle();
            EXPECT_FALSE(sessions.activeSession());
            EXPECT_EQ(focusName().toStdString(), "composerInput");
        }
    }
}

// Tab through the pending cards at the window's least and default sizes: every button of a card
// that takes the focus is scrolled into the list's view, whole, however far down its card lies.
TEST_F(MainWindowKeyboardTest, TabThroughThePendingCardsScrollsEachFocusedButtonIntoView)
{
    makeApp();
    app->state().settings().setHasCompletedOnboarding(true);
    app->state().settings().setAutoAnalyze(false);
    QList<PendingAction> inbox;
    for (int i = 0; i < 12; ++i) {
        PendingAction action;
        action.id = QStringLiteral("inbox-%1").arg(i);
        action.title = QStringLiteral("建议 %1").arg(i);
        action.detail = QString(QStringLiteral("细节 ")).repeated(1 + i % 5);
        action.createdAt = clock.now().addSecs(-600 - i);
        inbox.append(action);
    }
    app->state().sessions().setCurrentPendingActions(inbox);
    window()->show();
    window()->requestActivate();
    router().navigate(Page::tasks);
    router().switchTasksSubmodule(NavigationRouter::TasksSubmodule::pending);
    for (const QSize size : {QSize(680, 520), QSize(800, 600)}) {
        SCOPED_TRACE(size.width());
        window()->resize(size);
        settle();
        QQuickItem* list = find("pendingList");
        ASSERT_TRUE(list);
        list->setProperty("contentY", -list->property("topMargin").toReal());
        // From the pending tab, the first control before the list.
        QQuickItem* pendingTab = nullptr;
        for (QList<QQuickItem*> pending{window()->contentItem()}; !pending.isEmpty() && !pendingTab;) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == QString::fromUtf8("tab:待确认") && item->isVisible())
                pendingTab = item;
            pending += item->childItems();
        }
        ASSERT_TRUE(pendingTab);
        pendingTab->forceActiveFocus(Qt::TabFocusReason);
        int inList = 0;
        qreal deepest = 0;
        for (int i = 0; i < 80; ++i) {
            tab();
            settle();
            QQuickItem* focused = window()->activeFocusItem();
            if (!focused || !list->isAncestorOf(focused))
                continue;
            ++inList;
            const QRectF shown = focused->mapRectToItem(list, QRectF(0, 0, focused->width(), focused->height()));
            deepest = std::max(deepest, list->property("contentY").toReal());
            EXPECT_GE(shown.top(), -0.5) << i << " " << focused->objectName().toStdString();
            EXPECT_LE(shown.bottom(), list->height() + 0.5) << i << " " << focused->objectName().toStdString();
        }
        // The walk went through many cards, down past the first screenful.
        EXPECT_GT(inList, 20);
        EXPECT_GT(deepest, list->height());
        keep(QStringLiteral("pending_tab_%1").arg(size.width()));
    }
}

// The shown items of the window's scene, pop-ups included, parents first.
QList<QQuickItem*> shownItems(const QQuickWindow& window)
{
    QQuickItem* top = window.contentItem();
    while (top->parentItem())
        top = top->parentItem();
    QList<QQuickItem*> shown;
    for (QList<QQuickItem*> pending{top}; !pending.isEmpty();) {
        QQuickItem* item = pending.takeFirst();
        if (!item->isVisible())
            continue;
        shown.append(item);
        pending += item->childItems();
    }
    return shown;
}

// The open pop-ups of the window (menus, sheets).
QSet<QObject*> openPopups(const QQuickWindow& window)
{
    QSet<QObject*> open;
    for (QQuickItem* item : shownItems(window))
        if (item->inherits("QQuickPopupItem") && item->parent())
            open.insert(item->parent());
    return open;
}

// Each button that opens a menu (a conversation's "…" in the sidebar, "派发" on a card, the
// dispatch history's export, the item editor's reminder, the account button) opens it with the
// menu key and with Shift+F10 as with Space, and Escape gives the keys back to it.
TEST_F(MainWindowKeyboardTest, TheMenuKeyAndShiftF10OpenEveryButtonsMenu)
{
    makeApp();
    app->state().settings().setHasCompletedOnboarding(true);
    app->state().settings().setAutoAnalyze(false);
    const QString item = [&] {
        TimelineStore::UnscheduledItemInput input;
        input.id = QStringLiteral("menu-item");
        input.title = QStringLiteral("写周报");
        const QString id = app->state().timeline().addUnscheduledItem(input).itemID;
        app->state().timeline().scheduleUnscheduled(id, clock.now(), std::nullopt);
        return id;
    }();
    app->state().conversations().sessionStore().startNewSession(QStringLiteral("周报的提纲"));
    // A run, for the dispatch history's list and its export.
    createdRun(item, QStringLiteral("写周报"));
    window()->show();
    window()->requestActivate();
    window()->resize(680, 520);
    settle();
    ConversationListModel& list = app->conversationList();
    ASSERT_FALSE(list.recentRows().isEmpty());
    const QString talk = list.recentRows().constFirst().toMap().value(QStringLiteral("id")).toString();
    PlanHomeModel& plan = app->planPage();
    const struct {
        const char* button;
        std::function<void()> reach;
        std::function<void()> leave = [] {};
    } buttons[] = {
        {"moreButton", [&] { list.open(talk); }},
        {"dispatchMenu", [&] {
             router().setSelectedTasksSubmodule(NavigationRouter::TasksSubmodule::todayTasks);
             router().navigate(Page::tasks);
             settle();
             plan.dayList()->toggleExpanded(item);
         }},
        // (Beside the run it shows: at the least size the list gives way to the run.)
        {"exportMenu", [&] {
             window()->resize(1100, 760);
             router().navigate(Page::history);
             router().switchHistorySubmodule(NavigationRouter::HistorySubmodule::taskDispatch);
         },
         [&] { window()->resize(680, 520); }},
        {"editorReminder", [&] {
             router().navigate(Page::tasks);
             settle();
             plan.dayList()->openEditor(item);
         },
         [&] { plan.editor()->cancel(); }},
        {"identityButton", [] {}},
    };
    for (const auto& button : buttons) {
        SCOPED_TRACE(button.button);
        button.reach();
        settle();
        QQuickItem* shown = nullptr;
        EXPECT_TRUE(test::spinUntil([&] {
            shown = nullptr;
            for (QQuickItem* candidate : shownItems(*window()))
                if (!shown && candidate->objectName() == QLatin1String(button.button) && candidate->isEnabled())
                    shown = candidate;
            return shown != nullptr;
        }, 10s));
        if (!shown)
            continue;
        for (const auto& [code, modifiers] : {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier},
                                              std::pair{Qt::Key_Space, Qt::NoModifier}}) {
            SCOPED_TRACE(code);
            shown->forceActiveFocus(Qt::TabFocusReason);
            ASSERT_TRUE(shown->hasActiveFocus());
            const QSet<QObject*> before = openPopups(*window());
            key(code, modifiers);
            EXPECT_TRUE(test::spinUntil([&] { return openPopups(*window()).size() > before.size(); }, 10s)) << "no menu opened";
            settle();
            if (code == Qt::Key_Menu)
                keep(QStringLiteral("menu_key_%1").arg(QLatin1String(button.button)));
            key(Qt::Key_Escape);
            EXPECT_TRUE(test::spinUntil([&] { return openPopups(*window()) == before; }, 10s)) << "Escape leaves the menu open";
            settle();
            EXPECT_EQ(window()->activeFocusItem(), shown) << "the keys are not back on the button";
        }
        button.leave();
        settle();
    }
}

// Each step of the wizard and each page of the dashboard, in both languages: every heading shown is
// read out with its text, and the wizard's steps and Today have one.
TEST_F(MainWindowKeyboardTest, EveryHeadingIsReadOutWithItsText)
{
    for (const char* language : {"zh", "en"}) {
        SCOPED_TRACE(language);
        qputenv("VESK_LANGUAGE", language);
        makeApp();
        for (int step = 0; step < 6 && shell().screen() == Screen::onboarding; ++step) {
            const std::string name = "wizard step " + std::to_string(step);
            EXPECT_FALSE(headings().isEmpty()) << name;
            expectNamedHeadings(name.c_str());
            shell().onboarding()->primaryAction();
            settle();
        }
        ASSERT_EQ(shell().screen(), Screen::dashboard);
        const struct {
            Page page;
            const char* name;
            bool hasHeading;
        } pages[] = {{Page::today, "today", true},        {Page::tasks, "tasks", false},
                     {Page::insights, "insights", false}, {Page::history, "history", false},
                     {Page::connectors, "connectors", false}, {Page::settings, "settings", false}};
        for (const auto& page : pages) {
            router().navigate(page.page);
            settle();
            if (page.hasHeading) {
                EXPECT_FALSE(headings().isEmpty()) << page.name;
            }
            expectNamedHeadings(page.name);
        }
        TearDown();
    }
}

// After a row's control acts, from the keys and from the pointer, the keys are on the same kind of
// control of the row that took its place (else of the row before, else on the list), and after a
// menu, a sheet or a confirmation closes, by its buttons, by Return or by Escape, on the control
// that opened it, or, where that went or no longer takes them, on in its list as after a row's
// removal: never nowhere (Tab moved nothing and what was typed was lost), never on a control that
// does something else (a second Space confirmed the next relation or folded the task's group),
// and always on a control drawn within its view. Both languages at both sizes.
TEST_F(MainWindowKeyboardTest, AfterARowsControlOrAClosingPopUpTheKeysAreOnTheSameKindOfControlOrItsOpener)
{
    using Tasks = NavigationRouter::TasksSubmodule;
    // A name, or the start of a name where it ends in ':' (a row's control named after its row).
    const auto matches = [](const QString& name, const char* wanted) {
        const QLatin1String start(wanted);
        return start.endsWith(u':') ? name.startsWith(start) : name == start;
    };
    for (const auto& [language, size] : {std::pair{"zh", QSize(800, 600)}, std::pair{"en", QSize(680, 520)},
                                         std::pair{"en", QSize(800, 600)}, std::pair{"zh", QSize(680, 520)}}) {
        SCOPED_TRACE(language);
        SCOPED_TRACE(size.width());
        qputenv("VESK_LANGUAGE", language);
        makeApp();
        app->state().settings().setHasCompletedOnboarding(true);
        app->state().settings().setAutoAnalyze(false);
        window()->resize(size);
        window()->show();
        window()->requestActivate();
        settle();
        stopTheStartsRecording();
        int inputTime = 0;
        // Whether `item` lies in a row its list shows (not one the list keeps for reuse).
        const auto inUse = [](const QQuickItem* item) {
            for (const QQuickItem* up = item; up && up->parentItem(); up = up->parentItem()) {
                QQuickItem* view = up->parentItem()->parentItem();
                if (!view || !view->inherits("QQuickItemView") || !view->property("reuseItems").toBool()
                    || view->property("contentItem").value<QQuickItem*>() != up->parentItem())
                    continue;
                bool shown = false;
                for (int index = 0; !shown && index < view->property("count").toInt(); ++index) {
                    QQuickItem* row = nullptr;
                    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
                    shown = row == up;
                }
                if (!shown)
                    return false;
            }
            return true;
        };
        // The drawn control named `name` (or whose name starts so) that lies `nth` from the top.
        const auto control = [&](const char* name, int nth = 0) -> QQuickItem* {
            QList<QQuickItem*> found;
            for (QQuickItem* item : shownItems(*window())) {
                if (matches(item->objectName(), name) && item->opacity() > 0 && inUse(item))
                    found.append(item);
            }
            std::stable_sort(found.begin(), found.end(), [](const QQuickItem* a, const QQuickItem* b) {
                return test::sceneCentre(*a).y() < test::sceneCentre(*b).y();
            });
            return nth < found.size() ? found.at(nth) : nullptr;
        };
        // The drawn item showing `text` (a menu's entry).
        const auto withText = [&](const QString& text) -> QQuickItem* {
            for (QQuickItem* item : shownItems(*window())) {
                if (item->inherits("QQuickMenuItem") && item->property("text").toString() == text)
                    return item;
            }
            return nullptr;
        };
        // Presses `item` by the pointer (come from elsewhere, as a hand's) or with Space once Tab
        // has put the keys on it; then lets the window lay out what that changed.
        const auto press = [&](QQuickItem* item, bool pointer) {
            ASSERT_TRUE(item);
            if (pointer) {
                // Out of sight (outside the window, or outside a view that clips it), it is brought
                // into view first, as Tab would.
                const QRectF whole = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                bool shown = QRectF(QPointF(), window()->size()).contains(whole);
                for (const QQuickItem* up = item->parentItem(); shown && up; up = up->parentItem()) {
                    if (up->clip())
                        shown = up->mapRectToScene(QRectF(0, 0, up->width(), up->height())).adjusted(-0.5, -0.5, 0.5, 0.5).contains(whole);
                }
                if (!shown) {
                    item->forceActiveFocus(Qt::TabFocusReason);
                    settle();
                }
                const QPointF at = test::sceneCentre(*item);
                for (const QPointF to : {QPointF(1, 1), at})
                    qt_handleMouseEvent(window(), to, window()->mapToGlobal(to), Qt::NoButton, Qt::NoButton, QEvent::MouseMove,
                                        Qt::NoModifier, inputTime += 1000);
                settle();
                test::clickAt(*window(), at, inputTime);
            } else {
                item->forceActiveFocus(Qt::TabFocusReason);
                key(Qt::Key_Space);
            }
            settle();
            settle();
        };
        const auto opened = [&](const char* name) {
            return test::spinUntil([&] {
                QObject* popup = findObject(name);
                return popup && popup->property("opened").toBool();
            }, 10s);
        };

        RelationshipMemoryStore& people = app->state().relationshipMemory();
        ConversationSessionStore& talks = app->state().conversations().sessionStore();
        PlanHomeModel& plan = app->planPage();
        struct Case {
            const char* name;
            // Fills the store and shows the page.
            std::function<void()> open;
            // Acts, by the pointer or by the keys.
            std::function<void(bool pointer)> act;
            // Where the keys may be then: names, or starts of names ending in ':'.
            std::vector<const char*> after;
            std::function<void()> close = [] {};
        };
        const std::vector<Case> cases{
            {"a proposed relation's reject",
             [&] {
                 for (const PersonRecord& person : people.people())
                     EXPECT_TRUE(people.removePerson(person.id).ok());
                 EXPECT_TRUE(people.upsert(test::relationshipPerson(QStringLiteral("p1"), QStringLiteral("张三"))).ok());
                 for (int i = 0; i < 3; ++i) {
                     const QString project = QStringLiteral("j%1").arg(i);
                     EXPECT_TRUE(people.upsert(test::relationshipProject(project, QStringLiteral("Budget %1").arg(i))).ok());
                     EXPECT_TRUE(people.upsert(test::relationshipLink(QStringLiteral("r%1").arg(i), QStringLiteral("p1"), project,
                                                                      RelationshipFactSource::modelInference,
                                                                      RelationshipStatus::proposed)).ok());
                 }
                 router().navigate(Page::workspace);
                 settle();
                 app->workProfilePage().setShowRelationshipMemory(true);
             },
             [&](bool pointer) { press(control("proposedReject:"), pointer); },
             {"proposedReject:"},
             [&] { app->workProfilePage().setShowRelationshipMemory(false); }},
            {"a sub-step's remove",
             [&] {
                 for (const QString& id : app->state().timeline().allItemIDs())
                     app->state().timeline().removeStoredItem(id);
                 const QString id = planItem(QStringLiteral("Task"));
                 TimelineItem item = *app->state().timeline().storedItem(id);
                 item.subtasks = QList<SubTask>();
                 for (int s = 0; s < 3; ++s) {
                     SubTask step;
                     step.id = QStringLiteral("step-%1").arg(s);
                     step.title = QStringLiteral("Step %1").arg(s);
                     item.subtasks->append(step);
                 }
                 app->state().timeline().updateItem(item);
                 router().setSelectedTasksSubmodule(Tasks::todayTasks);
                 router().navigate(Page::tasks);
                 settle();
                 plan.dayList()->toggleExpanded(id);
             },
             [&](bool pointer) { press(control("stepRemove:", 1), pointer); },
             {"stepRemove:"}},
            {"a conversation archived from its menu",
             [&] {
                 for (int i = 0; i < 3; ++i) {
                     talks.startNewSession(QStringLiteral("Conversation %1").arg(i));
                     clock.advance(std::chrono::minutes(1));
                 }
                 router().navigate(Page::chats);
             },
             [&](bool pointer) {
                 if (pointer) {
                     // The row's "⋯" shows under the pointer.
                     QQuickItem* row = control("recent:", 1);
                     ASSERT_TRUE(row);
                     const QPointF over = test::sceneCentre(*row);
                     qt_handleMouseEvent(window(), over, window()->mapToGlobal(over), Qt::NoButton, Qt::NoButton, QEvent::MouseMove,
                                         Qt::NoModifier, inputTime += 1000);
                     settle();
                     QQuickItem* more = nullptr;
                     for (QQuickItem* item : shownItems(*window()))
                         if (item->objectName() == QLatin1String("moreButton") && item->isEnabled() && row->isAncestorOf(item))
                             more = item;
                     test::clickAt(*window(), test::sceneCentre(*more), inputTime);
                 } else {
                     control("conversationRows")->forceActiveFocus(Qt::TabFocusReason);
                     key(Qt::Key_Home);
                     for (int i = 0; i < 4; ++i)
                         tab();
                     key(Qt::Key_Return);
                 }
                 ASSERT_TRUE(opened("rowMenu"));
                 settle();
                 press(withText(L10n::string(QStringLiteral("归档"))), true);
                 ASSERT_TRUE(opened("archiveAlert"));
                 settle();
                 if (pointer)
                     press(control("archiveConfirm"), true);
                 else
                     key(Qt::Key_Return);
                 settle();
                 settle();
             },
             {"conversationRows", "moreButton"}},
            {"a conversation's rename, closed by Escape",
             [&] { router().navigate(Page::chats); },
             [&](bool pointer) {
                 QQuickItem* rows = control("conversationRows");
                 ASSERT_TRUE(rows);
                 rows->forceActiveFocus(Qt::TabFocusReason);
                 key(Qt::Key_Home);
                 tab();
                 tab();
                 key(Qt::Key_Return);
                 ASSERT_TRUE(opened("rowMenu"));
                 settle();
                 press(withText(L10n::string(QStringLiteral("重命名"))), pointer);
                 ASSERT_TRUE(opened("renameSheet"));
                 settle();
                 key(Qt::Key_Escape);
                 settle();
                 settle();
             },
             {"conversationRows", "moreButton"}},
            {"the add-task sheet closed",
             [&] {
                 router().setSelectedTasksSubmodule(Tasks::todayTasks);
                 router().navigate(Page::tasks);
             },
             [&](bool pointer) {
                 press(control("addTaskButton"), pointer);
                 ASSERT_TRUE(opened("addTaskSheet"));
                 settle();
                 plan.dayList()->setInputText(QString());
                 for (const QChar c : QStringLiteral("milk")) {
                     QKeyEvent press(QEvent::KeyPress, int(Qt::Key_A) + (c.unicode() - u'a'), Qt::NoModifier, QString(c));
                     QCoreApplication::sendEvent(window(), &press);
                 }
                 ASSERT_EQ(plan.dayList()->inputText(), QStringLiteral("milk"));
                 // Closed by its button, and as the task added from the keys closes it (the model's
                 // reading, out of reach here, is what it waits for; Escape is every sheet's test).
                 if (pointer)
                     press(control("addTaskClose"), true);
                 else
                     plan.dayList()->setShowAddTaskSheet(false);
                 settle();
                 settle();
                 EXPECT_FALSE(plan.dayList()->showAddTaskSheet());
             },
             {"addTaskButton"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (const bool pointer : {false, true}) {
                SCOPED_TRACE(pointer ? "by the pointer" : "by the keys");
                c.open();
                settle();
                settle();
                c.act(pointer);
                QQuickItem* focused = window()->activeFocusItem();
                const QString name = focused ? focused->objectName() : QStringLiteral("nothing");
                EXPECT_TRUE(std::any_of(c.after.cbegin(), c.after.cend(), [&](const char* wanted) { return matches(name, wanted); }))
                    << "the keys are on " << name.toStdString() << " ("
                    << (focused ? focused->metaObject()->className() : "") << ")";
                if (focused) {
                    const QList<const QQuickItem*> drawn = test::drawnItems(window()->contentItem()->parentItem()
                                                                                ? window()->contentItem()->parentItem()
                                                                                : window()->contentItem());
                    EXPECT_TRUE(drawn.contains(focused)) << name.toStdString() << " is not drawn";
                    for (QQuickItem* up = focused->parentItem(); up; up = up->parentItem()) {
                        if (up->inherits("QQuickFlickable")) {
                            const QString out = test::focusOutOfSight(*window(), *up);
                            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
                        }
                    }
                }
                keep(QStringLiteral("focus_after_%1_%2_%3_%4")
                         .arg(QString::fromLatin1(c.name).remove(u'\'').remove(u',').replace(u' ', u'_'), pointer ? QStringLiteral("pointer") : QStringLiteral("keys"),
                              QLatin1String(language))
                         .arg(size.width()));
                c.close();
                settle();
            }
        }
        TearDown();
    }
}

} // namespace
} // namespace vesk
