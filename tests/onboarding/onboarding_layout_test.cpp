// The first-run wizard rendered offscreen over its model at the main window's least size, in
// Chinese and in English; the images are kept where VESK_SCREENSHOT_DIR points, for a person to
// look at.
#include "core/config/vesk_language.h"
#include "onboarding/onboarding_fixture.h"
#include "support/quick_items.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class OnboardingLayoutTest : public test::OnboardingFixture {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void TearDown() override
    {
        delete root;
        root = nullptr;
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
        OnboardingFixture::TearDown();
    }

    QQuickItem* root = nullptr;
};

// At the window's least size (680 × 520) every step shows each of its texts whole, however many
// lines it takes, the step scrolling where it is taller than the window: nothing past the right
// edge, nothing cut short, no text's lines running out of the box it was given.
TEST_F(OnboardingLayoutTest, EveryStepShowsWholeAtTheLeastWindowSize)
{
    install("qoder.desktop", "Qoder");
    for (const VeskLanguage::Value language : VeskLanguage::allCases) {
        SCOPED_TRACE(VeskLanguage(language).rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        OnboardingModel& wizard = makeModel();
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(680, 520);
        window.setColor(Qt::white);
        QString error;
        root = test::showView(engine, window, QUrl(QStringLiteral("qrc:/Vesk/Ui/Onboarding/OnboardingView.qml")),
                              {{QStringLiteral("model"), QVariant::fromValue(&wizard)}}, error);
        ASSERT_TRUE(root) << error.toStdString();
        for (int step = 0; step < wizard.stepCount(); ++step) {
            SCOPED_TRACE(step + 1);
            ASSERT_EQ(wizard.stepIndex(), step);
            const QImage image = test::settle(window);
            if (const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR"); !folder.isEmpty())
                image.save(QDir(folder).filePath(
                    QStringLiteral("onboarding_step%1_%2.png").arg(step + 1).arg(VeskLanguage(language).rawValue())));
            for (const QString& fault : test::wholenessFaults(window, root))
                ADD_FAILURE() << fault.toStdString();
            for (const QString& fault : test::textsOffTheirLines(root))
                ADD_FAILURE() << fault.toStdString();
            if (step + 1 < wizard.stepCount()) {
                if (!wizard.primaryEnabled())
                    break;
                wizard.primaryAction();
            }
        }
        delete root;
        root = nullptr;
        model.reset();
    }
}

} // namespace
} // namespace vesk
