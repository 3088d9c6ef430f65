// The status item's popover drawn offscreen over the application's real state, in Chinese and in
// English; the images are kept where VESK_SCREENSHOT_DIR points, for a person to look at.

#include "core/analysis/analysis_manager.h"
#include "support/analysis_test_support.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/quick_items.h"
#include "support/scripted_http_server.h"
#include "support/vlm_test_support.h"
#include "ui/kit/navigation_router.h"
#include "ui/menubar/menu_bar_model.h"
#include "ui/menubar/menu_bar_popover.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class MenuBarViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void SetUp() override
    {
        test::isolateApplication(home.path());
        ASSERT_TRUE(server.listen());
        test::FakePlatform fakes;
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        options.modelEndpoint = server.url(test::kChatPath);
        state = std::make_unique<AppState>(std::move(options));
        state->settings().setApiKey(QStringLiteral("sk-test"));
        QThreadPool::globalInstance()->waitForDone();
        menuBar = std::make_unique<MenuBarModel>(state->recording(), state->analysis(), state->sessions(), &router,
                                                 MenuBarModel::Actions{}, state->clock());
    }

    void TearDown() override
    {
        popover.reset();
        menuBar.reset();
        test::endApplication(state, state.get(), clock);
    }

    // A frame of the running recording without a screenshot: the model gets its text alone.
    CaptureFrame frame(qint64 index) const
    {
        CaptureFrame frame;
        frame.frameIndex = index;
        frame.timestamp = clock.now().addSecs(index);
        frame.accessibility.appName = QStringLiteral("MyTool");
        frame.accessibility.windowTitle = QStringLiteral("Notes %1").arg(index);
        frame.inputEvents.append(InputEvent{InputEventType::keyDown, frame.timestamp, {}, {}, 1, {}, {}});
        return frame;
    }

    QQuickView& show()
    {
        popover = std::make_unique<MenuBarPopover>(*menuBar);
        popover->show(QRect());
        EXPECT_TRUE(test::spinUntil([&] { return popover->window() && popover->window()->isExposed(); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return *popover->window();
    }

    void keep(const QString& name)
    {
        const QImage image = popover->window()->grabWindow();
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(name + (VeskLanguage::current().isEnglish() ? QStringLiteral("_en.png")
                                                                                         : QStringLiteral("_zh.png"))));
    }

    QTemporaryDir home;
    ManualClock clock{QDateTime(QDate(2023, 11, 14), QTime(9, 0))};
    ScriptedHttpServer server;
    std::unique_ptr<AppState> state;
    NavigationRouter router;
    std::unique_ptr<MenuBarModel> menuBar;
    std::unique_ptr<MenuBarPopover> popover;
};

// Two frames the model did not answer, then five more taken: the block reads how far the run got,
// its bar is drawn to that fraction, and the failure is said below it.
TEST_F(MenuBarViewTest, TheAnalysisBlockShowsTheCountAndABarOfTheSameFraction)
{
    server.setRoute("POST", test::kChatPath, ScriptedReply::json(500, QByteArrayLiteral("{}")));
    const QString sessionId = QStringLiteral("2023-11-14_09-00-00");
    AnalysisManager& analysis = state->analysis();
    analysis.startPipeline(sessionId, clock.now());
    ASSERT_TRUE(analysis.isAnalyzing());
    analysis.enqueueFrame(frame(0), sessionId);
    analysis.enqueueFrame(frame(1), sessionId);
    ASSERT_TRUE(test::driveWithClock(clock, [&] { return analysis.failedModelFrames() == 2 && analysis.analysisFrameIndex() == 2; }));
    for (int i = 2; i < 7; ++i)
        analysis.enqueueFrame(frame(i), sessionId);
    ASSERT_EQ(analysis.analysisTotalFrames(), 7);

    const struct {
        VeskLanguage language;
        QString title;
    } cases[] = {
        {VeskLanguage::zhHans, QStringLiteral("分析中...")},
        {VeskLanguage::en, QStringLiteral("Analysing…")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        VeskLanguage::setCurrent(c.language);
        menuBar->refresh();
        QQuickView& window = show();
        const QQuickItem* title = test::visibleNamed(window, QStringLiteral("analysisTitle"));
        const QQuickItem* count = test::visibleNamed(window, QStringLiteral("analysisCount"));
        const QQuickItem* track = test::visibleNamed(window, QStringLiteral("analysisTrack"));
        const QQuickItem* bar = test::visibleNamed(window, QStringLiteral("analysisBar"));
        ASSERT_TRUE(title && count && track && bar);
        EXPECT_EQ(title->property("text").toString(), c.title);
        EXPECT_EQ(count->property("text").toString(), QStringLiteral("2/7"));
        ASSERT_GT(track->width(), 0);
        EXPECT_NEAR(bar->width() / track->width(), 2.0 / 7, 0.01);
        EXPECT_TRUE(test::visibleNamed(window, QStringLiteral("analysisFailureText"))) << "what failed is said below";
        keep(QStringLiteral("popover_analysing"));
        popover->close();
    }
}

// The status item on a bottom panel, and the popover growing while it is open (the analysis and
// its failure line come in): it stays inside the screen and above the item, so the next click on
// the item reaches the item, not the popover's last row ("退出 Vesk").
TEST_F(MenuBarViewTest, APopoverThatGrowsWhileOpenStaysOnTheScreenAboveItsItem)
{
    server.setRoute("POST", test::kChatPath, ScriptedReply::json(500, QByteArrayLiteral("{}")));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect item(area.right() - 60, area.bottom() - 21, 22, 22);
    popover = std::make_unique<MenuBarPopover>(*menuBar);
    popover->show(item);
    ASSERT_TRUE(test::spinUntil([&] { return popover->window() && popover->window()->isExposed(); }));
    QQuickView& window = *popover->window();
    const auto where = [&] {
        const QRect at = window.geometry();
        return QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height()).toStdString();
    };
    const auto placed = [&] { return area.contains(window.geometry()) && window.geometry().bottom() < item.top(); };
    EXPECT_TRUE(placed()) << where();
    const int before = window.height();

    const QString sessionId = QStringLiteral("2023-11-14_09-00-00");
    AnalysisManager& analysis = state->analysis();
    analysis.startPipeline(sessionId, clock.now());
    analysis.enqueueFrame(frame(0), sessionId);
    analysis.enqueueFrame(frame(1), sessionId);
    ASSERT_TRUE(test::driveWithClock(clock, [&] { return analysis.failedModelFrames() == 2; }));
    ASSERT_TRUE(test::spinUntil([&] { return window.height() > before; })) << where();
    EXPECT_TRUE(test::visibleNamed(window, QStringLiteral("analysisFailureText")));
    EXPECT_TRUE(placed()) << where();
    keep(QStringLiteral("popover_grown_above_its_item"));
}

} // namespace
} // namespace vesk
