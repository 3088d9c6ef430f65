// The first-run wizard rendered offscreen at the least window size in both languages and driven by
// the keys as a user without a pointer would: the application list, and the work context fields
// of the last step. Every image is kept where VESK_SCREENSHOT_DIR points.

#include "core/config/vesk_language.h"
#include "onboarding/onboarding_fixture.h"
#include "support/double_click.h"
#include "support/quick_items.h"
#include "ui/kit/double_click_guard.h"

#include <QDir>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vesk {
namespace {

using Step = OnboardingModel::Step;
using Coverage = ObservationScope::Coverage;

class OnboardingScreensTest : public test::OnboardingFixture {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void TearDown() override
    {
        delete root;
        root = nullptr;
        window.reset();
        engine.reset();
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
        test::OnboardingFixture::TearDown();
    }

    void show(QSize size)
    {
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        QString error;
        root = test::showView(*engine, *window, QUrl(QStringLiteral("qrc:/Vesk/Ui/Onboarding/OnboardingView.qml")),
                              {{QStringLiteral("model"), QVariant::fromValue(model.get())}}, error);
        ASSERT_TRUE(root) << error.toStdString();
        window->requestActivate();
        test::settle(*window);
    }
    QQuickItem* find(const QString& name) const { return test::visibleNamed(*window, name); }
    void key(int code)
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, code == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, code == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QCoreApplication::sendEvent(window.get(), &press);
        QCoreApplication::sendEvent(window.get(), &release);
        test::settle(*window);
    }
    void keep(const QString& name, const QString& language)
    {
        const QImage image = test::settle(*window);
        if (const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR"); !folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("onboarding_%1_%2.png").arg(name, language)));
    }
    // The name of the item with the keys, or of the nearest named item it lies in.
    QString focusedName() const
    {
        for (QQuickItem* up = window->activeFocusItem(); up; up = up->parentItem()) {
            if (!up->objectName().isEmpty())
                return up->objectName();
        }
        return {};
    }

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* root = nullptr;
};

// The applications' rows and the tools' rows are made again when the wizard shows again with an
// application gone and a tool installed meanwhile. A Qt Quick layout keeps the rows it lost until
// its next pass, so each change is followed by what happens when a resize comes in before the
// window's next frame: the freed rows are deleted first, as the event loop deletes them, and the
// window is resized at once.
TEST_F(OnboardingScreensTest, TheListsLayOutOnlyLiveRowsWhenAResizeFollowsAChange)
{
    for (int i = 0; i < 6; ++i)
        scope.apps.append(test::observedApp(QStringLiteral("app.%1").arg(i).toUtf8().constData(),
                                            QStringLiteral("App %1").arg(i).toUtf8().constData(), false));
    OnboardingModel& wizard = makeModel();
    show(QSize(720, 560));
    const auto resizeBeforeTheNextFrame = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window->resize(window->width() == 720 ? 720 - 37 : 720, 560);
        root->setSize(window->size());
        test::settle(*window);
    };
    const auto rows = [&](const QString& prefix) {
        int count = 0;
        for (QQuickItem* item : test::visibleItems(*window))
            count += item->objectName().startsWith(prefix) ? 1 : 0;
        return count;
    };
    wizard.appear();
    wizard.primaryAction();
    ASSERT_EQ(wizard.step(), Step::observationScope);
    wizard.chooseCoverage(true);
    test::settle(*window);
    ASSERT_EQ(rows(QStringLiteral("app:")), 6);
    scope.apps.remove(4, 2);
    wizard.appear();
    resizeBeforeTheNextFrame();
    EXPECT_EQ(rows(QStringLiteral("app:")), 4);

    wizard.toggleApp(QStringLiteral("app.0"));
    while (wizard.step() != Step::agentTools && wizard.primaryEnabled())
        wizard.primaryAction();
    ASSERT_EQ(wizard.step(), Step::agentTools);
    test::settle(*window);
    ASSERT_EQ(rows(QStringLiteral("tool:")), 4);
    install("qoder.desktop", "Qoder");
    wizard.appear();
    ASSERT_TRUE(wizard.discoveryTargets().contains(AgentTarget::qoder));
    resizeBeforeTheNextFrame();
    EXPECT_EQ(rows(QStringLiteral("tool:")), 4);
}

