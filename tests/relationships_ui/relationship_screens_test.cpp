// The relationship page and the correction sheet rendered offscreen, in Chinese and English; the
// images are kept where VESK_SCREENSHOT_DIR points, for a person to look at.
#include "relationships/relationship_test_support.h"
#include "core/config/vesk_language.h"
#include "support/double_click.h"
#include "support/quick_items.h"
#include "support/test_helpers.h"
#include "ui/kit/double_click_guard.h"
#include "ui/kit/drawn_focus_chain.h"
#include "ui/kit/row_removal_focus.h"
#include "ui/relationships/relationship_correction_sheet.h"
#include "ui/relationships/relationship_memory_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;
using test::relationshipLink;
using test::relationshipPerson;
using test::relationshipProject;

bool hasHan(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

class RelationshipScreensTest : public test::RelationshipDatabaseTest {
protected:
    void SetUp() override
    {
        test::RelationshipDatabaseTest::SetUp();
        engine.addImportPath(u"qrc:/"_s);
        window.resize(1180, 860);
        window.setColor(Qt::white);
    }
    void TearDown() override
    {
        delete root;
        root = nullptr;
        model.reset();
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
        // No screen of the page loads or changes through a binding loop.
        for (const QString& loop : bindingLoops.take())
            ADD_FAILURE() << loop.toStdString();
    }

    void furnish()
    {
        PersonRecord wang = relationshipPerson(u"p1"_s, u"王芳"_s, {u"Fang"_s, u"芳姐"_s});
        wang.organizationRole = u"产品经理"_s;
        ASSERT_TRUE(store->upsert(wang).ok());
        ASSERT_TRUE(store->upsert(relationshipPerson(u"p2"_s, u"李雷"_s)).ok());
        ProjectRecord atlas = relationshipProject(u"j1"_s, u"Atlas 客户门户"_s, {u"Atlas"_s, u"门户"_s});
        atlas.kind = u"client_project"_s;
        atlas.ownerName = u"陈总"_s;
        ASSERT_TRUE(store->upsert(atlas).ok());
        ProjectRecord beacon = relationshipProject(u"j2"_s, u"Beacon 周报工具"_s, {}, InformationVisibility::privateOnly);
        beacon.kind = u"personal_tool"_s;
        ASSERT_TRUE(store->upsert(beacon).ok());
        PersonProjectRelationship owner = relationshipLink(u"r1"_s, u"p1"_s, u"j1"_s,
                                                           RelationshipFactSource::authoritativeDirectory,
                                                           RelationshipStatus::active);
        owner.relation = u"owner"_s;
        owner.evidence = u"3 月 2 日的周会纪要写明由王芳负责客户门户。"_s;
        ASSERT_TRUE(store->upsert(owner).ok());
        PersonProjectRelationship proposed = relationshipLink(u"r2"_s, u"p1"_s, u"j2"_s,
                                                              RelationshipFactSource::modelInference,
                                                              RelationshipStatus::proposed);
        proposed.relation = u"stakeholder"_s;
        proposed.evidence = u"两次在 Beacon 的周报里看到王芳的批注"_s;
        ASSERT_TRUE(store->upsert(proposed).ok());
    }

    QQuickItem* load(const QString& file, const QVariantMap& properties)
    {
        QString error;
        root = test::showView(engine, window, QUrl(u"qrc:/Vesk/Ui/Relationships/"_s + file), properties, error);
        EXPECT_TRUE(root) << error.toStdString();
        // A sheet keeps its own width and height; a page fills the window.
        if (root && root->implicitWidth() > 0 && root->implicitWidth() < 600)
            root->setSize(QSizeF(root->implicitWidth(), root->implicitHeight()));
        return root;
    }

    QQuickItem* showPage()
    {
        RelationshipMemoryModel::Dependencies d;
        d.store = store.get();
        d.clock = &clock;
        model = std::make_unique<RelationshipMemoryModel>(d);
        return load(u"RelationshipMemoryView.qml"_s, {{u"model"_s, QVariant::fromValue(model.get())}});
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
    QQuickItem* named(const QString& name)
    {
        test::settle(window);
        for (QQuickItem* item : test::visibleItems(window))
            if (item->objectName() == name)
                return item;
        return nullptr;
    }
    void keep(const QString& name)
    {
        const QImage image = test::settle(window);
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(name));
    }
    // The page's one scrolling view.
    QQuickItem* scroller() { return named(u"relationshipScroller"_s); }
    // The places of a column's cards in the column's order: one for every row, its card made or not.
    QList<QQuickItem*> placesOf(const QString& column)
    {
        QList<QQuickItem*> places;
        if (QQuickItem* lane = named(column)) {
            for (QQuickItem* child : lane->childItems()) {
                if (child->property("cardPlace").toBool())
                    places.append(child);
            }
        }
        return places;
    }
    // Scrolls the page so that `y` of its content is at the top of the part in view (or as far as
    // it goes), again while the cards made there, laid out, move the end.
    void scrollPageTo(qreal y)
    {
        QQuickItem* view = scroller();
        ASSERT_TRUE(view);
        for (int step = 0; step < 20; ++step) {
            const qreal end = std::max<qreal>(0, view->property("contentHeight").toReal() - view->height());
            const qreal wanted = std::clamp<qreal>(y, 0, end);
            if (step > 0 && std::abs(view->property("contentY").toReal() - wanted) < 0.5)
                break;
            view->setProperty("contentY", wanted);
            test::settle(window);
        }
    }
    void scrollPageToEnd() { scrollPageTo(std::numeric_limits<qreal>::max()); }
    // Scrolls the page so that `item` lies at the top of the part in view.
    void scrollPageTo(const QQuickItem& item)
    {
        QQuickItem* view = scroller();
        ASSERT_TRUE(view);
        auto* content = view->property("contentItem").value<QQuickItem*>();
        scrollPageTo(item.mapToItem(content, QPointF()).y());
    }
    void click(const QString& name)
    {
        QQuickItem* item = named(name);
        ASSERT_TRUE(item) << name.toStdString();
        QMetaObject::invokeMethod(item, "clicked");
    }

    test::BindingLoopLog bindingLoops;
    std::unique_ptr<RelationshipMemoryModel> model;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;
};

TEST_F(RelationshipScreensTest, PageForgetWithUndoAndCollapsedGroups)
{
    furnish();
    ASSERT_TRUE(showPage());
    QStringList texts = visibleTexts();
    for (const QString& expected : {u"王芳"_s, u"李雷"_s, u"Atlas 客户门户"_s, u"有 1 条新识别的候选关系等待你核实"_s,
                                    u"仅识别到姓名，暂未绑定具体项目关系"_s, u"关联：王芳（项目负责人）"_s})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    EXPECT_TRUE(named(u"proposedBanner"_s));
    EXPECT_FALSE(named(u"undoBar"_s));
    keep(u"relationships_page.png"_s);

    click(u"forget:p2"_s);
    EXPECT_TRUE(named(u"undoBar"_s));
    // The card's row is gone (its view may keep the card for reuse, off screen).
    EXPECT_EQ(model->peopleList()->ids(), QStringList{u"p1"_s});
    EXPECT_TRUE(visibleTexts().contains(u"已忘记「李雷」"_s));
    keep(u"relationships_forget_undo.png"_s);
    // However long the user takes, the undo is still there, inside the window.
    clock.advance(std::chrono::minutes(5));
    QQuickItem* undo = named(u"undoButton"_s);
    ASSERT_TRUE(undo);
    const QRectF undoRect = undo->mapRectToScene(QRectF(0, 0, undo->width(), undo->height()));
    EXPECT_TRUE(QRectF(QPointF(0, 0), window.size()).contains(undoRect));
    click(u"undoButton"_s);
    EXPECT_FALSE(named(u"undoBar"_s));
    EXPECT_EQ(model->peopleList()->ids(), (QStringList{u"p1"_s, u"p2"_s}));

    // A project's boundary is chosen in the page's one chooser, opened from the card's button.
    click(u"visibility:j1"_s);
    ASSERT_TRUE(named(u"visibilityChoice:3"_s));
    click(u"visibilityChoice:3"_s);
    EXPECT_EQ(store->project(u"j1"_s)->visibility, InformationVisibility::publicInformation);
    EXPECT_TRUE(test::spinUntil([&] { return !named(u"visibilityChoice:3"_s); }));

    click(u"groupHeader:people"_s);
    EXPECT_FALSE(named(u"person:p1"_s));
    EXPECT_TRUE(named(u"project:j1"_s));
    ASSERT_TRUE(named(u"groupCount:people"_s));
    EXPECT_EQ(named(u"groupCount:people"_s)->property("text").toString(), u"2"_s);
    click(u"groupHeader:people"_s);
    EXPECT_TRUE(named(u"person:p1"_s));
}

// A person forgotten with the keys: neither Tab nor Space reaches any control of the card that
// showed them (a list that pools its cards kept it, undrawn, in reach of Tab, and Space confirmed
// its relation); Tab goes on through the cards of the people the page holds. Their proposed
// relation stays as the forget left it, and the undo brings it back proposed, with its buttons.
TEST_F(RelationshipScreensTest, KeysNeverReachAForgottenPersonsCard)
{
    const RowRemovalFocus follower;
    const DrawnFocusChain chain;
    for (const auto& [person, name, project] : {std::tuple{u"p1"_s, u"张三"_s, u"j1"_s}, std::tuple{u"p2"_s, u"李四"_s, u"j2"_s},
                                                std::tuple{u"p3"_s, u"王五"_s, u"j3"_s}}) {
        ASSERT_TRUE(store->upsert(relationshipPerson(person, name)).ok());
        ASSERT_TRUE(store->upsert(relationshipProject(project, u"Budget "_s + project)).ok());
        PersonProjectRelationship link = relationshipLink(u"r"_s + person, person, project, RelationshipFactSource::modelInference,
                                                          RelationshipStatus::proposed);
        link.relation = u"owner"_s;
        ASSERT_TRUE(store->upsert(link).ok());
    }
    const auto relation = [this](const QString& id) {
        for (const PersonProjectRelationship& r : store->relationships())
            if (r.id == id)
                return r;
        return PersonProjectRelationship{};
    };
    const PersonProjectRelationship before = relation(u"rp1"_s);
    ASSERT_TRUE(showPage());
    // Whether `item` lies in the card of a person the page no longer holds.
    const auto inForgottenCard = [&](const QQuickItem* focused) {
        for (const QQuickItem* up = focused; up; up = up->parentItem()) {
            if (up->objectName().startsWith(u"person:"_s))
                return !model->peopleList()->ids().contains(up->objectName().mid(7));
        }
        return false;
    };
    QQuickItem* forget = named(u"forget:p1"_s);
    ASSERT_TRUE(forget);
    forget->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, Qt::Key_Space);
    test::settle(window);
    ASSERT_EQ(model->peopleList()->ids(), (QStringList{u"p2"_s, u"p3"_s}));
    for (int i = 0; i < 12; ++i) {
        EXPECT_FALSE(inForgottenCard(window.activeFocusItem())) << "step " << i;
        QTest::keyClick(&window, Qt::Key_Tab);
        // The first Tab went to the forgotten card's "确认关系", and Space confirmed it.
        if (i == 0)
            QTest::keyClick(&window, Qt::Key_Space);
        test::settle(window);
    }
    EXPECT_FALSE(inForgottenCard(window.activeFocusItem()));
    // No key of these reached the forgotten card's "确认关系".
    EXPECT_EQ(relation(u"rp1"_s).status, RelationshipStatus::invalidated);
    EXPECT_EQ(relation(u"rp1"_s).source, RelationshipFactSource::modelInference);

    click(u"undoButton"_s);
    test::settle(window);
    EXPECT_EQ(relation(u"rp1"_s).status, before.status);
    EXPECT_EQ(relation(u"rp1"_s).source, before.source);
    EXPECT_EQ(relation(u"rp1"_s).allowedActions, before.allowedActions);
    QQuickItem* confirm = named(u"confirm:rp1"_s);
    ASSERT_TRUE(confirm) << "back proposed, with its buttons";
    EXPECT_FALSE(inForgottenCard(confirm));
}

