// The goals sheet and the work profile page rendered over their models, in Chinese and English;
// the images are kept where VESK_SCREENSHOT_DIR points, for a person to look at.
#include "work_profile_ui_fixture.h"

#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "support/double_click.h"
#include "support/quick_items.h"
#include "ui/kit/double_click_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <QScopeGuard>

#include <algorithm>
#include <map>

namespace vesk {
namespace {

using test::spinUntil;

class WorkProfileScreensTest : public test::WorkProfileUiFixture {
protected:
    void TearDown() override
    {
        delete root;
        root = nullptr;
        test::WorkProfileUiFixture::TearDown();
    }

    QQuickItem* show(const char* url, QObject* model, QSize size)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(size);
        window.setColor(Qt::white);
        QString error;
        root = test::showView(engine, window, QUrl(QString::fromLatin1(url)), {{QStringLiteral("model"), QVariant::fromValue(model)}},
                              error);
        EXPECT_TRUE(root) << error.toStdString();
        return root;
    }

    // The page made again, with nothing shown, for a view read in `language`.
    WorkProfilePageModel& pageIn(VeskLanguage language)
    {
        VeskLanguage::setCurrent(language);
        delete root;
        root = nullptr;
        page.reset();
        return makePage();
    }

    QStringList visibleTexts()
    {
        test::settle(window);
        QStringList texts;
        for (QQuickItem* item : test::visibleItems(window)) {
            for (const char* name : {"text", "placeholderText"}) {
                const QVariant value = item->property(name);
                if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                    texts.append(value.toString());
            }
        }
        return texts;
    }

    void keepScreenshot(const QString& name)
    {
        const QImage image = test::settle(window);
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(name));
    }

    // A goal with a deadline, a note and three steps (one done, one seen in the recordings), and
    // a paused one.
    void furnish()
    {
        const QString id = goals().addFocusGoal(QStringLiteral("把评测报告下周三前收尾"), QStringLiteral("交付物：报告 PDF 与结论页；卡在数据口径"));
        goals().updateFocusGoal(id, [](FocusGoal& g) { g.deadline = QDateTime(QDate(2026, 3, 11), QTime(0, 0)); });
        const auto first = goals().addSubGoal(id, QStringLiteral("补齐对照组数据"), SubGoalOrigin::aiSplit);
        goals().addSubGoal(id, QStringLiteral("写结论页"), SubGoalOrigin::manual);
        goals().addSubGoal(id, QStringLiteral("和张三对齐指标"), SubGoalOrigin::observed);
        goals().updateSubGoal(id, *first, [](SubGoal& s) { s.isDone = true; });
        const QString paused = goals().addFocusGoal(QStringLiteral("规划多模态方向"), QString());
        goals().updateFocusGoal(paused, [](FocusGoal& g) { g.isActive = false; });
        state->settings().setDisplayName(QStringLiteral("佩米"));
        state->settings().setUserRoleContext(QStringLiteral("负责评测平台与报告"));
    }

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;
};

bool hasHan(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

TEST_F(WorkProfileScreensTest, GoalsSheetAndWorkProfileInChinese)
{
    furnish();
    FocusGoalsSheetModel& model = makeSheet();
    ASSERT_TRUE(show("qrc:/Vesk/Ui/FocusGoals/FocusGoalsSheet.qml", &model, QSize(640, 900)));
    const QStringList texts = visibleTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("3月11日 · 还有 6 天"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("子目标 1/3")));
    EXPECT_TRUE(texts.contains(QStringLiteral("录屏发现")));
    EXPECT_TRUE(texts.contains(QStringLiteral("1 个目标参与建议筛选")));
    keepScreenshot(QStringLiteral("focus_goals_sheet.png"));
    // "完成" and each goal's check box are the kit's, like the rest of the sheet.
    for (const QString& control : test::plainControls(window))
        ADD_FAILURE() << "a plain control: " << control.toStdString();
    delete root;
    root = nullptr;
    // The view's going away closes the sheet: nothing blank was added, nothing pruned.
    EXPECT_EQ(goals().focusGoals().size(), 2);

    WorkProfilePageModel& page = makePage();
    ASSERT_TRUE(show("qrc:/Vesk/Ui/WorkProfile/WorkProfilePage.qml", &page, QSize(1000, 1500)));
    const QStringList pageTexts = visibleTexts();
    EXPECT_TRUE(pageTexts.contains(QStringLiteral("把评测报告下周三前收尾")));
    EXPECT_TRUE(pageTexts.contains(QStringLiteral("目标 1 条")));
    keepScreenshot(QStringLiteral("work_profile.png"));

    page.setShowGoalsSheet(true);
    ASSERT_TRUE(spinUntil([&] { return visibleTexts().contains(QStringLiteral("一次说清你要推进的事")); }));
    keepScreenshot(QStringLiteral("work_profile_goals_sheet.png"));
}

