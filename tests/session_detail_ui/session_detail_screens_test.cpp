// The detail sheet rendered offscreen over its model, in Chinese and in English; the images are
// kept where VESK_SCREENSHOT_DIR points, for a person to look at.

#include "session_detail_ui_fixture.h"

#include "core/analysis/analysis_manager.h"
#include "core/config/l10n.h"
#include "core/identity/task_reconciliation_receipt.h"
#include "core/organizer/history_organizer_archive.h"
#include "support/quick_items.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTextLayout>

namespace vesk {
namespace {

class SessionDetailScreensTest : public test::SessionDetailUiFixture {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void TearDown() override
    {
        delete root;
        root = nullptr;
        test::SessionDetailUiFixture::TearDown();
    }

    // `sized`: made at the window's size, as the main window's loader makes the sheet.
    void show(QSize size = QSize(1100, 800), bool sized = false)
    {
        delete root;
        root = nullptr;
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(size);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vesk/Ui/SessionDetail/SessionDetailView.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(model.get())}};
        if (sized) {
            properties.insert(QStringLiteral("width"), size.width());
            properties.insert(QStringLiteral("height"), size.height());
        }
        root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
        ASSERT_TRUE(test::spinUntil([&] { return window.isExposed(); }));
    }

    void keep(const QString& name)
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QImage image = window.grabWindow();
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(name + (VeskLanguage::current().isEnglish() ? QStringLiteral("_en.png")
                                                                                         : QStringLiteral("_zh.png"))));
    }

    QList<QQuickItem*> visibleItems() const { return test::visibleItems(window); }

    bool shows(const QString& name) const
    {
        for (QQuickItem* item : visibleItems())
            if (item->objectName() == name)
                return true;
        return false;
    }

    // Texts on screen with Chinese in them, other than the recording's own data in `data`.
    QStringList untranslated(const QStringList& data = {}) const
    {
        static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}]"));
        QStringList texts;
        for (QQuickItem* item : visibleItems()) {
            const QString text = item->property("text").toString();
            bool fromData = false;
            for (const QString& d : data)
                fromData = fromData || text.contains(d);
            if (text.contains(han) && !fromData && !texts.contains(text))
                texts.append(text);
        }
        return texts;
    }

    QQuickItem* find(const QString& name) const
    {
        for (QQuickItem* item : visibleItems())
            if (item->objectName() == name)
                return item;
        return nullptr;
    }

    void click(const QString& name)
    {
        QQuickItem* item = find(name);
        ASSERT_TRUE(item) << name.toStdString();
        QMetaObject::invokeMethod(item, "clicked");
    }

    // A recording with screenshots, applications, tasks, storylines, suggestions in a group, frame
    // analyses with L3 insights and one recorded verdict. With `longInsights`, each frame's goal,
    // link and evidence are its own and run over a line of the report.
    RecordingSession fullRecording(bool longInsights = false)
    {
        const RecordingSession session = addSession(true, 6);
        const QDir shots(QDir(session.directory).filePath(QStringLiteral("screenshots")));
        QDir().mkpath(shots.path());
        for (int i = 0; i < 6; ++i) {
            QImage frame(1280, 800, QImage::Format_RGB32);
            frame.fill(QColor::fromHsv(i * 50, 90, 230));
            QPainter painter(&frame);
            painter.fillRect(80, 80, 600, 60, Qt::darkGray);
            painter.fillRect(80, 200, 1100, 500, Qt::white);
            painter.end();
            EXPECT_TRUE(frame.save(shots.filePath(QStringLiteral("frame_%1.jpg").arg(i + 1, 6, 10, QLatin1Char('0'))), "JPEG"));
        }
        SessionAnalysis analysis = analysisOf(session);
        analysis.appUsage = {{QStringLiteral("Editor"), 30}, {QStringLiteral("Browser"), 12}, {QStringLiteral("Terminal"), 6}};
        QList<TaskSegment> tasks;
        const QStringList names{QStringLiteral("撰写季度报告"), QStringLiteral("查阅竞品资料"), QStringLiteral("调试部署脚本")};
        for (int t = 0; t < 3; ++t) {
            TaskSegment task;
            task.taskId = QStringLiteral("t%1").arg(t + 1);
            task.taskName = names.at(t);
            task.startFrameIndex = t * 2;
            task.endFrameIndex = t * 2 + 1;
            task.confidence = 92 - t * 20;
            for (int i = 0; i < 3 + t * 2; ++i)
                task.steps.append(TaskStep{i, QStringLiteral("第 %1 步的操作说明").arg(i + 1), t * 2, t == 1 ? QStringLiteral("Browser") : QStringLiteral("Editor"), {}});
            tasks.append(task);
        }
        analysis.tasks = tasks;
        QList<FrameAnalysis> frames;
        for (int i = 0; i < 6; ++i) {
            FrameAnalysis frame;
            frame.frameIndex = i;
            frame.appName = i < 4 ? QStringLiteral("Editor") : QStringLiteral("Browser");
            // As long as a document's window title runs.
            frame.windowTitle = QStringLiteral("2026 Q1 operating report, section 3 revenue and margins (draft 4).docx - Editor");
            frame.timestamp = session.startTime.addSecs(i * 240);
            frame.analysis.taskName = names.at(i / 2);
            frame.analysis.topic = QStringLiteral("季度经营分析");
            frame.analysis.confidence = 86;
            frame.analysis.currentStep = QStringLiteral("在编辑器中补写第三节的收入数据");
            frame.analysis.predictedNextStep = QStringLiteral("核对表格后发给王经理");
            frame.analysis.reasoning = QStringLiteral("窗口标题显示季度报告文档，光标位于第三节");
            frame.analysis.contacts = QStringList{QStringLiteral("王经理")};
            frame.analysis.isTaskSwitch = i == 2;
            AgentInsight insight;
            insight.goal = QStringLiteral("完成季度报告初稿");
            insight.intent = QStringLiteral("按时提交给管理层评审");
            insight.contextLinks = {QStringLiteral("承接上午整理的销售数据")};
            insight.evidenceRefs = {QStringLiteral("文档标题“2026 Q1 经营报告”")};
            insight.confidenceReason = QStringLiteral("窗口与内容一致");
            if (longInsights) {
                insight.goal = QStringLiteral("完成季度报告初稿第 %1 节：核对收入、毛利与费用三张表后补写分析段落，周五前交王经理审阅").arg(i + 1);
                insight.contextLinks = {QStringLiteral("承接上午整理的销售数据，第 %1 段与上周例会确认的口径一致，避免和财务部的数字对不上").arg(i + 1)};
                insight.evidenceRefs = {QStringLiteral("文档“2026 Q1 经营报告”第 %1 节的标题、光标所在的表格和右侧批注里的修改意见").arg(i + 1)};
            }
            frame.analysis.agentInsight = insight;
            frames.append(frame);
        }
        analysis.frameAnalyses = frames;
        const QStringList titles{QStringLiteral("把季度报告草稿发给王经理审阅"), QStringLiteral("整理客户访谈记录并归档到共享盘"),
                                 QStringLiteral("预约下周与设计团队的评审会议"), QStringLiteral("更新项目看板上的迭代进度"),
                                 QStringLiteral("回复财务关于报销单的问题邮件"), QStringLiteral("补充接口文档里缺失的错误码说明")};
        QList<PendingAction> actions;
        for (int i = 0; i < titles.size(); ++i) {
            PendingAction action;
            action.id = QStringLiteral("s%1").arg(i + 1);
            action.title = titles.at(i);
            action.actionType = i == 2 ? ActionType::meeting : i == 1 ? ActionType::documentation : ActionType::action;
            action.confidence = 0.95 - i * 0.07;
            action.detail = QStringLiteral("报告第三节的收入数据需要先核对");
            action.deliverable = i == 0 ? QStringLiteral("王经理回复确认修改意见") : QStringLiteral("对方确认收到并回复");
            action.sourceTaskName = names.at(i % 3);
            actions.append(action);
        }
        analysis.pendingActions = actions;
        analysis.sessionNarrative = QStringLiteral("上午主要在撰写季度报告，中间查阅了竞品资料，最后调试部署脚本。");
        analysis.sessionCoreGoal = QStringLiteral("交付季度报告初稿");
        Storyline line;
        line.id = QStringLiteral("l1");
        line.title = QStringLiteral("季度报告");
        line.summary = QStringLiteral("从资料整理到初稿撰写");
        line.taskIds = {QStringLiteral("t1"), QStringLiteral("t2")};
        line.startTime = session.startTime;
        line.endTime = session.startTime.addSecs(1500);
        line.totalSeconds = 1500;
        analysis.storylines = QList<Storyline>{line};
        storeAnalysis(session, analysis);
        return session;
    }

    // A pending suggestion of the report, the `index`th (from 0; the first a meeting).
    static PendingAction suggestion(int index, const QString& title, const QString& detail, const QString& deliverable,
                                    const QString& source)
    {
        PendingAction action;
        action.id = QStringLiteral("s%1").arg(index + 1);
        action.title = title;
        action.actionType = index == 0 ? ActionType::meeting : ActionType::action;
        action.confidence = 0.9;
        action.detail = detail;
        action.deliverable = deliverable;
        action.sourceTaskName = source;
        return action;
    }

    // The recording analysed with `suggestions` pending.
    void storeSuggestions(const RecordingSession& session, const QList<PendingAction>& suggestions)
    {
        SessionAnalysis analysis = analysisOf(session);
        analysis.appUsage = {{QStringLiteral("Editor"), 25}};
        analysis.pendingActions = suggestions;
        storeAnalysis(session, analysis);
    }

    // The report made afresh in the running language, shown at `size` (`sized` as for show) and
    // scrolled to its suggestions card; the card, or null where it or the report's scroller does
    // not show.
    QQuickItem* reportAtItsSuggestions(QSize size, bool sized = false)
    {
        router.switchDetailTab(NavigationRouter::DetailTab::tasks);
        router.switchDetailTab(NavigationRouter::DetailTab::report);
        show(size, sized);
        QQuickItem* card = nullptr;
        if (::testing::Test::HasFatalFailure()
            || !test::spinUntil([&] { return (card = find(QStringLiteral("suggestionsSection"))) != nullptr; }))
            return nullptr;
        test::settle(window);
        QQuickItem* flick = find(QStringLiteral("reportFlick"));
        if (!flick)
            return nullptr;
        flick->setProperty("contentY", card->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y());
        return card;
    }

    // The recording's own texts: shown as they are in every language.
    static QStringList recordingTexts()
    {
        return {QStringLiteral("季度"), QStringLiteral("王经理"), QStringLiteral("报告"), QStringLiteral("资料"),
                QStringLiteral("部署"), QStringLiteral("访谈"), QStringLiteral("评审"), QStringLiteral("看板"),
                QStringLiteral("报销"), QStringLiteral("错误码"), QStringLiteral("操作说明"), QStringLiteral("收入"),
                QStringLiteral("窗口"), QStringLiteral("管理层"), QStringLiteral("销售"), QStringLiteral("经营"),
                QStringLiteral("对方"), QStringLiteral("任务 "), QStringLiteral("撰写"), QStringLiteral("调试"),
                QStringLiteral("查阅"), QStringLiteral("第 "), QStringLiteral("上午"), QStringLiteral("主题")};
    }

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;
};