// Where the keys are: the focused control's name, or the nearest named item round it.
QString keysOn(const QQuickWindow& window)
{
    for (const QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem()) {
        if (!item->objectName().isEmpty())
            return item->objectName();
    }
    return {};
}

// The keyboard alone through the page, on the sheet and embedded in the settings inside the main
// window at 800 × 600 and 680 × 520, in both languages: each act (Space on a "忘记这条", on "撤销")
// reached with Tab from where the keys are, the keys then on the same control of the row that took
// the forgotten person's place (the row before, for the last), or on the "忘记这条" of the person
// brought back; then Tab from the search field and Shift+Tab from "导出 JSON" each reach every
// control of every row the page holds, once and in the order the page shows them, each brought into
// view with its focus ring.
TEST_F(RelationshipScreensTest, TabAndShiftTabReachEveryControlInThePagesOrderAfterForgetsAndUndos)
{
    const RowRemovalFocus follower;
    const DrawnFocusChain chain;
    // Where the control the keys land on lies after the act: where the pressed one was (the row
    // that took the forgotten one's place), where it was itself (the row before), or anywhere.
    enum class Lands { onPressed, inPlace, anywhere };
    struct Act {
        const char* press;   // the control Space is pressed on, reached with Tab
        const char* landing; // where the keys are then
        Lands lands;
    };
    const struct {
        const char* what;
        bool embedded;
        QSize size;
        VeskLanguage::Value language;
        int people;
        std::vector<Act> acts;
    } cases[] = {
        {"the sheet, fresh", false, {780, 560}, VeskLanguage::zhHans, 6, {}},
        {"800 x 600, fresh", true, {442, 460}, VeskLanguage::en, 6, {}},
        {"680 x 520, fresh", true, {322, 380}, VeskLanguage::zhHans, 6, {}},
        {"800 x 600, two forgets and two undos", true, {442, 460}, VeskLanguage::en, 6,
         {{"forget:p2", "forget:p3", Lands::onPressed},
          {"undoButton", "forget:p2", Lands::anywhere},
          {"forget:p3", "forget:p4", Lands::onPressed},
          {"undoButton", "forget:p3", Lands::anywhere}}},
        {"680 x 520, the first person forgotten", true, {322, 380}, VeskLanguage::zhHans, 6,
         {{"forget:p1", "forget:p2", Lands::onPressed}, {"undoButton", "forget:p1", Lands::anywhere}}},
        {"800 x 600, the second of four", true, {442, 460}, VeskLanguage::zhHans, 4, {{"forget:p2", "forget:p3", Lands::onPressed}}},
        {"680 x 520, the third of five", true, {322, 380}, VeskLanguage::en, 5, {{"forget:p3", "forget:p4", Lands::onPressed}}},
        {"800 x 600, the third of six", true, {442, 460}, VeskLanguage::en, 6, {{"forget:p3", "forget:p4", Lands::onPressed}}},
        {"800 x 600, the last person", true, {442, 460}, VeskLanguage::zhHans, 6, {{"forget:p6", "forget:p5", Lands::inPlace}}},
        {"the sheet, the last person", false, {780, 560}, VeskLanguage::en, 6, {{"forget:p6", "forget:p5", Lands::inPlace}}},
    };
    const QStringList names{u"张三"_s, u"李四"_s, u"王五"_s, u"赵六"_s, u"孙七"_s, u"周八"_s};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VeskLanguage::setCurrent(c.language);
        delete root;
        root = nullptr;
        model.reset();
        for (const PersonRecord& person : store->people())
            ASSERT_TRUE(store->removePerson(person.id).ok());
        for (const auto& [id, name] : {std::pair{u"j1"_s, u"Budget 2025"_s}, std::pair{u"j2"_s, u"Atlas 客户门户"_s},
                                       std::pair{u"j3"_s, u"Beacon 周报工具"_s}})
            ASSERT_TRUE(store->upsert(relationshipProject(id, name)).ok());
        // Proposed, confirmed and no relations at all: every kind of card and its buttons.
        for (int i = 0; i < c.people; ++i) {
            const QString id = u"p%1"_s.arg(i + 1);
            ASSERT_TRUE(store->upsert(relationshipPerson(id, names.at(i))).ok());
            if (i == 4)
                continue;
            PersonProjectRelationship link = relationshipLink(u"r%1"_s.arg(i + 1), id, u"j%1"_s.arg(i % 3 + 1),
                                                              RelationshipFactSource::modelInference,
                                                              i % 2 == 1 ? RelationshipStatus::proposed : RelationshipStatus::active);
            link.evidence = u"周会纪要里提到 Ta 负责验收"_s;
            ASSERT_TRUE(store->upsert(link).ok());
        }
        window.resize(c.size);
        RelationshipMemoryModel::Dependencies d;
        d.store = store.get();
        d.clock = &clock;
        model = std::make_unique<RelationshipMemoryModel>(d);
        ASSERT_TRUE(load(u"RelationshipMemoryView.qml"_s, {{u"model"_s, QVariant::fromValue(model.get())}, {u"isEmbedded"_s, c.embedded}}));
        root->setSize(window.size());
        window.requestActivate();
        QQuickItem* view = scroller();
        ASSERT_TRUE(view);
        // Where the keys are after a key: on a control of the page, in view, with its ring.
        const auto checkKeys = [&](const QString& step) {
            QQuickItem* focused = window.activeFocusItem();
            ASSERT_TRUE(focused) << step.toStdString();
            EXPECT_EQ(test::focusOutOfSight(window, *view).toStdString(), "") << step.toStdString();
            // (A text field shows its ring whenever it has the keys.)
            const QVariant ring = focused->property("visualFocus");
            EXPECT_TRUE(!ring.isValid() || ring.toBool()) << step.toStdString();
        };
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(&window, key, modifiers);
            test::settle(window);
        };
        QQuickItem* search = named(u"searchField"_s);
        ASSERT_TRUE(search);
        search->forceActiveFocus(Qt::TabFocusReason);
        test::settle(window);
        for (const Act& act : c.acts) {
            SCOPED_TRACE(act.press);
            for (int tab = 0; tab < 100 && keysOn(window) != QLatin1String(act.press); ++tab)
                press(Qt::Key_Tab);
            ASSERT_EQ(keysOn(window), QLatin1String(act.press));
            // A third of the way down the part in view, as a reader who scrolled there has it.
            if (QQuickItem* pressed = window.activeFocusItem()) {
                auto* content = view->property("contentItem").value<QQuickItem*>();
                scrollPageTo(pressed->mapToItem(content, QPointF()).y() - view->height() / 3);
            }
            const auto top = [&](const char* name) {
                QQuickItem* item = named(QString::fromLatin1(name));
                return item ? item->mapToScene(QPointF()).y() : std::numeric_limits<qreal>::quiet_NaN();
            };
            const qreal pressedAt = top(act.press);
            const qreal landingAt = top(act.landing);
            press(Qt::Key_Space);
            test::settle(window);
            EXPECT_EQ(keysOn(window), QLatin1String(act.landing));
            checkKeys(QString::fromLatin1(act.landing));
            // (Unless that place is out of the part in view now, or within the focus follower's
            // margin of its edge, the undo bar having come below it: the keys are brought into view.)
            const qreal wanted = act.lands == Lands::onPressed ? pressedAt : landingAt;
            QQuickItem* landed = named(QString::fromLatin1(act.landing));
            const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
            if (act.lands != Lands::anywhere && landed && wanted >= shown.top() + 12
                && wanted + landed->height() <= shown.bottom() - 12) {
                EXPECT_NEAR(top(act.landing), wanted, 1.0) << "the rows moved";
            }
        }

        // Every control of the page, in the page's order: the title bar's, the search, each proposed
        // relation's two buttons, a column's header and its cards' controls (a person's "忘记这条",
        // then each relation's buttons), the undo and the export.
        QStringList stops;
        if (!c.embedded)
            stops << u"doneButton"_s;
        stops << u"searchField"_s;
        for (const PersonProjectRelationship& relation : model->proposedRelationships())
            stops << u"proposedConfirm:"_s + relation.id << u"proposedReject:"_s + relation.id;
        stops << u"groupHeader:projects"_s;
        for (const ProjectRecord& project : model->projects())
            stops << u"visibility:"_s + project.id;
        stops << u"groupHeader:people"_s;
        for (const PersonRecord& person : model->people()) {
            stops << u"forget:"_s + person.id;
            for (const PersonProjectRelationship& relation : store->relationships()) {
                if (relation.personID != person.id)
                    continue;
                if (relation.status == RelationshipStatus::proposed)
                    stops << u"confirm:"_s + relation.id << u"reject:"_s + relation.id;
                else if (relation.status == RelationshipStatus::active)
                    stops << u"invalidate:"_s + relation.id;
            }
        }
        if (model->hasUndo())
            stops << u"undoButton"_s;
        stops << u"exportButton"_s;
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
            QQuickItem* start = named(forward ? stops.first() : stops.last());
            ASSERT_TRUE(start);
            start->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            test::settle(window);
            QStringList walked{keysOn(window)};
            for (qsizetype step = 1; step < stops.size(); ++step) {
                press(Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
                walked << keysOn(window);
                checkKeys(walked.last());
            }
            // And round again to where it began.
            press(Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            walked << keysOn(window);
            QStringList expected = stops;
            if (!forward)
                std::reverse(expected.begin(), expected.end());
            expected << expected.first();
            EXPECT_EQ(walked.join(u"  "_s).toStdString(), expected.join(u"  "_s).toStdString());
        }
    }
}