TEST_F(WorkProfileScreensTest, InEnglishTheFixedTextsAreEnglish)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    furnish();
    const QStringList ours{QStringLiteral("把评测报告下周三前收尾"), QStringLiteral("交付物：报告 PDF 与结论页；卡在数据口径"),
                           QStringLiteral("补齐对照组数据"), QStringLiteral("写结论页"), QStringLiteral("和张三对齐指标"),
                           QStringLiteral("规划多模态方向"), QStringLiteral("佩米"), QStringLiteral("负责评测平台与报告")};
    const auto expectEnglish = [&](const char* screen) {
        for (const QString& text : visibleTexts())
            EXPECT_TRUE(!hasHan(text) || ours.contains(text)) << screen << ": " << text.toStdString();
    };
    FocusGoalsSheetModel& model = makeSheet();
    ASSERT_TRUE(show("qrc:/Vesk/Ui/FocusGoals/FocusGoalsSheet.qml", &model, QSize(640, 900)));
    expectEnglish("goals sheet");
    EXPECT_TRUE(visibleTexts().contains(QStringLiteral("Mar 11 · 6 days left"))) << visibleTexts().join(u'|').toStdString();
    keepScreenshot(QStringLiteral("focus_goals_sheet_en.png"));
    delete root;
    root = nullptr;

    WorkProfilePageModel& page = makePage();
    ASSERT_TRUE(show("qrc:/Vesk/Ui/WorkProfile/WorkProfilePage.qml", &page, QSize(1000, 1500)));
    expectEnglish("work profile");
    keepScreenshot(QStringLiteral("work_profile_en.png"));
}

// A goal's steps follow the store: a step removed takes its row away. A Qt Quick layout keeps the
// rows it lost until its next pass, so each removal is followed by what happens when a resize comes
// in before the window's next frame: the freed row is deleted first, as the event loop deletes it,
// and the window is resized at once. The last removal leaves the goal without steps.
TEST_F(WorkProfileScreensTest, AGoalsStepsLayOutOnlyLiveRowsWhenAResizeFollowsARemoval)
{
    furnish();
    FocusGoalsSheetModel& model = makeSheet();
    ASSERT_TRUE(show("qrc:/Vesk/Ui/FocusGoals/FocusGoalsSheet.qml", &model, QSize(640, 900)));
    test::settle(window);
    const auto stepTexts = [&] {
        QStringList texts;
        for (QQuickItem* item : test::visibleItems(window)) {
            if (item->objectName() == QLatin1String("stepText"))
                texts.append(item->property("text").toString());
        }
        return texts;
    };
    ASSERT_EQ(stepTexts(), (QStringList{QStringLiteral("补齐对照组数据"), QStringLiteral("写结论页"), QStringLiteral("和张三对齐指标")}));
    const FocusGoal goal = goals().focusGoals().constFirst();
    const struct {
        qsizetype removed;
        QStringList left;
    } removals[] = {
        {1, {QStringLiteral("补齐对照组数据"), QStringLiteral("和张三对齐指标")}},
        {2, {QStringLiteral("补齐对照组数据")}},
        {0, {}},
    };
    for (const auto& [removed, left] : removals) {
        SCOPED_TRACE(goal.subGoals.at(removed).text.toStdString());
        model.removeStep(goal.id, goal.subGoals.at(removed).id);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.resize(window.width() == 640 ? 640 - 37 : 640, 900);
        root->setSize(window.size());
        test::settle(window);
        EXPECT_EQ(stepTexts(), left);
    }
}

