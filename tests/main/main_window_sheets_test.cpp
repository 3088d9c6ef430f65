// The sheets of the main window as the user meets them, in both languages, at the window's least,
// default and first-run sizes (rendered offscreen; the images are kept when VESK_SCREENSHOT_DIR
// names a folder): each whole in the window, drawn in the kit's look, over a page dimmed to the
// window's edges.

#include "main_window_fixture.h"
#include "support/quick_items.h"
#include "support/recording_support.h"

#include "core/engine/conversation_engine.h"
#include "core/engine/conversation_session_store.h"
#include "core/execution/agent_execution_store.h"
#include "core/timeline/timeline_store.h"
#include "ui/chat/conversation_list_model.h"
#include "ui/connectors/connectors_page_model.h"
#include "ui/history/execution_history_model.h"
#include "ui/history/history_page_model.h"
#include "ui/plan/day_list_model.h"
#include "ui/plan/plan_dispatch_model.h"
#include "ui/plan/plan_home_model.h"
#include "ui/plan/plan_item_editor_model.h"
#include "ui/session_detail/playback_model.h"
#include "ui/session_detail/session_detail_model.h"
#include "ui/settings/settings_view_model.h"
#include "ui/shell/analysis_banner_model.h"
#include "ui/shell/dashboard_model.h"
#include "ui/work_profile/work_profile_page_model.h"

#include <QAccessible>
#include <QPainter>
#include <QTest>
#include <QUuid>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Page = NavigationRouter::Page;

class MainWindowSheetsTest : public MainWindowTest {
protected:
    // The sheet named `name` (a pop-up) once it is open and its opening has ended.
    QObject* openedSheet(const char* name)
    {
        QObject* sheet = nullptr;
        EXPECT_TRUE(test::spinUntil([&] {
            sheet = findObject(name);
            return sheet && sheet->property("opened").toBool();
        }, 10s)) << name;
        settle();
        return sheet;
    }

    // The inbox's one suggestion, titled `title`.
    PendingAction suggest(const QString& title)
    {
        PendingAction suggestion;
        suggestion.id = QStringLiteral("suggestion-1");
        suggestion.title = title;
        suggestion.createdAt = clock.now();
        app->state().sessions().setCurrentPendingActions({suggestion});
        return suggestion;
    }

    // Whole in the window (`layout`), in the kit's look, over the page dimmed to the window's edges.
    void expectWhole(const QString& name, bool layout = true)
    {
        keep(name);
        for (const QString& fault : layout ? test::wholenessFaults(*window(), window()->contentItem()) : QStringList())
            ADD_FAILURE() << name.toStdString() << ": " << fault.toStdString();
        for (const QString& control : test::plainControls(*window()))
            ADD_FAILURE() << name.toStdString() << " has a plain control: " << control.toStdString();
        for (const QString& fault : test::undimmedSheets(*window()))
            ADD_FAILURE() << name.toStdString() << ": " << fault.toStdString();
    }