TEST_F(SessionDetailScreensTest, ReportStatesInBothLanguages)
{
    for (VeskLanguage::Value language : VeskLanguage::allCases) {
        VeskLanguage::setCurrent(language);
        const bool english = VeskLanguage(language).isEnglish();
        show();
        state->sessions().setSessions({});
        state->sessions().setSelectedSessionId(std::nullopt);
        keep(QStringLiteral("detail_none"));

        addSession(false);
        EXPECT_TRUE(shows(QStringLiteral("analyzePrompt")));
        EXPECT_FALSE(shows(QStringLiteral("reanalyze")));
        keep(QStringLiteral("detail_unanalysed"));
        if (english) {
            EXPECT_EQ(untranslated(), QStringList());
        }

        addSession(true);
        EXPECT_TRUE(shows(QStringLiteral("reportEmptyState")));
        EXPECT_TRUE(shows(QStringLiteral("reanalyze")));
        keep(QStringLiteral("detail_empty"));
        if (english) {
            EXPECT_EQ(untranslated(), QStringList());
        }

        // Without a key the analysis is refused: the toast and the failure banner say why.
        addSession(false);
        model->analyze();
        ASSERT_TRUE(test::spinUntil([&] { return shows(QStringLiteral("detailToast")); }));
        EXPECT_TRUE(shows(QStringLiteral("detailFailure")));
        keep(QStringLiteral("detail_failure"));
        state->analysis().dismissAnalysisFailure();
        state->analysis().setAnalysisToast(std::nullopt);
    }
}