// A double-click on a goal's delete or on a step's remove takes away that one: the goals above the
// last one, the list scrolled to its end, and the next step, which moves up into the removed one's
// place under the pointer, stay. A double-click on "手动加一条", which stays where it is, adds two
// goals.
TEST_F(WorkProfileScreensTest, ADoubleClickOnARemoveTakesAwayOneAndOnAnAddAddsTwo)
{
    const DoubleClickGuard guard;
    int inputTime = 0;
    // The control named `name` lowest in the window.
    const auto lowest = [&](const char* name) {
        QQuickItem* found = nullptr;
        for (QQuickItem* item : test::visibleItems(window)) {
            if (item->objectName() == QLatin1String(name)
                && (!found || item->mapToScene(QPointF()).y() > found->mapToScene(QPointF()).y()))
                found = item;
        }
        return found;
    };
    const auto texts = [&] {
        QStringList list;
        for (const FocusGoal& goal : goals().focusGoals())
            list.append(goal.text);
        return list;
    };
    const auto stepTexts = [&] {
        QStringList list;
        for (const SubGoal& step : goals().focusGoals().constFirst().subGoals)
            list.append(step.text);
        return list;
    };
    const struct {
        const char* what;
        int goals;
        bool toEnd;
        // The control double-clicked: the lowest of that name, or the first.
        const char* control;
        bool lowestOne;
        QStringList goalsLeft;
        QStringList stepsLeft;
    } cases[] = {
        {"the last goal's delete, scrolled to the end", 5, true, "deleteGoal", true,
         {"goal 0", "goal 1", "goal 2", "goal 3"}, {"alpha", "beta", "gamma"}},
        {"the first step's remove", 1, false, "removeStep", false, {"goal 0"}, {"beta", "gamma"}},
        {"手动加一条", 1, false, "addGoalButton", false, {"goal 0", "", ""}, {"alpha", "beta", "gamma"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const FocusGoal& goal : goals().focusGoals())
            goals().removeFocusGoal(goal.id);
        for (int i = 0; i < c.goals; ++i)
            goals().addFocusGoal(QStringLiteral("goal %1").arg(i), QString());
        for (const char* step : {"alpha", "beta", "gamma"})
            goals().addSubGoal(goals().focusGoals().constFirst().id, QString::fromLatin1(step), SubGoalOrigin::manual);
        delete root;
        root = nullptr;
        FocusGoalsSheetModel& model = makeSheet();
        ASSERT_TRUE(show("qrc:/Vesk/Ui/FocusGoals/FocusGoalsSheet.qml", &model, QSize(640, 600)));
        test::settle(window);
        if (c.toEnd) {
            QQuickItem* list = test::visibleNamed(window, QStringLiteral("goalsList"));
            ASSERT_TRUE(list);
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            test::settle(window);
        }
        QQuickItem* control =
            c.lowestOne ? lowest(c.control) : test::visibleNamed(window, QString::fromLatin1(c.control));
        ASSERT_TRUE(control);
        const QPointF at = test::sceneCentre(*control);
        test::doubleClickAt(window, at, inputTime, [&] {
            test::settle(window);
            // The next step moved up into the removed one's place.
            if (QString::fromLatin1(c.control) == QLatin1String("removeStep")) {
                EXPECT_TRUE(test::comesUnder(window, QString::fromLatin1(c.control), at))
                    << test::namesUnder(window, at).toStdString();
            }
        });
        EXPECT_EQ(texts().join(u'|'), c.goalsLeft.join(u'|'));
        EXPECT_EQ(stepTexts().join(u'|'), c.stepsLeft.join(u'|'));
    }
}

// The goals scrolled to their end, a click on the last goal's delete or on the last card's last
// step's remove takes that one away and nothing else moves: every card and step still shown
// stays where it was, so no other goal's delete or step's remove comes under the pointer (the
// list was made afresh and put back at its top, or moved its cards down as it got shorter). The
// sheet logs no QML warning on the way (a card's note box was gone when its queued call came).
TEST_F(WorkProfileScreensTest, ARemovalAtTheEndOfTheGoalsLeavesTheCardsAboveWhereTheyAre)
{
    const DoubleClickGuard guard;
    test::QmlWarnings qmlWarnings;
    // Where each goal's and step's text lies in the window, by its text.
    const auto places = [&] {
        std::map<QString, qreal> found;
        for (QQuickItem* item : test::visibleItems(window)) {
            if (item->objectName() == QLatin1String("goalText") || item->objectName() == QLatin1String("stepText"))
                found[item->property("text").toString()] = item->mapToScene(QPointF()).y();
        }
        return found;
    };
    const struct {
        const char* what;
        const char* control;
        QStringList gone;
    } cases[] = {
        {"the last goal's delete", "deleteGoal", {"goal 4", "step 4a", "step 4b", "step 4c"}},
        {"the last card's last step's remove", "removeStep", {"step 4c"}},
    };
    int inputTime = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qmlWarnings.take();
        for (const FocusGoal& goal : goals().focusGoals())
            goals().removeFocusGoal(goal.id);
        for (int i = 0; i < 5; ++i) {
            const QString id = goals().addFocusGoal(QStringLiteral("goal %1").arg(i), QString());
            for (const char* step : {"a", "b", "c"})
                goals().addSubGoal(id, QStringLiteral("step %1%2").arg(i).arg(QLatin1String(step)), SubGoalOrigin::manual);
        }
        delete root;
        root = nullptr;
        FocusGoalsSheetModel& model = makeSheet();
        ASSERT_TRUE(show("qrc:/Vesk/Ui/FocusGoals/FocusGoalsSheet.qml", &model, QSize(680, 520)));
        test::settle(window);
        QQuickItem* list = test::visibleNamed(window, QStringLiteral("goalsList"));
        ASSERT_TRUE(list);
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        test::settle(window);
        QQuickItem* control = nullptr;
        for (QQuickItem* item : test::visibleItems(window)) {
            if (item->objectName() == QLatin1String(c.control)
                && (!control || item->mapToScene(QPointF()).y() > control->mapToScene(QPointF()).y()))
                control = item;
        }
        ASSERT_TRUE(control);
        const QPointF at = test::sceneCentre(*control);
        const std::map<QString, qreal> before = places();
        ASSERT_TRUE(before.count(c.gone.constLast()));
        inputTime += 10000;
        qt_handleMouseEvent(&window, at, window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                            QEvent::MouseButtonPress, Qt::NoModifier, inputTime);
        qt_handleMouseEvent(&window, at, window.mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                            QEvent::MouseButtonRelease, Qt::NoModifier, inputTime + 10);
        test::settle(window);
        // What the removal queued has run.
        test::settle(window);
        std::map<QString, qreal> expected = before;
        for (const QString& text : c.gone)
            expected.erase(text);
        // Only what was shown before is compared: a step's texts past the window's edge may come in.
        EXPECT_EQ(test::stillShown(places(), expected), expected);
        for (const char* name : {"deleteGoal", "removeStep"})
            EXPECT_FALSE(test::namedItemUnder(window, QString::fromLatin1(name), at)) << test::namesUnder(window, at).toStdString();
        EXPECT_EQ(qmlWarnings.take().join(u'\n').toStdString(), "");
    }
}

