// The main window's recording: the recording sheet, the record button, the analysis banner and the
// popover's counts of today.

#include "main_window_fixture.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Page = NavigationRouter::Page;

// The recording sheet is made when a recording is opened, with that recording's model, and goes
// when it closes: Escape closes it, and the next opening shows the recording opened then.
TEST_F(MainWindowTest, TheRecordingSheetIsMadeForTheRecordingOpenedAndEscapeClosesIt)
{
    makeApp();
    app->state().settings().setAutoAnalyze(false);
    app->state().settings().setHasCompletedOnboarding(true);
    settle();
    stopTheStartsRecording();
    QList<RecordingSession> recordings;
    for (const char* id : {"first-opened", "second-opened"}) {
        RecordingSession session;
        session.sessionId = QString::fromLatin1(id);
        session.startTime = clock.now().addSecs(-3600 * (recordings.size() + 1));
        session.endTime = session.startTime.addSecs(1800);
        session.frameCount = 40;
        recordings.append(session);
    }
    app->state().sessions().setSessions(recordings);
    QObject* sheet = findObject("sessionDetailSheet");
    ASSERT_TRUE(sheet);
    auto* content = sheet->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->property("item").value<QQuickItem*>()) << "nothing of the sheet before a recording opens";

    for (const RecordingSession& session : recordings) {
        app->state().selectSession(session);
        dashboard().openSessionDetail();
        settle();
        ASSERT_TRUE(dashboard().sessionDetail());
        auto* view = content->property("item").value<QQuickItem*>();
        ASSERT_TRUE(view) << session.sessionId.toStdString();
        EXPECT_EQ(view->property("model").value<QObject*>(), dashboard().sessionDetail());
        EXPECT_TRUE(sheet->property("visible").toBool());
        key(Qt::Key_Escape);
        ASSERT_TRUE(test::spinUntil([&] { return !dashboard().sessionDetail(); }));
        settle();
        EXPECT_FALSE(sheet->property("visible").toBool());
        EXPECT_FALSE(content->property("item").value<QQuickItem*>());
    }
}

// The record button stops a recording with its session saved and starts the next (the product
// event first, also when the start is then refused); the help follows the recording flag.
TEST_F(MainWindowTest, RecordButtonStartsAndStopsARecording)
{
    makeApp();
    app->state().settings().setAutoAnalyze(false);
    // Finishing onboarding starts observing by itself.
    app->state().settings().setHasCompletedOnboarding(true);
    ASSERT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
    settle();
    SidebarAccountPanelModel& panel = *dashboard().accountPanel();
    // Without an account service there is no account to be online with: no dot on the picture.
    QQuickItem* dot = find("statusDot");
    EXPECT_TRUE(!dot || !dot->isVisible());
    EXPECT_EQ(panel.recordHelp(), QStringLiteral("正在观察，点击暂停"));
    keep(QStringLiteral("dashboard_record_recording"));

    panel.toggleObservation();
    EXPECT_FALSE(isRecording());
    ASSERT_TRUE(test::spinUntil([&] { return app->state().pendingStops() == 0; }));
    EXPECT_EQ(app->state().sessions().sessions().size(), 1);
    EXPECT_EQ(panel.recordHelp(), QStringLiteral("开始观察"));
    settle();
    keep(QStringLiteral("dashboard_record_idle"));

    panel.toggleObservation();
    ASSERT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
    EXPECT_EQ(panel.recordHelp(), QStringLiteral("正在观察，点击暂停"));
    panel.toggleObservation();
    ASSERT_TRUE(test::spinUntil([&] { return app->state().pendingStops() == 0; }));
    EXPECT_EQ(app->state().sessions().sessions().size(), 2);

    // The product event counts a start that began, never one the state refuses.
    QStringList calls;
    SidebarAccountPanelModel spy(app->state().recording(), app->state().settings(), router(),
                                 {[&](std::function<void()> started) {
                                      calls << QStringLiteral("start");
                                      app->state().startRecordingThen(false, std::move(started));
                                  },
                                  [&] { calls << QStringLiteral("stop"); }, [] { return false; },
                                  [&](const QString& event, const QMap<QString, QString>&) { calls << event; },
                                  {},
                                  {}});
    // With screenshots chosen, a screen that cannot be read refuses the start (a text-only
    // recording would start without it).
    ObservationScope withScreenshots = app->state().observationScope();
    withScreenshots.captureMode = ObservationScope::CaptureMode::includeScreenshots;
    app->state().setObservationScope(withScreenshots);
    grabber->availability = Availability::no(QStringLiteral("denied"));
    spy.toggleObservation();
    ASSERT_TRUE(test::spinUntil([&] { return !app->state().isStartingRecording(); }, 10s));
    EXPECT_FALSE(isRecording());
    EXPECT_EQ(calls, (QStringList{QStringLiteral("start")})) << "a refused start is not counted";
    // The refusal is in the window's banner and in the popover.
    AnalysisBannerModel& banner = *dashboard().banner();
    EXPECT_TRUE(banner.hasToast());
    EXPECT_TRUE(banner.toastIsError());
    settle();
    EXPECT_TRUE(find("analysisToast")->isVisible());
    EXPECT_TRUE(app->menuBar().analysisFailureText().contains(banner.toastText()));
    keep(QStringLiteral("dashboard_refused_start"));

    // Allowed again, the start is counted once the recording runs.
    grabber->availability = Availability::yes();
    spy.toggleObservation();
    ASSERT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("start"), QStringLiteral("start"), QStringLiteral("observation_started")}));
    app->state().stopRecording(false);
    ASSERT_TRUE(test::spinUntil([&] { return app->state().pendingStops() == 0; }));
}