TEST_F(SessionDetailScreensTest, PlaybackInBothLanguages)
{
    const RecordingSession session = addSession(true, 6);
    const QDir shots(QDir(session.directory).filePath(QStringLiteral("screenshots")));
    QDir().mkpath(shots.path());
    for (int i = 0; i < 6; ++i) {
        QImage frame(1280, 800, QImage::Format_RGB32);
        frame.fill(QColor::fromHsv(i * 50, 90, 230));
        QPainter painter(&frame);
        painter.fillRect(80, 80, 600, 60, Qt::darkGray);
        painter.fillRect(80, 200, 1100, 500, Qt::white);
        painter.end();
        ASSERT_TRUE(frame.save(shots.filePath(QStringLiteral("frame_%1.jpg").arg(i + 1, 6, 10, QLatin1Char('0'))), "JPEG"));
    }
    router.switchDetailTab(NavigationRouter::DetailTab::playback);
    for (VeskLanguage::Value language : VeskLanguage::allCases) {
        VeskLanguage::setCurrent(language);
        show();
        ASSERT_NE(model->playback(), nullptr);
        model->playback()->step(1);
        QQuickItem* large = nullptr;
        for (QQuickItem* item : visibleItems())
            if (item->objectName() == QStringLiteral("largeScreenshot"))
                large = item;
        ASSERT_TRUE(large);
        ASSERT_TRUE(test::spinUntil([&] { return large->property("ready").toBool(); }));
        keep(QStringLiteral("detail_playback"));
        if (VeskLanguage(language).isEnglish()) {
            EXPECT_EQ(untranslated(), QStringList());
        }
    }

    // The keys reach the tab from the window: down steps on, "y" marks and steps on.
    window.requestActivate();
    root->forceActiveFocus();
    const int before = model->playback()->selectedIndex();
    for (const auto& [key, text] : {std::pair{Qt::Key_Down, QString()}, std::pair{Qt::Key_Y, QStringLiteral("y")}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&window, &release);
    }
    EXPECT_EQ(model->playback()->selectedIndex(), before + 2);
    EXPECT_TRUE(state->sessions().feedback(before + 1));

    // A screenshot gone before it was first shown large: its placeholder, whose reload asks again
    // and still finds nothing.
    const auto shown = [&](const QString& name) {
        for (QQuickItem* item : visibleItems())
            if (item->objectName() == name)
                return item;
        return static_cast<QQuickItem*>(nullptr);
    };
    ASSERT_TRUE(QFile::remove(shots.filePath(QStringLiteral("frame_000006.jpg"))));
    model->playback()->setSelectedIndex(5);
    ASSERT_TRUE(test::spinUntil([&] { return shown(QStringLiteral("reloadShot")) != nullptr; }));
    EXPECT_FALSE(shown(QStringLiteral("nextFrame"))->isEnabled()) << "the last screenshot";
    QMetaObject::invokeMethod(shown(QStringLiteral("reloadShot")), "clicked");
    ASSERT_TRUE(test::spinUntil([&] { return shown(QStringLiteral("reloadShot")) != nullptr; }));
    keep(QStringLiteral("detail_playback_missing"));
}