    // The pop-up named `name` declared under the item named `within` (the window's whole scene
    // when null): two pages may name a sheet alike.
    QObject* sheetNamed(const char* name, const char* within) const
    {
        QList<QQuickItem*> pending{within ? find(within) : window()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (!item)
                continue;
            if (QObject* found = item->findChild<QObject*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
                return found;
            pending += item->childItems();
        }
        return nullptr;
    }
    // What has the keys while the pop-up `sheet` is open, when it is not the sheet (its frame or
    // something in it): the object name of the holder or of its nearest named parent.
    QString keysOutside(QObject* sheet) const
    {
        QQuickItem* frame = nullptr;
        for (QQuickItem* child : sheet->findChildren<QQuickItem*>(Qt::FindDirectChildrenOnly))
            if (child->inherits("QQuickPopupItem"))
                frame = child;
        QQuickItem* focused = window()->activeFocusItem();
        if (frame && focused && (focused == frame || frame->isAncestorOf(focused)))
            return {};
        for (QQuickItem* named = focused; named; named = named->parentItem())
            if (!named->objectName().isEmpty())
                return named->objectName();
        return focused ? QString::fromLatin1(focused->metaObject()->className()) : QStringLiteral("nothing");
    }

    // Opens every sheet, confirmation and alert of the window in turn, the application in `language`
    // at `size` with something for each to show (an analysed recording, a plan item and a
    // suggestion, a run under way and one withdrawn, a conversation and an archived one), the keys
    // on the sidebar's record button before each opens: `look` is handed each (its object name and
    // the pop-up) once it is open, then Escape closes it.
    // `closed`, where given, is handed each once Escape has closed it, with the record button.
    void lookAtEverySheet(const char* language, QSize size, const std::function<void(const char*, QObject*)>& look,
                          const std::function<void(const char*, QQuickItem*)>& closed = {})
    {
        using History = NavigationRouter::HistorySubmodule;
        using Tasks = NavigationRouter::TasksSubmodule;
        qputenv("VESK_LANGUAGE", language);
        makeApp();
        app->state().settings().setHasCompletedOnboarding(true);
        // Observing starts with the wizard's end and, with no key, shows the analysis failure's
        // banner over the pages: each sheet is looked at in the room the banner leaves it (where it
        // came while a sheet was open on one machine and not on another, the sheets' room did too).
        ASSERT_TRUE(test::spinUntil([&] { return dashboard().banner()->hasFailure(); }, 20s));
        app->state().settings().setAutoAnalyze(false);
        settle();
        stopTheStartsRecording();
        window()->resize(size);
        const RecordingSession recording = analysedRecording();
        const QString item = planItem(QStringLiteral("写周报并发给团队"));
        const PendingAction suggestion = suggest(QStringLiteral("给王芳发 Atlas 周报"));
        // Runs: one under way (its audit, its result to paste, its delete) and one withdrawn (a
        // completion it refuses).
        AgentExecutionStore& runs = app->state().agentExecutions();
        const auto newRun = [&](bool running) {
            const QString runID = createdRun(item, QStringLiteral("写周报"));
            for (const AgentExecutionStatus step : running ? QList{AgentExecutionStatus::openingTool, AgentExecutionStatus::delivered,
                                                                   AgentExecutionStatus::running}
                                                           : QList{AgentExecutionStatus::cancelled})
                runs.transition(runID, step, AgentExecutionEvidenceSource::adapter, {}, std::nullopt, std::nullopt, clock.now());
            return runID;
        };
        const QString running = newRun(true);
        const QString withdrawn = newRun(false);
        ConversationSessionStore& talks = app->state().conversations().sessionStore();
        talks.startNewSession(QStringLiteral("周报的提纲"));
        const ConversationSession archived = talks.startNewSession(QStringLiteral("上周的会议纪要"));
        talks.archiveSession(archived.id);
        settle();
        ConversationListModel& list = app->conversationList();
        ASSERT_FALSE(list.recentRows().isEmpty());
        const QString talk = list.recentRows().constFirst().toMap().value(QStringLiteral("id")).toString();

        PlanHomeModel& plan = app->planPage();
        const auto history = [&] { return qobject_cast<ExecutionHistoryModel*>(app->historyPage().executions()); };
        const auto detail = [&] { return dashboard().sessionDetail(); };
        const auto openDetail = [&] {
            app->state().selectSession(recording);
            dashboard().openSessionDetail();
        };
        // Under a sheet over the recording, the recording stays open until it is closed itself.
        const auto closeDetail = [&] {
            EXPECT_TRUE(detail()) << "Escape closed the recording under it too";
            dashboard().closeSessionDetail();
        };
        const auto tasks = [&](Tasks tab) { router().setSelectedTasksSubmodule(tab); router().navigate(Page::tasks); };
        const auto runsHistory = [&] {
            router().navigate(Page::history);
            router().switchHistorySubmodule(History::taskDispatch);
            settle();
            history()->selectTab(toRaw(AgentExecutionDisplayState::inProgress));
        };
        const auto settings = [&] { return dashboard().settingsPage(); };
        // A question no model holds (the sign-out's), or one whose cause is out of reach here (a
        // tool that failed to start), opened as its own button would.
        const auto openByItself = [&](const char* name) { QMetaObject::invokeMethod(sheetNamed(name, nullptr), "open"); };
        const auto shown = [&](const char* name) { return sheetNamed(name, nullptr)->property("visible").toBool(); };
        struct Sheet {
            const char* name;     // the pop-up's object name
            const char* within;   // the item it is declared under, where another of the name exists
            std::function<void()> open;
            std::function<bool()> isOpen;  // as the model says
            std::function<void()> after = [] {};  // what stays open under it, closed
        };
        const std::vector<Sheet> sheets{
            {"sessionDetailSheet", nullptr, [&] { router().navigate(Page::history); router().switchHistorySubmodule(History::recordingAnalysis); openDetail(); },
             [&] { return detail() != nullptr; }},
            {"feedbackPopup", nullptr, [&] { openDetail(); settle(); detail()->openFeedback(1); },
             [&] { return detail() && detail()->feedbackSheet(); }, closeDetail},
            {"fullscreenPopup", nullptr, [&] { openDetail(); settle(); detail()->switchTab(2); settle(); detail()->playback()->openFullscreen(); },
             [&] { return detail() && detail()->playback() && detail()->playback()->fullscreenOpen(); },
             closeDetail},
            {"deleteAlert", "detail", [&] {
                 router().navigate(Page::history);
                 router().switchHistorySubmodule(History::recordingAnalysis);
                 settle();
                 app->historyPage().requestDelete(recording.sessionId);
             },
             [&] { return !app->historyPage().pendingDeleteId().isEmpty(); }},
            {"auditSheet", nullptr, [&] { runsHistory(); history()->selectRun(running); history()->openAudit(running); },
             [&] { return !history()->auditRun().isEmpty(); }},
            {"runDeleteAlert", nullptr, [&] { runsHistory(); history()->requestDelete(running); },
             [&] { return !history()->pendingDeleteId().isEmpty(); }},
            {"runProblemAlert", nullptr, [&] { runsHistory(); history()->markCompleted(withdrawn); },
             [&] { return !history()->problem().isEmpty(); }},
            {"addTaskSheet", nullptr, [&] { tasks(Tasks::todayTasks); plan.dayList()->setShowAddTaskSheet(true); },
             [&] { return plan.dayList()->showAddTaskSheet(); }},
            {"groupEditorSheet", nullptr, [&] { tasks(Tasks::todayTasks); plan.dayList()->setShowGroupEditor(true); },
             [&] { return plan.dayList()->showGroupEditor(); }},
            {"itemEditorSheet", nullptr, [&] { tasks(Tasks::todayTasks); plan.dayList()->openEditor(item); },
             [&] { return plan.editor()->isOpen(); }},
            {"editorDeleteConfirmation", nullptr, [&] { tasks(Tasks::todayTasks); plan.dayList()->openEditor(item); settle(); plan.editor()->requestDelete(); },
             [&] { return plan.editor()->showDeleteConfirmation(); }, [&] { plan.editor()->cancel(); }},
            {"dispatchPreviewSheet", nullptr, [&] { tasks(Tasks::todayTasks); plan.dispatch()->dispatchItem(item, toRaw(AgentTarget::qoder)); },
             [&] { return plan.dispatch()->hasPreview(); }},
            {"manualResultSheet", nullptr, [&] { tasks(Tasks::todayTasks); plan.dispatch()->openManualResult(running); },
             [&] { return plan.dispatch()->showManualResult(); }},
            {"staleSheet", nullptr, [&] { tasks(Tasks::pending); plan.setShowStaleSuggestions(true); },
             [&] { return plan.showStaleSuggestions(); }},
            {"historyOrganizerSheet", nullptr, [&] { tasks(Tasks::pending); plan.openHistoryOrganizer(); },
             [&] { return plan.showHistoryOrganizer(); }},
            {"correctionSheet", nullptr, [&] { tasks(Tasks::pending); plan.ignoreCandidate(suggestion.id); },
             [&] { return plan.showCorrectionSheet(); }},
            {"goalsSheet", nullptr, [&] { router().navigate(Page::workspace); app->workProfilePage().setShowGoalsSheet(true); },
             [&] { return app->workProfilePage().showGoalsSheet(); }},
            {"relationshipsSheet", nullptr, [&] { router().navigate(Page::workspace); app->workProfilePage().setShowRelationshipMemory(true); },
             [&] { return app->workProfilePage().showRelationshipMemory(); }},
            {"clearDialog", nullptr, [&] { router().navigate(Page::workspace); app->workProfilePage().setConfirmClearContext(true); },
             [&] { return app->workProfilePage().confirmClearContext(); }},
            {"renameSheet", nullptr, [&] { list.requestRename(talk); }, [&] { return list.renameSheet() != nullptr; }},
            {"archivedSheet", nullptr, [&] { list.setShowingArchived(true); }, [&] { return list.showingArchived(); }},
            {"archiveAlert", nullptr, [&] { list.requestArchive(talk); }, [&] { return !list.pendingArchive().isEmpty(); }},
            {"deleteAlert", "conversationList", [&] { list.requestDelete(talk); }, [&] { return !list.pendingDelete().isEmpty(); }},
            {"weChatSheet", nullptr, [&] { router().navigate(Page::connectors); settle(); app->connectorsPage().setShowingWeChatSheet(true); },
             [&] { return app->connectorsPage().showingWeChatSheet(); }},
            {"dingTalkSheet", nullptr, [&] { router().navigate(Page::connectors); settle(); app->connectorsPage().setShowingDingTalkSheet(true); },
             [&] { return app->connectorsPage().showingDingTalkSheet(); }},
            {"launchAlert", nullptr, [&] { router().navigate(Page::connectors); settle(); openByItself("launchAlert"); },
             [&] { return shown("launchAlert"); }},
            {"signOutConfirmation", nullptr, [&] { openByItself("signOutConfirmation"); }, [&] { return shown("signOutConfirmation"); }},
            {"reanalysisDialog", nullptr, [&] { router().navigate(Page::settings); settle(); settings()->setConfirmReanalysis(true); },
             [&] { return settings()->confirmReanalysis(); }},
            {"wipeDialog", nullptr, [&] { router().navigate(Page::settings); settle(); settings()->setConfirmWipeCapture(true); },
             [&] { return settings()->confirmWipeCapture(); }},
            {"languageRestartDialog", nullptr, [&] { router().navigate(Page::settings); settle(); settings()->setShowLanguageRestart(true); },
             [&] { return settings()->showLanguageRestart(); }},
        };
        for (const Sheet& sheet : sheets) {
            SCOPED_TRACE(sheet.name);
            router().navigate(Page::today);
            settle();
            QQuickItem* record = find("recordButton");
            ASSERT_TRUE(record);
            record->forceActiveFocus(Qt::TabFocusReason);
            sheet.open();
            // (Each sheet on its own: one that fails leaves the others to be looked at.)
            const bool opened = test::spinUntil([&] {
                QObject* popup = sheetNamed(sheet.name, sheet.within);
                return popup && popup->property("opened").toBool();
            }, 10s);
            settle();
            QObject* popup = sheetNamed(sheet.name, sheet.within);
            if (!opened || !sheet.isOpen()) {
                ADD_FAILURE() << "no pop-up of the name opened";
                sheet.after();
                continue;
            }
            look(sheet.name, popup);
            key(Qt::Key_Escape);
            EXPECT_TRUE(test::spinUntil([&] { return !sheet.isOpen() && !popup->property("visible").toBool(); }, 10s))
                << "Escape leaves it open";
            if (closed) {
                settle();
                closed(sheet.name, record);
            }
            sheet.after();
            settle();
        }
        TearDown();
    }

    // A recording of six screenshots, analysed: its report and its playback have their controls.
    RecordingSession analysedRecording()
    {
        test::SixFrameRecording made = test::sixFrameRecording(home->path(), clock.now());
        EXPECT_TRUE(made.screenshotsSaved);
        SessionAnalysis& analysis = made.analysis;
        PendingAction action;
        action.id = QStringLiteral("recorded-1");
        action.title = QStringLiteral("把周报发给王经理");
        action.createdAt = clock.now();
        analysis.pendingActions = QList<PendingAction>{action};
        analysis.appUsage = {{QStringLiteral("Editor"), 20}, {QStringLiteral("Browser"), 5}};
        analysis.tasks.first().steps.append(TaskStep{0, QStringLiteral("补写本周进展"), 0, QStringLiteral("Editor"), {}});
        app->state().sessions().setSessions({made.session});
        EXPECT_TRUE(app->state().sessions().saveAnalysis(analysis));
        return made.session;
    }
};

TEST_F(MainWindowSheetsTest, EverySheetIsWholeInTheKitsLookOverThePageDimmedToTheWindowsEdges)
{
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        const bool english = QByteArray(language) == "en";
        qputenv("VESK_LANGUAGE", language);
        makeApp();
        app->state().settings().setHasCompletedOnboarding(true);
        settle();
        const QString item = planItem(english ? QStringLiteral("Write the weekly report and send it to the team")
                                              : QString::fromUtf8("写周报并发给团队"));
        const PendingAction suggestion =
            suggest(english ? QStringLiteral("Send Fang the Atlas weekly report") : QString::fromUtf8("给王芳发 Atlas 周报"));
        PlanHomeModel& plan = app->planPage();
        for (const auto& [size, sizeName] : {std::pair{QSize(680, 520), "least"}, std::pair{QSize(800, 600), "default"},
                                             std::pair{QSize(1100, 760), "first"}}) {
            SCOPED_TRACE(sizeName);
            window()->resize(size);
            const QString suffix = QStringLiteral("_%1_%2").arg(QLatin1String(sizeName), QLatin1String(language));
            router().setSelectedTasksSubmodule(NavigationRouter::TasksSubmodule::todayTasks);
            router().navigate(Page::tasks);
            settle();

            plan.dayList()->openEditor(item);
            ASSERT_TRUE(openedSheet("itemEditorSheet"));
            expectWhole(QStringLiteral("sheet_editor") + suffix);
            plan.editor()->cancel();
            settle();

            plan.dispatch()->dispatchItem(item, toRaw(AgentTarget::qoder));
            ASSERT_TRUE(test::spinUntil([&] { return plan.dispatch()->hasPreview(); }, 10s));
            ASSERT_TRUE(openedSheet("dispatchPreviewSheet"));
            // (Its texts' room is the verification card's own, looked at with it.)
            expectWhole(QStringLiteral("sheet_dispatch") + suffix, false);
            plan.dispatch()->cancelPreview();
            settle();

            // Ignoring a suggestion asks why, one reason of six.
            router().switchTasksSubmodule(NavigationRouter::TasksSubmodule::pending);
            settle();
            plan.ignoreCandidate(suggestion.id);
            ASSERT_TRUE(openedSheet("correctionSheet"));
            expectWhole(QStringLiteral("sheet_correction") + suffix);
            plan.cancelCorrection();
            settle();

            router().navigate(Page::workspace);
            settle();
            WorkProfilePageModel& profile = app->workProfilePage();
            profile.setShowGoalsSheet(true);
            ASSERT_TRUE(openedSheet("goalsSheet"));
            expectWhole(QStringLiteral("sheet_goals") + suffix);
            profile.setShowGoalsSheet(false);
            settle();
        }
        TearDown();
    }
}

