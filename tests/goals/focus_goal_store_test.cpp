#include "core/goals/focus_goal_store.h"

#include "core/base/log.h"
#include "core/config/settings_store.h"

#include "support/settings_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class FocusGoalStoreTest : public test::SettingsFixture {
protected:
    // The settings and the goals kept beside them, as the application builds them.
    struct Stores {
        std::unique_ptr<SettingsStore> settings;
        std::unique_ptr<FocusGoalStore> goals;
    };

    Stores makeStores()
    {
        auto settings = makeStore();
        auto goals = std::make_unique<FocusGoalStore>(*settings, FocusGoalStore::Dependencies{&preferences, &clock});
        return {std::move(settings), std::move(goals)};
    }

    void storeGoalData(const QByteArray& data) { preferences.setData(QStringLiteral("vesk_focus_goals"), data); }
};

class FocusGoalEditsTest : public FocusGoalStoreTest {
protected:
    void SetUp() override
    {
        settings = makeStore();
        store = std::make_unique<FocusGoalStore>(*settings, FocusGoalStore::Dependencies{&preferences, &clock});
    }
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<FocusGoalStore> store;
};

TEST_F(FocusGoalStoreTest, FormerSingleGoalMigratesIntoTheList)
{
    preferences.setString(QStringLiteral("vesk_current_focus_goal"), QStringLiteral("  写完评测报告 "));
    preferences.setString(QStringLiteral("vesk_focus_goal_date"), QStringLiteral("2025-01-03"));
    LogCapture log;
    auto [settings, store] = makeStores();
    ASSERT_EQ(store->focusGoals().size(), 1);
    const FocusGoal goal = store->focusGoals().first();
    EXPECT_EQ(goal.text, QStringLiteral("写完评测报告"));
    EXPECT_TRUE(goal.isActive);
    EXPECT_EQ(goal.createdAt, QDateTime(QDate(2025, 1, 3), QTime(0, 0)));
    EXPECT_EQ(goal.updatedAt, goal.createdAt);
    EXPECT_EQ(goal.id.size(), 36);
    EXPECT_EQ(settings->currentFocusGoal(), QString());
    EXPECT_EQ(preferences.stringValue(QStringLiteral("vesk_current_focus_goal")), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("[Settings] 已将旧的单目标迁移为目标列表（1 条）并落盘")));
    EXPECT_EQ(makeStores().goals->focusGoals(), store->focusGoals());
}

TEST_F(FocusGoalStoreTest, FormerGoalWithoutDateStartsNowAndExistingGoalsBlockIt)
{
    preferences.setString(QStringLiteral("vesk_current_focus_goal"), QStringLiteral("旧目标"));
    auto [settings, store] = makeStores();
    ASSERT_EQ(store->focusGoals().size(), 1);
    EXPECT_EQ(store->focusGoals().first().createdAt, clock.now());

    preferences.setString(QStringLiteral("vesk_current_focus_goal"), QStringLiteral("另一个"));
    auto again = makeStores();
    EXPECT_EQ(again.goals->focusGoals().size(), 1);
    EXPECT_EQ(again.settings->currentFocusGoal(), QStringLiteral("另一个"));
}

TEST_F(FocusGoalStoreTest, UnreadableGoalListSurvivesSavesUntilTheGoalsChange)
{
    const QByteArray garbage("{not json");
    storeGoalData(garbage);
    preferences.setString(QStringLiteral("vesk_current_focus_goal"), QStringLiteral("旧目标"));
    LogCapture log;
    auto [settings, store] = makeStores();
    EXPECT_TRUE(store->focusGoals().isEmpty());
    EXPECT_EQ(log.lines().filter(QStringLiteral("focus goals")).size(), 1);
    settings->setAutoAnalyze(false);
    settings->setDisplayName(QStringLiteral("王"));
    EXPECT_EQ(preferences.dataValue(QStringLiteral("vesk_focus_goals")), garbage);

    store->addFocusGoal(QStringLiteral("新目标"), QString());
    const QJsonArray saved = QJsonDocument::fromJson(*preferences.dataValue(QStringLiteral("vesk_focus_goals"))).array();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first()[QStringLiteral("text")].toString(), QStringLiteral("新目标"));
    // The value the list could not read was set aside before the save replaced it.
    const QStringList aside = preferences.keys().filter(QStringLiteral("vesk_focus_goals.corrupt-"));
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(preferences.dataValue(aside.first()), garbage);
    EXPECT_TRUE(log.contains(QStringLiteral("were kept as ") + aside.first()));
}