TEST_F(SessionDetailScreensTest, FullReportTasksFullscreenAndFeedback)
{
    fullRecording();
    // The analysis's internal layer names ("L3") are no heading of the user's.
    const auto showsNoLayerName = [&] {
        for (QQuickItem* item : visibleItems())
            EXPECT_FALSE(item->property("text").toString().contains(QStringLiteral("L3")))
                << item->property("text").toString().toStdString();
    };
    for (VeskLanguage::Value language : VeskLanguage::allCases) {
        VeskLanguage::setCurrent(language);
        const bool english = VeskLanguage(language).isEnglish();
        router.switchDetailTab(NavigationRouter::DetailTab::report);
        show();
        ASSERT_TRUE(model->report());
        EXPECT_TRUE(shows(QStringLiteral("suggestionsSection")));
        EXPECT_TRUE(shows(QStringLiteral("insightsCard")));
        EXPECT_TRUE(shows(QStringLiteral("moreSuggestions")));
        keep(QStringLiteral("report_full"));
        if (english) {
            EXPECT_EQ(untranslated(recordingTexts()), QStringList());
        }
        model->report()->chooseVerdict(false);
        model->report()->toggleIssue(QStringLiteral("wrong_state"));
        // The rest of the report, scrolled to its end.
        QQuickItem* flick = find(QStringLiteral("reportFlick"));
        ASSERT_TRUE(flick);
        QCoreApplication::processEvents();
        flick->setProperty("contentY", flick->property("contentHeight").toDouble() / 2 - flick->height() / 2);
        keep(QStringLiteral("report_middle"));
        flick->setProperty("contentY", flick->property("contentHeight").toDouble() - flick->height());
        keep(QStringLiteral("report_end"));
        showsNoLayerName();
        if (english) {
            EXPECT_EQ(untranslated(recordingTexts()), QStringList());
        }

        router.switchDetailTab(NavigationRouter::DetailTab::tasks);
        ASSERT_TRUE(test::spinUntil([&] { return shows(QStringLiteral("storylineCard")); }));
        click(QStringLiteral("storylineMembers"));
        click(QStringLiteral("allTasksSwitch"));
        ASSERT_TRUE(test::spinUntil([&] { return shows(QStringLiteral("taskCard")); }));
        keep(QStringLiteral("tasks_storylines"));
        if (english) {
            EXPECT_EQ(untranslated(recordingTexts()), QStringList());
        }

        router.switchDetailTab(NavigationRouter::DetailTab::playback);
        ASSERT_TRUE(test::spinUntil([&] { return model->playback() && shows(QStringLiteral("largeScreenshot")); }));
        model->playback()->setSelectedIndex(2);
        ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("largeScreenshot"))->property("ready").toBool(); }));
        EXPECT_TRUE(shows(QStringLiteral("frameAnalysis")));
        EXPECT_TRUE(shows(QStringLiteral("frameContext")));
        keep(QStringLiteral("playback_frame"));
        showsNoLayerName();
        if (english) {
            EXPECT_EQ(untranslated(recordingTexts()), QStringList());
        }
        // Below the analysis: the frame's context, its verdict row and the way to the next one.
        if (QQuickItem* detail = find(QStringLiteral("frameDetail"))) {
            QQuickItem* content = detail->property("contentItem").value<QQuickItem*>();
            ASSERT_TRUE(content);
            content->setProperty("contentY", content->property("contentHeight").toDouble() - content->height());
            keep(QStringLiteral("playback_frame_context"));
            content->setProperty("contentY", 0);
        }
        // As the sheet sits in the main window at its least, default and first-run sizes: every
        // text of the frame's detail in its own room, the controls the kit's.
        for (const QSize size : {QSize(640, 480), QSize(760, 560), QSize(1060, 720)}) {
            window.resize(size);
            root->setSize(size);
            QQuickItem* detail = find(QStringLiteral("frameDetail"));
            ASSERT_TRUE(detail);
            QQuickItem* content = detail->property("contentItem").value<QQuickItem*>();
            for (const qreal end : {0.0, 1.0}) {
                test::settle(window);
                content->setProperty("contentY", end * std::max(0.0, content->property("contentHeight").toDouble() - content->height()));
                test::settle(window);
                keep(QStringLiteral("playback_frame_%1_%2").arg(size.width()).arg(end == 0 ? "top" : "end"));
                for (const QString& fault : test::overlappingTexts(detail) + test::plainControls(window)
                                                + test::wholenessFaults(window, detail, {QStringLiteral("contextPillText")}))
                    ADD_FAILURE() << size.width() << ": " << fault.toStdString();
            }
            content->setProperty("contentY", 0);
        }
        window.resize(1100, 800);
        root->setSize(window.size());

        model->playback()->openFullscreen();
        ASSERT_TRUE(test::spinUntil([&] { return shows(QStringLiteral("fullscreenImage")); }));
        ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("fullscreenImage"))->property("ready").toBool(); }));
        keep(QStringLiteral("fullscreen_fit"));
        if (english) {
            EXPECT_EQ(untranslated(recordingTexts()), QStringList());
        }
        // The viewer's keys come from the window; the tab's keys rest meanwhile.
        window.requestActivate();
        for (const auto& [key, text] : {std::pair{Qt::Key_Down, QString()}, std::pair{Qt::Key_Space, QStringLiteral(" ")}}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(&window, &press);
        }
        EXPECT_EQ(model->playback()->selectedIndex(), 3);
        EXPECT_FALSE(model->playback()->fullscreenFit());
        ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("fullscreenActual")) && find(QStringLiteral("fullscreenActual"))->property("ready").toBool(); }));
        keep(QStringLiteral("fullscreen_actual"));
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &escape);
        EXPECT_FALSE(model->playback()->fullscreenOpen());

        model->playback()->handleKey(Qt::Key_N, 0);
        ASSERT_TRUE(test::spinUntil([&] { return shows(QStringLiteral("feedbackSheet")); }));
        model->feedbackSheet()->toggleIssue(QStringLiteral("wrong_task"));
        keep(QStringLiteral("feedback_sheet"));
        ASSERT_TRUE(find(QStringLiteral("feedbackSubmit")));
        EXPECT_TRUE(find(QStringLiteral("feedbackSubmit"))->isEnabled());
        if (english) {
            EXPECT_EQ(untranslated(recordingTexts()), QStringList());
        }
        model->feedbackSheet()->cancel();
    }
}

