// The plan's agent views rendered offscreen in Chinese and in English over the real editor and the
// application's own loop: the editor's "AI 拆解" with its context line, the decomposition preview,
// the confirmation of a sub-step's action with every parameter, the run log, and the automation
// card with a refused start. Every image is kept where VESK_SCREENSHOT_DIR points.

#include "app/app_dispatch.h"
#include "automation/automation_test_support.h"
#include "core/automation/agent_decision_client.h"
#include "core/automation/agent_loop_manager.h"
#include "core/automation/agent_loop_action_text.h"
#include "core/config/settings_store.h"
#include "core/base/text_units.h"
#include "plan_ui/plan_ui_fixture.h"
#include "support/fake_chat_window.h"
#include "support/quick_items.h"
#include "ui/plan/agent_execution_panel_model.h"
#include "ui/plan/agent_loop_stop_panel.h"
#include "ui/plan/decomposition_model.h"
#include "ui/plan/sub_step_execution_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQuickView>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QMouseEvent>

#include <string>
#include <tuple>

namespace vesk {
namespace {

// The model's answer to a request of the loop, told apart by the instructions it carries (a
// language note may come first): the plan of one step `step`, every check passed, `decision` as
// the first decision and "done" after it (`decisions` counts them).
ScriptedReply loopAnswer(const RecordedRequest& request, const QString& step, const QString& decision, int& decisions)
{
    const QString body = QString::fromUtf8(request.body);
    const auto carries = [&](const QString& prompt) {
        return body.contains(QString::fromUtf8(QJsonDocument(QJsonArray{prompt}).toJson(QJsonDocument::Compact)).mid(2).chopped(2));
    };
    if (carries(AgentDecisionClient::planningPrompt()))
        return test::answer(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("steps"), QJsonArray{step}}}).toJson(QJsonDocument::Compact)));
    if (!carries(AgentDecisionClient::decisionPrompt()))
        return test::answer(QStringLiteral("{\"success\": true, \"message\": \"ok\"}"));
    if (decisions++ > 0)
        return test::answer(QStringLiteral("{\"action\": {\"kind\": \"done\"}, \"confidence\": 95}"));
    return test::answer(decision);
}

using text::u;

class PlanAgentScreensTest : public test::PlanUiFixture {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void TearDown() override
    {
        hide();
        panel.reset();
        execution.reset();
        decomposition.reset();
        test::PlanUiFixture::TearDown();
    }
    // The fakes of a loop run in a chat in front, whose model plans one step, clicks "发送" at its
    // first decision and is done at the next (`decisionsTaken` counts them); verdicts succeed.
    struct ChatLoop {
        test::FakeAccessibility* accessibility = nullptr;
        test::FakeSyntheticInput* input = nullptr;
        test::FakeClipboard* clipboard = nullptr;
        ApplicationInfo chat;
    };
    int decisionsTaken = 0;
    ChatLoop clickSendInChat()
    {
        PlatformServices& platform = state->platform();
        ChatLoop fakes;
        fakes.accessibility = dynamic_cast<test::FakeAccessibility*>(platform.accessibility.get());
        fakes.input = dynamic_cast<test::FakeSyntheticInput*>(platform.syntheticInput.get());
        fakes.clipboard = dynamic_cast<test::FakeClipboard*>(platform.clipboard.get());
        auto* workspace = dynamic_cast<test::FakeWorkspace*>(platform.workspace.get());
        auto* windows = dynamic_cast<test::FakeWindowSystem*>(platform.windowSystem.get());
        EXPECT_TRUE(fakes.accessibility && fakes.input && fakes.clipboard && workspace && windows);
        if (!workspace || !windows)
            return fakes;
        fakes.chat = ApplicationInfo{500, QStringLiteral("Chat"), QStringLiteral("org.example.chat"), {}};
        workspace->running = {fakes.chat};
        windows->frontmost = fakes.chat;
        decisionsTaken = 0;
        server.setRoute("POST", test::kChatPath, [this](const RecordedRequest& request) {
            return loopAnswer(request, QStringLiteral("回复张三"),
                              u("{\"action\": {\"kind\": \"click\", \"params\": {\"bundleId\": \"org.example.chat\", "
                                "\"searchHint\": \"发送\", \"role\": \"AXButton\"}}, \"confidence\": 90, \"rationale\": \"r\"}"),
                              decisionsTaken);
        });
        return fakes;
    }
    void makeAssistants()
    {
        DecompositionSources sources;
        sources.resolveKey = []() -> std::variant<ResolvedAPIKey, APIFailure> {
            return ResolvedAPIKey{QStringLiteral("sk-test"), APIKeyMode::userProvided};
        };
        sources.noteFailure = [](const APIFailure& failure, APIKeyMode) { return failure; };
        sources.relevantHistory = [](const QString&, qint64) { return QList<TaskSegment>(); };
        sources.episode = [](const QString&) { return std::optional<TaskEpisode>(); };
        sources.profiles = [] { return QList<SoftwareCapabilityProfile>(); };
        sources.resolveContext = [](TimelineItem, std::optional<TaskEpisode>) -> QCoro::Task<std::optional<TaskDecompositionContext>> {
            TaskDecompositionContext context;
            context.text = QStringLiteral("screen");
            context.matchedFrameCount = 4;
            co_return context;
        };
        sources.installedTargets = [] { return QList<AgentTarget>(); };
        sources.externalContext = [](std::optional<TaskDecompositionContext>,
                                     QList<AgentTarget>) -> QCoro::Task<QList<ExternalToolWorkContext>> { co_return {}; };
        sources.decompose = [this](TaskDecompositionRequest, QString) -> QCoro::Task<QList<SuggestedSubTask>> {
            co_return QList<SuggestedSubTask>{
                {t("收集三个项目的进展", "Collect the three projects' progress"), t("从周会纪要里摘", "From the sync notes"), std::nullopt, true},
                {t("写风险部分", "Write the risks section"), std::nullopt, std::nullopt, false},
                {t("发给王经理", "Send it to Manager Wang"), std::nullopt, std::nullopt, true}}
                .first(proposals);
        };
        decomposition = std::make_unique<DecompositionModel>(std::move(sources), model->editor(), &timeline());
        SubStepExecutionModel::Dependencies run;
        // On the application's desktop of fakes.
        run.makeExecutor = [this] {
            return std::make_shared<ActionExecutor>(AXActionBridge(state->agentDispatch().desktop()), ActionExecutor::Dependencies{});
        };
        execution = std::make_unique<SubStepExecutionModel>(std::move(run), model->editor());
        model->editor()->setAssistants(decomposition.get(), execution.get());
    }
    void show(const char* view, const QVariantMap& properties, QSize size)
    {
        hide();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        QString error;
        root = test::showView(*engine, *window, QUrl(QStringLiteral("qrc:/Vesk/Ui/Plan/") + QString::fromLatin1(view)), properties,
                              error);
        ASSERT_TRUE(root) << error.toStdString();
    }
    void hide()
    {
        delete root;
        root = nullptr;
        window.reset();
        engine.reset();
    }
    QStringList visibleTexts() const
    {
        QStringList texts;
        QList<QQuickItem*> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (!item->isVisible() || item->opacity() == 0)
                continue;
            const QVariant text = item->property("text");
            if (text.isValid() && item->inherits("QQuickText") && !text.toString().isEmpty())
                texts.append(text.toString());
            pending += item->childItems();
        }
        return texts;
    }
    void check(const QString& name, const QStringList& mustShow = {})
    {
        const QImage image = test::settle(*window);
        if (const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR"); !folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("plan_agent_%1_%2.png").arg(name, language)));
        const QStringList texts = visibleTexts();
        for (const QString& text : mustShow)
            EXPECT_TRUE(texts.contains(text)) << name.toStdString() << " lacks " << text.toStdString();
        for (const QString& text : test::textsWithMissingGlyphs(*window))
            ADD_FAILURE() << name.toStdString() << " draws a character no font has: " << text.toStdString();
        if (language == QLatin1String("en")) {
            static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
            for (const QString& text : texts)
                EXPECT_FALSE(text.contains(han)) << name.toStdString() << ": " << text.toStdString();
        }
    }
    // The window's language and the one of the items' texts.
    void useLanguage(const char* run)
    {
        language = QString::fromLatin1(run);
        VeskLanguage::setCurrent(language == QLatin1String("en") ? VeskLanguage::en : VeskLanguage::zhHans);
    }
    // A round in the language `run`: the plan's model with the editor's assistants.
    void startRound(const char* run)
    {
        useLanguage(run);
        proposals = 3;
        makeModel();
        makeAssistants();
    }
    // The item the editor opens, at nine today.
    TimelineItem weeklyReport() const
    {
        TimelineItem report = item(QStringLiteral("report"), at(0, 9));
        report.title = t("写周报并发给王经理", "Write the weekly report for Manager Wang");
        return report;
    }
    QString t(const char* zh, const char* en) const
    {
        return language == QLatin1String("en") ? QString::fromUtf8(en) : QString::fromUtf8(zh);
    }
    QQuickItem* find(const QString& name) const
    {
        for (QQuickItem* shown : test::visibleItems(*window)) {
            if (shown->objectName() == name)
                return shown;
        }
        return nullptr;
    }
    void key(int code)
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &press);
        QCoreApplication::sendEvent(window.get(), &release);
    }
    // The pop-up `inside` is drawn in (a sheet), or null.
    static QQuickItem* sheetOf(QQuickItem* inside)
    {
        QQuickItem* up = inside;
        while (up && !up->inherits("QQuickPopupItem"))
            up = up->parentItem();
        return up;
    }

    QString language;
    qsizetype proposals = 3; // how many of its three steps the breakdown drafts
    std::unique_ptr<DecompositionModel> decomposition;
    std::unique_ptr<SubStepExecutionModel> execution;
    std::unique_ptr<AgentExecutionPanelModel> panel;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* root = nullptr;
};

