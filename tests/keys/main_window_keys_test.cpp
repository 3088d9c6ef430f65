// The main window used by the keys alone, as main() builds it: every page walked with Tab, each
// control whose act can be repeated or undone pressed with Space, and every menu and sheet it opens
// walked in turn and closed with Escape; both languages, at the window's least and default sizes.
// After every key the keys are on a control that is drawn, in view, enabled and takes keys, inside
// the sheet that is open; after a press on the control pressed (a toggle turned back, a tab chosen),
// and after a sheet or a menu closes on the control that opened it. Then the acts that take a
// control away (a preview closed three ways, a task deleted from its editor, a notice let go, the
// wizard's Back, the last archived conversation restored, an archive confirmed by a double-click, a
// key saved, a note added and undone): the keys stay in the card or row acted on, or its
// neighbour's, never on another task's. Each walk's path is printed.

#include "main/main_window_fixture.h"

#include "support/double_click.h"

#include "core/engine/conversation_engine.h"
#include "core/engine/conversation_session_store.h"
#include "core/execution/agent_execution_store.h"
#include "core/timeline/timeline_store.h"
#include "ui/plan/day_list_model.h"
#include "ui/onboarding/onboarding_model.h"
#include "ui/plan/plan_home_model.h"
#include "ui/settings/settings_view_model.h"
#include "ui/shell/analysis_banner_model.h"
#include "ui/shell/dashboard_model.h"

#include <QAccessible>

#include <iostream>

namespace vesk {
namespace {

using Page = NavigationRouter::Page;
using Tasks = NavigationRouter::TasksSubmodule;

struct Setting {
    const char* language;
    QSize size;
};

// What a press on a control does that the walk can take back: nothing to take back (a tab, a row of
// a list of pages: pressed again it stays), the same press again (a toggle), or Escape (it opens a
// menu or a sheet, walked before it closes).
enum class Undo { none, again, escape };

// The controls the walk presses, by their name or the start of it (ending in ':').
const struct {
    const char* name;
    Undo undo;
} pressed[] = {
    {"tab:", Undo::none},          {"submodule:", Undo::none},    {"topicTab:", Undo::none},
    {"category:", Undo::none},     {"settingsRow:", Undo::none},  {"status:", Undo::again},
    {"cardHeader:", Undo::again},  {"dispatchMenu", Undo::escape}, {"moreButton", Undo::escape},
    {"addTaskButton", Undo::escape}, {"plusButton", Undo::escape}, {"organizeHistory", Undo::escape},
    {"identityButton", Undo::escape}, {"manageGoals", Undo::escape}, {"connector:", Undo::escape},
    {"exportMenu", Undo::escape},   {"editorReminder", Undo::escape}, {"stepToggle:", Undo::again},
    {"historyToggle", Undo::again}, {"logToggle", Undo::again},    {"groupHeader:", Undo::again},
    {"reviewSwitch", Undo::again},
};

QString kindOf(const QString& name)
{
    const qsizetype colon = name.indexOf(u':');
    return colon > 0 ? name.left(colon + 1) : name;
}

bool matches(const QString& name, const char* wanted)
{
    const QLatin1String start(wanted);
    return start.endsWith(u':') ? name.startsWith(start) : name == start;
}

class MainWindowKeysTest : public MainWindowTest, public ::testing::WithParamInterface<Setting> {
protected:
    void launch()
    {
        qputenv("VESK_LANGUAGE", GetParam().language);
        makeApp();
        app->state().settings().setHasCompletedOnboarding(true);
        // Observing starts with the wizard's end and, with no key, shows the analysis failure over
        // the pages: each page is walked in the room it leaves them (where it came in the middle of
        // a walk on one machine and not on another, the pages' room did too).
        ASSERT_TRUE(test::spinUntil([&] { return dashboard().banner()->hasFailure(); }, std::chrono::seconds(20)));
        app->state().settings().setAutoAnalyze(false);
        window()->resize(GetParam().size);
        window()->show();
        window()->requestActivate();
        settle();
        stopTheStartsRecording();
        label = QStringLiteral("%1 %2x%3").arg(QLatin1String(GetParam().language)).arg(GetParam().size.width()).arg(GetParam().size.height());
    }

    QQuickItem* scene() const
    {
        QQuickItem* root = window()->contentItem();
        while (root->parentItem())
            root = root->parentItem();
        return root;
    }