// Every sheet of the main window is whole in the window as it opens and keeps the keys while it is
// open, at the window's least and default sizes (English, the longer texts, at both): it takes them
// as it opens (from the sidebar's record button, where they were), Tab and
// Shift+Tab go round its own controls and never on behind the dim (to the record button, where
// Space would start or stop observing unseen, or to the page's filters), and Escape closes it; a
// sheet over a sheet keeps them from the one beneath, and Escape closes it alone, giving them back
// to the record button (or to the sheet beneath).
TEST_F(MainWindowSheetsTest, EverySheetKeepsTheKeysUntilEscapeClosesIt)
{
    for (const auto& [language, size] : {std::pair{"zh", QSize(680, 520)}, std::pair{"en", QSize(800, 600)},
                                         std::pair{"en", QSize(680, 520)}}) {
        SCOPED_TRACE(language);
        SCOPED_TRACE(size.width());
        lookAtEverySheet(language, size, [&](const char* name, QObject* popup) {
            EXPECT_EQ(keysOutside(popup), QString()) << "as it opens";
            // Whole in the window as it opens: a title too long for the sheet pushes its "完成"
            // out of reach.
            for (const QString& fault : test::wholenessFaults(*window(), window()->contentItem()))
                ADD_FAILURE() << fault.toStdString();
            QSet<QQuickItem*> reached;
            for (int i = 0; i < 60; ++i) {
                key(i < 50 ? Qt::Key_Tab : Qt::Key_Backtab, i < 50 ? Qt::NoModifier : Qt::ShiftModifier);
                const QString outside = keysOutside(popup);
                if (!outside.isEmpty()) {
                    keep(QStringLiteral("sheet_keys_left_%1_%2").arg(QLatin1String(name), QLatin1String(language)));
                    ADD_FAILURE() << "Tab " << i + 1 << " reached " << outside.toStdString();
                    break;
                }
                reached.insert(window()->activeFocusItem());
            }
            EXPECT_GE(reached.size(), 1);
        }, [&](const char* name, QQuickItem* record) {
            // Closed, it gives the keys back where they came from: the record button, or where
            // they were in the sheet it was opened over, still open (not its frame).
            QQuickItem* focused = window()->activeFocusItem();
            bool inSheet = false;
            for (QQuickItem* up = focused ? focused->parentItem() : nullptr; up && !inSheet; up = up->parentItem())
                inSheet = up->inherits("QQuickPopupItem") && up->isVisible();
            EXPECT_TRUE(focused == record || inSheet)
                << name << " closed gives the keys to "
                << (focused ? focused->objectName().toStdString() + " (" + focused->metaObject()->className() + ")" : "nothing");
        });
    }
}