TEST_F(PlanAgentScreensTest, DecompositionActionsAndTheAutomationCardInBothLanguages)
{
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        startRound(run);
        TimelineItem report = weeklyReport();
        report.subtasks = QList<SubTask>{
            SubTask{QStringLiteral("open"), t("打开周报模板", "Open the report template"), false, SubTaskSource::manual,
                    std::nullopt,
                    ActionSpec{ActionSpec::ActionType::openApp,
                               {{QStringLiteral("appName"), QStringLiteral("Writer")},
                                {QStringLiteral("filePath"), QStringLiteral("~/Documents/weekly.odt")}}}}};
        place(report);
        model->editor()->open(report);

        // The editor with "AI 拆解", then its preview with one proposal unticked.
        show("PlanItemEditor.qml", {{QStringLiteral("editor"), QVariant::fromValue(model->editor())}}, QSize(620, 760));
        check(QStringLiteral("editor"), {L10n::string(QStringLiteral("AI 拆解"))});
        decomposition->startDecompose();
        ASSERT_TRUE(test::spinUntil([&] { return !decomposition->isDecomposing(); }));
        ASSERT_TRUE(decomposition->showSheet());
        check(QStringLiteral("preview"), {L10n::string(QStringLiteral("AI 拆解预览")), decomposition->confirmTitle()});
        decomposition->confirmSheet();
        check(QStringLiteral("editor_decomposed"), {decomposition->contextSummary()});

        // The confirmation lists every parameter before anything runs.
        execution->requestRun(QStringLiteral("open"));
        ASSERT_TRUE(execution->showConfirm());
        check(QStringLiteral("confirm"), {L10n::string(QStringLiteral("确认执行")), execution->confirmMessage()});
        execution->cancelConfirm();
        hide();

        // The automation card when the loop refuses to start (no model key in a fresh folder).
        panel = std::make_unique<AgentExecutionPanelModel>(state->agentLoop(), &state->agentDispatch().controls());
        panel->runItem(QStringLiteral("report"), report.title);
        show("AgentExecutionPanel.qml", {{QStringLiteral("panel"), QVariant::fromValue(panel.get())}}, QSize(520, 220));
        // Nothing runs: the card does not say it is running.
        EXPECT_EQ(panel->title(), L10n::string(QStringLiteral("没能开始执行")));
        check(QStringLiteral("automation_refused"), {panel->title(), panel->startError()});
        hide();
        panel.reset();
        model->editor()->cancel();
    }
}