TEST_F(FocusGoalStoreTest, AnUnreadableStepIsSkippedAndTheStoredValueSetAsideBeforeTheFirstSave)
{
    const QByteArray stored = R"([
        {"id": "A", "text": "目标", "subGoals": [
            {"id": "S1", "text": "读得出", "isDone": false, "origin": "manual", "createdAt": "2025-01-01T00:00:00Z"},
            {"id": "S2", "text": "来源不明", "isDone": false, "origin": "robot", "createdAt": "2025-01-01T00:00:00Z"}
        ], "createdAt": "2025-01-01T00:00:00Z", "updatedAt": "2025-01-01T00:00:00Z"}
    ])";
    storeGoalData(stored);
    LogCapture log;
    auto [settings, store] = makeStores();
    ASSERT_EQ(store->focusGoals().size(), 1);
    ASSERT_EQ(store->focusGoals().first().subGoals.size(), 1);
    EXPECT_EQ(store->focusGoals().first().subGoals.first().id, QStringLiteral("S1"));
    EXPECT_EQ(log.lines().filter(QStringLiteral("1 with unreadable steps")).size(), 1);
    settings->setDisplayName(QStringLiteral("王"));
    EXPECT_EQ(preferences.dataValue(QStringLiteral("vesk_focus_goals")), stored);
    EXPECT_TRUE(preferences.keys().filter(QStringLiteral(".corrupt-")).isEmpty());

    store->updateSubGoal(QStringLiteral("A"), QStringLiteral("S1"), [](SubGoal& s) { s.isDone = true; });
    const QStringList aside = preferences.keys().filter(QStringLiteral("vesk_focus_goals.corrupt-"));
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(preferences.dataValue(aside.first()), stored);
    // Later saves leave the copy alone.
    store->addFocusGoal(QStringLiteral("又一条"), QString());
    EXPECT_EQ(preferences.keys().filter(QStringLiteral("vesk_focus_goals.corrupt-")).size(), 1);
}

TEST_F(FocusGoalStoreTest, GoalsAreReadOneByOneAndUnreadableOnesAreKept)
{
    const QByteArray stored = R"([
        {"id": "A", "text": "能读的目标", "isActive": true, "subGoals": [], "createdAt": "2025-01-01T00:00:00Z", "updatedAt": "2025-01-01T00:00:00Z"},
        {"id": "B", "note": "no text"}
    ])";
    storeGoalData(stored);
    auto [settings, store] = makeStores();
    ASSERT_EQ(store->focusGoals().size(), 1);
    EXPECT_EQ(store->focusGoals().first().id, QStringLiteral("A"));
    settings->setAutoAnalyze(false);
    EXPECT_EQ(preferences.dataValue(QStringLiteral("vesk_focus_goals")), stored);

    store->updateFocusGoal(QStringLiteral("A"), [](FocusGoal& g) { g.isActive = false; });
    const QJsonArray saved = QJsonDocument::fromJson(*preferences.dataValue(QStringLiteral("vesk_focus_goals"))).array();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.at(0)[QStringLiteral("isActive")].toBool(), false);
    EXPECT_EQ(saved.at(1)[QStringLiteral("id")].toString(), QStringLiteral("B"));
    EXPECT_EQ(saved.at(1)[QStringLiteral("note")].toString(), QStringLiteral("no text"));
}

