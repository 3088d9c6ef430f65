// The selected run's live and result views rendered offscreen in the execution history, in
// Chinese and English, light and dark; the images are kept where VESK_SCREENSHOT_DIR points, for a
// person to look at.
#include "core/config/vesk_language.h"
#include "run_views_support.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_store.h"
#include "core/identity/task_merge_ledger.h"
#include "core/theme/vesk_palette.h"
#include "core/config/l10n.h"
#include "support/manual_clock.h"
#include "support/quick_items.h"
#include "support/test_helpers.h"
#include "ui/history/execution_history_model.h"
#include "ui/history/execution_in_progress_model.h"
#include "ui/kit/navigation_router.h"
#include "ui/kit/notice_room_hold.h"

#include <map>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using S = AgentExecutionStatus;
using test::spinUntil;

struct ScreenLook {
    VeskLanguage::Value language;
    VeskAppearance appearance;
};

class RunScreensTest : public ::testing::TestWithParam<ScreenLook> {
protected:
    void SetUp() override
    {
        before = VeskLanguage::current();
        VeskLanguage::setCurrent(VeskLanguage(GetParam().language));
        VeskTheme::setAppearance(GetParam().appearance);
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(1180, 860);
    }

    void TearDown() override
    {
        delete root;
        root = nullptr;
        VeskTheme::setAppearance(VeskAppearance::lightClassic);
        VeskLanguage::setCurrent(before);
    }

    QString addRun(const QString& tail, AgentTarget target, const QString& title, const QList<S>& path,
                   const QStringList& steps = {QStringLiteral("读取上周的会议纪要"), QStringLiteral("汇总三项关键数据"),
                                               QStringLiteral("写出结论并发给团队")})
    {
        const QString id = QStringLiteral("00000000-0000-4000-8000-0000000000") + tail;
        AgentExecutionPackageInput input;
        input.taskID = QStringLiteral("task-") + tail;
        input.runID = id;
        input.title = title;
        input.estimatedMinutes = 30;
        input.pendingSteps = steps;
        store.create(input.taskID, id, target, std::nullopt, std::nullopt,
                     AgentExecutionPackageBuilder::build(input, clock.now()), clock.now());
        for (S step : path) {
            clock.advance(7s);
            store.transition(id, step, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt,
                             clock.now());
        }
        return id;
    }

    void show(ExecutionHistoryModel& model)
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vesk/Ui/History/ExecutionHistoryView.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(&model)}, {QStringLiteral("router"), QVariant::fromValue(&router)}}));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
        ASSERT_TRUE(spinUntil([&] { return window.isExposed(); }));
    }

    QQuickItem* find(const QString& name) const
    {
        QList<QQuickItem*> pending{window.contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == name && item->isVisible())
                return item;
            pending += item->childItems();
        }
        return nullptr;
    }

    // In English, a visible Chinese text is data (a headline, a step, a note), never a fixed text
    // of the views that has an English form.
    void expectSpeaksTheLanguage(const QString& name) const
    {
        if (GetParam().language != VeskLanguage::en)
            return;
        static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
        for (const QQuickItem* item : test::visibleItems(window)) {
            const QString text = item->property("text").toString();
            if (text.contains(han)) {
                EXPECT_FALSE(L10n::hasEnglishEntry(text)) << name.toStdString() << ": " << text.toStdString();
            }
        }
    }

    void keep(const QString& name)
    {
        const QImage image = test::settle(window);
        expectSpeaksTheLanguage(name);
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        const QString language = GetParam().language == VeskLanguage::en ? QStringLiteral("en") : QStringLiteral("zh");
        const QString look = GetParam().appearance == VeskAppearance::darkLuxury ? QStringLiteral("dark") : QStringLiteral("light");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("run_%1_%2_%3.png").arg(name, language, look)));
    }

    VeskLanguage before{VeskLanguage::zhHans};
    test::TempDir tmp;
    ManualClock clock{QDateTime(QDate(2026, 3, 11), QTime(9, 0), QTimeZone::utc())};
    // The notices' holds end on this clock.
    NoticeRoomClock holdClock{clock};
    AgentExecutionStore store{tmp.filePath(QStringLiteral("runs")), clock,
                              std::make_shared<TaskMergeLedger>(tmp.filePath(QStringLiteral("ledger.json")))};
    // A re-send is taken at once, so an inline retry opens its new run.
    ExecutionControlCenter control{[this] {
        ExecutionControlCenter::Dependencies dependencies = test::controlOver(store, clock);
        dependencies.openDeepLink = [](QString, AgentTarget) -> QCoro::Task<void> { co_return; };
        return dependencies;
    }()};
    NavigationRouter router;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;
};