// "AI 拆解" in the item editor over the plan, at the default and the least window size (less the
// sidebar): the preview takes the keys (its first Esc closes it and leaves the editor open, the
// next closes the editor), its confirm by the keys puts the ticked proposals into the editor and
// "保存" writes them to the plan; the preview lies inside the window. A sub-step's "确认执行"
// takes the keys the same way.
TEST_F(PlanAgentScreensTest, TheDecompositionPreviewTakesTheKeysOverTheEditor)
{
    for (const auto& [run, windowWidth, windowHeight] : {std::tuple{"zh", 800, 600}, std::tuple{"en", 800, 600},
                                                        std::tuple{"zh", 680, 520}, std::tuple{"en", 680, 520}}) {
        SCOPED_TRACE(std::string(run) + " " + std::to_string(windowWidth));
        startRound(run);
        TimelineItem report = weeklyReport();
        const SubTask template_{QStringLiteral("open"), t("打开周报模板", "Open the report template"), false,
                                SubTaskSource::manual, std::nullopt,
                                ActionSpec{ActionSpec::ActionType::openApp, {{QStringLiteral("appName"), QStringLiteral("Writer")}}}};
        report.subtasks = QList<SubTask>{template_};
        place(report);
        show("PlanHomeView.qml", {{QStringLiteral("model"), QVariant::fromValue(model.get())}},
             QSize(windowWidth - 245, windowHeight));
        window->requestActivate();
        const auto openPreview = [&] {
            QQuickItem* button = find(QStringLiteral("editorDecompose"));
            ASSERT_TRUE(button);
            button->forceActiveFocus(Qt::TabFocusReason);
            key(Qt::Key_Space);
            ASSERT_TRUE(test::spinUntil([&] { return decomposition->showSheet() && find(QStringLiteral("decomposeConfirm")); }));
            test::settle(*window);
        };
        model->dayList()->openEditor(QStringLiteral("report"));
        ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("editorDecompose")) != nullptr; }));
        test::settle(*window);
        QQuickItem* editorSheet = sheetOf(find(QStringLiteral("editorDecompose")));
        ASSERT_TRUE(editorSheet);
        openPreview();
        check(QStringLiteral("preview_over_editor_%1").arg(windowWidth),
              {L10n::string(QStringLiteral("AI 拆解预览")), decomposition->confirmTitle()});
        QQuickItem* preview = sheetOf(find(QStringLiteral("decomposeConfirm")));
        ASSERT_TRUE(preview);
        const QRectF frame = preview->mapRectToScene(QRectF(0, 0, preview->width(), preview->height()));
        EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(frame))
            << "the preview at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        ASSERT_TRUE(window->activeFocusItem());
        EXPECT_TRUE(preview->isAncestorOf(window->activeFocusItem()))
            << "the keys stay with " << window->activeFocusItem()->objectName().toStdString();

        // Esc closes the preview, and only it; the keys go back to the editor, whose Esc closes it.
        key(Qt::Key_Escape);
        EXPECT_FALSE(decomposition->showSheet());
        ASSERT_TRUE(model->editor()->isOpen());
        test::settle(*window);
        EXPECT_FALSE(find(QStringLiteral("decomposeConfirm")));
        ASSERT_TRUE(window->activeFocusItem());
        EXPECT_TRUE(editorSheet->isAncestorOf(window->activeFocusItem()));
        key(Qt::Key_Escape);
        EXPECT_FALSE(model->editor()->isOpen());
        EXPECT_EQ(timeline().storedItem(QStringLiteral("report"))->subtasks, report.subtasks);

        // Confirmed by the keys, the two ticked proposals are the editor's steps; "保存" writes them.
        model->dayList()->openEditor(QStringLiteral("report"));
        ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("editorDecompose")) != nullptr; }));
        test::settle(*window);
        openPreview();
        key(Qt::Key_Return);
        EXPECT_FALSE(decomposition->showSheet());
        ASSERT_TRUE(model->editor()->isOpen());
        const QStringList added{template_.title, t("收集三个项目的进展", "Collect the three projects' progress"),
                                t("发给王经理", "Send it to Manager Wang")};
        QStringList titles;
        for (const SubTask& step : model->editor()->subtasks())
            titles.append(step.title);
        EXPECT_EQ(titles, added);
        test::settle(*window);
        QMetaObject::invokeMethod(find(QStringLiteral("editorSave")), "clicked");
        EXPECT_FALSE(model->editor()->isOpen());
        titles.clear();
        for (const SubTask& step : timeline().storedItem(QStringLiteral("report"))->subtasks.value_or(QList<SubTask>()))
            titles.append(step.title);
        EXPECT_EQ(titles, added);

        model->dayList()->openEditor(QStringLiteral("report"));
        ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("editorStepRun:open")) != nullptr; }));
        test::settle(*window);
        find(QStringLiteral("editorStepRun:open"))->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
        ASSERT_TRUE(execution->showConfirm());
        test::settle(*window);
        QQuickItem* confirm = sheetOf(find(QStringLiteral("executeRun")));
        ASSERT_TRUE(confirm && window->activeFocusItem());
        EXPECT_TRUE(confirm->isAncestorOf(window->activeFocusItem()));
        key(Qt::Key_Escape);
        EXPECT_FALSE(execution->showConfirm());
        EXPECT_TRUE(model->editor()->isOpen());
        model->editor()->cancel();
        hide();
        timeline().removeStoredItem(QStringLiteral("report"));
    }
}