// Every button of the report and of the playback says on the accessibility bus what it does: a task
// group's header by its group, the switch to the other suggestions by its words, the verdict
// buttons drawn as a triangle by the verdict they give.
// The sheet's rows that are made again with each change: a storyline opened, the list of every
// task closed, another screenshot's analysis, the suggestions past the first five folded away and
// the report of a recording analysed again. A Qt Quick layout keeps the rows it lost until its next pass, so each change is
// followed by what happens when a resize comes in before the window's next frame: the freed rows
// are deleted first, as the event loop deletes them, and the window is resized at once.
TEST_F(SessionDetailScreensTest, TheSheetLaysOutOnlyLiveRowsWhenAResizeFollowsEachChange)
{
    // Each screenshot with links and evidence of its own.
    const RecordingSession session = fullRecording(true);
    router.switchDetailTab(NavigationRouter::DetailTab::tasks);
    show();
    const auto resizeBeforeTheNextFrame = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.resize(window.width() == 1100 ? 1100 - 37 : 1100, 800);
        root->setSize(window.size());
        test::settle(window);
    };
    const auto count = [&](const QString& name) {
        const QList<QQuickItem*> items = visibleItems();
        return std::count_if(items.begin(), items.end(), [&](QQuickItem* item) { return item->objectName() == name; });
    };

    ASSERT_TRUE(test::spinUntil([&] { return shows(QStringLiteral("storylineCard")); }));
    test::settle(window);
    model->tasks()->toggleStoryline(QStringLiteral("l1"));
    resizeBeforeTheNextFrame();
    EXPECT_EQ(count(QStringLiteral("storylineCard")), 1);
    model->tasks()->toggleShowAll();
    ASSERT_TRUE(test::spinUntil([&] { return shows(QStringLiteral("taskCard")); }));
    test::settle(window);
    model->tasks()->toggleShowAll();
    resizeBeforeTheNextFrame();
    EXPECT_EQ(count(QStringLiteral("taskCard")), 0);

    router.switchDetailTab(NavigationRouter::DetailTab::playback);
    ASSERT_TRUE(test::spinUntil([&] { return model->playback() && shows(QStringLiteral("frameAnalysis")); }));
    model->playback()->setSelectedIndex(2);
    test::settle(window);
    model->playback()->setSelectedIndex(3);
    resizeBeforeTheNextFrame();
    EXPECT_TRUE(shows(QStringLiteral("frameAnalysis")));

    router.switchDetailTab(NavigationRouter::DetailTab::report);
    ASSERT_TRUE(test::spinUntil([&] { return shows(QStringLiteral("suggestionsSection")); }));
    ASSERT_TRUE(shows(QStringLiteral("distributionRows")));
    model->report()->toggleShowAll();
    test::settle(window);
    const qsizetype lines = model->report()->suggestionLines().size();
    model->report()->toggleShowAll();
    ASSERT_LT(model->report()->suggestionLines().size(), lines);
    resizeBeforeTheNextFrame();
    EXPECT_TRUE(shows(QStringLiteral("suggestionsSection")));

    // Analysed again: one application and one task where there were three of each.
    SessionAnalysis again = analysisOf(session);
    again.appUsage = {{QStringLiteral("Editor"), 40}};
    TaskSegment task;
    task.taskId = QStringLiteral("t1");
    task.taskName = QStringLiteral("撰写季度报告");
    task.endFrameIndex = 5;
    task.confidence = 90;
    again.tasks = {task};
    ASSERT_TRUE(state->sessions().saveAnalysis(again));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    ASSERT_EQ(model->report()->slices().size(), 1);
    resizeBeforeTheNextFrame();
    EXPECT_TRUE(shows(QStringLiteral("distributionRows")));
}