TEST_P(RunScreensTest, LiveAndResultStates)
{
    const QString running = addRun(QStringLiteral("01"), AgentTarget::qoder, QStringLiteral("整理第一季度周报并发给团队"),
                                   {S::openingTool, S::delivered, S::running});
    store.recordEvidence(running, AgentExecutionEvidenceSource::adapter, QStringLiteral("没找到输入框，改用剪贴板"),
                         AgentDispatchStage::findComposer, QStringLiteral("notFound"), clock.now());
    const QString done = addRun(QStringLiteral("02"), AgentTarget::codePilot, QStringLiteral("修复登录页的表单校验"),
                                {S::openingTool, S::delivered, S::running});
    AgentExecutionResult result;
    result.finalResponse = QStringLiteral("已修复表单校验，补了两条测试。\n\n邮箱为空时的提示文案待产品确认。");
    result.summary = QStringLiteral("修复了邮箱与密码的校验逻辑");
    result.changedFiles = {QStringLiteral("src/login/form.ts"), QStringLiteral("src/login/form.test.ts")};
    result.tests = {QStringLiteral("npm test 通过"), QStringLiteral("lint 通过")};
    store.applyRecoveredResult(done, result, S::completed, std::nullopt, AgentExecutionEvidenceSource::localDatabase,
                               std::nullopt, std::nullopt, QStringLiteral("读回结果"));
    const QString failed = addRun(QStringLiteral("03"), AgentTarget::workBuddy, QStringLiteral("把周报贴到团队群"),
                                  {S::openingTool, S::failed});
    store.recordFailure(failed, AgentDispatchStage::findComposer, QStringLiteral("permissionDenied"), clock.now());

    ExecutionHistoryModel::Actions actions;
    actions.now = [this] { return clock.now(); };
    actions.isInstalled = [](AgentTarget) { return true; };
    ExecutionHistoryModel model(store, control, actions);
    show(model);

    model.selectTab(toRaw(AgentExecutionDisplayState::inProgress));
    control.pause(running);
    EXPECT_TRUE(spinUntil([&] { return find(QStringLiteral("liveOverview")) && find(QStringLiteral("pausedChip")); }));
    EXPECT_NE(find(QStringLiteral("cancellationNotice")), nullptr);
    EXPECT_NE(find(QStringLiteral("liveChecklist")), nullptr);
    // The bar eases to the running stage: the image waits until it has arrived.
    const QColor accent = VeskTheme::palette().accent;
    EXPECT_TRUE(spinUntil([&] { return find(QStringLiteral("stageFill:3"))->property("color").value<QColor>() == accent; }));
    EXPECT_NE(find(QStringLiteral("stageFill:4"))->property("color").value<QColor>(), accent);
    EXPECT_EQ(find(QStringLiteral("resultHeader")), nullptr);
    keep(QStringLiteral("running"));

    model.selectTab(toRaw(AgentExecutionDisplayState::completed));
    EXPECT_TRUE(spinUntil([&] { return find(QStringLiteral("undoCountdown")) != nullptr; }));
    EXPECT_EQ(find(QStringLiteral("liveOverview")), nullptr);
    EXPECT_EQ(find(QStringLiteral("failedCard")), nullptr);
    model.result()->toggleRaw();
    keep(QStringLiteral("succeeded_undo_open"));

    model.result()->undo();
    EXPECT_TRUE(spinUntil([&] { return find(QStringLiteral("undoNotice")) && find(QStringLiteral("rollbackAdvice")); }));
    keep(QStringLiteral("undone"));

    model.selectTab(toRaw(AgentExecutionDisplayState::failed));
    EXPECT_TRUE(spinUntil([&] { return find(QStringLiteral("failedCard")) && find(QStringLiteral("retryButton")); }));
    EXPECT_EQ(find(QStringLiteral("undoCountdown")), nullptr);
    keep(QStringLiteral("failed"));

    // The inline retry opens the new run under way, its log saying in the window's language what
    // happened and what to do next.
    QMetaObject::invokeMethod(find(QStringLiteral("retryButton")), "clicked");
    EXPECT_TRUE(spinUntil([&] { return find(QStringLiteral("liveRunView")) && find(QStringLiteral("logEvents")); }));
    EXPECT_EQ(model.filter(), AgentExecutionDisplayState::inProgress);
    EXPECT_NE(model.selectedRunId(), failed);
    EXPECT_EQ(model.live()->runId(), model.selectedRunId());
    keep(QStringLiteral("retried"));
    delete root;
    root = nullptr;
}