// Escape on the goals sheet's project chooser closes the chooser alone, at the window's least size
// in both languages, with real presses through the window: the sheet stays open with the draft typed
// into its brain dump, and the next Escape closes the sheet as before.
TEST_F(WorkProfileScreensTest, EscapeOnTheProjectChooserClosesOnlyTheChooser)
{
    furnish();
    const QString draft = QStringLiteral("ship the report");
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        WorkProfilePageModel& profile = pageIn(language);
        ASSERT_TRUE(show("qrc:/Vesk/Ui/WorkProfile/WorkProfilePage.qml", &profile, QSize(680, 520)));
        window.requestActivate();
        ASSERT_TRUE(spinUntil([&] { return window.isActive(); }));
        profile.setShowGoalsSheet(true);
        QObject* sheet = root->findChild<QObject*>(QStringLiteral("goalsSheet"));
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(spinUntil([&] { return sheet->property("opened").toBool() && test::visibleNamed(window, QStringLiteral("brainDumpField")); }));
        test::settle(window);
        int inputTime = 0;
        const auto click = [&](const char* name) {
            QQuickItem* item = test::visibleNamed(window, QString::fromLatin1(name));
            ASSERT_TRUE(item) << name;
            const QPointF at = test::sceneCentre(*item);
            inputTime += 10000;
            qt_handleMouseEvent(&window, at, window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                                Qt::NoModifier, inputTime);
            qt_handleMouseEvent(&window, at, window.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                                Qt::NoModifier, inputTime + 10);
            test::settle(window);
        };
        // A key pressed and let go, through the window system's input as the keyboard gives it.
        const auto key = [&](int code, const QString& text = QString()) {
            qt_handleKeyEvent(&window, QEvent::KeyPress, code, Qt::NoModifier, text);
            qt_handleKeyEvent(&window, QEvent::KeyRelease, code, Qt::NoModifier, text);
            test::settle(window);
        };
        const auto field = [&] { return test::visibleNamed(window, QStringLiteral("brainDumpField")); };
        click("brainDumpField");
        for (const QChar c : draft)
            key(QChar(c).toUpper().unicode(), QString(c));
        ASSERT_EQ(field()->property("text").toString(), draft);

        // The list scrolled, as the user scrolls it, to the first goal's project.
        QQuickItem* list = test::visibleNamed(window, QStringLiteral("goalsList"));
        QQuickItem* picker = test::visibleNamed(window, QStringLiteral("projectPicker"));
        ASSERT_TRUE(list && picker);
        list->setProperty("contentY", list->property("contentY").toReal() + picker->mapToItem(list, QPointF()).y() - 40);
        test::settle(window);
        click("projectPicker");
        // (Made with the sheet's content, and gone with it.)
        const QPointer<QObject> chooser = root->findChild<QObject*>(QStringLiteral("projectChooser"));
        ASSERT_TRUE(chooser);
        ASSERT_TRUE(spinUntil([&] { return chooser->property("opened").toBool(); }));
        keepScreenshot(QStringLiteral("goals_project_chooser_%1.png").arg(language.rawValue()));

        key(Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return !chooser || !chooser->property("visible").toBool(); })) << "Escape leaves the chooser open";
        test::settle(window);
        EXPECT_TRUE(profile.showGoalsSheet()) << "the sheet closed with the chooser";
        EXPECT_TRUE(sheet->property("visible").toBool()) << "the sheet closed with the chooser";
        ASSERT_TRUE(field());
        EXPECT_EQ(field()->property("text").toString(), draft) << "the draft is gone";

        key(Qt::Key_Escape);
        EXPECT_TRUE(spinUntil([&] { return !profile.showGoalsSheet() && !sheet->property("visible").toBool(); }))
            << "the second Escape leaves the sheet open";
        test::settle(window);
    }
}