// A sub-step's "确认执行" about a long text keeps its title and its buttons inside the window at the
// least window size and the default one, in either language: the texts scroll in a box of bounded
// height, and beside the buttons the sheet names each text whose end the box leaves out of sight
// (the message of 3,900 characters or of 80 line breaks, a long parameter beside a short message),
// or that it shows only the beginning of (4,050 characters). A short message is named nowhere.
TEST_F(PlanAgentScreensTest, ASubStepsConfirmationAboutALongTextStaysInTheWindow)
{
    const QString order = QStringLiteral("pay 50000 to 6222");
    QString long3900;
    QString long4050;
    for (int i = 0; long4050.size() < 4050; ++i)
        long4050 += QStringLiteral("line %1 of the draft; ").arg(i);
    long4050.truncate(4050);
    long3900 = long4050.left(3900 - order.size()) + order;
    const QString lineBreaks = QStringLiteral("my note") + QString(80, QLatin1Char('\n')) + order;
    test::BindingLoopLog bindingLoops;
    const struct {
        const char* name;
        QString content;  // the message
        QString note;     // a parameter the question does not ask about, empty for none
        const char* zh;   // what the sheet says beside its buttons
        const char* en;
    } cases[] = {
        {"3900", long3900, {}, "③ 在框里没有显示完，滚动可以看到其余部分\n参数在框里没有显示完，滚动可以看到其余部分",
         "③: not all of it shows in the box; scroll to see the rest\nThe parameters: not all of them show in the box; scroll to see "
         "the rest"},
        {"line_breaks", lineBreaks, {}, "③ 在框里没有显示完，滚动可以看到其余部分\n参数在框里没有显示完，滚动可以看到其余部分",
         "③: not all of it shows in the box; scroll to see the rest\nThe parameters: not all of them show in the box; scroll to see "
         "the rest"},
        {"4050", long4050, {}, "③ 太长，这里只显示了开头\n参数在框里没有显示完，滚动可以看到其余部分",
         "③: too long to show in full; only the beginning is shown\nThe parameters: not all of them show in the box; scroll to see "
         "the rest"},
        {"long_parameter", QStringLiteral("my note"), lineBreaks, "参数在框里没有显示完，滚动可以看到其余部分",
         "The parameters: not all of them show in the box; scroll to see the rest"},
        {"short", QStringLiteral("my note ") + order, {}, "", ""},
    };
    for (const auto& [run, windowWidth, windowHeight] : {std::tuple{"zh", 680, 520}, std::tuple{"en", 680, 520},
                                                        std::tuple{"zh", 800, 600}, std::tuple{"en", 800, 600}}) {
        startRound(run);
        TimelineItem report = weeklyReport();
        QList<SubTask> steps;
        for (const auto& c : cases) {
            QMap<QString, QString> params{{QStringLiteral("appName"), QStringLiteral("Chat")},
                                          {QStringLiteral("recipient"), QStringLiteral("Bob")},
                                          {QStringLiteral("content"), c.content}};
            if (!c.note.isEmpty())
                params.insert(QStringLiteral("note"), c.note);
            steps.append(SubTask{QString::fromLatin1(c.name), QStringLiteral("Send"), false, SubTaskSource::manual, std::nullopt,
                                 ActionSpec{ActionSpec::ActionType::sendMessage, params}});
        }
        report.subtasks = steps;
        place(report);
        show("PlanHomeView.qml", {{QStringLiteral("model"), QVariant::fromValue(model.get())}},
             QSize(windowWidth - 245, windowHeight));
        model->dayList()->openEditor(QStringLiteral("report"));
        ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("editorDecompose")) != nullptr; }));
        const QRectF inside = QRectF(0, 0, window->width(), window->height()).adjusted(-0.5, -0.5, 0.5, 0.5);
        const auto frameOf = [](const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(run) + " " + std::to_string(windowWidth) + " " + c.name);
            execution->requestRun(QString::fromLatin1(c.name));
            ASSERT_TRUE(execution->showConfirm());
            QStringList offLines;
            ASSERT_TRUE(test::spinUntil([&] {
                test::settle(*window);
                offLines = test::textsOffTheirLines(window->contentItem());
                return find(QStringLiteral("executeRun")) && offLines.isEmpty();
            })) << offLines.join(QStringLiteral(" | ")).left(400).toStdString();
            check(QStringLiteral("confirm_long_%1_%2").arg(QLatin1String(c.name)).arg(windowWidth));
            QQuickItem* sheet = sheetOf(find(QStringLiteral("executeRun")));
            ASSERT_TRUE(sheet);
            const QRectF frame = frameOf(sheet);
            EXPECT_TRUE(inside.contains(frame)) << "the sheet at " << frame.y() << " " << frame.height() << " tall";
            for (const char* name :
                 {"executeConfirmTitle", "executeConfirmMessage", "executeConfirmTexts", "executeCancel", "executeRun"}) {
                const QQuickItem* item = find(QLatin1String(name));
                EXPECT_TRUE(item && inside.contains(frameOf(item)) && frame.adjusted(-0.5, -0.5, 0.5, 0.5).contains(frameOf(item)))
                    << name << (item ? " at " + std::to_string(frameOf(item).y()) + " to " + std::to_string(frameOf(item).bottom())
                                     : std::string(" not shown"));
            }
            const QQuickItem* notice = find(QStringLiteral("executeConfirmNotice"));
            EXPECT_EQ((notice ? notice->property("text").toString() : QString()).toStdString(),
                      language == QLatin1String("en") ? c.en : c.zh);
            EXPECT_EQ(bindingLoops.take(), QStringList());
            execution->cancelConfirm();
        }
        model->editor()->cancel();
        hide();
        timeline().removeStoredItem(QStringLiteral("report"));
    }
}

// Renaming a proposal in the preview by the keys keeps every key in its field ("XYZ" typed is
// "XYZ"), and a tick by the keys leaves them on its toggle; the confirmed steps carry the new title.
TEST_F(PlanAgentScreensTest, ThePreviewKeepsTheKeysWhileAStepIsRenamedAndTicked)
{
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        startRound(run);
        TimelineItem report = weeklyReport();
        place(report);
        model->editor()->open(report);
        show("PlanItemEditor.qml", {{QStringLiteral("editor"), QVariant::fromValue(model->editor())}}, QSize(620, 760));
        window->requestActivate();
        decomposition->startDecompose();
        ASSERT_TRUE(test::spinUntil([&] { return decomposition->showSheet() && find(QStringLiteral("decomposeTitle:1")); }));
        test::settle(*window);
        QQuickItem* field = find(QStringLiteral("decomposeTitle:1"));
        field->forceActiveFocus(Qt::TabFocusReason);
        QMetaObject::invokeMethod(field, "selectAll");
        for (const QChar c : QStringLiteral("XYZ")) {
            QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::ShiftModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, c.unicode(), Qt::ShiftModifier, QString(c));
            QCoreApplication::sendEvent(window.get(), &press);
            QCoreApplication::sendEvent(window.get(), &release);
            test::settle(*window);
            ASSERT_EQ(window->activeFocusItem(), find(QStringLiteral("decomposeTitle:1"))) << "after " << char(c.unicode());
        }
        EXPECT_EQ(decomposition->suggestions().at(1).title, QStringLiteral("XYZ"));
        EXPECT_EQ(find(QStringLiteral("decomposeTitle:1"))->property("text").toString(), QStringLiteral("XYZ"));
        ASSERT_TRUE(sheetOf(field));
        EXPECT_EQ(test::namelessFields(sheetOf(field)).join(u',').toStdString(), "");

        QQuickItem* toggle = find(QStringLiteral("decomposeToggle:1"));
        ASSERT_TRUE(toggle);
        toggle->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
        test::settle(*window);
        EXPECT_TRUE(decomposition->suggestions().at(1).isSelected);
        EXPECT_EQ(window->activeFocusItem(), find(QStringLiteral("decomposeToggle:1")));
        check(QStringLiteral("preview_renamed"));
        decomposition->confirmSheet();
        QStringList titles;
        for (const SubTask& step : model->editor()->subtasks())
            titles.append(step.title);
        EXPECT_EQ(titles, (QStringList{t("收集三个项目的进展", "Collect the three projects' progress"), QStringLiteral("XYZ"),
                                       t("发给王经理", "Send it to Manager Wang")}));
        hide();
        model->editor()->cancel();
        timeline().removeStoredItem(QStringLiteral("report"));
    }
}