    // The open pop-ups' items, bottom first.
    QList<QQuickItem*> popups() const
    {
        QList<QQuickItem*> open;
        for (QQuickItem* layer : scene()->childItems()) {
            if (!layer->inherits("QQuickOverlay"))
                continue;
            for (QQuickItem* item : layer->childItems()) {
                if (item->inherits("QQuickPopupItem") && item->isVisible() && item->parent()
                    && item->parent()->property("visible").toBool())
                    open.append(item);
            }
        }
        std::stable_sort(open.begin(), open.end(), [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
        return open;
    }

    // The focused control as the path names it: its name, else its kind and what it reads as.
    static QString named(const QQuickItem* item)
    {
        if (!item)
            return QStringLiteral("(nothing)");
        if (!item->objectName().isEmpty())
            return item->objectName();
        QString read = item->property("text").toString();
        if (read.isEmpty()) {
            if (QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(const_cast<QQuickItem*>(item)))
                read = readable->text(QAccessible::Name);
        }
        return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(item->metaObject()->className()).section(u'_', 0, 0), read);
    }

    // What is wrong with where the keys are, or empty: they are on a control drawn (shown and not
    // transparent, of some size, inside the window), enabled, taking keys (a Tab stop, a text input,
    // an open menu's list), within the visible part of every scrolling view it is in, and inside the
    // topmost modal pop-up while one is open.
    QString fault() const
    {
        QQuickItem* focused = window()->activeFocusItem();
        if (!focused || focused == window()->contentItem())
            return QStringLiteral("the keys are on no control");
        const QString name = named(focused);
        for (const QQuickItem* up = focused; up; up = up->parentItem()) {
            if (!up->isVisible() || up->opacity() == 0)
                return name + QStringLiteral(" is not drawn");
        }
        if (!focused->isEnabled())
            return name + QStringLiteral(" is disabled");
        if (focused->width() <= 0 || focused->height() <= 0)
            return name + QStringLiteral(" has no size");
        QQuickItem* popupItem = nullptr;
        for (QQuickItem* up = focused; up && !popupItem; up = up->parentItem()) {
            if (up->inherits("QQuickPopupItem"))
                popupItem = up;
        }
        const bool menuList = focused->inherits("QQuickItemView") && popupItem && popupItem->parent()
                              && popupItem->parent()->inherits("QQuickMenu");
        if (!focused->activeFocusOnTab() && !focused->inherits("QQuickTextInput") && !focused->inherits("QQuickTextEdit") && !menuList)
            return name + QStringLiteral(" takes no keys (") + QString::fromLatin1(focused->metaObject()->className()) + u')';
        const QRectF at = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
        if (!QRectF(QPointF(), window()->size()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(at))
            return name + QStringLiteral(" lies outside the window");
        for (QQuickItem* up = focused->parentItem(); up; up = up->parentItem()) {
            if (up->inherits("QQuickFlickable")) {
                if (const QString out = test::focusOutOfSight(*window(), *up); !out.isEmpty())
                    return out;
            }
        }
        const QList<QQuickItem*> open = popups();
        QQuickItem* modal = nullptr;
        for (QQuickItem* item : open) {
            if (item->parent()->property("modal").toBool())
                modal = item;
        }
        if (modal && !(popupItem && open.indexOf(popupItem) >= open.indexOf(modal)))
            return name + QStringLiteral(" lies behind the open sheet");
        return {};
    }

    // A key to the window, then the window laid out; the path gets the key and where the keys went.
    void press(int code, const char* shown, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QString text = code == Qt::Key_Tab ? QStringLiteral("\t") : code == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent down(QEvent::KeyPress, code, modifiers, text);
        QKeyEvent up(QEvent::KeyRelease, code, modifiers, text);
        QCoreApplication::sendEvent(window(), &down);
        QCoreApplication::sendEvent(window(), &up);
        settle();
        settle();
        const QString now = named(window()->activeFocusItem());
        path.append(shown ? QStringLiteral("[%1] %2").arg(QLatin1String(shown), now) : now);
        const QString wrong = fault();
        EXPECT_TRUE(wrong.isEmpty()) << label.toStdString() << ", " << where.toStdString() << ": after "
                                     << (shown ? shown : "Tab") << ", " << wrong.toStdString() << "\n  path: "
                                     << path.join(QStringLiteral(" > ")).toStdString();
    }

    // Tabs through the pop-up the keys are in (a menu by its arrows), then closes it with Escape:
    // the keys are back on `opener`.
    void walkPopup(const QString& opener)
    {
        QQuickItem* popupItem = popups().constLast();
        const bool menu = popupItem->parent()->inherits("QQuickMenu");
        QSet<QQuickItem*> seen;
        for (int step = 0; step < 24; ++step) {
            press(menu ? Qt::Key_Down : Qt::Key_Tab, menu ? "Down" : nullptr);
            QQuickItem* focused = window()->activeFocusItem();
            if (!focused || seen.contains(focused) || !popups().contains(popupItem))
                break;
            seen.insert(focused);
        }
        for (int step = 0; step < 3 && popups().contains(popupItem); ++step)
            press(Qt::Key_Escape, "Escape");
        EXPECT_FALSE(popups().contains(popupItem)) << label.toStdString() << ", " << where.toStdString() << ": Escape left "
                                                   << opener.toStdString() << "'s pop-up open";
        EXPECT_EQ(named(window()->activeFocusItem()).toStdString(), opener.toStdString())
            << label.toStdString() << ", " << where.toStdString() << ": the keys are not back on the control that opened the pop-up"
            << "\n  path: " << path.join(QStringLiteral(" > ")).toStdString();
        EXPECT_TRUE(window()->activeFocusItem()->property("visualFocus").toBool())
            << label.toStdString() << ", " << where.toStdString() << ": the opener shows no ring";
    }

    // Walks the page shown from the sidebar's first row with Tab until the keys are back in the
    // sidebar, pressing each control of the table once (but those `kept` names).
    void walk(const QString& page, const QStringList& kept = {})
    {
        where = page;
        path.clear();
        settle();
        QQuickItem* start = find("row:today");
        ASSERT_TRUE(start);
        start->forceActiveFocus(Qt::TabFocusReason);
        QSet<QString> done;
        bool inPage = false;
        for (int step = 0; step < 150; ++step) {
            press(Qt::Key_Tab, nullptr);
            QQuickItem* focused = window()->activeFocusItem();
            if (!focused)
                break;
            const bool inSidebar = find("sidebar") && find("sidebar")->isAncestorOf(focused);
            if (inPage && inSidebar)
                break;
            inPage = inPage || !inSidebar;
            const QString name = focused->objectName();
            if (inSidebar || name.isEmpty() || done.contains(name))
                continue;
            for (const auto& entry : pressed) {
                if (!matches(name, entry.name) || kept.contains(QLatin1String(entry.name)))
                    continue;
                done.insert(name);
                // A tab or a page's row not chosen: chosen, then the one chosen before again.
                QString chosen;
                bool chosenBefore = false;
                if (entry.undo == Undo::none && !focused->property("accessibleChecked").toBool()) {
                    for (QQuickItem* item : test::visibleItems(*window())) {
                        if (item != focused && item->property("accessibleChecked").toBool() && item->isEnabled()
                            && kindOf(item->objectName()) == kindOf(name) && !item->objectName().isEmpty()) {
                            chosen = item->objectName();
                            const QPointF a = test::sceneCentre(*item);
                            const QPointF b = test::sceneCentre(*focused);
                            chosenBefore = a.y() < b.y() - 0.5 || (std::abs(a.y() - b.y()) <= 0.5 && a.x() < b.x());
                        }
                    }
                }
                const qsizetype before = popups().size();
                press(Qt::Key_Space, "Space");
                if (popups().size() > before) {
                    walkPopup(name);
                } else if (entry.undo == Undo::again && !test::visibleNamed(*window(), name)) {
                    // Its row left the list (a task of the days ahead, done): the keys are on the same
                    // control of the row that took its place, and the fixture takes the act back.
                    EXPECT_EQ(kindOf(named(window()->activeFocusItem())).toStdString(), kindOf(name).toStdString())
                        << label.toStdString() << ", " << where.toStdString() << ": the keys left the rows"
                        << "\n  path: " << path.join(QStringLiteral(" > ")).toStdString();
                    ASSERT_TRUE(name.startsWith(QLatin1String("status:")));
                    app->state().timeline().toggleItemDone(name.section(u':', 1));
                    settle();
                    break;
                } else if (entry.undo == Undo::again) {
                    EXPECT_EQ(named(window()->activeFocusItem()).toStdString(), name.toStdString())
                        << label.toStdString() << ", " << where.toStdString() << ": the keys left the control pressed";
                    press(Qt::Key_Space, "Space");
                }
                EXPECT_EQ(named(window()->activeFocusItem()).toStdString(), name.toStdString())
                    << label.toStdString() << ", " << where.toStdString() << ": the keys left the control pressed"
                    << "\n  path: " << path.join(QStringLiteral(" > ")).toStdString();
                if (!chosen.isEmpty()) {
                    for (int step = 0; step < 12 && named(window()->activeFocusItem()) != chosen; ++step) {
                        if (chosenBefore)
                            press(Qt::Key_Backtab, "Shift+Tab", Qt::ShiftModifier);
                        else
                            press(Qt::Key_Tab, nullptr);
                    }
                    if (named(window()->activeFocusItem()) == chosen) {
                        press(Qt::Key_Space, "Space");
                        EXPECT_EQ(named(window()->activeFocusItem()).toStdString(), chosen.toStdString())
                            << label.toStdString() << ", " << where.toStdString() << ": the keys left the control pressed";
                        done.insert(chosen);
                        for (int step = 0; step < 12 && named(window()->activeFocusItem()) != name; ++step) {
                            if (chosenBefore)
                                press(Qt::Key_Tab, nullptr);
                            else
                                press(Qt::Key_Backtab, "Shift+Tab", Qt::ShiftModifier);
                        }
                    }
                }
                break;
            }
        }
        std::cout << "[" << label.toStdString() << "] " << where.toStdString() << ": " << path.join(QStringLiteral(" > ")).toStdString()
                  << std::endl;
    }


    // Tab until the keys are on a control `at` accepts (at most `most` Tabs); whether they got there.
    bool tabTo(const std::function<bool(const QQuickItem*)>& at, int most = 60)
    {
        for (int step = 0; step < most; ++step) {
            if (window()->activeFocusItem() && at(window()->activeFocusItem()))
                return true;
            press(Qt::Key_Tab, nullptr);
        }
        return window()->activeFocusItem() && at(window()->activeFocusItem());
    }
    static std::function<bool(const QQuickItem*)> namedAs(const QString& name)
    {
        return [name](const QQuickItem* item) { return item->objectName() == name; };
    }
    static std::function<bool(const QQuickItem*)> reading(const QString& text)
    {
        return [text](const QQuickItem* item) { return item->property("text").toString() == text; };
    }
    // Whether the pop-up named `name` is open (and has opened), waiting for it to.
    bool opened(const char* name)
    {
        return test::spinUntil([&] {
            QObject* popup = findObject(name);
            return popup && popup->property("opened").toBool();
        }, std::chrono::seconds(10));
    }
    bool closed(const char* name)
    {
        return test::spinUntil([&] {
            QObject* popup = findObject(name);
            return !popup || !popup->property("visible").toBool();
        }, std::chrono::seconds(10));
    }
    // The task the keys are on (the id of the "row:<id>" card they lie in), or empty.
    QString taskOfKeys() const
    {
        for (const QQuickItem* up = window()->activeFocusItem(); up; up = up->parentItem()) {
            if (up->objectName().startsWith(QLatin1String("row:")))
                return up->objectName().mid(4);
        }
        return {};
    }
    // Whether the keys lie in the pop-up named `name`.
    bool keysIn(const char* name) const
    {
        QObject* popup = findObject(name);
        const QQuickItem* popupItem = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
        popupItem = popupItem ? popupItem->parentItem() : nullptr;
        return popupItem && popupItem->isAncestorOf(window()->activeFocusItem());
    }
    std::string trail() const { return label.toStdString() + ", " + where.toStdString() + "\n  path: " + path.join(QStringLiteral(" > ")).toStdString(); }

    QString planItem(const QString& title, int steps)
    {
        const QString id = MainWindowTest::planItem(title);
        TimelineItem item = *app->state().timeline().storedItem(id);
        item.subtasks = QList<SubTask>();
        for (int s = 0; s < steps; ++s) {
            SubTask step;
            step.id = QStringLiteral("%1-step-%2").arg(id).arg(s);
            step.title = QStringLiteral("Step %1").arg(s + 1);
            item.subtasks->append(step);
        }
        app->state().timeline().updateItem(item);
        return id;
    }

    QString label;
    QString where;
    QStringList path;
    int inputTime = 0;
};

TEST_P(MainWindowKeysTest, TodayAndTheTasksPagesAndTheirSheets)
{
    launch();
    const QString first = planItem(QStringLiteral("整理昨天会议笔记"), 2);
    planItem(QStringLiteral("写周报"), 0);
    createdRun(first, QStringLiteral("整理昨天会议笔记"));
    PlanHomeModel& plan = app->planPage();

    router().navigate(Page::today);
    walk(QStringLiteral("today"));
    for (const auto& [tab, name] : {std::pair{Tasks::pending, "tasks, pending"}, std::pair{Tasks::todayTasks, "tasks, today"},
                                    std::pair{Tasks::calendar, "tasks, calendar"}}) {
        router().setSelectedTasksSubmodule(tab);
        router().navigate(Page::tasks);
        settle();
        walk(QString::fromLatin1(name));
    }
    // The card opened: its sub-steps, its actions and the menu of "派发".
    router().setSelectedTasksSubmodule(Tasks::todayTasks);
    router().navigate(Page::tasks);
    settle();
    plan.dayList()->toggleExpanded(first);
    // (One card is open at a time: the walk opens none of the others.)
    walk(QStringLiteral("tasks, a card opened"), {QStringLiteral("cardHeader:")});
}

TEST_P(MainWindowKeysTest, TheOtherPagesAndTheirSheets)
{
    launch();
    ConversationSessionStore& talks = app->state().conversations().sessionStore();
    for (int i = 0; i < 3; ++i) {
        talks.startNewSession(QStringLiteral("Conversation %1").arg(i));
        clock.advance(std::chrono::minutes(1));
    }
    const QString item = MainWindowTest::planItem(QStringLiteral("写周报"));
    createdRun(item, QStringLiteral("写周报"));
    for (const auto& [page, name] : {std::pair{Page::insights, "insights"}, std::pair{Page::history, "history"},
                                     std::pair{Page::connectors, "connectors"}, std::pair{Page::workspace, "workspace"},
                                     std::pair{Page::chats, "chats"}, std::pair{Page::settings, "settings"}}) {
        router().navigate(page);
        walk(QString::fromLatin1(name));
    }
    // Each page of the settings.
    for (const char* page : {"privacy", "notifications", "memory", "skills", "context", "system"}) {
        dashboard().settingsPage()->selectPage(QString::fromLatin1(page));
        walk(QStringLiteral("settings, ") + QLatin1String(page), {QStringLiteral("settingsRow:")});
    }
}


// The dispatch preview, opened from the keys through "派发"'s menu, has the keys while it is open,
// and gives them back to "派发" of the same card however it closes; "Open and fill in" leaves them
// in the same card. Then the pasted result's sheet, opened from the card's "粘贴结果", and the task
// deleted from its editor by the keys, and the recycle notice's "知道了": the keys stay in the card,
// on the row that took the deleted one's place or on the page, never on another task's control.
TEST_P(MainWindowKeysTest, TheCardsSheetsGiveTheKeysBackToTheCard)
{
    launch();
    const QString item = planItem(QStringLiteral("整理昨天会议笔记"), 0);
    // A second task whose run is under way, its result to paste.
    const QString running = planItem(QStringLiteral("写周报"), 0);
    const QString run = createdRun(running, QStringLiteral("写周报"));
    for (const AgentExecutionStatus step : {AgentExecutionStatus::openingTool, AgentExecutionStatus::delivered, AgentExecutionStatus::running})
        app->state().agentExecutions().transition(run, step, AgentExecutionEvidenceSource::adapter, {}, std::nullopt, std::nullopt, clock.now());
    router().setSelectedTasksSubmodule(Tasks::todayTasks);
    router().navigate(Page::tasks);
    settle();
    app->planPage().dayList()->toggleExpanded(item);
    settle();
    for (const char* close : {"Escape", "Cancel", "Open and fill in"}) {
        where = QStringLiteral("the dispatch preview closed by ") + QLatin1String(close);
        path.clear();
        QQuickItem* pill = test::visibleNamed(*window(), QStringLiteral("dispatchMenu"));
        ASSERT_TRUE(pill) << trail();
        pill->forceActiveFocus(Qt::TabFocusReason);
        press(Qt::Key_Space, "Space");
        press(Qt::Key_Down, "Down");
        press(Qt::Key_Return, "Return");
        ASSERT_TRUE(opened("dispatchPreviewSheet")) << trail();
        settle();
        EXPECT_TRUE(keysIn("dispatchPreviewSheet")) << "the preview opened without the keys: " << trail();
        if (QLatin1String(close) == QLatin1String("Escape")) {
            press(Qt::Key_Escape, "Escape");
        } else {
            ASSERT_TRUE(tabTo(namedAs(QLatin1String(close) == QLatin1String("Cancel") ? QStringLiteral("previewCancel")
                                                                                       : QStringLiteral("previewSend")), 30))
                << trail();
            press(Qt::Key_Return, "Return");
        }
        ASSERT_TRUE(closed("dispatchPreviewSheet")) << trail();
        settle();
        path.append(named(window()->activeFocusItem()));
        EXPECT_EQ(taskOfKeys().toStdString(), item.toStdString()) << "the keys left the card: " << trail();
        if (QLatin1String(close) != QLatin1String("Open and fill in")) {
            EXPECT_EQ(named(window()->activeFocusItem()).toStdString(), "dispatchMenu") << trail();
        }
        EXPECT_TRUE(window()->activeFocusItem()->property("visualFocus").toBool()) << "no ring: " << trail();
        EXPECT_TRUE(fault().isEmpty()) << fault().toStdString() << ", " << trail();
    }
    std::cout << "[" << label.toStdString() << "] " << where.toStdString() << ": " << path.join(QStringLiteral(" > ")).toStdString() << std::endl;

    // The run under way offers its result to paste.
    where = QStringLiteral("the pasted result");
    path.clear();
    app->planPage().dayList()->toggleExpanded(running);
    settle();
    QQuickItem* runningCard = test::visibleNamed(*window(), QStringLiteral("cardHeader:") + running);
    ASSERT_TRUE(runningCard) << trail();
    runningCard->forceActiveFocus(Qt::TabFocusReason);
    if (!test::visibleNamed(*window(), QStringLiteral("pasteResult"))) {
        ASSERT_TRUE(tabTo(namedAs(QStringLiteral("historyToggle")))) << trail();
        press(Qt::Key_Space, "Space");
    }
    ASSERT_TRUE(tabTo(namedAs(QStringLiteral("pasteResult")))) << trail();
    press(Qt::Key_Space, "Space");
    ASSERT_TRUE(opened("manualResultSheet")) << trail();
    settle();
    EXPECT_TRUE(keysIn("manualResultSheet")) << trail();
    press(Qt::Key_Escape, "Escape");
    ASSERT_TRUE(closed("manualResultSheet")) << trail();
    settle();
    EXPECT_EQ(named(window()->activeFocusItem()).toStdString(), "pasteResult") << trail();
    EXPECT_EQ(taskOfKeys().toStdString(), running.toStdString()) << trail();

    app->planPage().dayList()->toggleExpanded(item);
    settle();
    std::cout << "[" << label.toStdString() << "] " << where.toStdString() << ": " << path.join(QStringLiteral(" > ")).toStdString() << std::endl;

    // The task deleted from its editor: the keys on the row that took its place or the page, then
    // the recycle notice let go.
    where = QStringLiteral("a task deleted from its editor");
    path.clear();
    QStringList before;
    for (int i = 0; i < 100; ++i) {
        const QString id = app->planPage().dayList()->rowAt(i).value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            break;
        before.append(id);
    }
    const qsizetype at = before.indexOf(item);
    ASSERT_GE(at, 0);
    ASSERT_TRUE(tabTo(namedAs(QStringLiteral("fillInContext")))) << trail();
    press(Qt::Key_Space, "Space");
    ASSERT_TRUE(opened("itemEditorSheet") || test::visibleNamed(*window(), QStringLiteral("editorDelete"))) << trail();
    settle();
    ASSERT_TRUE(tabTo(namedAs(QStringLiteral("editorDelete")))) << trail();
    press(Qt::Key_Space, "Space");
    ASSERT_TRUE(test::spinUntil([&] { return settle(), test::visibleNamed(*window(), QStringLiteral("editorDeleteConfirm")) != nullptr; }))
        << trail();
    if (named(window()->activeFocusItem()) != QLatin1String("editorDeleteConfirm")) {
        ASSERT_TRUE(tabTo(namedAs(QStringLiteral("editorDeleteConfirm")), 6)) << trail();
    }
    press(Qt::Key_Return, "Return");
    ASSERT_TRUE(test::spinUntil([&] { return settle(), !app->state().timeline().storedItem(item); })) << trail();
    settle();
    path.append(named(window()->activeFocusItem()));
    const QString task = taskOfKeys();
    const QStringList neighbours{before.value(at + 1), before.value(at - 1)};
    EXPECT_TRUE(task.isEmpty() || neighbours.contains(task)) << "the keys are on another task's control: " << trail();
    EXPECT_TRUE(fault().isEmpty()) << fault().toStdString() << ", " << trail();
    QQuickItem* toast = test::visibleNamed(*window(), QStringLiteral("deleteToast"));
    ASSERT_TRUE(toast) << trail();
    ASSERT_TRUE(tabTo([&](const QQuickItem* item) { return toast->isAncestorOf(item) && reading(L10n::string(QStringLiteral("知道了")))(item); }, 80))
        << trail();
    press(Qt::Key_Space, "Space");
    EXPECT_TRUE(app->planPage().dayList()->deleteNotice().isEmpty()) << trail();
    EXPECT_TRUE(taskOfKeys().isEmpty()) << "the notice's keys went to a task: " << trail();
    std::cout << "[" << label.toStdString() << "] " << where.toStdString() << ": " << path.join(QStringLiteral(" > ")).toStdString() << std::endl;
}

// The wizard's "上一步" pressed with Space turns the page, and the keys go on to the step's next
// control in the footer rather than staying on the hidden button.
TEST_P(MainWindowKeysTest, TheWizardsBackHandsTheKeysToItsNext)
{
    qputenv("VESK_LANGUAGE", GetParam().language);
    makeApp();
    window()->resize(GetParam().size);
    window()->show();
    window()->requestActivate();
    label = QStringLiteral("%1 %2").arg(QLatin1String(GetParam().language)).arg(GetParam().size.width());
    where = QStringLiteral("the wizard");
    settle();
    ASSERT_EQ(shell().screen(), ShellModel::Screen::onboarding);
    shell().onboarding()->primaryAction();
    settle();
    QQuickItem* back = test::visibleNamed(*window(), QStringLiteral("backButton"));
    ASSERT_TRUE(back);
    back->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Space, "Space");
    EXPECT_EQ(int(shell().onboarding()->step()), 0);
    EXPECT_EQ(named(window()->activeFocusItem()).toStdString(), "primaryButton") << trail();
    // And Space there turns the page on again.
    press(Qt::Key_Space, "Space");
    EXPECT_EQ(int(shell().onboarding()->step()), 1) << trail();
}

// The sidebar's archived conversations: the sheet keeps the keys as its last row is restored, and
// Escape on the emptied sheet hands them to the sidebar; "归档" confirmed with a double-click leaves
// them on the list of conversations or a row's "…".
TEST_P(MainWindowKeysTest, TheConversationsSheetsAndConfirmationsLeaveTheKeysInTheSidebar)
{
    launch();
    ConversationSessionStore& talks = app->state().conversations().sessionStore();
    QList<QUuid> ids;
    for (int i = 0; i < 3; ++i) {
        ids.append(talks.startNewSession(QStringLiteral("Conversation %1").arg(i)).id);
        clock.advance(std::chrono::minutes(1));
    }
    talks.archiveSession(ids.first());
    router().navigate(Page::chats);
    settle();

    where = QStringLiteral("the archived conversations emptied");
    path.clear();
    QQuickItem* entry = test::visibleNamed(*window(), QStringLiteral("archivedEntry"));
    ASSERT_TRUE(entry);
    entry->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Space, "Space");
    ASSERT_TRUE(opened("archivedSheet")) << trail();
    settle();
    ASSERT_TRUE(tabTo(namedAs(QStringLiteral("restore")), 8)) << trail();
    press(Qt::Key_Space, "Space");
    EXPECT_TRUE(keysIn("archivedSheet")) << trail();
    press(Qt::Key_Escape, "Escape");
    ASSERT_TRUE(closed("archivedSheet")) << trail();
    settle();
    EXPECT_TRUE(fault().isEmpty()) << fault().toStdString() << ", " << trail();
    EXPECT_TRUE(find("sidebar")->isAncestorOf(window()->activeFocusItem())) << trail();
    std::cout << "[" << label.toStdString() << "] " << where.toStdString() << ": " << path.join(QStringLiteral(" > ")).toStdString() << std::endl;