TEST_F(SessionDetailScreensTest, EveryButtonOfTheReportAndThePlaybackHasAName)
{
    fullRecording();
    // The first two suggestions in a task group.
    TaskReconciliationReceipt receipt;
    receipt.receiptKey = QStringLiteral("r");
    receipt.sourceKey = QStringLiteral("manual");
    receipt.createdAt = clock.now();
    state->sessions().historyOrganizerArchive()->persist(
        receipt, {TaskGroupRecord(QStringLiteral("g"), QStringLiteral("季度报告"), {QStringLiteral("s1"), QStringLiteral("s2")},
                                  TaskGroupRecord::Source::model, clock.now(), clock.now())},
        {});
    state->sessions().reloadTaskGroups();
    for (VeskLanguage::Value language : VeskLanguage::allCases) {
        VeskLanguage::setCurrent(language);
        SCOPED_TRACE(VeskLanguage(language).rawValue().toStdString());
        router.switchDetailTab(NavigationRouter::DetailTab::report);
        show(QSize(760, 560));
        QQuickItem* flick = find(QStringLiteral("reportFlick"));
        ASSERT_TRUE(flick);
        const auto name = [](QQuickItem* item) {
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item);
            return element ? element->text(QAccessible::Name) : QString();
        };
        // Down the report a screenful at a time, so that every row is made and looked at.
        QStringList nameless;
        QStringList groupNames;
        for (qreal y = 0;; y += flick->height() / 2) {
            flick->setProperty("contentY", std::min(y, std::max(0.0, flick->property("contentHeight").toDouble() - flick->height())));
            test::settle(window);
            nameless += test::namelessButtons(root);
            for (QQuickItem* item : visibleItems()) {
                if (item->objectName() == QStringLiteral("groupHeader"))
                    groupNames.append(name(item));
            }
            if (y + flick->height() >= flick->property("contentHeight").toDouble())
                break;
        }
        nameless.removeDuplicates();
        for (const QString& button : std::as_const(nameless))
            ADD_FAILURE() << "report: " << button.toStdString();
        groupNames.removeDuplicates();
        EXPECT_EQ(groupNames, QStringList{L10n::format(QStringLiteral("任务组 · %@"), QStringLiteral("季度报告"))});

        router.switchDetailTab(NavigationRouter::DetailTab::playback);
        ASSERT_TRUE(test::spinUntil([&] { return model->playback() != nullptr; }));
        model->playback()->setSelectedIndex(1);
        ASSERT_TRUE(test::spinUntil([&] { return shows(QStringLiteral("thumbsUp")); }));
        test::settle(window);
        for (const QString& button : test::namelessButtons(root))
            ADD_FAILURE() << "playback: " << button.toStdString();
        EXPECT_EQ(name(find(QStringLiteral("thumbsUp"))), L10n::string(QStringLiteral("分析正确")));
        EXPECT_EQ(name(find(QStringLiteral("thumbsDown"))), L10n::string(QStringLiteral("分析有误")));
    }
}

// The playback's key hint, at the sheet's sizes in the main window (least, 800 × 600, default) and
// in both languages: where it takes more than one line it breaks between its phrases, never inside
// one, and its last line stands clear of the sheet's bottom edge when the detail is scrolled to its
// end.
TEST_F(SessionDetailScreensTest, ThePlaybackKeyHintBreaksBetweenPhrasesAboveTheSheetsBottom)
{
    fullRecording();
    router.switchDetailTab(NavigationRouter::DetailTab::playback);
    bool wrapped = false;
    for (VeskLanguage::Value language : VeskLanguage::allCases) {
        VeskLanguage::setCurrent(language);
        const QStringList phrases = L10n::string(QStringLiteral("↑↓ 翻帧 · Enter 下一帧 · Y 准 · N 不准")).split(QStringLiteral(" · "));
        for (const QSize size : {QSize(640, 480), QSize(760, 560), QSize(1100, 800)}) {
            SCOPED_TRACE(VeskLanguage(language).rawValue().toStdString() + " " + std::to_string(size.width()));
            show(size);
            ASSERT_TRUE(test::spinUntil([&] { return model->playback() != nullptr; }));
            model->playback()->setSelectedIndex(1);
            ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("keyHint")) != nullptr; }));
            QQuickItem* detail = find(QStringLiteral("frameDetail"));
            ASSERT_TRUE(detail);
            QQuickItem* content = detail->property("contentItem").value<QQuickItem*>();
            test::settle(window);
            content->setProperty("contentY", std::max(0.0, content->property("contentHeight").toDouble() - content->height()));
            test::settle(window);
            keep(QStringLiteral("playback_key_hint_%1").arg(size.width()));
            QQuickItem* hint = find(QStringLiteral("keyHint"));

            // The lines as the text lays them out at its width.
            QString text = hint->property("text").toString();
            text.replace(u'\n', QChar::LineSeparator);
            QTextLayout layout(text, hint->property("font").value<QFont>());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            QStringList lines;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(hint->width());
                lines.append(text.mid(line.textStart(), line.textLength()));
            }
            layout.endLayout();
            EXPECT_EQ(int(lines.size()), hint->property("lineCount").toInt());
            for (const QString& line : lines) {
                for (QString piece : line.split(u'·')) {
                    piece.remove(QChar::LineSeparator);
                    if (piece.trimmed().isEmpty())
                        continue;
                    EXPECT_TRUE(phrases.contains(piece.trimmed())) << "a line breaks inside a phrase: " << line.toStdString();
                }
            }
            wrapped = wrapped || lines.size() > 1;
            const qreal bottom = hint->mapToItem(root, QPointF(0, hint->height())).y();
            EXPECT_LE(bottom, root->height() - 12) << "the hint's last line sits on the sheet's bottom edge";
        }
    }
    EXPECT_TRUE(wrapped) << "somewhere the hint takes more than one line";
}