// The editor's rows that are made again with each change: the preview's proposals, fewer in a
// second "AI 拆解", and the run log's steps, folded away. A Qt Quick layout keeps the rows it lost
// until its next pass, so each change is followed by what happens when a resize comes in before
// the window's next frame: the freed rows are deleted first, as the event loop deletes them, and the
// window is resized at once. The editor then lays out and shows only the rows there are.
TEST_F(PlanAgentScreensTest, TheEditorsPreviewAndRunLogLayOutOnlyLiveRowsWhenAResizeFollowsEachChange)
{
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        startRound(run);
        TimelineItem report = weeklyReport();
        report.subtasks = QList<SubTask>{
            SubTask{QStringLiteral("link"), t("打开共享文档", "Open the shared document"), false, SubTaskSource::aiGenerated,
                    std::nullopt,
                    ActionSpec{ActionSpec::ActionType::openURL, {{QStringLiteral("url"), QStringLiteral("file:///etc/passwd")}}}}};
        place(report);
        model->editor()->open(report);
        show("PlanItemEditor.qml", {{QStringLiteral("editor"), QVariant::fromValue(model->editor())}}, QSize(620, 760));
        const auto resizeBeforeTheNextFrame = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            window->resize(window->width() == 620 ? 620 - 37 : 620, 760);
            root->setSize(window->size());
            test::settle(*window);
        };

        decomposition->startDecompose();
        ASSERT_TRUE(test::spinUntil([&] { return decomposition->showSheet() && find(QStringLiteral("decomposeTitle:2")); }));
        test::settle(*window);
        decomposition->cancelSheet();
        test::settle(*window);
        proposals = 1;
        decomposition->startDecompose();
        ASSERT_TRUE(decomposition->showSheet()) << "the steps come back before the next frame";
        resizeBeforeTheNextFrame();
        ASSERT_TRUE(find(QStringLiteral("decomposeTitle:0")));
        EXPECT_EQ(find(QStringLiteral("decomposeTitle:0"))->property("text").toString(),
                  t("收集三个项目的进展", "Collect the three projects' progress"));
        EXPECT_FALSE(find(QStringLiteral("decomposeTitle:1")));
        check(QStringLiteral("preview_fewer"));
        decomposition->cancelSheet();

        // A link of another scheme fails at once; its log is then folded.
        execution->requestRun(QStringLiteral("link"));
        execution->confirmRun();
        ASSERT_TRUE(test::spinUntil([&] { return !execution->isExecuting(); }));
        const QString failed = L10n::string(QStringLiteral("执行失败"));
        check(QStringLiteral("run_log"), {failed});
        QMetaObject::invokeMethod(find(QStringLiteral("editorExecutionLogToggle")), "clicked");
        ASSERT_FALSE(execution->showLog());
        resizeBeforeTheNextFrame();
        EXPECT_FALSE(visibleTexts().contains(failed));
        EXPECT_TRUE(find(QStringLiteral("editorExecutionLogToggle")));
        hide();
        model->editor()->cancel();
        timeline().removeStoredItem(QStringLiteral("report"));
    }
}

// The card over the application's own loop, with the loopback model deciding: running (during
// the start), paused (a decision the model is not sure of) and failed (the model stops the run).
TEST_F(PlanAgentScreensTest, TheAutomationCardRunningPausedAndFailed)
{
    state->settings().setApiKey(QStringLiteral("sk-test"));
    QString decision;
    server.setRoute("POST", test::kChatPath, [&](const RecordedRequest& request) {
        const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
        const QString system = messages.at(0).toObject().value(QStringLiteral("content")).toString();
        if (system == AgentDecisionClient::planningPrompt())
            return test::answer(t("{\"steps\": [\"打开周报模板\", \"填写本周进展\"]}",
                                  "{\"steps\": [\"Open the report template\", \"Fill in this week's progress\"]}"));
        return test::answer(decision);
    });
    AgentLoopManager& loop = state->agentLoop();
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        useLanguage(run);
        panel = std::make_unique<AgentExecutionPanelModel>(loop, &state->agentDispatch().controls());
        show("AgentExecutionPanel.qml", {{QStringLiteral("panel"), QVariant::fromValue(panel.get())}}, QSize(520, 360));

        decision = QStringLiteral("{\"action\": {\"kind\": \"openApp\", \"params\": {\"bundleId\": \"org.example.writer\"}}, "
                                  "\"confidence\": 10, \"rationale\": \"r\"}");
        panel->runItem(QStringLiteral("report"), t("写周报并发给王经理", "Write the weekly report for Manager Wang"));
        ASSERT_TRUE(loop.isRunning());
        check(QStringLiteral("automation_running"), {L10n::string(QStringLiteral("停止执行")), L10n::string(QStringLiteral("正在执行"))});
        // Paused by the user, the card keeps its title; its first button says the run is held.
        panel->togglePause();
        EXPECT_EQ(panel->title(), L10n::string(QStringLiteral("正在执行")));
        check(QStringLiteral("automation_held"), {L10n::string(QStringLiteral("正在执行")), L10n::string(QStringLiteral("继续"))});
        panel->togglePause();
        EXPECT_EQ(panel->pauseTitle(), L10n::string(QStringLiteral("暂停")));
        ASSERT_TRUE(test::driveUntil([&] { return !loop.isRunning(); }, clock));
        ASSERT_TRUE(loop.isPaused());
        // Ended, the header says how, not that it is running.
        EXPECT_EQ(panel->title(), L10n::format(QStringLiteral("自动执行 · %@"),
                                               AgentExecutionPanelModel::endingText(AgentLoopStopReason::lowConfidencePaused)));
        check(QStringLiteral("automation_paused"), {panel->outcomeHint(), panel->title()});
        EXPECT_EQ(panel->tone(), QStringLiteral("warning"));
        // "关闭" on a paused card ends the pause, and the card goes.
        panel->close();
        EXPECT_FALSE(loop.isPaused());
        EXPECT_FALSE(panel->isVisible());

        decision = t("{\"action\": {\"kind\": \"stop\", \"description\": \"屏幕上找不到周报模板\"}, \"confidence\": 90}",
                     "{\"action\": {\"kind\": \"stop\", \"description\": \"The report template is not on screen\"}, \"confidence\": 90}");
        panel->runItem(QStringLiteral("report"), t("写周报并发给王经理", "Write the weekly report for Manager Wang"));
        ASSERT_TRUE(test::driveUntil([&] { return !loop.isRunning(); }, clock));
        EXPECT_EQ(panel->tone(), QStringLiteral("danger"));
        EXPECT_EQ(panel->title(), L10n::format(QStringLiteral("自动执行 · %@"),
                                               AgentExecutionPanelModel::endingText(AgentLoopStopReason::stoppedByModel)));
        check(QStringLiteral("automation_failed"), {L10n::string(QStringLiteral("关闭")), panel->title()});
        panel->close();
        hide();

        // Closed, the run still shows on the item's card: how it ended, when, and its steps.
        const QVariantMap last = panel->lastRun(QStringLiteral("report"));
        const QString title = L10n::format(QStringLiteral("自动执行 · %@ · %lld 步"),
                                           AgentExecutionPanelModel::endingText(AgentLoopStopReason::stoppedByModel), qlonglong(0));
        EXPECT_EQ(last.value(QStringLiteral("title")).toString(), title);
        show("AgentLoopLastRun.qml", {{QStringLiteral("panel"), QVariant::fromValue(panel.get())},
                                     {QStringLiteral("itemId"), QStringLiteral("report")}},
             QSize(480, 80));
        check(QStringLiteral("automation_last_run"), {title});
        hide();
        panel.reset();
    }
}