TEST_F(FocusGoalEditsTest, UpdatesMoveUpdatedAtOnlyForTextNoteAndSteps)
{
    const QString id = store->addFocusGoal(QString(), QString());
    const QDateTime created = clock.now();
    clock.advance(std::chrono::hours(1));
    QSignalSpy saves(store.get(), &FocusGoalStore::focusGoalsSaved);
    QSignalSpy changes(store.get(), &FocusGoalStore::focusGoalsChanged);

    store->updateFocusGoal(id, [](FocusGoal&) {});
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(changes.count(), 0);

    store->updateFocusGoal(id, [](FocusGoal& g) { g.isActive = false; });
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(store->focusGoals().first().updatedAt, created);

    store->updateFocusGoal(id, [](FocusGoal& g) { g.note = QStringLiteral("交付物"); });
    EXPECT_EQ(store->focusGoals().first().updatedAt, clock.now());

    clock.advance(std::chrono::hours(1));
    const auto stepId = store->addSubGoal(id, QString(), SubGoalOrigin::manual);
    ASSERT_TRUE(stepId);
    EXPECT_EQ(store->focusGoals().first().updatedAt, clock.now());
    EXPECT_FALSE(store->addSubGoal(QStringLiteral("missing"), QString(), SubGoalOrigin::manual));

    clock.advance(std::chrono::hours(1));
    store->updateSubGoal(id, *stepId, [](SubGoal& s) { s.isDone = true; });
    EXPECT_EQ(store->focusGoals().first().subGoals.first().doneAt, clock.now());
    clock.advance(std::chrono::hours(1));
    store->updateSubGoal(id, *stepId, [](SubGoal& s) { s.text = QStringLiteral("改名"); });
    EXPECT_EQ(store->focusGoals().first().subGoals.first().doneAt, clock.now() - std::chrono::hours(1));
    EXPECT_EQ(store->focusGoals().first().updatedAt, clock.now());
    store->updateSubGoal(id, *stepId, [](SubGoal& s) { s.isDone = false; });
    EXPECT_EQ(store->focusGoals().first().subGoals.first().doneAt, std::nullopt);

    store->removeSubGoal(id, *stepId);
    EXPECT_TRUE(store->focusGoals().first().subGoals.isEmpty());
}

TEST_F(FocusGoalEditsTest, PruneKeepsGoalsWithANote)
{
    store->addFocusGoal(QString(), QStringLiteral("只有补充"));
    const QString empty = store->addFocusGoal(QStringLiteral(" "), QStringLiteral("\n"));
    store->addSubGoal(empty, QStringLiteral("步骤"), SubGoalOrigin::manual);
    store->pruneEmptyFocusGoals();
    ASSERT_EQ(store->focusGoals().size(), 1);
    EXPECT_EQ(store->focusGoals().first().note, QStringLiteral("只有补充"));
}

TEST_F(FocusGoalEditsTest, ParsedGoalsAreTrimmedAndCounted)
{
    store->addFocusGoal(QStringLiteral("目标"), QString());
    const int count = store->appendParsedGoals({
        {QStringLiteral("   "), QString(), std::nullopt, {}},
        {QStringLiteral(" 目标 "), QStringLiteral(" 备注 "), QStringLiteral("2025-02-10"),
         {QStringLiteral(" 第一步 "), QStringLiteral("  "), QStringLiteral("第二步")}},
        {QStringLiteral("第三个"), QString(), QStringLiteral("2025/02/10"), {}},
    });
    EXPECT_EQ(count, 2);
    ASSERT_EQ(store->focusGoals().size(), 3);
    const FocusGoal parsed = store->focusGoals().at(1);
    EXPECT_EQ(parsed.text, QStringLiteral("目标"));
    EXPECT_EQ(parsed.note, QStringLiteral(" 备注 "));
    EXPECT_EQ(parsed.deadline, QDateTime(QDate(2025, 2, 10), QTime(0, 0)));
    ASSERT_EQ(parsed.subGoals.size(), 2);
    EXPECT_EQ(parsed.subGoals.at(0).text, QStringLiteral("第一步"));
    EXPECT_EQ(parsed.subGoals.at(1).origin, SubGoalOrigin::aiSplit);
    EXPECT_EQ(store->focusGoals().at(2).deadline, std::nullopt);
}