// A tool removed while its failed run is shown takes the inline retry with it at once: the button
// stays in place, disabled, and starts nothing; installed again, it is offered again.
TEST_P(RunScreensTest, TheInlineRetryFollowsWhetherTheToolIsInstalled)
{
    const QString failed = addRun(QStringLiteral("04"), AgentTarget::qoderWork, QStringLiteral("把周报贴到团队群"),
                                  {S::openingTool, S::failed});
    bool installed = true;
    AgentDiscoveryNotifier installations;
    ExecutionHistoryModel::Actions actions;
    actions.now = [this] { return clock.now(); };
    actions.isInstalled = [&installed](AgentTarget) { return installed; };
    actions.installations = &installations;
    ExecutionHistoryModel model(store, control, actions);
    show(model);
    model.selectTab(toRaw(AgentExecutionDisplayState::failed));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("retryButton")) != nullptr; }));
    QQuickItem* retry = find(QStringLiteral("retryButton"));
    EXPECT_TRUE(retry->isEnabled());

    installed = false;
    emit installations.publishedViewChanged();
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_TRUE(retry->isVisible());
    keep(QStringLiteral("retry_tool_gone"));
    QMetaObject::invokeMethod(retry, "clicked");
    EXPECT_EQ(store.runs().size(), 1);
    EXPECT_EQ(model.selectedRunId(), failed);

    installed = true;
    emit installations.publishedViewChanged();
    EXPECT_TRUE(retry->isEnabled());
    delete root;
    root = nullptr;
}

// The live log's rows and the checklist's steps are made again when the view follows another run,
// here one with a shorter log and other steps. A resize may come in before the window's next
// frame: the freed rows are deleted first, as the event loop deletes them, and the window is
// resized at once. The view then lays out and shows only the rows of the run it follows.
TEST_P(RunScreensTest, TheLiveViewLaysOutOnlyTheShownRunsRowsWhenAResizeFollowsARunChange)
{
    const QString longer = addRun(QStringLiteral("05"), AgentTarget::qoder, QStringLiteral("整理第一季度周报并发给团队"),
                                  {S::openingTool, S::delivered, S::running});
    for (int i = 0; i < 4; ++i)
        store.recordEvidence(longer, AgentExecutionEvidenceSource::adapter, QStringLiteral("读取第 %1 份纪要").arg(i),
                             std::nullopt, std::nullopt, clock.now());
    const QString shorter = addRun(QStringLiteral("06"), AgentTarget::codePilot, QStringLiteral("修复登录页的表单校验"),
                                   {S::openingTool}, {QStringLiteral("核对表单字段"), QStringLiteral("补上校验测试")});
    ExecutionHistoryModel::Actions actions;
    actions.now = [this] { return clock.now(); };
    actions.isInstalled = [](AgentTarget) { return true; };
    ExecutionHistoryModel model(store, control, actions);
    show(model);
    model.selectTab(toRaw(AgentExecutionDisplayState::inProgress));
    model.selectRun(longer);
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("logEvents")) != nullptr; }));
    const int longerRows = model.live()->eventList()->count();
    test::settle(window);

    model.selectRun(shorter);
    ASSERT_LT(model.live()->eventList()->count(), longerRows);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.resize(1180 - 37, 860);
    root->setSize(window.size());
    test::settle(window);
    EXPECT_NE(find(QStringLiteral("logEvents")), nullptr);
    for (const QQuickItem* item : test::visibleItems(window)) {
        const QString text = item->property("text").toString();
        EXPECT_FALSE(text.startsWith(QStringLiteral("读取第")) || text == QStringLiteral("汇总三项关键数据"))
            << text.toStdString();
    }
    keep(QStringLiteral("live_log_after_run_change"));
    delete root;
    root = nullptr;
}