// Every button of the goals sheet says on the accessibility bus what it does, in both languages:
// the symbols alone, the buttons whose words are drawn inside them, and a step's check before its
// text is written.
TEST_F(WorkProfileScreensTest, EveryButtonOfTheGoalsSheetHasAName)
{
    furnish();
    ASSERT_TRUE(goals().addSubGoal(goals().focusGoals().constFirst().id, QString(), SubGoalOrigin::manual));
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        delete root;
        root = nullptr;
        FocusGoalsSheetModel& model = makeSheet();
        ASSERT_TRUE(show("qrc:/Vesk/Ui/FocusGoals/FocusGoalsSheet.qml", &model, QSize(640, 1200)));
        test::settle(window);
        for (const QString& nameless : test::namelessButtons(root))
            ADD_FAILURE() << nameless.toStdString();
    }
}

// Where no recogniser exists (this desktop's case) neither the page nor the sheet invites the user to
// speak; the sheet says why dictation is unavailable instead.
TEST_F(WorkProfileScreensTest, WithoutARecogniserNothingInvitesTheUserToSpeak)
{
    recognizer->availabilityValue = Availability::no(QStringLiteral("系统不支持中文语音识别"));
    furnish();
    for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        WorkProfilePageModel& profile = pageIn(language);
        ASSERT_TRUE(show("qrc:/Vesk/Ui/WorkProfile/WorkProfilePage.qml", &profile, QSize(1000, 1500)));
        profile.setShowGoalsSheet(true);
        ASSERT_TRUE(spinUntil([&] { return visibleTexts().contains(L10n::string(QStringLiteral("一次说清你要推进的事"))); }));
        const QStringList texts = visibleTexts();
        for (const char* invitation : {"麦克风", "支持语音", "在这里说", "microphone", "dictation supported", "Say or write"}) {
            for (const QString& text : texts)
                EXPECT_FALSE(text.contains(QString::fromUtf8(invitation), Qt::CaseInsensitive)) << text.toStdString();
        }
        EXPECT_TRUE(texts.contains(L10n::string(QStringLiteral("管理目标")))) << texts.join(u'|').toStdString();
        keepScreenshot(QStringLiteral("work_profile_no_dictation_%1.png").arg(language.rawValue()));
    }
}