// The report's insights and a frame's analysis as the sheet first shows them, in the main window
// at its least, first-run and default sizes: every text as tall as its lines, the insights spaced
// evenly (4 within a group, 12 between), and the frame's task name level with its symbol and above
// its topic, the topic above the rule. Read on the first layout, with no resize to repair it.
TEST_F(SessionDetailScreensTest, TheInsightsAndTheFramesAnalysisAreWholeOnTheFirstLayout)
{
    fullRecording(true);
    const struct {
        NavigationRouter::DetailTab tab;
        QSize size; // the sheet's, in a window 40 points larger
        const char* card;
    } cases[] = {{NavigationRouter::DetailTab::report, QSize(640, 480), "insightsCard"},
                 {NavigationRouter::DetailTab::report, QSize(1100, 760), "insightsCard"},
                 {NavigationRouter::DetailTab::playback, QSize(760, 560), "frameAnalysis"}};
    const auto sceneRect = [](const QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    for (VeskLanguage::Value language : VeskLanguage::allCases) {
        VeskLanguage::setCurrent(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.card + std::string(" ") + std::to_string(c.size.width()) + (VeskLanguage(language).isEnglish() ? " en" : " zh"));
            router.switchDetailTab(c.tab);
            show(c.size);
            QQuickItem* card = nullptr;
            ASSERT_TRUE(test::spinUntil([&] { return (card = find(QString::fromLatin1(c.card))) != nullptr; }));
            test::settle(window);
            for (const QString& fault : test::textsOffTheirLines(card))
                ADD_FAILURE() << fault.toStdString();
            if (c.tab == NavigationRouter::DetailTab::report) {
                // Top to bottom: the heading, each group's heading and items, the confidence note.
                QList<QRectF> texts;
                for (QQuickItem* item : visibleItems()) {
                    if (card->isAncestorOf(item) && item->inherits("QQuickText")
                        && !QByteArray(item->metaObject()->className()).startsWith("SystemSymbol"))
                        texts.append(sceneRect(item));
                }
                std::sort(texts.begin(), texts.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
                ASSERT_GT(texts.size(), 8);
                for (qsizetype i = 1; i < texts.size(); ++i) {
                    const qreal gap = texts[i].top() - texts[i - 1].bottom();
                    EXPECT_TRUE(std::abs(gap - 4) < 0.5 || std::abs(gap - 12) < 0.5) << "gap " << gap << " above text " << i;
                }
                QQuickItem* flick = find(QStringLiteral("reportFlick"));
                flick->setProperty("contentY", card->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y() - 16);
            } else {
                const QRectF symbol = sceneRect(find(QStringLiteral("frameTaskSymbol")));
                QQuickItem* nameItem = find(QStringLiteral("frameTaskName"));
                const QRectF name = sceneRect(nameItem);
                const qreal nameMiddle = name.top() + std::min(name.height(), nameItem->property("contentHeight").toReal()) / 2;
                EXPECT_NEAR(symbol.center().y(), nameMiddle, 1.0) << "the symbol sits level with the name's lines";
                const QRectF topic = sceneRect(find(QStringLiteral("frameTopic")));
                EXPECT_GE(topic.top(), name.bottom() - 0.5);
                EXPECT_GE(sceneRect(find(QStringLiteral("frameHeaderRule"))).top(), topic.bottom() - 0.5) << "the topic sits above the rule";
            }
            keep(QStringLiteral("first_layout_%1_%2").arg(QString::fromLatin1(c.card)).arg(c.size.width()));
        }
    }
}

// The feedback sheet opened on a frame, in both languages: its note field reads by the label above
// it (the placeholder is gone once the field holds text), and no control of the sheet reads
// nameless.
TEST_F(SessionDetailScreensTest, TheFeedbackSheetsNoteFieldReadsByItsLabel)
{
    fullRecording();
    const struct {
        VeskLanguage::Value language;
        const char* name;
    } cases[] = {{VeskLanguage::zhHans, "补充说明（可选）"}, {VeskLanguage::en, "Note (optional)"}};
    for (const auto& c : cases) {
        VeskLanguage::setCurrent(c.language);
        SCOPED_TRACE(VeskLanguage(c.language).rawValue().toStdString());
        router.switchDetailTab(NavigationRouter::DetailTab::playback);
        show();
        ASSERT_TRUE(test::spinUntil([&] { return model->playback() != nullptr; }));
        model->playback()->setSelectedIndex(1);
        model->playback()->handleKey(Qt::Key_N, 0);
        ASSERT_TRUE(test::spinUntil([&] { return shows(QStringLiteral("feedbackSheet")); }));
        test::settle(window);
        QQuickItem* sheet = find(QStringLiteral("feedbackSheet"));
        EXPECT_EQ(test::namelessFields(sheet), QStringList());
        EXPECT_EQ(test::namelessButtons(sheet), QStringList());
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(find(QStringLiteral("feedbackComment")));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(QAccessible::Name), QString::fromUtf8(c.name));
        model->feedbackSheet()->cancel();
    }
}

