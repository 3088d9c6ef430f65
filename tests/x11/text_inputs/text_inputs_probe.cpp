// The application's main window over the fake desktop, for the accessibility bus test of its text
// inputs: "text_inputs_probe <home folder>" builds the application as main() does in that home
// (the language as VESK_LANGUAGE says), past the wizard, with a task on today with a sub-step, a
// suggestion, a goal with an empty step and a deadline, a project in the relationship memory, a
// conversation, a run under way and an analysed recording; pop-up menus and choosers are shown
// open, as their controls open them.
// Prints "ready <accessibility bus name>" once the window is shown and Qt serves its tree, and
// takes commands on standard input:
//   "screens"        answers "screens <name> <name> ..." with every screen it can show;
//   "show <screen>"  closes what the last one opened, shows the page or opens the sheet, and once
//                    it is drawn answers "shown <screen>" ("error ..." when it did not open);
//   "fill"           writes a text into every editable text input shown and, once drawn, answers
//                    "filled <count>";
//   "quit"           ends the program.
#include "core/capture/recording_manager.h"
#include "core/config/settings_store.h"
#include "core/engine/conversation_engine.h"
#include "core/engine/conversation_session_store.h"
#include "core/execution/agent_execution_store.h"
#include "core/goals/focus_goal_store.h"
#include "core/insights/insight_manager.h"
#include "core/relationships/relationship_memory_store.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "main/vesk_app.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/quick_items.h"
#include "support/recording_support.h"
#include "ui/chat/conversation_list_model.h"
#include "ui/connectors/connectors_page_model.h"
#include "ui/plan/day_list_model.h"
#include "ui/plan/plan_dispatch_model.h"
#include "ui/plan/plan_home_model.h"
#include "ui/session_detail/session_detail_model.h"
#include "ui/settings/settings_view_model.h"
#include "ui/shell/dashboard_model.h"
#include "ui/shell/shell_model.h"
#include "ui/work_profile/work_profile_page_model.h"

#include "../probe_bus.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThreadPool>
#include <QUuid>
#include <QtQuickTest/quicktest.h>

#include <functional>
#include <vector>

namespace {

using namespace vesk;
using vesk::test::probe::say;
using Page = NavigationRouter::Page;

// Runs the event loop until `done`, for at most a minute.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QList<QQuickItem*> everyItem(const QQuickWindow& window)
{
    QQuickItem* root = window.contentItem();
    while (root->parentItem())
        root = root->parentItem();
    QList<QQuickItem*> items;
    QList<QQuickItem*> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        items.append(item);
        pending += item->childItems();
    }
    return items;
}

// No fade still running, the page left gone (a control pressed there, and what it opened, would
// go with it), and nothing waiting to be laid out.
bool settledIn(QQuickWindow& window)
{
    return test::fadesEnded(window) && !QQuickTest::qIsPolishScheduled(&window);
}

// Settled, then one more frame drawn: what the tree serves is what is on the screen.
bool drawn(QQuickWindow& window)
{
    if (!spinUntil([&] { return settledIn(window); }))
        return false;
    bool swapped = false;
    const QMetaObject::Connection connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window.update();
    const bool done = spinUntil([&] { return swapped; });
    QObject::disconnect(connection);
    return done;
}

// The pop-up named `name` in the window, declared in any of its items.
QObject* popupNamed(const QQuickWindow& window, const QString& name)
{
    for (QQuickItem* item : everyItem(window)) {
        if (QObject* found = item->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
            return found;
    }
    return nullptr;
}

// The visible item named `name` in the window, or null.
QQuickItem* itemNamed(const QQuickWindow& window, const QString& name)
{
    for (QQuickItem* item : everyItem(window)) {
        if (item->objectName() == name && item->isVisible())
            return item;
    }
    return nullptr;
}

bool anyPopupOpen(const QQuickWindow& window)
{
    for (QQuickItem* item : everyItem(window)) {
        for (QObject* child : item->children()) {
            if (child->inherits("QQuickPopup") && child->property("opened").toBool())
                return true;
        }
    }
    return false;
}

void pressKey(QQuickWindow& window, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
}

void pressEscape(QQuickWindow& window)
{
    pressKey(window, Qt::Key_Escape);
}

// The editable text inputs shown in the window: every text input and text edit (the controls'
// fields and areas are both) that is visible and not read-only.
QList<QQuickItem*> shownInputs(const QQuickWindow& window)
{
    QList<QQuickItem*> inputs;
    for (QQuickItem* item : everyItem(window)) {
        if ((item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) && item->isVisible()
            && item->isEnabled() && !item->property("readOnly").toBool())
            inputs.append(item);
    }
    return inputs;
}

// A recording of six screenshots, analysed, in the home's data folder: its report, its verdict
// and its feedback have their text boxes.
RecordingSession analysedRecording(AppState& state, const QString& home)
{
    const test::SixFrameRecording made = test::sixFrameRecording(home, QDateTime::currentDateTimeUtc());
    state.sessions().setSessions({made.session});
    state.sessions().saveAnalysis(made.analysis);
    return made.session;
}

struct Screen {
    QString name;
    std::function<void()> open;
    std::function<bool()> isOpen;
};

} // namespace