// Every sheet, confirmation and alert of the window fits it, in both languages at the window's
// least and default sizes: its frame lies inside the window with room to spare on each side (a
// sheet sized by its content ran past the window's right edge, or was cut flush against the edges
// with nothing to close it by in reach); what it draws lies inside its frame, or inside what
// scrolls within it; and each of its controls (its buttons, fields and switches) is in view or
// brought into view by its own scrolling.
TEST_F(MainWindowSheetsTest, EverySheetFitsTheWindowWithItsControlsInReach)
{
    for (const auto& [language, size] : {std::pair{"zh", QSize(680, 520)}, std::pair{"en", QSize(680, 520)},
                                         std::pair{"zh", QSize(800, 600)}, std::pair{"en", QSize(800, 600)}}) {
        SCOPED_TRACE(language);
        SCOPED_TRACE(size.width());
        lookAtEverySheet(language, size, [&](const char* name, QObject* popup) {
            keep(QStringLiteral("sheet_fit_%1_%2_%3").arg(QLatin1String(name)).arg(size.width()).arg(QLatin1String(language)));
            for (const QString& fault : test::sheetFitFaults(*window(), popup))
                ADD_FAILURE() << fault.toStdString();
        });
    }
}

// A sheet or question that holds what the user typed or chose closes only by its own buttons or
// Escape: a real press on the dim beside it (a slip of the pointer, a click meant for the page)
// leaves it open with what it held, in both languages at the window's least and default sizes;
// Escape still closes it, unsaved edits and all, as before. The dispatch preview holds nothing
// typed, but its closing cancels the prepared run, so it stays open too.
TEST_F(MainWindowSheetsTest, APressBesideASheetLeavesItOpenWithWhatItHolds)
{
    using Tasks = NavigationRouter::TasksSubmodule;
    for (const auto& [language, size] : {std::pair{"zh", QSize(680, 520)}, std::pair{"en", QSize(800, 600)}}) {
        SCOPED_TRACE(language);
        qputenv("VESK_LANGUAGE", language);
        makeApp();
        app->state().settings().setHasCompletedOnboarding(true);
        window()->resize(size);
        settle();
        const QString item = planItem(QStringLiteral("写周报并发给团队"));
        const PendingAction suggestion = suggest(QStringLiteral("给王芳发 Atlas 周报"));
        // A run under way, whose result the user pastes.
        const QString running = createdRun(item, QStringLiteral("写周报"));
        AgentExecutionStore& runs = app->state().agentExecutions();
        for (const AgentExecutionStatus step : {AgentExecutionStatus::openingTool, AgentExecutionStatus::delivered, AgentExecutionStatus::running})
            runs.transition(running, step, AgentExecutionEvidenceSource::adapter, {}, std::nullopt, std::nullopt, clock.now());
        settle();

        PlanHomeModel& plan = app->planPage();
        const auto tasks = [&](Tasks tab) { router().setSelectedTasksSubmodule(tab); router().navigate(Page::tasks); };
        struct Sheet {
            const char* name;    // the pop-up's object name
            std::function<void()> open;
            std::function<bool()> isOpen;  // as the model says
            const char* field;   // a text input in it to type in, or none
            const char* choice;  // a choice in it to click, or none
        };
        const std::vector<Sheet> sheets{
            {"itemEditorSheet", [&] { tasks(Tasks::todayTasks); plan.dayList()->openEditor(item); },
             [&] { return plan.editor()->isOpen(); }, "editorDeliverable", nullptr},
            {"correctionSheet", [&] { tasks(Tasks::pending); plan.ignoreCandidate(suggestion.id); },
             [&] { return plan.showCorrectionSheet(); }, "correctionNote", "reason:2"},
            {"dingTalkSheet", [&] { router().navigate(Page::connectors); settle(); app->connectorsPage().setShowingDingTalkSheet(true); },
             [&] { return app->connectorsPage().showingDingTalkSheet(); }, "dingTalkURLField", nullptr},
            {"weChatSheet", [&] { router().navigate(Page::connectors); settle(); app->connectorsPage().setShowingWeChatSheet(true); },
             [&] { return app->connectorsPage().showingWeChatSheet(); }, "weChatTokenField", nullptr},
            {"dispatchPreviewSheet", [&] { tasks(Tasks::todayTasks); plan.dispatch()->dispatchItem(item, toRaw(AgentTarget::qoder)); },
             [&] { return plan.dispatch()->hasPreview(); }, nullptr, nullptr},
            {"manualResultSheet", [&] { tasks(Tasks::todayTasks); plan.dispatch()->openManualResult(running); },
             [&] { return plan.dispatch()->showManualResult(); }, "manualResultText", nullptr},
            {"groupEditorSheet", [&] { tasks(Tasks::todayTasks); plan.dayList()->setShowGroupEditor(true); },
             [&] { return plan.dayList()->showGroupEditor(); }, "groupTitleField", nullptr},
            {"addTaskSheet", [&] { tasks(Tasks::todayTasks); plan.dayList()->setShowAddTaskSheet(true); },
             [&] { return plan.dayList()->showAddTaskSheet(); }, "addTaskInput", nullptr},
            {"historyOrganizerSheet", [&] { tasks(Tasks::pending); plan.openHistoryOrganizer(); },
             [&] { return plan.showHistoryOrganizer(); }, nullptr, nullptr},
            {"clearDialog", [&] { router().navigate(Page::workspace); app->workProfilePage().setConfirmClearContext(true); },
             [&] { return app->workProfilePage().confirmClearContext(); }, nullptr, nullptr},
            {"languageRestartDialog", [&] { router().navigate(Page::settings); settle(); dashboard().settingsPage()->setShowLanguageRestart(true); },
             [&] { return dashboard().settingsPage()->showLanguageRestart(); }, nullptr, nullptr},
        };
        const QString typed = QStringLiteral("https://kept.example/42");
        int inputTime = 0;
        for (const Sheet& sheet : sheets) {
            SCOPED_TRACE(sheet.name);
            router().navigate(Page::today);
            settle();
            sheet.open();
            QObject* popup = openedSheet(sheet.name);
            if (!popup || !sheet.isOpen()) {
                ADD_FAILURE() << "no pop-up of the name opened";
                continue;
            }
            QQuickItem* frame = nullptr;
            for (QQuickItem* child : popup->findChildren<QQuickItem*>(Qt::FindDirectChildrenOnly))
                if (child->inherits("QQuickPopupItem"))
                    frame = child;
            ASSERT_TRUE(frame);
            // A click as the desktop delivers it, a second apart from the last (no double-click).
            const auto clickAt = [&](QPointF at) {
                inputTime += 1000;
                const QPointF global = window()->mapToGlobal(at);
                qt_handleMouseEvent(window(), at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, Qt::NoModifier, inputTime);
                qt_handleMouseEvent(window(), at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, Qt::NoModifier,
                                    inputTime + 50);
                settle();
            };
            const auto clickOn = [&](QQuickItem* target) { clickAt(target->mapToScene(QPointF(target->width() / 2, target->height() / 2))); };
            QQuickItem* choice = sheet.choice ? findIn(frame, sheet.choice) : nullptr;
            if (sheet.choice) {
                ASSERT_TRUE(choice) << sheet.choice;
                clickOn(choice);
                ASSERT_TRUE(choice->property("checked").toBool()) << "the choice was not made";
            }
            QQuickItem* field = sheet.field ? findIn(frame, sheet.field) : nullptr;
            // What the field holds: a secret field's secret, else its text.
            const auto held = [&] {
                const QVariant secret = field->property("secret");
                return secret.isValid() ? secret.toString() : field->property("text").toString();
            };
            if (sheet.field) {
                ASSERT_TRUE(field) << sheet.field;
                QQuickItem* input = field;
                for (QList<QQuickItem*> pending{field}; !pending.isEmpty() && !input->inherits("QQuickTextInput") && !input->inherits("QQuickTextEdit");) {
                    input = pending.takeFirst();
                    pending += input->childItems();
                }
                input->forceActiveFocus(Qt::MouseFocusReason);
                // (A printable ASCII key's code is its upper-case character.)
                for (const QChar c : typed) {
                    QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
                    QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
                    QCoreApplication::sendEvent(window(), &press);
                    QCoreApplication::sendEvent(window(), &release);
                }
                settle();
                ASSERT_EQ(held(), typed) << "the typing did not reach the field";
            }

            // A press on the dim, halfway between the sheet and the window's edge where the room
            // beside it is widest.
            const QRectF sheetRect = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
            const QSizeF room = window()->contentItem()->size();
            const std::pair<qreal, QPointF> sides[] = {
                {sheetRect.left(), QPointF(sheetRect.left() / 2, sheetRect.center().y())},
                {room.width() - sheetRect.right(), QPointF((sheetRect.right() + room.width()) / 2, sheetRect.center().y())},
                {sheetRect.top(), QPointF(sheetRect.center().x(), sheetRect.top() / 2)},
                {room.height() - sheetRect.bottom(), QPointF(sheetRect.center().x(), (sheetRect.bottom() + room.height()) / 2)},
            };
            const auto widest = std::max_element(std::begin(sides), std::end(sides),
                                                 [](const auto& a, const auto& b) { return a.first < b.first; });
            ASSERT_GE(widest->first, 8) << "no room beside the sheet to press on";
            const QPoint beside = widest->second.toPoint();
            ASSERT_FALSE(sheetRect.contains(beside));
            clickAt(beside);
            keep(QStringLiteral("sheet_pressed_beside_%1_%2").arg(QLatin1String(sheet.name), QLatin1String(language)));
            EXPECT_TRUE(popup->property("visible").toBool() && sheet.isOpen()) << "a press beside it closed it";
            // What was pressed on is the dim, which says the page rests while the sheet is open.
            for (const QString& fault : test::undimmedSheets(*window()))
                ADD_FAILURE() << fault.toStdString();
            if (choice) {
                EXPECT_TRUE(choice->property("checked").toBool()) << "the choice is gone";
            }
            if (field && sheet.isOpen()) {
                EXPECT_EQ(held(), typed) << "what was typed is gone";
            }

            key(Qt::Key_Escape);
            EXPECT_TRUE(test::spinUntil([&] { return !sheet.isOpen() && !popup->property("visible").toBool(); }, 10s))
                << "Escape leaves it open";
            settle();
        }
        TearDown();
    }
}