// While the loop runs its card is on the minimised main window; the panel above the other windows
// keeps its controls in reach without taking the focus from what the loop drives, stops the run
// when pressed, and goes when the run has ended.
TEST_F(PlanAgentScreensTest, TheRunningLoopCanBeStoppedFromThePanelAboveTheOtherWindows)
{
    state->settings().setApiKey(QStringLiteral("sk-test"));
    AgentLoopManager& loop = state->agentLoop();
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        useLanguage(run);
        panel = std::make_unique<AgentExecutionPanelModel>(loop, &state->agentDispatch().controls());
        AgentLoopStopPanel stopPanel(*panel);
        EXPECT_FALSE(stopPanel.window());

        panel->runItem(QStringLiteral("report"), t("写周报并发给王经理", "Write the weekly report for Manager Wang"));
        ASSERT_TRUE(loop.isRunning());
        QQuickView* view = stopPanel.window();
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->isVisible());
        EXPECT_TRUE(view->flags().testFlags(Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus));
        const QImage image = test::settle(*view);
        if (const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR"); !folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("plan_agent_loop_stop_panel_%1.png").arg(language)));
        QStringList texts;
        for (QQuickItem* item : test::visibleItems(*view)) {
            if (item->inherits("QQuickText"))
                texts.append(item->property("text").toString());
        }
        EXPECT_TRUE(texts.contains(L10n::string(QStringLiteral("停止执行")))) << texts.join(u'|').toStdString();
        if (language == QLatin1String("en")) {
            for (const QString& text : texts)
                EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[\\x{4E00}-\\x{9FFF}]")))) << text.toStdString();
        }
        // Held by the user, the panel keeps its title; its first button says the run is held.
        panel->togglePause();
        const QImage held = test::settle(*view);
        if (const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR"); !folder.isEmpty())
            held.save(QDir(folder).filePath(QStringLiteral("plan_agent_loop_stop_panel_held_%1.png").arg(language)));
        texts.clear();
        for (QQuickItem* item : test::visibleItems(*view)) {
            if (item->inherits("QQuickText"))
                texts.append(item->property("text").toString());
        }
        for (const char* shown : {"正在执行", "继续"})
            EXPECT_TRUE(texts.contains(L10n::string(QString::fromUtf8(shown)))) << texts.join(u'|').toStdString();
        panel->togglePause();

        QQuickItem* stop = nullptr;
        for (QQuickItem* item : test::visibleItems(*view)) {
            if (item->objectName() == QLatin1String("loopStopPanelStop"))
                stop = item;
        }
        ASSERT_TRUE(stop);
        // A press and a release on the button, as the window system delivers a click.
        const QPointF at = stop->mapToScene(QPointF(stop->width() / 2, stop->height() / 2));
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, at, at, view->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &click);
        }
        EXPECT_EQ(loop.statusMessageText(), L10n::string(u("正在停止...")));
        ASSERT_TRUE(test::driveUntil([&] { return !loop.isRunning(); }, clock));
        EXPECT_EQ(loop.stopReason(), AgentLoopStopReason::userCancelled);
        EXPECT_FALSE(stopPanel.window());
        panel->close();
        panel.reset();
    }
}

// A click by the pointer under the panel makes it stand aside: to the first corner clear of the
// control (the lower left, then the upper ones), staying there, also as a question makes it taller;
// from a control as large as the screen it keeps clear of the click's point at least. Each run
// starts in the lower right corner again. A step that asks about a control under the panel has it
// stand aside before the question shows, so the user sees the control while deciding; the status
// line waits for the answer, then says the step runs once allowed, in either language.
TEST_F(PlanAgentScreensTest, ThePanelStandsAsideFromWhatTheLoopClicksUnderIt)
{
    using Corner = AgentLoopStopPanel::Corner;
    state->settings().setApiKey(QStringLiteral("sk-test"));
    AgentLoopManager& loop = state->agentLoop();
    useLanguage("zh");
    panel = std::make_unique<AgentExecutionPanelModel>(loop, &state->agentDispatch().controls());
    AgentLoopStopPanel stopPanel(*panel);
    const OwnPanel& own = loop.ownPanel();
    ASSERT_TRUE(own.window && own.standAside);
    EXPECT_EQ(own.window(), 0u);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        panel->runItem(QStringLiteral("report"), u("写周报并发给王经理"));
        ASSERT_TRUE(loop.isRunning());
        QQuickView* view = stopPanel.window();
        ASSERT_TRUE(view);
        test::settle(*view);
        EXPECT_EQ(own.window(), view->winId());
        const QRect area = view->screen()->availableGeometry();
        const auto at = [&](Corner corner) { return AgentLoopStopPanel::positionIn(area, view->size(), corner); };
        const auto frame = [&] { return QRect(view->position(), view->size()); };
        ASSERT_EQ(view->position(), at(Corner::bottomRight));
        const QRect control(frame().center() - QPoint(40, 10), QSize(80, 20));
        ASSERT_TRUE(own.standAside(control, control.center()));
        EXPECT_EQ(view->position(), at(Corner::bottomLeft));
        // Asked again for what it already keeps clear of, it stays.
        ASSERT_TRUE(own.standAside(control, control.center()));
        EXPECT_EQ(view->position(), at(Corner::bottomLeft));
        // A question makes it taller: it grows upwards from its corner, still clear of the control.
        const QSize small = view->size();
        QCoro::Task<bool> asking = panel->askConfirmation(
            AgentLoopAction{AgentLoopActionKind::click, {}, {}},
            AgentLoopActionText::clickConfirmation(AgentLoopActionText::clickedControl(QStringLiteral("Save"), std::nullopt),
                                                   QStringLiteral("Mousepad"), QStringLiteral("Name"), QStringLiteral("notes.txt")));
        // Placed as the window system reports the new height, a moment after the size.
        EXPECT_TRUE(test::spinUntil([&] {
            test::settle(*view);
            return view->height() > small.height() && view->position() == at(Corner::bottomLeft);
        })) << view->x() << "," << view->y();
        EXPECT_FALSE(frame().intersects(control));
        panel->answerConfirmation(false);
        EXPECT_FALSE(QCoro::waitFor(std::move(asking)));
        EXPECT_TRUE(test::spinUntil([&] {
            test::settle(*view);
            return view->size() == small && view->position() == at(Corner::bottomLeft);
        })) << view->x() << "," << view->y();
        // Along the whole bottom of the screen: an upper corner.
        const QRect bottom(area.left(), area.bottom() - view->height() - 20, area.width(), view->height());
        ASSERT_TRUE(own.standAside(bottom, bottom.center()));
        EXPECT_EQ(view->position(), at(Corner::topRight));
        EXPECT_FALSE(frame().intersects(bottom));
        // As large as the screen: away from the click's point.
        const QPoint point = at(Corner::topRight) + QPoint(10, 10);
        ASSERT_TRUE(own.standAside(area, point));
        EXPECT_EQ(view->position(), at(Corner::bottomRight));
        EXPECT_FALSE(frame().contains(point));

        loop.stop();
        ASSERT_TRUE(test::driveUntil([&] { return !loop.isRunning(); }, clock));
        EXPECT_FALSE(stopPanel.window());
        EXPECT_EQ(own.window(), 0u);
    }
    panel->close();
    panel.reset();

    ChatLoop fakes;
    ASSERT_NO_FATAL_FAILURE(fakes = clickSendInChat());
    auto* const accessibility = fakes.accessibility;
    auto* const input = fakes.input;
    auto* const clipboard = fakes.clipboard;
    const ApplicationInfo chat = fakes.chat;
    int& decisions = decisionsTaken;
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        useLanguage(run);
        const bool english = language == QLatin1String("en");
        test::FakeChatWindow chatWindow(*accessibility, *input, *clipboard, chat.pid, chat.name);
        chatWindow.setDraft(u("周五前把周报发给王经理"));
        decisions = 0;
        panel = std::make_unique<AgentExecutionPanelModel>(loop, &state->agentDispatch().controls());
        AgentLoopStopPanel asking(*panel);
        loop.setConfirmAction([p = panel.get()](AgentLoopAction action, AgentLoopQuestion question) {
            return p->askConfirmation(std::move(action), std::move(question));
        });
        panel->runItem(QStringLiteral("reply"), t("回复张三", "Reply to Zhang San"));
        QQuickView* view = asking.window();
        ASSERT_TRUE(view);
        test::settle(*view);
        const QRect area = view->screen()->availableGeometry();
        ASSERT_EQ(view->position(), AgentLoopStopPanel::positionIn(area, view->size(), Corner::bottomRight));
        // "发送" lies under the panel's middle.
        const QRect send(view->geometry().center() - QPoint(30, 12), QSize(60, 24));
        chatWindow.sendButton->positionValue = send.topLeft();
        chatWindow.sendButton->sizeValue = send.size();
        ASSERT_TRUE(test::driveUntil([&] { return !panel->confirmationText().isEmpty(); }, clock));
        // Clear of it while the question shows, grown to hold it.
        EXPECT_TRUE(test::spinUntil([&] {
            test::settle(*view);
            return view->height() >= view->rootObject()->implicitHeight() && !view->geometry().intersects(send);
        })) << view->x() << "," << view->y() << " " << view->width() << "x" << view->height();
        const QString question = panel->confirmationText();
        EXPECT_EQ(panel->statusMessage(), (english ? u("Waiting for you to allow: ") : u("等待你确认：")) + question);
        if (const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR"); !folder.isEmpty())
            test::settle(*view).save(QDir(folder).filePath(QStringLiteral("plan_agent_loop_question_aside_%1.png").arg(language)));
        // Allowed, the step runs: the status says so until the click's outcome.
        panel->answerConfirmation(true);
        const QString running = english ? u("Running Click…") : u("正在执行 点击...");
        EXPECT_TRUE(test::spinUntil([&] { return panel->statusMessage() == running; })) << panel->statusMessage().toStdString();
        ASSERT_TRUE(test::driveUntil([&] { return !chatWindow.sentMessages().isEmpty(); }, clock));
        EXPECT_EQ(chatWindow.sentMessages(), QStringList{u("周五前把周报发给王经理")});
        ASSERT_TRUE(test::driveUntil([&] { return !loop.isRunning(); }, clock));
        loop.setConfirmAction({});
        input->onAction = nullptr;
        // The closed panel's window goes before the model it shows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        panel->close();
        panel.reset();
    }
}