int main(int argc, char** argv)
{
    // As main() does: the report's web view finds what it needs (and, as root, runs unsandboxed).
    VeskApp::prepareProcess();
    QApplication application(argc, argv);
    if (argc < 2) {
        say("error no home folder");
        return 1;
    }
    const QString home = QString::fromLocal8Bit(argv[1]);
    test::isolateApplication(home);
    test::FakePlatform fakes;
    VeskApp::Options options;
    options.state.platform = std::move(fakes.services);
    options.becomePrimary = false;
    auto app = std::make_unique<VeskApp>(std::move(options));
    QThreadPool::globalInstance()->waitForDone();
    if (!app->isLoaded()) {
        say("error the window did not load");
        return 1;
    }
    AppState& state = app->state();
    state.settings().setAutoAnalyze(false);
    state.settings().setHasCompletedOnboarding(true);
    if (state.recording().isRecording())
        state.stopRecording(false);
    state.waitForPendingStops();
    QQuickWindow& window = *app->mainWindow();
    window.resize(1100, 760);

    // What the screens show.
    TimelineStore::UnscheduledItemInput input;
    input.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    input.title = QStringLiteral("写周报并发给团队");
    const QString item = state.timeline().addUnscheduledItem(input).itemID;
    state.timeline().scheduleUnscheduled(item, QDateTime::currentDateTimeUtc(), std::nullopt);
    state.timeline().addSubTask(item, QStringLiteral("列出本周完成的事"));
    ProjectRecord project;
    project.id = QStringLiteral("project-atlas");
    project.name = QStringLiteral("Atlas");
    project.createdAt = QDateTime::currentDateTimeUtc();
    project.updatedAt = project.createdAt;
    state.relationshipMemory().upsert(project);
    PendingAction suggestion;
    suggestion.id = QStringLiteral("suggestion-1");
    suggestion.title = QStringLiteral("给王芳发 Atlas 周报");
    suggestion.createdAt = QDateTime::currentDateTimeUtc();
    state.sessions().setCurrentPendingActions({suggestion});
    const QString goal = state.focusGoals().addFocusGoal(QStringLiteral("把评测报告收尾"), QString());
    state.focusGoals().addSubGoal(goal, QString(), SubGoalOrigin::manual);
    state.focusGoals().updateFocusGoal(goal, [](FocusGoal& g) { g.deadline = QDateTime::currentDateTime().addDays(6); });
    const QString runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    {
        AgentExecutionPackage package;
        package.taskID = item;
        package.runID = runID;
        package.setRenderedPrompt(QStringLiteral("写周报"));
        AgentExecutionStore& runs = state.agentExecutions();
        runs.create(item, runID, AgentTarget::qoder, std::nullopt, std::nullopt, package, QDateTime::currentDateTimeUtc());
        for (const AgentExecutionStatus step : {AgentExecutionStatus::openingTool, AgentExecutionStatus::delivered, AgentExecutionStatus::running})
            runs.transition(runID, step, AgentExecutionEvidenceSource::adapter, {}, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc());
    }
    const ConversationSession archived = state.conversations().sessionStore().startNewSession(QStringLiteral("上季度的复盘"));
    state.conversations().sessionStore().archiveSession(archived.id);
    state.conversations().sessionStore().startNewSession(QStringLiteral("周报的提纲"));
    PersonRecord person;
    person.id = QStringLiteral("person-wangfang");
    person.name = QStringLiteral("王芳");
    person.createdAt = QDateTime::currentDateTimeUtc();
    person.updatedAt = person.createdAt;
    state.relationshipMemory().upsert(person);
    PersonProjectRelationship relation;
    relation.id = QStringLiteral("relation-wangfang-atlas");
    relation.personID = person.id;
    relation.projectID = project.id;
    relation.relation = QStringLiteral("owner");
    relation.status = RelationshipStatus::proposed;
    relation.createdAt = person.createdAt;
    relation.updatedAt = person.createdAt;
    state.relationshipMemory().upsert(PersonProjectRelationship::make(relation));
    const RecordingSession recording = analysedRecording(state, home);
    state.insights().refreshTodayInsights(state.sessions().sessions());

    NavigationRouter& router = app->router();
    DashboardModel& dashboard = *app->shellModel().dashboard();
    PlanHomeModel& plan = app->planPage();
    ConversationListModel& list = app->conversationList();
    const auto tasks = [&](NavigationRouter::TasksSubmodule tab) {
        router.setSelectedTasksSubmodule(tab);
        router.navigate(Page::tasks);
    };
    const auto talk = [&] { return list.recentRows().value(0).toMap().value(QStringLiteral("id")).toString(); };
    const auto popupOpen = [&](const char* name) {
        return [&window, name] {
            QObject* popup = popupNamed(window, QString::fromLatin1(name));
            return popup && popup->property("opened").toBool();
        };
    };

    std::vector<Screen> screens;
    const QMetaEnum pages = QMetaEnum::fromType<Page>();
    for (int i = 0; i < pages.keyCount(); ++i) {
        const auto page = Page(pages.value(i));
        // (The report is a web page: the web engine serves its tree, and it holds no text input.)
        if (page == Page::settings || page == Page::tasks || page == Page::report)
            continue;
        // (A page that is a tab of another, such as the report, selects that one.)
        screens.push_back({QString::fromLatin1(pages.key(i)), [&router, page] { router.navigate(page); }, [] { return true; }});
    }
    screens.push_back({QStringLiteral("tasks-pending"), [&] { tasks(NavigationRouter::TasksSubmodule::pending); },
                       [&] { return router.selectedPage() == Page::tasks; }});
    screens.push_back({QStringLiteral("tasks-today"), [&] { tasks(NavigationRouter::TasksSubmodule::todayTasks); },
                       [&] { return router.selectedPage() == Page::tasks; }});
    screens.push_back({QStringLiteral("history-runs"),
                       [&] {
                           router.navigate(Page::history);
                           router.switchHistorySubmodule(NavigationRouter::HistorySubmodule::taskDispatch);
                       },
                       [&] { return router.selectedPage() == Page::history; }});
    screens.push_back({QStringLiteral("history-recordings"),
                       [&] {
                           router.navigate(Page::history);
                           router.switchHistorySubmodule(NavigationRouter::HistorySubmodule::recordingAnalysis);
                       },
                       [&] { return router.selectedPage() == Page::history; }});
    for (const char* settingsPage : {"capture", "privacy", "notifications", "memory", "relationships", "skills", "context", "system"}) {
        screens.push_back({QStringLiteral("settings-") + QLatin1String(settingsPage),
                           [&, settingsPage] {
                               router.navigate(Page::settings);
                               spinUntil([&] { return dashboard.settingsPage() != nullptr; });
                               dashboard.settingsPage()->selectPage(QString::fromLatin1(settingsPage));
                           },
                           [&, settingsPage] {
                               return dashboard.settingsPage() && dashboard.settingsPage()->page() == QLatin1String(settingsPage);
                           }});
    }
    screens.push_back({QStringLiteral("itemEditorSheet"), [&] { tasks(NavigationRouter::TasksSubmodule::todayTasks); plan.dayList()->openEditor(item); },
                       popupOpen("itemEditorSheet")});
    screens.push_back({QStringLiteral("addTaskSheet"), [&] { tasks(NavigationRouter::TasksSubmodule::todayTasks); plan.dayList()->setShowAddTaskSheet(true); },
                       popupOpen("addTaskSheet")});
    screens.push_back({QStringLiteral("groupEditorSheet"), [&] { tasks(NavigationRouter::TasksSubmodule::todayTasks); plan.dayList()->setShowGroupEditor(true); },
                       popupOpen("groupEditorSheet")});
    screens.push_back({QStringLiteral("manualResultSheet"), [&] { tasks(NavigationRouter::TasksSubmodule::todayTasks); plan.dispatch()->openManualResult(runID); },
                       popupOpen("manualResultSheet")});
    screens.push_back({QStringLiteral("correctionSheet"), [&] { tasks(NavigationRouter::TasksSubmodule::pending); plan.ignoreCandidate(suggestion.id); },
                       popupOpen("correctionSheet")});
    screens.push_back({QStringLiteral("goalsSheet"), [&] { router.navigate(Page::workspace); app->workProfilePage().setShowGoalsSheet(true); },
                       popupOpen("goalsSheet")});
    screens.push_back({QStringLiteral("relationshipsSheet"),
                       [&] { router.navigate(Page::workspace); app->workProfilePage().setShowRelationshipMemory(true); },
                       popupOpen("relationshipsSheet")});
    screens.push_back({QStringLiteral("renameSheet"), [&] { list.requestRename(talk()); }, popupOpen("renameSheet")});
    screens.push_back({QStringLiteral("weChatSheet"),
                       [&] { router.navigate(Page::connectors); app->connectorsPage().setShowingWeChatSheet(true); },
                       popupOpen("weChatSheet")});
    screens.push_back({QStringLiteral("dingTalkSheet"),
                       [&] { router.navigate(Page::connectors); app->connectorsPage().setShowingDingTalkSheet(true); },
                       popupOpen("dingTalkSheet")});
    const auto openDetail = [&] {
        router.navigate(Page::history);
        router.switchHistorySubmodule(NavigationRouter::HistorySubmodule::recordingAnalysis);
        state.selectSession(recording);
        dashboard.openSessionDetail();
    };
    screens.push_back({QStringLiteral("sessionDetailSheet"), openDetail, popupOpen("sessionDetailSheet")});
    // Pop-ups a control of a page opens, each opened as that control does.
    const auto openPopup = [&](Page page, const char* name) {
        return [&, page, name] {
            router.navigate(page);
            drawn(window);
            if (QObject* popup = popupNamed(window, QString::fromLatin1(name)))
                QMetaObject::invokeMethod(popup, "open");
        };
    };
    screens.push_back({QStringLiteral("clearDialog"),
                       [&] {
                           router.navigate(Page::workspace);
                           app->workProfilePage().setConfirmClearContext(true);
                       },
                       popupOpen("clearDialog")});
    const std::pair<Page, const char*> opened[] = {
        {Page::today, "accountCenterSheet"}, {Page::today, "signOutConfirmation"},
        {Page::connectors, "launchAlert"}};
    for (const auto& popup : opened)
        screens.push_back({QString::fromLatin1(popup.second), openPopup(popup.first, popup.second), popupOpen(popup.second)});
    // The archived conversations, opened as the sidebar's "已归档" opens them.
    screens.push_back({QStringLiteral("archivedSheet"), [&] { list.setProperty("showingArchived", true); }, popupOpen("archivedSheet")});
    screens.push_back({QStringLiteral("accountMenu"),
                       [&] {
                           if (QObject* menu = popupNamed(window, QStringLiteral("accountMenu")))
                               QMetaObject::invokeMethod(menu, "open");
                       },
                       popupOpen("accountMenu")});
    screens.push_back({QStringLiteral("feedbackPopup"),
                       [&] {
                           openDetail();
                           spinUntil([&] { return dashboard.sessionDetail() != nullptr; });
                           dashboard.sessionDetail()->openFeedback(1);
                       },
                       popupOpen("feedbackPopup")});

    // Menus and choosers open, as their controls open them, over the screen they belong to.
    const auto pressed = [&](const char* name) {
        if (QQuickItem* control = itemNamed(window, QString::fromLatin1(name)))
            QMetaObject::invokeMethod(control, "clicked");
    };
    screens.push_back({QStringLiteral("goalProjectChooser"),
                       [&] {
                           router.navigate(Page::workspace);
                           app->workProfilePage().setShowGoalsSheet(true);
                           spinUntil(popupOpen("goalsSheet"));
                           drawn(window);
                           pressed("projectPicker");
                       },
                       popupOpen("projectChooser")});
    screens.push_back({QStringLiteral("conversationMenu"),
                       [&] {
                           drawn(window);
                           for (QQuickItem* title = itemNamed(window, QStringLiteral("conversationTitle")); title; title = title->parentItem()) {
                               if (title->metaObject()->indexOfMethod("openMenu()") >= 0) {
                                   QMetaObject::invokeMethod(title, "openMenu");
                                   break;
                               }
                           }
                       },
                       popupOpen("rowMenu")});
    screens.push_back({QStringLiteral("visibilityMenu"),
                       [&] {
                           router.navigate(Page::workspace);
                           app->workProfilePage().setShowRelationshipMemory(true);
                           spinUntil(popupOpen("relationshipsSheet"));
                           drawn(window);
                           pressed("visibility:project-atlas");
                       },
                       popupOpen("visibilityMenu")});
    screens.push_back({QStringLiteral("reminderMenu"),
                       [&] {
                           tasks(NavigationRouter::TasksSubmodule::todayTasks);
                           plan.dayList()->openEditor(item);
                           spinUntil(popupOpen("itemEditorSheet"));
                           drawn(window);
                           pressed("editorReminder");
                       },
                       popupOpen("reminderMenu")});
    // The sidebar's conversations with the keys on them: Tab into the list lands on the section's
    // header, one more on the conversation, one more on its "⋯".
    for (const auto& [name, tabs] : {std::pair{"sidebar-header", 0}, std::pair{"sidebar-row", 1}, std::pair{"sidebar-more", 2}}) {
        const int steps = tabs;
        screens.push_back({QString::fromLatin1(name),
                           [&window, steps] {
                               drawn(window);
                               if (QQuickItem* rows = itemNamed(window, QStringLiteral("conversationRows"))) {
                                   // From the list's top, wherever the last screen left its keys.
                                   QMetaObject::invokeMethod(rows, "moveTo", Q_ARG(QVariant, 0));
                                   rows->forceActiveFocus(Qt::TabFocusReason);
                                   for (int i = 0; i < steps; ++i)
                                       pressKey(window, Qt::Key_Tab);
                               }
                           },
                           [&window, steps] {
                               QQuickItem* rows = itemNamed(window, QStringLiteral("conversationRows"));
                               return rows && rows->hasActiveFocus() && rows->property("keyIndex").toInt() == (steps > 0 ? 1 : 0)
                                      && rows->property("onMore").toBool() == (steps > 1);
                           }});
    }
    screens.push_back({QStringLiteral("tasks-today-expanded"),
                       [&] {
                           tasks(NavigationRouter::TasksSubmodule::todayTasks);
                           drawn(window);
                           plan.dayList()->toggleExpanded(item);
                       },
                       [&] { return itemNamed(window, QStringLiteral("deleteItem")) != nullptr; }});

    // Closes whatever the last screen opened: each sheet closes on Escape, the recording under a
    // sheet stays until it is closed itself.
    const auto closeAll = [&] {
        for (int i = 0; i < 4 && anyPopupOpen(window); ++i) {
            pressEscape(window);
            spinUntil([&] { return settledIn(window); });
        }
        if (dashboard.sessionDetail())
            dashboard.closeSessionDetail();
    };

    const vesk::test::probe::ReadyOnBus ready(window);
    const vesk::test::probe::Commands commands([&](const QByteArray& line) {
        if (line == "screens") {
            QByteArray names = "screens";
            for (const Screen& screen : screens)
                names += ' ' + screen.name.toUtf8();
            say(names);
        } else if (line.startsWith("show ")) {
            const QString name = QString::fromUtf8(line.mid(5));
            const auto screen = std::find_if(screens.begin(), screens.end(), [&](const Screen& s) { return s.name == name; });
            if (screen == screens.end()) {
                say("error no screen " + line.mid(5));
                return;
            }
            closeAll();
            router.navigate(Page::today);
            drawn(window);
            screen->open();
            if (!spinUntil(screen->isOpen) || !drawn(window))
                say("error did not open " + line.mid(5));
            else
                say("shown " + line.mid(5));
        } else if (line == "fill") {
            const QList<QQuickItem*> inputs = shownInputs(window);
            for (QQuickItem* input : inputs)
                input->setProperty("text", input->property("inputMask").toString().isEmpty() ? QStringLiteral("填写的文字 Filled in")
                                                                                             : QStringLiteral("2026-03-20"));
            drawn(window);
            say("filled " + QByteArray::number(inputs.size()));
        } else if (line == "quit") {
            QCoreApplication::quit();
        }
    });
    const int status = application.exec();
    app.reset();
    return status;
}