// The result view's reasons and its rollback advice are made again when it shows another run: a
// failed run stuck at another step, and another run undone. Each change is followed by what happens
// when a resize comes in before the window's next frame: the freed rows are deleted first, as the
// event loop deletes them, and the window is resized at once.
TEST_P(RunScreensTest, TheResultViewLaysOutOnlyTheShownRunsRowsWhenAResizeFollowsARunChange)
{
    const QString pasting = addRun(QStringLiteral("07"), AgentTarget::qoder, QStringLiteral("把周报贴到团队群"),
                                   {S::openingTool, S::failed});
    store.recordFailure(pasting, AgentDispatchStage::paste, QStringLiteral("notFound"), clock.now());
    const QString finding = addRun(QStringLiteral("08"), AgentTarget::workBuddy, QStringLiteral("把纪要发给王经理"),
                                   {S::openingTool, S::failed});
    store.recordFailure(finding, AgentDispatchStage::findComposer, QStringLiteral("permissionDenied"), clock.now());
    QStringList undone;
    for (const char* tail : {"09", "10"}) {
        const QString id = addRun(QString::fromLatin1(tail), AgentTarget::codePilot, QStringLiteral("修复登录页的表单校验"),
                                  {S::openingTool, S::delivered, S::running});
        AgentExecutionResult result;
        result.finalResponse = QStringLiteral("已修复表单校验，补了两条测试。");
        result.summary = QStringLiteral("修复了邮箱与密码的校验逻辑");
        store.applyRecoveredResult(id, result, S::completed, std::nullopt, AgentExecutionEvidenceSource::localDatabase,
                                   std::nullopt, std::nullopt, QStringLiteral("读回结果"));
        undone.append(id);
    }
    ExecutionHistoryModel::Actions actions;
    actions.now = [this] { return clock.now(); };
    actions.isInstalled = [](AgentTarget) { return true; };
    ExecutionHistoryModel model(store, control, actions);
    show(model);
    const auto resizeBeforeTheNextFrame = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.resize(window.width() == 1180 ? 1180 - 37 : 1180, 860);
        root->setSize(window.size());
        test::settle(window);
    };
    const auto shownTexts = [&] {
        QStringList texts;
        for (const QQuickItem* item : test::visibleItems(window))
            texts.append(item->property("text").toString());
        return texts;
    };

    model.selectTab(toRaw(AgentExecutionDisplayState::failed));
    model.selectRun(pasting);
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("failedCard")) != nullptr; }));
    test::settle(window);
    const QVariantList before = model.result()->reasons();
    model.selectRun(finding);
    const QVariantList after = model.result()->reasons();
    ASSERT_NE(after, before);
    resizeBeforeTheNextFrame();
    EXPECT_TRUE(find(QStringLiteral("failedCard")));
    const QStringList texts = shownTexts();
    for (const QVariant& reason : after)
        EXPECT_TRUE(texts.contains(reason.toMap().value(QStringLiteral("text")).toString()));
    for (const QVariant& reason : before) {
        if (!after.contains(reason)) {
            EXPECT_FALSE(texts.contains(reason.toMap().value(QStringLiteral("text")).toString()));
        }
    }
    keep(QStringLiteral("failed_after_run_change"));

    model.selectTab(toRaw(AgentExecutionDisplayState::completed));
    for (const QString& id : undone) {
        model.selectRun(id);
        model.result()->undo();
        ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("rollbackAdvice")) != nullptr; }));
    }
    test::settle(window);
    model.selectRun(undone.first());
    resizeBeforeTheNextFrame();
    EXPECT_TRUE(find(QStringLiteral("rollbackAdvice")));
    keep(QStringLiteral("undone_after_run_change"));
    delete root;
    root = nullptr;
}