// A step the user must allow (a message the model would send) waits on the panel, said in words in
// the window's language: "取消" refuses it, "执行" lets it run.
TEST_F(PlanAgentScreensTest, TheLoopAsksOnThePanelBeforeItSendsAMessage)
{
    state->settings().setApiKey(QStringLiteral("sk-test"));
    int decisions = 0;
    server.setRoute("POST", test::kChatPath, [&](const RecordedRequest& request) {
        return loopAnswer(request, QStringLiteral("把周报发给王经理"),
                          u("{\"action\": {\"kind\": \"sendMessage\", \"description\": \"发周报\", \"params\": "
                            "{\"appName\": \"Chat\", \"recipient\": \"王经理\", \"content\": \"周报已发\"}}, "
                            "\"confidence\": 90, \"rationale\": \"r\"}"),
                          decisions);
    });
    AgentLoopManager& loop = state->agentLoop();
    const QString refused = u("没有得到你的确认，未执行：在 Chat 里给「王经理」发送：「周报已发」");
    for (const bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowed" : "refused");
        language = allow ? QStringLiteral("en") : QStringLiteral("zh");
        VeskLanguage::setCurrent(allow ? VeskLanguage::en : VeskLanguage::zhHans);
        decisions = 0;
        panel = std::make_unique<AgentExecutionPanelModel>(loop, &state->agentDispatch().controls());
        AgentLoopStopPanel stopPanel(*panel);
        loop.setConfirmAction([p = panel.get()](AgentLoopAction action, AgentLoopQuestion question) {
            return p->askConfirmation(std::move(action), std::move(question));
        });

        panel->runItem(QStringLiteral("report"), u("把周报发给王经理"));
        ASSERT_TRUE(test::driveUntil([&] { return !panel->confirmationText().isEmpty(); }, clock));
        const QString question = panel->confirmationText();
        // The question first, in our words; the application, the recipient and the message, and
        // the model's note, which it wrote after reading the screen, each apart.
        const char* words = allow ? "In ①, send to ②: “③”" : "在 ① 里给「②」发送：「③」";
        EXPECT_EQ(question, QString::fromUtf8(words));
        QStringList pieces;
        for (const QVariant& piece : panel->confirmationPieces())
            pieces.append(piece.toMap().value(QStringLiteral("mark")).toString() + piece.toMap().value(QStringLiteral("text")).toString());
        EXPECT_EQ(pieces, (QStringList{u("①Chat"), u("②王经理"), u("③周报已发")}));
        EXPECT_EQ(panel->confirmationNote(), u("发周报"));
        // In words only: none of the action's raw names or parameter lines.
        for (const char* raw : {"sendMessage", "appName", "content:", "recipient:", "bundleId"})
            EXPECT_FALSE((question + pieces.join(QString())).contains(QString::fromUtf8(raw))) << question.toStdString();
        QQuickView* view = stopPanel.window();
        ASSERT_TRUE(view);
        const QImage image = test::settle(*view);
        if (const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR"); !folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("plan_agent_loop_question_%1.png").arg(language)));
        QQuickItem* button = nullptr;
        for (QQuickItem* item : test::visibleItems(*view)) {
            if (item->objectName() == QLatin1String(allow ? "loopStopPanelAllow" : "loopStopPanelDecline"))
                button = item;
        }
        ASSERT_TRUE(button);
        QMetaObject::invokeMethod(button, "clicked");
        EXPECT_TRUE(panel->confirmationText().isEmpty());
        ASSERT_TRUE(test::driveUntil([&] { return !loop.isRunning(); }, clock));
        ASSERT_FALSE(loop.stepRecords().isEmpty());
        EXPECT_EQ(loop.stepRecords().constFirst().execution.message == refused, !allow)
            << loop.stepRecords().constFirst().execution.message.toStdString();
        loop.setConfirmAction({});
        panel->close();
        panel.reset();
    }

    // Stopping while it asks answers no, and the run ends.
    language = QStringLiteral("zh");
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    decisions = 0;
    panel = std::make_unique<AgentExecutionPanelModel>(loop, &state->agentDispatch().controls());
    loop.setConfirmAction([p = panel.get()](AgentLoopAction action, AgentLoopQuestion question) {
            return p->askConfirmation(std::move(action), std::move(question));
        });
    panel->runItem(QStringLiteral("report"), u("把周报发给王经理"));
    ASSERT_TRUE(test::driveUntil([&] { return !panel->confirmationText().isEmpty(); }, clock));
    panel->stop();
    EXPECT_TRUE(panel->confirmationText().isEmpty());
    ASSERT_TRUE(test::driveUntil([&] { return !loop.isRunning(); }, clock));
    EXPECT_EQ(loop.stopReason(), AgentLoopStopReason::userCancelled);
    loop.setConfirmAction({});
    panel->close();
    panel.reset();
}

// A click on "发送" while the chat's field holds the user's draft would send it: the panel asks,
// saying what would leave, where and through which control, in the window's language; "取消"
// leaves the chat as it was.
TEST_F(PlanAgentScreensTest, TheLoopAsksOnThePanelBeforeAClickSendsTheUsersDraft)
{
    state->settings().setApiKey(QStringLiteral("sk-test"));
    ChatLoop fakes;
    ASSERT_NO_FATAL_FAILURE(fakes = clickSendInChat());
    auto* const accessibility = fakes.accessibility;
    auto* const input = fakes.input;
    auto* const clipboard = fakes.clipboard;
    const ApplicationInfo chat = fakes.chat;
    int& decisions = decisionsTaken;
    AgentLoopManager& loop = state->agentLoop();
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        useLanguage(run);
        test::FakeChatWindow chatWindow(*accessibility, *input, *clipboard, chat.pid, chat.name);
        chatWindow.setDraft(u("周五前把周报发给王经理"));
        decisions = 0;
        panel = std::make_unique<AgentExecutionPanelModel>(loop, &state->agentDispatch().controls());
        AgentLoopStopPanel stopPanel(*panel);
        loop.setConfirmAction([p = panel.get()](AgentLoopAction action, AgentLoopQuestion question) {
            return p->askConfirmation(std::move(action), std::move(question));
        });

        panel->runItem(QStringLiteral("reply"), t("回复张三", "Reply to Zhang San"));
        ASSERT_TRUE(test::driveUntil([&] { return !panel->confirmationText().isEmpty(); }, clock));
        const QString question = panel->confirmationText();
        const bool english = language == QLatin1String("en");
        EXPECT_EQ(question, english ? u("Click “①” in ②: this may send the text in the “③” field: “④”")
                                    : u("在 ① 里点击「②」：可能会把输入框「③」里的文字发出去：「④」"));
        QStringList pieces;
        for (const QVariant& piece : panel->confirmationPieces())
            pieces.append(piece.toMap().value(QStringLiteral("text")).toString());
        EXPECT_EQ(pieces, english ? (QStringList{u("发送"), u("Chat"), u("消息"), u("周五前把周报发给王经理")})
                                  : (QStringList{u("Chat"), u("发送"), u("消息"), u("周五前把周报发给王经理")}));
        QQuickView* view = stopPanel.window();
        ASSERT_TRUE(view);
        // The panel grows to show the whole question and its buttons.
        EXPECT_TRUE(test::spinUntil([&] { return view->height() >= view->rootObject()->implicitHeight(); }))
            << view->height() << " " << view->rootObject()->implicitHeight();
        const QImage image = test::settle(*view);
        if (const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR"); !folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("plan_agent_loop_send_question_%1.png").arg(language)));
        panel->answerConfirmation(false);
        ASSERT_TRUE(test::driveUntil([&] { return !loop.isRunning(); }, clock));
        EXPECT_TRUE(chatWindow.sentMessages().isEmpty());
        EXPECT_EQ(chatWindow.text(), u("周五前把周报发给王经理"));
        EXPECT_EQ(chatWindow.sendButton->pressCount, 0);
        loop.setConfirmAction({});
        input->onAction = nullptr;
        panel->close();
        panel.reset();
    }
}

// The automation card appearing leaves the keyboard focus where it was, on a field or a control.
TEST_F(PlanAgentScreensTest, TheAutomationCardLeavesTheFocusWhereItWas)
{
    state->settings().setApiKey(QStringLiteral("sk-test"));
    server.setRoute("POST", test::kChatPath, [](const RecordedRequest&) {
        return test::answer(QStringLiteral("{\"action\": {\"kind\": \"stop\", \"description\": \"done\"}, \"confidence\": 90}"));
    });
    AgentLoopManager& loop = state->agentLoop();
    language = QStringLiteral("zh");
    for (const bool typing : {false, true}) {
        SCOPED_TRACE(typing ? "typing in a field" : "nothing typed");
        panel = std::make_unique<AgentExecutionPanelModel>(loop, &state->agentDispatch().controls());
        hide();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(520, 420);
        QQmlComponent component(engine.get());
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            import Vesk.Ui.Kit
            import Vesk.Ui.Plan
            Column {
                property var panel
                TextField { objectName: "field"; width: 200 }
                VeskPressable { objectName: "elsewhere"; width: 40; height: 20; text: "x" }
                AgentExecutionPanel { width: 500; panel: parent.panel }
            })",
                          QUrl(QStringLiteral("qrc:/test/PanelFocus.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        root = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{QStringLiteral("panel"), QVariant::fromValue(panel.get())}}));
        ASSERT_TRUE(root);
        root->setParentItem(window->contentItem());
        window->show();
        window->requestActivate();
        ASSERT_TRUE(test::spinUntil([&] { return window->isExposed(); }));
        const auto focusName = [&] { return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString(); };
        const char* const before = typing ? "field" : "elsewhere";
        root->findChild<QQuickItem*>(QString::fromLatin1(before))->forceActiveFocus(Qt::MouseFocusReason);
        ASSERT_EQ(focusName(), QString::fromLatin1(before));

        panel->runItem(QStringLiteral("report"), u("写周报"));
        ASSERT_TRUE(loop.isRunning());
        test::settle(*window);
        EXPECT_EQ(focusName(), QString::fromLatin1(before));
        panel->stop();
        ASSERT_TRUE(test::driveUntil([&] { return !loop.isRunning(); }, clock));
        panel->close();
        test::settle(*window);
        hide();
        panel.reset();
    }
}

} // namespace
} // namespace vesk