    where = QStringLiteral("archived with a double-click on the confirmation");
    path.clear();
    QQuickItem* rows = test::visibleNamed(*window(), QStringLiteral("conversationRows"));
    ASSERT_TRUE(rows);
    rows->forceActiveFocus(Qt::TabFocusReason);
    // (The list keeps the keys and moves their place along its rows: the first row, then its "…".)
    press(Qt::Key_Home, "Home");
    press(Qt::Key_Tab, nullptr);
    press(Qt::Key_Tab, nullptr);
    press(Qt::Key_Return, "Return");
    ASSERT_TRUE(opened("rowMenu")) << trail();
    settle();
    for (int step = 0; step < 8 && window()->activeFocusItem()->property("text").toString() != L10n::string(QStringLiteral("归档")); ++step)
        press(Qt::Key_Down, "Down");
    press(Qt::Key_Return, "Return");
    ASSERT_TRUE(opened("archiveAlert")) << trail();
    settle();
    QQuickItem* confirm = test::visibleNamed(*window(), QStringLiteral("archiveConfirm"));
    ASSERT_TRUE(confirm) << trail();
    test::doubleClickAt(*window(), test::sceneCentre(*confirm), inputTime);
    ASSERT_TRUE(closed("archiveAlert")) << trail();
    settle();
    settle();
    path.append(named(window()->activeFocusItem()));
    const QString name = named(window()->activeFocusItem());
    EXPECT_TRUE(name == QLatin1String("conversationRows") || name == QLatin1String("moreButton")) << trail();
    EXPECT_TRUE(fault().isEmpty()) << fault().toStdString() << ", " << trail();
    std::cout << "[" << label.toStdString() << "] " << where.toStdString() << ": " << path.join(QStringLiteral(" > ")).toStdString() << std::endl;
}

// The settings' own lines and rows: the model key saved, a working note added, and the memory line's
// "撤销" after a delete; the keys stay in sight on a control of the same card or the page.
TEST_P(MainWindowKeysTest, TheSettingsCardsKeepTheKeysInSight)
{
    launch();
    app->state().settings().setAutoAnalyze(true);
    // A conversation to journal the memory's edits in, so that they can be undone.
    app->state().conversations().sessionStore().startNewSession(QString());
    router().navigate(Page::settings);
    settle();
    SettingsViewModel& settings = *dashboard().settingsPage();

    where = QStringLiteral("the model key saved");
    path.clear();
    settings.selectPage(QStringLiteral("privacy"));
    settle();
    QQuickItem* input = test::visibleNamed(*window(), QStringLiteral("apiKeyInput"));
    ASSERT_TRUE(input);
    ASSERT_TRUE(tabTo([&](const QQuickItem* item) { return input == item || input->isAncestorOf(item); }, 60)) << trail();
    for (const QChar c : QStringLiteral("sk-test")) {
        QKeyEvent down(QEvent::KeyPress, c == u'-' ? int(Qt::Key_Minus) : int(Qt::Key_A) + (c.toLower().unicode() - u'a'), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window(), &down);
    }
    settle();
    ASSERT_TRUE(tabTo(namedAs(QStringLiteral("saveKey")), 4)) << trail();
    press(Qt::Key_Space, "Space");
    std::cout << "[" << label.toStdString() << "] " << where.toStdString() << ": " << path.join(QStringLiteral(" > ")).toStdString() << std::endl;

    where = QStringLiteral("a working note added");
    path.clear();
    settings.selectPage(QStringLiteral("memory"));
    settle();
    // (The list makes the rows near its view: the add rows at its end are made once it is there.)
    QQuickItem* memoryList = test::visibleNamed(*window(), QStringLiteral("memoryScroller"));
    ASSERT_TRUE(memoryList);
    memoryList->setProperty("contentY", memoryList->property("originY").toReal() + memoryList->property("contentHeight").toReal()
                                            - memoryList->height());
    settle();
    const QString addNote = L10n::format(QStringLiteral("添加一条%@"), L10n::string(QStringLiteral("工作笔记")));
    ASSERT_TRUE(tabTo([&](const QQuickItem* item) { return item->inherits("QQuickTextEdit") && named(item).contains(addNote); }, 60))
        << trail();
    for (const QChar c : QStringLiteral("note")) {
        QKeyEvent down(QEvent::KeyPress, int(Qt::Key_A) + (c.unicode() - u'a'), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window(), &down);
    }
    settle();
    ASSERT_TRUE(tabTo(reading(L10n::string(QStringLiteral("添加"))), 4)) << trail();
    press(Qt::Key_Space, "Space");
    std::cout << "[" << label.toStdString() << "] " << where.toStdString() << ": " << path.join(QStringLiteral(" > ")).toStdString() << std::endl;

    // The note's line, "记忆已更新" with "撤销": undone from the keys.
    where = QStringLiteral("the memory line's undo");
    path.clear();
    ASSERT_TRUE(test::visibleNamed(*window(), QStringLiteral("undoButton"))) << trail();
    ASSERT_TRUE(tabTo(namedAs(QStringLiteral("undoButton")), 80)) << trail();
    press(Qt::Key_Space, "Space");
    EXPECT_FALSE(test::visibleNamed(*window(), QStringLiteral("undoButton"))) << trail();
    std::cout << "[" << label.toStdString() << "] " << where.toStdString() << ": " << path.join(QStringLiteral(" > ")).toStdString() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Settings, MainWindowKeysTest,
                         ::testing::Values(Setting{"zh", QSize(800, 600)}, Setting{"en", QSize(680, 520)},
                                           Setting{"en", QSize(800, 600)}, Setting{"zh", QSize(680, 520)}),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                             return std::string(info.param.language) + std::to_string(info.param.size.width());
                         });

} // namespace
} // namespace vesk
