// The detail sheet rendered offscreen over its model, in Chinese and in English; the images are
// kept where VESK_SCREENSHOT_DIR points, for a person to look at.

#include "session_detail_ui_fixture.h"

#include "core/analysis/analysis_manager.h"
#include "support/quick_items.h"

#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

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

    void show()
    {
        delete root;
        root = nullptr;
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(1100, 800);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vesk/Ui/SessionDetail/SessionDetailView.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        root = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model.get())}}));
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

    // Texts on screen with Chinese in them, other than those shown as the system writes them.
    QStringList untranslated() const
    {
        static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}]"));
        // The tab names and the recording's length are shown as they are in every language.
        static const QRegularExpression verbatim(QStringLiteral("^(报告|任务|回看|\\d+ (秒|分钟|小时).*)$"));
        QStringList texts;
        for (QQuickItem* item : visibleItems()) {
            const QString text = item->property("text").toString();
            if (text.contains(han) && !verbatim.match(text).hasMatch() && !texts.contains(text))
                texts.append(text);
        }
        return texts;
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
}

} // namespace
} // namespace vesk