// The tips shown on hover, in either language and appearance: the kit's card, not the control
// style's tooltip.
TEST_F(MainWindowSheetsTest, TooltipsAreTheKitsCards)
{
    for (const auto& [language, appearance] : {std::pair{"en", VeskAppearance::lightClassic}, std::pair{"zh", VeskAppearance::darkLuxury}}) {
        SCOPED_TRACE(language);
        qputenv("VESK_LANGUAGE", language);
        makeApp();
        app->state().settings().setHasCompletedOnboarding(true);
        app->state().settings().setAppearance(appearance);
        settle();
        // Hovered with the pointer: the sidebar's record button, whose tip is declared with it.
        QQuickItem* record = find("recordButton");
        ASSERT_TRUE(record);
        const QPointF at = record->mapToScene(QPointF(record->width() / 2, record->height() / 2));
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window(), &move);
        const auto tipShown = [&] {
            for (QObject* tip : record->findChildren<QObject*>()) {
                if (tip->inherits("QQuickToolTip") && tip->property("opened").toBool())
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(test::spinUntil(tipShown, 10s));
        settle();
        keep(QStringLiteral("tooltip_record_%1").arg(QLatin1String(language)));
        for (const QString& control : test::plainControls(*window()))
            ADD_FAILURE() << "a plain control: " << control.toStdString();
        TearDown();
    }
}

// The pasted result's field is the kit's framed one: Tab from it goes on to "确认结果" (typing no
// tab into the answer), and Shift+Tab back into it; what was pasted stays as it was.
// A recording opened from History shows its report from the top, its summary in sight, in both
// languages and at the least size: the keys go to no field out of sight (the feedback's note at the
// report's end once took them, and the report opened scrolled to its end).
TEST_F(MainWindowSheetsTest, ARecordingsReportOpensAtItsTop)
{
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        qputenv("VESK_LANGUAGE", language);
        makeApp();
        app->state().settings().setHasCompletedOnboarding(true);
        window()->resize(680, 520);
        settle();
        const RecordingSession recording = analysedRecording();
        router().navigate(Page::history);
        router().switchHistorySubmodule(NavigationRouter::HistorySubmodule::recordingAnalysis);
        settle();
        app->state().selectSession(recording);
        dashboard().openSessionDetail();
        ASSERT_TRUE(openedSheet("sessionDetailSheet"));
        QQuickItem* report = find("reportFlick");
        ASSERT_TRUE(report);
        EXPECT_EQ(report->property("contentY").toReal(), 0.0);
        EXPECT_EQ(test::focusOutOfSight(*window(), *report).toStdString(), "");
        keep(QStringLiteral("report_top_%1").arg(QLatin1String(language)));
        TearDown();
    }
}