// Space on "部分应用", then Tab and Space down the list ticks three applications: each tick leaves
// the keys on its row, so the next Tab goes to the next row and never back to "全量应用". Tab on
// through the list, and through the fields of the last step on to the footer, keeps the focused
// control in view above the footer.
TEST_F(OnboardingScreensTest, TheKeysTickAppsDownTheListAndFollowTheFocusIntoView)
{
    for (int i = 0; i < 10; ++i)
        scope.apps.append(test::observedApp(QStringLiteral("app.%1").arg(i).toUtf8().constData(),
                                            QStringLiteral("App %1").arg(i).toUtf8().constData(), false));
    for (const VeskLanguage::Value language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        const QString run = VeskLanguage(language).rawValue();
        SCOPED_TRACE(run.toStdString());
        VeskLanguage::setCurrent(language);
        scope.value = ObservationScope();
        events.clear();
        OnboardingModel& wizard = makeModel();
        show(QSize(680, 520));
        wizard.primaryAction();
        ASSERT_EQ(wizard.step(), Step::observationScope);
        test::settle(*window);
        QQuickItem* stepScroll = find(QStringLiteral("stepScroll"));
        ASSERT_TRUE(stepScroll);

        QQuickItem* selected = find(QStringLiteral("coverageSelected"));
        ASSERT_TRUE(selected);
        selected->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Space);
        ASSERT_EQ(scope.value.coverage, Coverage::selectedApps);
        for (int i = 0; i < 3; ++i) {
            key(Qt::Key_Tab);
            EXPECT_EQ(focusedName().toStdString(), "app:app." + std::to_string(i));
            key(Qt::Key_Space);
            EXPECT_EQ(focusedName().toStdString(), "app:app." + std::to_string(i)) << "after the tick";
        }
        EXPECT_EQ(scope.value.coverage, Coverage::selectedApps);
        QStringList ticked = scope.value.selectedBundleIDs.values();
        ticked.sort();
        EXPECT_EQ(ticked.join(u' ').toStdString(), "app.0 app.1 app.2");
        EXPECT_EQ(events.filter(QStringLiteral("onboarding_observation_scope")).join(u' ').toStdString(),
                  "onboarding_observation_scope:部分应用");
        int rows = 0;
        for (int i = 3; i < 14 && focusedName() != QLatin1String("primaryButton"); ++i) {
            key(Qt::Key_Tab);
            rows += focusedName().startsWith(QLatin1String("app:"));
            const QString outside = test::focusOutOfSight(*window, *stepScroll);
            EXPECT_TRUE(outside.isEmpty()) << outside.toStdString();
        }
        EXPECT_EQ(rows, 7);
        keep(QStringLiteral("scope_last_row"), run);

        while (wizard.step() != Step::context && wizard.primaryEnabled())
            wizard.primaryAction();
        ASSERT_EQ(wizard.step(), Step::context);
        test::settle(*window);
        stepScroll = find(QStringLiteral("stepScroll"));
        QQuickItem* name = find(QStringLiteral("nameField"));
        ASSERT_TRUE(stepScroll && name);
        name->forceActiveFocus(Qt::TabFocusReason);
        QStringList reached;
        for (int i = 0; i < 4; ++i) {
            reached.append(focusedName());
            const QString outside = test::focusOutOfSight(*window, *stepScroll);
            EXPECT_TRUE(outside.isEmpty()) << outside.toStdString();
            key(Qt::Key_Tab);
        }
        EXPECT_EQ(reached.join(u' ').toStdString(), "nameField roleField goalField backButton");
        keep(QStringLiteral("context_goal"), run);
        delete root;
        root = nullptr;
        window.reset();
    }
}

// A double-click on the footer's buttons turns one page, as a click does: the primary button, whose
// text and action follow the step, takes no second press once its first has shown the next step
// ("开始设置" leads to the scope step and "继续" to the permissions step, not past them unseen), and
// "上一步" goes back one step, not two. Both languages.
TEST_F(OnboardingScreensTest, ADoubleClickOnTheFooterTurnsOnePage)
{
    const DoubleClickGuard guard;
    int inputTime = 0;
    scope.apps.append(test::observedApp("app.0", "App 0", true));
    const struct {
        const char* what;
        Step from;
        const char* button;
        Step to;
    } cases[] = {
        {"the welcome step's primary", Step::welcome, "primaryButton", Step::observationScope},
        {"the scope step's primary", Step::observationScope, "primaryButton", Step::permissions},
        {"the permissions step's primary", Step::permissions, "primaryButton", Step::agentTools},
        {"the permissions step's back", Step::permissions, "backButton", Step::observationScope},
    };
    for (const VeskLanguage::Value language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        const QString run = VeskLanguage(language).rawValue();
        VeskLanguage::setCurrent(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(run.toStdString() + ": " + c.what);
            scope.value = ObservationScope();
            OnboardingModel& wizard = makeModel();
            while (wizard.step() != c.from && wizard.primaryEnabled())
                wizard.primaryAction();
            ASSERT_EQ(wizard.step(), c.from);
            show(QSize(680, 520));
            const QQuickItem* button = find(QString::fromLatin1(c.button));
            ASSERT_TRUE(button);
            test::doubleClickAt(*window, test::sceneCentre(*button), inputTime);
            EXPECT_EQ(int(wizard.step()), int(c.to));
            if (c.from == Step::welcome)
                keep(QStringLiteral("double_click_set_up"), run);
            delete root;
            root = nullptr;
            window.reset();
        }
    }
}

} // namespace
} // namespace vesk