// At the window's least size (680 points, less the sidebar and its hairline, and in the settings
// there less their narrowed sidebar too) nothing of the page runs past its right edge or past the
// edge of its card, in either language, empty (the longest status chips) or filled in, whether the
// page opens at that size or the window is made that small from its widest.
TEST_F(WorkProfileScreensTest, AtTheLeastWindowSizeNothingRunsPastTheRightEdge)
{
    WorkProfilePageModel& page = makePage();
    QStringList loops;
    QObject::connect(&engine, &QQmlEngine::warnings, [&loops](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) {
            if (warning.description().contains(QStringLiteral("Binding loop")))
                loops.append(warning.toString());
        }
    });
    for (const bool furnished : {false, true}) {
        if (furnished)
            furnish();
        for (const VeskLanguage language : {VeskLanguage(VeskLanguage::zhHans), VeskLanguage(VeskLanguage::en)}) {
            SCOPED_TRACE(language.rawValue().toStdString() + (furnished ? " filled in" : " empty"));
            VeskLanguage::setCurrent(language);
            delete root;
            root = nullptr;
            for (const auto& [from, room] : {std::pair{680, 680 - 245}, std::pair{1280, 680 - 245}, std::pair{680, 680 - 245 - 65}}) {
                SCOPED_TRACE(QStringLiteral("%1 wide, made %2 from %3").arg(room).arg(680).arg(from).toStdString());
                delete root;
                root = nullptr;
                ASSERT_TRUE(show("qrc:/Vesk/Ui/WorkProfile/WorkProfilePage.qml", &page, QSize(from - 245, 1500)));
                window.resize(room, 1500);
                root->setSize(window.size());
                keepScreenshot(QStringLiteral("work_profile_least_%1%2_%3_from_%4.png")
                                   .arg(language.rawValue(), furnished ? QString() : QStringLiteral("_empty"))
                                   .arg(room)
                                   .arg(from));
                for (QQuickItem* item : test::visibleItems(window)) {
                    if (item == window.contentItem() || item->width() <= 0)
                        continue;
                    const std::string what = QStringLiteral("%1 %2 \"%3\"")
                                                 .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName(),
                                                      item->property("text").toString())
                                                 .toStdString();
                    const qreal right = item->mapToItem(root, QPointF(item->width(), 0)).x();
                    EXPECT_LE(right, root->width() + 0.5) << what;
                    for (QQuickItem* card = item->parentItem(); card; card = card->parentItem()) {
                        if (QByteArray(card->metaObject()->className()).contains("SectionCard")) {
                            EXPECT_LE(item->mapToItem(card, QPointF(item->width(), 0)).x(), card->width() + 0.5)
                                << "past its card's edge: " << what;
                            break;
                        }
                    }
                }
            }
        }
    }
    // The page and its dialogs settle without feeding a size back into itself.
    EXPECT_TRUE(loops.isEmpty()) << loops.join(u'\n').toStdString();
}

// A goal taken away frees its row on the page. A Qt Quick layout keeps the rows it lost until its
// next pass, so the removal is followed by what happens when a resize comes in before the
// window's next frame: the freed row is deleted first, as the event loop deletes it, and the
// window is resized at once. The page then lays out and shows only the goals there are.
TEST_F(WorkProfileScreensTest, ThePageLaysOutOnlyLiveGoalsWhenAResizeFollowsARemoval)
{
    const QString first = goals().addFocusGoal(QStringLiteral("把评测报告下周三前收尾"), QString());
    goals().addFocusGoal(QStringLiteral("规划多模态方向"), QString());
    WorkProfilePageModel& page = makePage();
    // Narrow enough that the cards follow the window's width.
    ASSERT_TRUE(show("qrc:/Vesk/Ui/WorkProfile/WorkProfilePage.qml", &page, QSize(680 - 245, 1500)));
    const auto goalRows = [&] {
        int rows = 0;
        for (QQuickItem* item : test::visibleItems(window))
            rows += item->objectName() == QLatin1String("goalRow") ? 1 : 0;
        return rows;
    };
    ASSERT_EQ(goalRows(), 2);
    goals().removeFocusGoal(first);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.resize(680 - 245 - 37, 1500);
    root->setSize(window.size());
    test::settle(window);
    EXPECT_EQ(goalRows(), 1);
    EXPECT_FALSE(visibleTexts().contains(QStringLiteral("把评测报告下周三前收尾")));
}

} // namespace
} // namespace vesk