// A failure that keeps recordings from being read shows in the window's banner until closed;
// "复制诊断信息" puts exactly its detail on the clipboard.
TEST_F(MainWindowTest, BannerShowsTheAnalysisFailureAndCopiesItsDetail)
{
    makeApp();
    app->state().settings().setApiKey(QString());
    AnalysisBannerModel& banner = *dashboard().banner();
    EXPECT_FALSE(banner.hasFailure());

    // Finishing onboarding starts observing, which the model cannot read without a key.
    app->state().settings().setHasCompletedOnboarding(true);
    ASSERT_TRUE(test::spinUntil([&] { return isRecording(); }, 10s));
    ASSERT_TRUE(test::spinUntil([&] { return banner.hasFailure(); }, 10s));
    const APIFailure failure = *app->state().analysis().analysisFailure();
    EXPECT_EQ(banner.failureMessage(), failure.userMessage());
    EXPECT_FALSE(banner.hasToast());  // the same message is not said twice
    settle();
    EXPECT_TRUE(find("analysisFailureBanner")->isVisible());
    EXPECT_TRUE(visibleTextValues().contains(failure.userMessage()));
    keep(QStringLiteral("dashboard_failure_banner"));

    // On the history, insights and tasks pages at the least window size the banner lies above the
    // sub-module tabs, not over them.
    window()->resize(window()->minimumSize());
    for (const auto& [page, tabName, shot] : {std::tuple{Page::history, "tab:taskDispatch", "history_failure_banner"},
                                              std::tuple{Page::tasks, "tasksTabBar", "tasks_failure_banner"},
                                              std::tuple{Page::report, "submodule:1", "insights_failure_banner"}}) {
        SCOPED_TRACE(tabName);
        router().navigate(page);
        settle();
        ASSERT_TRUE(test::spinUntil([&, name = tabName] { return find(name) && find(name)->isVisible(); }));
        EXPECT_TRUE(test::spinUntil([&, name = tabName] {
            QQuickItem* failureBanner = find("analysisFailureBanner");
            QQuickItem* tab = find(name);
            const QRectF bannerRect = failureBanner->mapRectToScene(QRectF(0, 0, failureBanner->width(), failureBanner->height()));
            const QRectF tabRect = tab->mapRectToScene(QRectF(0, 0, tab->width(), tab->height()));
            return !bannerRect.intersects(tabRect);
        }));
        keep(QString::fromLatin1(shot));
    }
    // At that size nothing of the work report's toolbar (the last page above) nor of the insights'
    // header and topic tabs runs past the page's edge: they wrap.
    QQuickItem* detailArea = find("detail");
    ASSERT_TRUE(detailArea);
    const auto expectInside = [&](const char* name) {
        QQuickItem* top = find(name);
        ASSERT_TRUE(top) << name;
        QList<QQuickItem*> inside{top};
        while (!inside.isEmpty()) {
            QQuickItem* item = inside.takeFirst();
            if (!item->isVisible())
                continue;
            EXPECT_LE(item->mapToItem(detailArea, QPointF(item->width(), 0)).x(), detailArea->width())
                << name << ": " << item->metaObject()->className();
            inside += item->childItems();
        }
    };
    expectInside("reportToolbar");
    router().switchInsightsSubmodule(NavigationRouter::InsightsSubmodule::suggestions);
    router().navigate(Page::insights);
    settle();
    ASSERT_TRUE(test::spinUntil([&] { return find("topicTabs") && find("topicTabs")->isVisible(); }));
    expectInside("topicTabs");
    expectInside("insightsHero");

    clipboard->textValue = QStringLiteral("something else");
    banner.copyDiagnostics();
    EXPECT_EQ(clipboard->textValue, failure.detail());
    banner.dismissFailure();
    EXPECT_FALSE(banner.hasFailure());
    EXPECT_FALSE(find("analysisFailureBanner")->isVisible());
}

// "今日" counts and sums only the recordings started on the current local day.
TEST_F(MainWindowTest, PopoverTodayCountsOnlyTodaysRecordings)
{
    makeApp();
    const QDate day(2026, 3, 2);
    const auto local = [](QDate date, int hour, int minute) { return QDateTime(date, QTime(hour, minute)).toUTC(); };
    const auto recording = [&](const QDateTime& start, int minutes) {
        RecordingSession session;
        session.sessionId = start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        session.startTime = start;
        session.endTime = start.addSecs(minutes * 60);
        return session;
    };
    app->state().sessions().setSessions({recording(local(day, 23, 30), 20), recording(local(day, 10, 0), 5),
                                         recording(local(day.addDays(-1), 9, 0), 90)});

    clock.setNow(local(day, 23, 59));
    app->menuBar().refresh();
    EXPECT_EQ(app->menuBar().sessionCount(), 2);
    EXPECT_EQ(app->menuBar().totalTimeText(), QStringLiteral("25m"));

    // Past midnight the new day has none yet; one started after midnight counts alone.
    clock.setNow(local(day.addDays(1), 0, 20));
    app->menuBar().refresh();
    EXPECT_EQ(app->menuBar().sessionCount(), 0);
    EXPECT_FALSE(app->menuBar().hasSessions());
    QList<RecordingSession> list = app->state().sessions().sessions();
    list.prepend(recording(local(day.addDays(1), 0, 5), 10));
    app->state().sessions().setSessions(list);
    EXPECT_EQ(app->menuBar().sessionCount(), 1);
    EXPECT_EQ(app->menuBar().totalTimeText(), QStringLiteral("10m"));
}

} // namespace
} // namespace vesk