// The run list scrolled to its end that loses its last run keeps the runs above where they were:
// the view no longer clamps to its new end and moves every row down by the height lost.
TEST_P(RunScreensTest, DeletingTheLastRunLeavesTheRunsAboveWhereTheyAre)
{
    for (int i = 0; i < 12; ++i) {
        addRun(QStringLiteral("%1").arg(10 + i), AgentTarget::qoder, QStringLiteral("把周报贴到团队群 %1").arg(i),
               {S::openingTool, S::failed});
    }
    ExecutionHistoryModel::Actions actions;
    actions.now = [this] { return clock.now(); };
    actions.isInstalled = [](AgentTarget) { return true; };
    ExecutionHistoryModel model(store, control, actions);
    window.resize(1180, 640);
    show(model);
    model.selectTab(toRaw(AgentExecutionDisplayState::failed));
    QQuickItem* list = find(QStringLiteral("runList"));
    ASSERT_TRUE(list);
    test::settle(window);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    test::settle(window);
    const auto places = [&] { return test::placesByName(window, {QStringLiteral("run:")}); };
    std::map<std::string, qreal> expected = places();
    ASSERT_GT(expected.size(), 2U);
    // The lowest row shown: the last run's.
    const std::string last = test::lowestShown(expected);
    const QString gone = QString::fromStdString(last).mid(4);
    expected.erase(last);
    model.requestDelete(gone);
    model.confirmDelete();
    test::settle(window);
    test::settle(window);
    ASSERT_FALSE(places().count(("run:" + gone).toStdString()));
    EXPECT_EQ(test::stillShown(places(), expected), expected);
    delete root;
    root = nullptr;
}

// The undo countdown ends by itself: under a pointer resting on a button below it (撤销, 手动接管,
// "删除 Vesk 记录") the button stays where it is for a moment, and the room the countdown took goes
// once the pointer moves away, a key is pressed or the hold's bound has passed.
TEST_P(RunScreensTest, TheCountdownEndingMovesNoButtonUnderARestingPointer)
{
    enum class End { move, key, bound };
    const std::pair<const char*, End> buttons[] = {{"undoButton", End::move}, {"takeoverButton", End::bound}, {"auditDelete", End::key}};
    int tail = 40;
    for (const auto& [name, end] : buttons) {
        SCOPED_TRACE(name);
        const QString id = addRun(QString::number(tail++), AgentTarget::codePilot, QStringLiteral("修复登录页的表单校验"),
                                  {S::openingTool, S::delivered, S::running});
        AgentExecutionResult result;
        result.finalResponse = QStringLiteral("已修复表单校验。");
        result.summary = QStringLiteral("修复了邮箱与密码的校验逻辑");
        store.applyRecoveredResult(id, result, S::completed, std::nullopt, AgentExecutionEvidenceSource::localDatabase,
                                   std::nullopt, std::nullopt, QStringLiteral("读回结果"));
        ExecutionHistoryModel::Actions actions;
        actions.now = [this] { return clock.now(); };
        actions.isInstalled = [](AgentTarget) { return true; };
        ExecutionHistoryModel model(store, control, actions);
        show(model);
        model.selectTab(toRaw(AgentExecutionDisplayState::completed));
        model.selectRun(id);
        ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("undoCountdown")) != nullptr; }));
        test::settle(window);
        QQuickItem* button = find(QString::fromLatin1(name));
        ASSERT_TRUE(button);
        const auto place = [&] { return button->mapRectToScene(QRectF(0, 0, button->width(), button->height())); };
        const QRectF before = place();
        const QPointF rest = before.center();
        const auto moveTo = [&](QPointF at) {
            QMouseEvent move(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &move);
            test::settle(window);
        };
        moveTo(rest);

        clock.advance(31s);
        QMetaObject::invokeMethod(model.result(), "changed");
        ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("undoCountdown")) == nullptr; })) << "the countdown never ended";
        test::settle(window);
        EXPECT_EQ(place(), before) << "the button moved under the pointer";

        if (end == End::move) {
            moveTo(rest + QPointF(0, 40));
        } else if (end == End::key) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &press);
        } else {
            clock.advance(NoticeRoomHold::longestHold);
        }
        test::settle(window);
        EXPECT_LT(place().top(), before.top() - 20) << "the countdown's room was never given back";
        delete root;
        root = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, RunScreensTest,
                         ::testing::Values(ScreenLook{VeskLanguage::zhHans, VeskAppearance::lightClassic},
                                           ScreenLook{VeskLanguage::en, VeskAppearance::lightClassic},
                                           ScreenLook{VeskLanguage::zhHans, VeskAppearance::darkLuxury},
                                           ScreenLook{VeskLanguage::en, VeskAppearance::darkLuxury}));

} // namespace
} // namespace vesk