// A recording report's suggestions in the sheet as the main window holds it at its least size
// (680 × 520) and at its default, in both languages over a recording in that language: each
// pending suggestion's 日程, 完成 and 跳过 whole inside its row, the suggestions card and the sheet,
// after the suggestion's title, which gives way to them however long its badges run.
TEST_F(SessionDetailScreensTest, TheSuggestionRowsKeepTheirButtonsInsideTheCard)
{
    const RecordingSession session = addSession(true, 6);
    const struct {
        VeskLanguage::Value language;
        QStringList titles;
        const char* detail;
        const char* deliverable;
        const char* source;
    } cases[] = {
        {VeskLanguage::zhHans,
         {QStringLiteral("预约下周与设计团队的评审会议"), QStringLiteral("把季度报告草稿发给王经理审阅"), QStringLiteral("更新项目看板上的迭代进度")},
         "报告第三节的收入数据需要先核对", "对方确认收到并回复", "撰写第一季度经营分析报告并提交管理层评审"},
        {VeskLanguage::en,
         {QStringLiteral("Book next week's review meeting with the design team"),
          QStringLiteral("Send the quarterly report draft to Ms Wang for review"),
          QStringLiteral("Update the sprint progress on the project board")},
         "The revenue figures in section three need checking first", "They confirm they received it and reply",
         "Write the first-quarter operating report for the management review"},
    };
    const auto rect = [](const QQuickItem* item, const QQuickItem* in) {
        return item->mapRectToItem(in, QRectF(0, 0, item->width(), item->height()));
    };
    for (const auto& c : cases) {
        VeskLanguage::setCurrent(c.language);
        QList<PendingAction> actions;
        for (int i = 0; i < 3; ++i)
            actions.append(suggestion(i, c.titles.at(i), QString::fromUtf8(c.detail), QString::fromUtf8(c.deliverable),
                                      QString::fromUtf8(c.source)));
        storeSuggestions(session, actions);
        for (const QSize size : {QSize(640, 480), QSize(1100, 800)}) {
            SCOPED_TRACE(VeskLanguage(c.language).rawValue().toStdString() + " " + std::to_string(size.width()));
            QQuickItem* const card = reportAtItsSuggestions(size);
            ASSERT_TRUE(card);
            keep(QStringLiteral("report_suggestions_%1").arg(size.width()));
            int buttons = 0;
            for (QQuickItem* button : visibleItems()) {
                if (!button->objectName().startsWith(QStringLiteral("suggestion_")))
                    continue;
                ++buttons;
                SCOPED_TRACE(button->property("text").toString().toStdString());
                QQuickItem* row = button->parentItem();
                while (row && !QByteArray(row->metaObject()->className()).startsWith("SuggestionRow"))
                    row = row->parentItem();
                ASSERT_TRUE(row);
                QQuickItem* title = nullptr;
                for (QQuickItem* item : visibleItems()) {
                    if (item->objectName() == QStringLiteral("suggestionTitle") && row->isAncestorOf(item))
                        title = item;
                }
                ASSERT_TRUE(title);
                EXPECT_GE(button->width(), button->implicitWidth() - 0.5) << "squeezed";
                EXPECT_LE(rect(button, row).right(), row->width() + 0.5) << "past its row";
                EXPECT_LE(rect(button, card).right(), card->width() + 0.5) << "past the card";
                EXPECT_LE(rect(button, root).right(), root->width() + 0.5) << "past the sheet";
                EXPECT_GE(rect(button, row).left(), rect(title, row).right()) << "over the title";
            }
            EXPECT_EQ(buttons, 3 * 3);
            // The suggestion's source is cut short where it runs long.
            for (const QString& fault : test::wholenessFaults(window, card, test::elidedByDesign() + QStringList{QStringLiteral("suggestionSource")}))
                ADD_FAILURE() << fault.toStdString();
        }
    }
}

// A recording report's suggestion sources, in both languages and as the sheet sits in the main
// window at its default size, at 800 × 600 and at its least: a source is whole wherever the row
// has room for it beside the other badges (the layout gives it no less than its own width, not a
// fraction under), and the badges stay inside the suggestions card.
TEST_F(SessionDetailScreensTest, ASourceThatFitsIsWholeAtAnyWidth)
{
    const RecordingSession session = addSession(true, 6);
    const struct {
        VeskLanguage::Value language;
        QStringList sources;
    } cases[] = {
        {VeskLanguage::zhHans,
         {QStringLiteral("调试部署脚本"), QStringLiteral("撰写季度报告"), QStringLiteral("整理客户访谈记录"), QStringLiteral("在终端里运行构建脚本")}},
        {VeskLanguage::en,
         {QStringLiteral("Run build scripts in the terminal"), QStringLiteral("Write the quarterly report"),
          QStringLiteral("Debug the deploy script"), QStringLiteral("Tidy the interview notes")}},
    };
    const auto rect = [](const QQuickItem* item, const QQuickItem* in) {
        return item->mapRectToItem(in, QRectF(0, 0, item->width(), item->height()));
    };
    for (const auto& c : cases) {
        VeskLanguage::setCurrent(c.language);
        QList<PendingAction> actions;
        for (int i = 0; i < c.sources.size(); ++i)
            actions.append(suggestion(i, c.sources.at(i), c.sources.at(i), c.sources.at(i), c.sources.at(i)));
        storeSuggestions(session, actions);
        for (const QSize size : {QSize(1100, 800), QSize(760, 560), QSize(640, 480)}) {
            SCOPED_TRACE(VeskLanguage(c.language).rawValue().toStdString() + " " + std::to_string(size.width()));
            QQuickItem* const card = reportAtItsSuggestions(size, true);
            ASSERT_TRUE(card);
            keep(QStringLiteral("report_sources_%1").arg(size.width()));
            int sources = 0;
            for (QQuickItem* source : visibleItems()) {
                if (source->objectName() != QLatin1String("suggestionSource"))
                    continue;
                ++sources;
                SCOPED_TRACE(source->property("text").toString().toStdString());
                QQuickItem* badges = source->parentItem();
                qreal needed = -badges->property("spacing").toReal();
                for (QQuickItem* badge : badges->childItems()) {
                    if (badge->isVisible())
                        needed += std::ceil(badge->implicitWidth()) + badges->property("spacing").toReal();
                    EXPECT_LE(rect(badge, card).right(), card->width() + 0.5) << "past the card";
                }
                // The badges' row takes what its column gives it.
                if (needed <= badges->parentItem()->width() && source->implicitWidth() <= 260) {
                    EXPECT_FALSE(source->property("truncated").toBool()) << source->width() << " wide for " << source->implicitWidth();
                }
            }
            EXPECT_EQ(sources, c.sources.size());
        }
    }
}

} // namespace
} // namespace vesk