TEST_F(MainWindowSheetsTest, TabFromThePastedResultReachesConfirmResult)
{
    makeApp();
    app->state().settings().setHasCompletedOnboarding(true);
    settle();
    const QString item = planItem(QStringLiteral("写周报并发给团队"));
    const QString running = createdRun(item, QStringLiteral("写周报"));
    AgentExecutionStore& runs = app->state().agentExecutions();
    for (const AgentExecutionStatus step : {AgentExecutionStatus::openingTool, AgentExecutionStatus::delivered, AgentExecutionStatus::running})
        runs.transition(running, step, AgentExecutionEvidenceSource::adapter, {}, std::nullopt, std::nullopt, clock.now());
    router().setSelectedTasksSubmodule(NavigationRouter::TasksSubmodule::todayTasks);
    router().navigate(Page::tasks);
    settle();
    PlanHomeModel& plan = app->planPage();
    plan.dispatch()->openManualResult(running);
    QObject* popup = openedSheet("manualResultSheet");
    ASSERT_TRUE(popup);
    QQuickItem* field = find("manualResultText");
    ASSERT_TRUE(field);
    QQuickItem* input = nullptr;
    for (QList<QQuickItem*> pending{field}; !pending.isEmpty();) {
        QQuickItem* next = pending.takeFirst();
        if (next->inherits("QQuickTextEdit")) {
            input = next;
            break;
        }
        pending += next->childItems();
    }
    ASSERT_TRUE(input);
    input->forceActiveFocus(Qt::MouseFocusReason);
    const auto type = [&](int code, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QCoreApplication::sendEvent(window(), &press);
        QCoreApplication::sendEvent(window(), &release);
        settle();
    };
    for (const QChar c : QStringLiteral("done"))
        type(c.toUpper().unicode(), QString(c));
    ASSERT_EQ(plan.dispatch()->manualResultText(), QStringLiteral("done"));
    type(Qt::Key_Tab, QStringLiteral("\t"));
    ASSERT_TRUE(window()->activeFocusItem());
    EXPECT_EQ(window()->activeFocusItem()->objectName().toStdString(), "confirmManualResult");
    EXPECT_EQ(plan.dispatch()->manualResultText().toStdString(), "done");
    type(Qt::Key_Backtab, QStringLiteral("\t"), Qt::ShiftModifier);
    EXPECT_EQ(window()->activeFocusItem(), input);
    EXPECT_EQ(plan.dispatch()->manualResultText().toStdString(), "done");
}