// A double-click acts once on a control that leaves its place: on a proposed relation's "确认关系",
// which "设为失效" replaces under the pointer, it confirms the relation and leaves it so. A group's
// heading, which stays where it is, folds and unfolds its group.
TEST_F(RelationshipScreensTest, ADoubleClickActsOnceOnAControlThatLeavesItsPlace)
{
    const DoubleClickGuard guard;
    int inputTime = 0;
    // A relation's status; none once its person is forgotten.
    const auto status = [&](const QString& id) -> std::optional<RelationshipStatus> {
        for (const PersonProjectRelationship& relation : store->relationships()) {
            if (relation.id == id)
                return relation.status;
        }
        return std::nullopt;
    };
    const struct {
        const char* what;
        const char* control;
        // Where on the control, as a fraction of its width: "设为失效" is wider than "确认关系" and
        // lies under the right part of it.
        qreal across;
        // What lies under the pointer once the first click is done.
        const char* underAfterFirst;
        QStringList people;
        std::optional<RelationshipStatus> proposed;
        bool peopleShown;
    } cases[] = {
        {"a proposed relation's confirm", "confirm:r3", 0.9, "invalidate:r3", {"p1", "p2"}, RelationshipStatus::active,
         true},
        {"the people group's heading", "groupHeader:people", 0.5, "groupHeader:people", {"p1", "p2"},
         RelationshipStatus::proposed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        furnish();
        // 李雷's one relation, which keeps its place in his card as it changes.
        ASSERT_TRUE(store->upsert(relationshipLink(u"r3"_s, u"p2"_s, u"j1"_s, RelationshipFactSource::modelInference,
                                                   RelationshipStatus::proposed))
                        .ok());
        delete root;
        root = nullptr;
        ASSERT_TRUE(showPage());
        // The people's column scrolled to its end: as the list of waiting relations above it
        // shrinks, 李雷's card stays where it was.
        for (const char* name : {"relationshipScroller", "peopleColumn"}) {
            QQuickItem* scroller = named(QString::fromLatin1(name));
            ASSERT_TRUE(scroller);
            if (scroller->inherits("QQuickFlickable"))
                scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        }
        QQuickItem* control = named(QString::fromLatin1(c.control));
        ASSERT_TRUE(control);
        const QPointF at = control->mapToScene(QPointF(control->width() * c.across, control->height() / 2));
        test::doubleClickAt(window, at, inputTime, [&] {
            test::settle(window);
            EXPECT_TRUE(test::comesUnder(window, QString::fromLatin1(c.underAfterFirst), at))
                << test::namesUnder(window, at).toStdString();
        });
        QStringList people = model->peopleList()->ids();
        people.sort();
        EXPECT_EQ(people.join(u'|'), c.people.join(u'|'));
        EXPECT_EQ(status(u"r3"_s), c.proposed);
        EXPECT_EQ(named(u"person:p2"_s) != nullptr, c.peopleShown);
    }
}

// A person's relations are made again when one of them changes, here a proposed one confirmed. A
// Qt Quick layout keeps the rows it lost until its next pass, so the change is followed by what
// happens when a resize comes in before the window's next frame: the freed rows are deleted first,
// as the event loop deletes them, and the window is resized at once.
TEST_F(RelationshipScreensTest, APersonsCardLaysOutOnlyItsLiveRelationsWhenAResizeFollowsAChange)
{
    furnish();
    ASSERT_TRUE(showPage());
    ASSERT_TRUE(named(u"person:p1"_s));
    model->confirmRelationship(u"r2"_s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.resize(1180 - 37, 860);
    root->setSize(window.size());
    test::settle(window);
    EXPECT_FALSE(named(u"proposedBanner"_s)) << "no relation waits any more";
    EXPECT_TRUE(named(u"person:p1"_s));
}

// The undo bar of a forget lies between the page's scrolling part and the footer: it covers no
// control (laid over the columns, its "撤销" lay over the next person's "忘记" with the page scrolled) and leaves
// the footer (the privacy note and the export) whole in view, on the sheet and embedded in the
// settings at their least size, in either language.
TEST_F(RelationshipScreensTest, TheUndoBarCoversNoControlAndLeavesTheFooterInView)
{
    furnish();
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(store->upsert(relationshipPerson(u"q%1"_s.arg(i, 2, 10, QChar(u'0')), u"联系人 %1"_s.arg(i))).ok());
    RelationshipMemoryModel::Dependencies d;
    d.store = store.get();
    d.clock = &clock;
    model = std::make_unique<RelationshipMemoryModel>(d);
    for (const auto& [embedded, size] : {std::pair{false, QSize(780, 560)}, std::pair{true, QSize(780 - 216 - 48, 520)}}) {
        for (const auto language : {VeskLanguage::zhHans, VeskLanguage::en}) {
            SCOPED_TRACE(embedded ? "embedded" : "sheet");
            SCOPED_TRACE(VeskLanguage(language).rawValue().toStdString());
            VeskLanguage::setCurrent(language);
            delete root;
            root = nullptr;
            window.resize(size);
            ASSERT_TRUE(load(u"RelationshipMemoryView.qml"_s,
                             {{u"model"_s, QVariant::fromValue(model.get())}, {u"isEmbedded"_s, embedded}}));
            root->setSize(window.size());
            scrollPageToEnd();
            ASSERT_GT(scroller()->property("contentY").toReal(), 0) << "the page does not scroll";
            model->forget(u"p2"_s);
            test::settle(window);
            QQuickItem* bar = named(u"undoBar"_s);
            QQuickItem* footer = named(u"relationshipFooter"_s);
            ASSERT_TRUE(bar && footer);
            keep(u"relationships_undo_%1_%2.png"_s.arg(QLatin1String(embedded ? "embedded" : "sheet"))
                     .arg(VeskLanguage(language).rawValue()));
            const QRectF barRect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
            const QRectF footerRect = footer->mapRectToScene(QRectF(0, 0, footer->width(), footer->height()));
            EXPECT_FALSE(barRect.intersects(footerRect)) << "bar " << barRect.y() << "+" << barRect.height()
                                                         << ", footer " << footerRect.y();
            EXPECT_TRUE(QRectF(QPointF(0, 0), window.size()).contains(barRect));
            EXPECT_EQ(test::controlsUnder(window, *bar).join(u"; "_s).toStdString(), "");
            model->undoForget();
            ASSERT_FALSE(named(u"undoBar"_s));
        }
    }
}

// A large memory makes only the cards near the part of the page in view, though every person has
// a place in the column: the first cards at the top, the last ones at the end with the first ones
// gone; the counters count them all, and a search shows its matches.
TEST_F(RelationshipScreensTest, ALargeMemoryMakesOnlyTheCardsNearTheView)
{
    const int count = 80;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(store->upsert(relationshipPerson(u"p%1"_s.arg(i), u"联系人 %1"_s.arg(i))).ok());
    ASSERT_TRUE(showPage());
    EXPECT_EQ(placesOf(u"peopleColumn"_s).size(), count);
    // A card let go of leaves the scene at once.
    const auto madeCards = [&] {
        int made = 0;
        for (QQuickItem* item : test::visibleItems(window))
            made += item->objectName().startsWith(u"person:"_s) ? 1 : 0;
        return made;
    };
    EXPECT_TRUE(named(u"person:p0"_s));
    EXPECT_FALSE(named(u"person:p%1"_s.arg(count - 1)));
    EXPECT_LT(madeCards(), 20);
    ASSERT_TRUE(named(u"groupCount:people"_s));
    EXPECT_EQ(named(u"groupCount:people"_s)->property("text").toString(), QString::number(count));

    scrollPageToEnd();
    EXPECT_TRUE(named(u"person:p%1"_s.arg(count - 1)));
    EXPECT_FALSE(named(u"person:p0"_s));
    EXPECT_LT(madeCards(), 20);
    // The places of cards never made do not leave the last ones short of the page's end.
    QQuickItem* view = scroller();
    QQuickItem* last = named(u"person:p%1"_s.arg(count - 1));
    ASSERT_TRUE(view && last);
    EXPECT_LE(last->mapToScene(QPointF(0, last->height())).y(), view->mapToScene(QPointF(0, view->height())).y() + 0.5);

    scrollPageTo(0);
    EXPECT_TRUE(named(u"person:p0"_s));

    model->setQuery(u"联系人 7"_s);
    EXPECT_EQ(named(u"groupCount:people"_s)->property("text").toString(), u"11"_s);
    EXPECT_EQ(placesOf(u"peopleColumn"_s).size(), 11);
    EXPECT_TRUE(named(u"person:p7"_s));
    EXPECT_FALSE(named(u"person:p0"_s));
}

// The page scrolled to its end at the least window size, "忘记" on the last person takes that card
// away and nothing above it moves: no other person's "忘记" comes under the pointer.
TEST_F(RelationshipScreensTest, AForgetAtTheEndOfThePeopleLeavesTheCardsAboveWhereTheyAre)
{
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(store->upsert(relationshipPerson(u"p%1"_s.arg(i, 2, 10, QChar(u'0')), u"联系人 %1"_s.arg(i))).ok());
    window.resize(680, 520);
    ASSERT_TRUE(showPage());
    root->setSize(window.size());
    scrollPageToEnd();
    ASSERT_TRUE(named(u"person:p11"_s));
    QQuickItem* view = scroller();
    ASSERT_TRUE(view);
    const QRectF shown = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
    // Where each card shown lies in the window, by its name.
    const auto places = [&] {
        std::map<QString, qreal> found;
        for (QQuickItem* item : test::visibleItems(window)) {
            if (item->objectName().startsWith(u"person:"_s) && item->mapRectToScene(item->boundingRect()).intersects(shown))
                found[item->objectName()] = item->mapToScene(QPointF()).y();
        }
        return found;
    };
    std::map<QString, qreal> expected = places();
    ASSERT_GT(expected.size(), 1u);
    QQuickItem* forget = named(u"forget:p11"_s);
    ASSERT_TRUE(forget);
    const QPointF at = test::sceneCentre(*forget);
    expected.erase(u"person:p11"_s);
    QMetaObject::invokeMethod(forget, "clicked");
    test::settle(window);
    test::settle(window);
    ASSERT_FALSE(places().count(u"person:p11"_s));
    const auto after = test::stillShown(places(), expected);
    EXPECT_EQ(after, expected);
    for (const auto& [card, y] : after) {
        QQuickItem* other = named(u"forget:"_s + card.mid(card.indexOf(u':') + 1));
        ASSERT_TRUE(other) << card.toStdString();
        EXPECT_FALSE(other->contains(other->mapFromScene(at))) << card.toStdString();
    }
}

// In English no fixed text stays Chinese; only what the store holds (names, evidence) may.
TEST_F(RelationshipScreensTest, InEnglishTheFixedTextsAreEnglish)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    furnish();
    ASSERT_TRUE(showPage());
    // What the store holds, longest first so that a name inside a longer text goes with it.
    const QStringList data{u"3 月 2 日的周会纪要写明由王芳负责客户门户。"_s, u"两次在 Beacon 的周报里看到王芳的批注"_s,
                           u"Beacon 周报工具"_s, u"Atlas 客户门户"_s, u"产品经理"_s, u"王芳"_s, u"李雷"_s,
                           u"陈总"_s, u"芳姐"_s, u"门户"_s, u"王"_s, u"李"_s};
    const auto stored = [&](const QString& text) {
        QString rest = text;
        for (const QString& value : data)
            rest.remove(value);
        return !hasHan(rest);
    };
    for (const QString& text : visibleTexts())
        EXPECT_TRUE(stored(text)) << text.toStdString();
    keep(u"relationships_page_en.png"_s);
    click(u"forget:p2"_s);
    EXPECT_TRUE(visibleTexts().contains(u"Forgot “李雷”"_s)) << visibleTexts().join(u'|').toStdString();
    keep(u"relationships_forget_undo_en.png"_s);
}

// In the settings window at its least size (780 wide, less the 216 of the sidebar and the page's
// margins of 24) and at the size it opens with, in either language, the columns' headers show
// their whole titles, nothing of the page runs past its right edge or a card's, the cards' pills
// and lines show whole, and a project's long people list stays on one line, cut at its end.
TEST_F(RelationshipScreensTest, TheColumnHeadersFitAtTheLeastAndTheDefaultSize)
{
    furnish();
    // A role with no alias line under it (李雷 has neither).
    PersonRecord han = relationshipPerson(u"p4"_s, u"韩梅梅"_s);
    han.organizationRole = u"设计师"_s;
    ASSERT_TRUE(store->upsert(han).ok());
    // Long names, a long role and aliases, and an active relation: "忘记这条" and "设为失效" beside
    // them stay inside their cards.
    PersonRecord long_ = relationshipPerson(u"p3"_s, u"欧阳文华"_s, {u"Wenhua Ouyang"_s, u"华哥"_s, u"Ouyang the Elder"_s});
    long_.organizationRole = u"Principal program manager for the customer portal"_s;
    ASSERT_TRUE(store->upsert(long_).ok());
    ProjectRecord portal = relationshipProject(u"j3"_s, u"Atlas customer self-service portal migration"_s, {});
    ASSERT_TRUE(store->upsert(portal).ok());
    PersonProjectRelationship lead = relationshipLink(u"r3"_s, u"p3"_s, u"j3"_s, RelationshipFactSource::authoritativeDirectory,
                                                      RelationshipStatus::active);
    lead.relation = u"owner"_s;
    ASSERT_TRUE(store->upsert(lead).ok());
    // The portal's people make a list longer than its card: it stays on one line, cut at its end.
    PersonProjectRelationship stake = relationshipLink(u"r4"_s, u"p3"_s, u"j3"_s, RelationshipFactSource::authoritativeDirectory,
                                                       RelationshipStatus::active);
    stake.relation = u"stakeholder"_s;
    ASSERT_TRUE(store->upsert(stake).ok());
    PersonProjectRelationship business = relationshipLink(u"r5"_s, u"p3"_s, u"j3"_s, RelationshipFactSource::authoritativeDirectory,
                                                          RelationshipStatus::active);
    business.relation = u"supported_business_owner"_s;
    ASSERT_TRUE(store->upsert(business).ok());
    RelationshipMemoryModel::Dependencies d;
    d.store = store.get();
    d.clock = &clock;
    model = std::make_unique<RelationshipMemoryModel>(d);
    // The settings window at its least width, the main window's least width (the settings' sidebar
    // then shows its symbols alone) and a wide window.
    for (const int width : {780 - 216 - 48, 940 - 216 - 48, 680 - 245 - 65 - 48, 1100 - 216 - 48}) {
        for (const auto language : {VeskLanguage::zhHans, VeskLanguage::en}) {
            SCOPED_TRACE(width);
            SCOPED_TRACE(VeskLanguage(language).rawValue().toStdString());
            VeskLanguage::setCurrent(language);
            delete root;
            root = nullptr;
            window.resize(width, 1600);
            ASSERT_TRUE(load(u"RelationshipMemoryView.qml"_s, {{u"model"_s, QVariant::fromValue(model.get())}, {u"isEmbedded"_s, true}}));
            // The long-named person is the column's last card: scrolled into view where the
            // stacked columns, their texts wrapping, are short of room for every card.
            scrollPageToEnd();
            EXPECT_TRUE(named(u"forget:p3"_s));
            EXPECT_TRUE(named(u"invalidate:r3"_s));
            keep(u"relationships_%1_%2.png"_s.arg(width).arg(VeskLanguage(language).rawValue()));
            for (const QString& group : {u"projects"_s, u"people"_s}) {
                for (const QString& part : {u"groupTitle:"_s, u"groupSubtitle:"_s}) {
                    QQuickItem* text = named(part + group);
                    ASSERT_TRUE(text) << (part + group).toStdString();
                    EXPECT_FALSE(text->property("truncated").toBool()) << text->property("text").toString().toStdString();
                }
            }
            for (QQuickItem* item : test::visibleItems(window)) {
                if (item == window.contentItem() || item->width() <= 0)
                    continue;
                const qreal right = item->mapToItem(root, QPointF(item->width(), 0)).x();
                EXPECT_LE(right, root->width() + 0.5)
                    << item->metaObject()->className() << " " << item->property("text").toString().toStdString();
            }
            // Nor past a card's or a pill's edge, nor cut short where it could wrap.
            for (const QString& fault : test::wholenessFaults(window, root))
                ADD_FAILURE() << fault.toStdString();
            QQuickItem* portal = named(u"project:j3"_s);
            ASSERT_TRUE(portal);
            QQuickItem* portalPeople = nullptr;
            for (QQuickItem* item : portal->findChildren<QQuickItem*>())
                portalPeople = item->objectName() == u"projectPeople"_s ? item : portalPeople;
            ASSERT_TRUE(portalPeople);
            EXPECT_EQ(portalPeople->property("lineCount").toInt(), 1);
            EXPECT_TRUE(portalPeople->property("truncated").toBool()) << portalPeople->property("text").toString().toStdString();
            // Each card's visibility menu sits on its own card, the first card's (owner and aliases
            // above it) as well.
            for (const QString& id : {u"j1"_s, u"j2"_s, u"j3"_s}) {
                QQuickItem* card = named(u"project:"_s + id);
                QQuickItem* menu = named(u"visibility:"_s + id);
                ASSERT_TRUE(card && menu) << id.toStdString();
                const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
                const QRectF menuRect = menu->mapRectToScene(QRectF(0, 0, menu->width(), menu->height()));
                EXPECT_FALSE(menuRect.isEmpty()) << id.toStdString();
                EXPECT_TRUE(cardRect.contains(menuRect)) << id.toStdString();
            }

            // A card's name and its role (the pill, or the muted text of no role) each take room of
            // their own, side by side or one under the other, never drawn over each other: with and
            // without a role, with and without an alias line under them (each card brought into
            // view in turn, since the column makes only the cards near the part in view).
            QStringList checked;
            for (QQuickItem* place : placesOf(u"peopleColumn"_s)) {
                scrollPageTo(*place);
                for (const QString& id : {u"p2"_s, u"p4"_s, u"p3"_s}) {
                    QQuickItem* name = named(u"personName:"_s + id);
                    QQuickItem* role = named(u"personRole:"_s + id);
                    if (checked.contains(id) || !name || !role)
                        continue;
                    SCOPED_TRACE(id.toStdString());
                    checked.append(id);
                    const QRectF nameRect = name->mapRectToScene(QRectF(0, 0, name->width(), name->height()));
                    const QRectF roleRect = role->mapRectToScene(QRectF(0, 0, role->width(), role->height()));
                    EXPECT_FALSE(nameRect.isEmpty()) << name->property("text").toString().toStdString();
                    EXPECT_FALSE(roleRect.isEmpty());
                    EXPECT_FALSE(nameRect.intersects(roleRect));
                }
            }
            EXPECT_EQ(checked.size(), 3) << checked.join(u' ').toStdString();
        }
    }
}

TEST_F(RelationshipScreensTest, CorrectionSheetHandsOnTheReasonAndTheNote)
{
    for (const auto language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        VeskLanguage::setCurrent(language);
        const bool english = language == VeskLanguage::en;
        ASSERT_TRUE(load(u"RelationshipCorrectionSheet.qml"_s,
                         {{u"suggestionTitle"_s, u"给王芳发送 Atlas 客户门户的周进度\n并抄送陈总"_s},
                          {u"reasons"_s, RelationshipCorrectionSheet::reasonLabels()}}));
        QSignalSpy submitted(root, SIGNAL(submitted(int, QString)));
        const QStringList texts = visibleTexts();
        EXPECT_TRUE(texts.contains(english ? u"What is wrong with this suggestion?"_s : u"这条建议哪里不对？"_s))
            << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(english ? u"Wrong person"_s : u"人不对"_s)) << texts.join(u'|').toStdString();
        click(u"reason:3"_s);
        keep(english ? u"relationships_correction_sheet_en.png"_s : u"relationships_correction_sheet.png"_s);
        click(u"correctionSubmit"_s);
        ASSERT_EQ(submitted.count(), 1);
        EXPECT_EQ(submitted.at(0).at(0).toInt(), 3);
        // Fewer reasons handed in: a layout keeps the buttons it lost until its next pass, so the freed
        // buttons are deleted first, as the event loop deletes them, and the sheet is resized at once.
        root->setProperty("reasons", QStringList(RelationshipCorrectionSheet::reasonLabels().mid(0, 2)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        root->setWidth(root->width() - 37);
        EXPECT_TRUE(named(u"reason:1"_s));
        EXPECT_FALSE(named(u"reason:2"_s));
        delete root;
        root = nullptr;
    }
    // What the host receives of the typed note.
    EXPECT_EQ(RelationshipCorrectionSheet::submittedNote(u" \n\t "_s), std::nullopt);
    EXPECT_EQ(RelationshipCorrectionSheet::submittedNote(u"\n\n只在内部\n说\n "_s), u"只在内部\n说"_s);
    EXPECT_EQ(RelationshipCorrectionSheet::reasonAt(3), RelationshipCorrectionReason::informationNotShareable);
}

} // namespace
} // namespace vesk