TEST_F(FocusGoalEditsTest, GoalProgressCompletesOpenStepsAboveTheThreshold)
{
    const QString active = store->appendParsedGoals({{QStringLiteral("甲"), QString(), std::nullopt, {QStringLiteral("a"), QStringLiteral("b")}}})
        ? store->focusGoals().last().id
        : QString();
    store->appendParsedGoals({{QStringLiteral("乙"), QString(), std::nullopt, {QStringLiteral("c")}}});
    store->updateFocusGoal(store->focusGoals().last().id, [](FocusGoal& g) { g.isActive = false; });
    const auto steps = store->focusGoals().first().subGoals;
    const QString a = steps.at(0).id;
    const QString b = steps.at(1).id;
    const QString c = store->focusGoals().last().subGoals.first().id;

    using Update = GoalProgressUpdate;
    const QList<Update> updates{
        {a, QStringLiteral("Done"), std::nullopt, 1.0},
        {b, QStringLiteral("done"), std::nullopt, std::nullopt},
        {a, QStringLiteral("done"), std::nullopt, 0.75},
        {a, QStringLiteral("done"), std::nullopt, 0.9},
        {c, QStringLiteral("done"), std::nullopt, 0.8},
    };
    EXPECT_EQ(store->applyGoalProgress(updates, 0.75), (QStringList{a, c}));
    EXPECT_FALSE(store->focusGoals().first().subGoals.at(1).isDone);
    EXPECT_EQ(store->focusGoals().first().subGoals.at(0).doneAt, clock.now());
    EXPECT_EQ(store->applyGoalProgress({{b, QStringLiteral("done"), std::nullopt, std::nullopt}}, 0), QStringList{b});
    EXPECT_EQ(store->focusGoals().first().progressLabel(), QStringLiteral("2/2"));
    EXPECT_TRUE(store->focusGoals().first().isActive);
    EXPECT_EQ(active, store->focusGoals().first().id);
}

TEST_F(FocusGoalEditsTest, PromptRendersActiveGoalsOfOneProject)
{
    const QString first = store->addFocusGoal(QStringLiteral(" 评测报告 "), QStringLiteral(" 周三前 "));
    store->addSubGoal(first, QStringLiteral("写结论"), SubGoalOrigin::manual);
    const QString stepId = store->focusGoals().first().subGoals.first().id;
    store->updateSubGoal(first, stepId, [](SubGoal& s) { s.isDone = true; });
    store->updateFocusGoal(first, [&](FocusGoal& g) {
        g.deadline = clock.now().addDays(2);
        g.updatedAt = clock.now().addDays(-7);
    });
    store->addFocusGoal(QStringLiteral("   "), QString());
    const QString second = store->addFocusGoal(QStringLiteral("招聘"), QString());
    store->updateFocusGoal(second, [&](FocusGoal& g) { g.updatedAt = clock.now().addDays(-6); });
    const QString project = store->addFocusGoal(QStringLiteral("项目目标"), QString());
    store->updateFocusGoal(project, [](FocusGoal& g) { g.projectID = QStringLiteral("P1"); });

    const QString deadline = store->focusGoals().first().deadlineLabel(clock.now()).value();
    EXPECT_TRUE(deadline.endsWith(QStringLiteral(" · 还有 2 天")));
    const QString expected = QStringLiteral("1. 评测报告（子目标完成 1/1）\n"
                                            "   补充：周三前\n"
                                            "   截止：")
        + deadline
        + QStringLiteral("\n   子目标：\n"
                         "      - [已完成] (")
        + stepId
        + QStringLiteral(") 写结论\n"
                         "   （已 7 天未更新，可能不再是当前重心，请适当折价）\n"
                         "2. 招聘");
    EXPECT_EQ(store->focusGoalForPrompt(std::nullopt), expected);
    EXPECT_EQ(store->focusGoalForPrompt(QStringLiteral("P1")), QStringLiteral("1. 项目目标"));
    EXPECT_EQ(store->focusGoalForPrompt(QStringLiteral("P2")), std::nullopt);
}

} // namespace
} // namespace vesk