// Space on a workstream's box in the history organizer ticks it and leaves the keys on that box:
// Tab goes on to the next box, whose Space ticks it too, and both ticks are counted (the box was made
// again and lost the keys, so the next Tab reached "关闭" and Space closed the sheet, the tick gone).
TEST_F(MainWindowSheetsTest, SpaceOnAHistoryOrganizerBoxKeepsTheKeysOnIt)
{
    makeApp();
    app->state().settings().setHasCompletedOnboarding(true);
    settle();
    router().setSelectedTasksSubmodule(NavigationRouter::TasksSubmodule::pending);
    router().navigate(Page::tasks);
    settle();
    PlanHomeModel& plan = app->planPage();
    plan.openHistoryOrganizer();
    QObject* popup = openedSheet("historyOrganizerSheet");
    ASSERT_TRUE(popup);
    SessionStore::OrganizerState state = app->state().sessions().historyOrganizer();
    state.allWorkstreams.clear();
    for (const char* title : {"Q3 预算", "合同续签"}) {
        TaskHistoryWorkstreamCandidate workstream;
        workstream.id = QStringLiteral("workstream:") + QString::fromUtf8(title);
        workstream.title = QString::fromUtf8(title);
        workstream.token = workstream.title;
        workstream.members = {{QStringLiteral("p1"), TaskHistoryRelation::same}, {QStringLiteral("p2"), TaskHistoryRelation::related}};
        state.allWorkstreams.append(workstream);
    }
    app->state().sessions().setHistoryOrganizer(state);
    settle();
    const auto box = [&](const QString& title) -> QQuickItem* {
        for (QQuickItem* item : test::visibleItems(*window())) {
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(item);
            if (item->objectName() == QLatin1String("batchWorkstream") && read && read->text(QAccessible::Name) == title)
                return item;
        }
        return nullptr;
    };
    const auto focused = [&] { return window()->activeFocusItem(); };
    QQuickItem* first = box(QStringLiteral("Q3 预算"));
    ASSERT_TRUE(first);
    first->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    settle();
    EXPECT_EQ(plan.historyOrganizer()->selectionCount(), 1);
    EXPECT_EQ(focused(), box(QStringLiteral("Q3 预算"))) << "the keys left the box pressed";
    key(Qt::Key_Tab);
    settle();
    EXPECT_EQ(focused(), box(QStringLiteral("合同续签")));
    key(Qt::Key_Space);
    settle();
    EXPECT_EQ(plan.historyOrganizer()->selectionCount(), 2);
    EXPECT_EQ(focused(), box(QStringLiteral("合同续签")));
    EXPECT_TRUE(plan.showHistoryOrganizer());
}

} // namespace
} // namespace vesk
