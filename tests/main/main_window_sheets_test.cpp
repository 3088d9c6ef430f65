// The sheets of the main window as the user meets them, in both languages, at the window's least,
// default and first-run sizes (rendered offscreen; the images are kept when VESK_SCREENSHOT_DIR
// names a folder): each whole in the window, drawn in the kit's look, over a page dimmed to the
// window's edges.

#include "main_window_fixture.h"
#include "support/quick_items.h"

#include "core/timeline/timeline_store.h"
#include "ui/plan/day_list_model.h"
#include "ui/plan/plan_dispatch_model.h"
#include "ui/plan/plan_home_model.h"
#include "ui/work_profile/work_profile_page_model.h"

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
        PendingAction suggestion;
        suggestion.id = QStringLiteral("suggestion-1");
        suggestion.title = english ? QStringLiteral("Send Fang the Atlas weekly report") : QString::fromUtf8("给王芳发 Atlas 周报");
        suggestion.createdAt = clock.now();
        app->state().sessions().setCurrentPendingActions({suggestion});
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

} // namespace
} // namespace vesk
