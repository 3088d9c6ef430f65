// The first-run wizard's model: the step sequence and its footer, the observation scope step, the
// permission step's capture mode, the tools step, and the finish with the work context it stores.
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "onboarding/onboarding_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Step = OnboardingModel::Step;
using Coverage = ObservationScope::Coverage;
using CaptureMode = ObservationScope::CaptureMode;

class OnboardingModelTest : public test::OnboardingFixture {
protected:
    void walkTo(OnboardingModel& wizard, Step target)
    {
        while (wizard.step() != target && wizard.primaryEnabled())
            wizard.primaryAction();
        ASSERT_EQ(wizard.step(), target);
    }
    QStringList ticked() const
    {
        QStringList ids;
        for (const ObservedAppOption& app : model->observedApps()) {
            if (app.selected)
                ids.append(app.bundleID);
        }
        return ids;
    }
};

// Forward through every step, back one at a time, with the titles and the counter's values.
TEST_F(OnboardingModelTest, StepsRunInOrderWithTheirFooter)
{
    OnboardingModel& wizard = makeModel();
    wizard.appear();
    struct Expected {
        Step step;
        const char* title;
        const char* primary;
    };
    const Expected steps[] = {{Step::welcome, "认识 Vesk", "开始设置"},
                              {Step::observationScope, "观察范围", "继续"},
                              {Step::permissions, "数据与权限", "继续"},
                              {Step::agentTools, "连接执行 Agent", "继续"},
                              {Step::context, "工作上下文", "完成并进入 Vesk"}};
    for (const Expected& e : steps) {
        EXPECT_EQ(wizard.step(), e.step);
        EXPECT_EQ(wizard.stepTitle(), QString::fromUtf8(e.title));
        EXPECT_EQ(wizard.primaryTitle(), QString::fromUtf8(e.primary));
        EXPECT_EQ(wizard.showsBack(), e.step != Step::welcome);
        EXPECT_TRUE(wizard.primaryEnabled());
        if (e.step != Step::context)
            wizard.primaryAction();
    }
    wizard.setInputGoal(QStringLiteral("kept"));
    for (int i = 4; i > 0; --i) {
        wizard.goBack();
        EXPECT_EQ(wizard.stepIndex(), i - 1);
    }
    wizard.goBack();
    EXPECT_EQ(wizard.step(), Step::welcome);
    EXPECT_EQ(wizard.inputGoal(), QStringLiteral("kept"));
    EXPECT_FALSE(settings->hasCompletedOnboarding());
}

// "onboarding_started" once per showing, however often it comes on screen; each showing reads
// the context fields afresh and pre-fills the first active goal.
TEST_F(OnboardingModelTest, StartEventOncePerShowingAndFieldsFromTheSettings)
{
    settings->setDisplayName(QStringLiteral("佩米"));
    settings->setUserRoleContext(QStringLiteral("产品"));
    const QString inactive = goals->addFocusGoal(QStringLiteral("旧目标"), QString());
    goals->updateFocusGoal(inactive, [](FocusGoal& g) { g.isActive = false; });
    const QString active = goals->addFocusGoal(QStringLiteral("第一版 UI"), QString());

    OnboardingModel& wizard = makeModel();
    wizard.appear();
    wizard.setInputDisplayName(QStringLiteral("typed, not saved"));
    wizard.appear();
    EXPECT_EQ(events, QStringList{QStringLiteral("onboarding_started")});
    EXPECT_EQ(wizard.inputDisplayName(), QStringLiteral("佩米"));
    EXPECT_EQ(wizard.inputRole(), QStringLiteral("产品"));
    EXPECT_EQ(wizard.inputGoal(), QStringLiteral("第一版 UI"));
    EXPECT_EQ(wizard.editingGoalID(), active);

    makeModel().appear();
    EXPECT_EQ(events.count(QStringLiteral("onboarding_started")), 2);
}

// The finish: completion event, profile, the old session key gone, today, and the flag written
// last (the rest is in place when it turns true).
TEST_F(OnboardingModelTest, FinishWritesTheCompletionFlagLast)
{
    preferences.setString(QStringLiteral("vesk_onboarding_session"), QStringLiteral("left over"));
    router.navigate(NavigationRouter::Page::insights);
    OnboardingModel& wizard = makeModel();
    wizard.appear();
    walkTo(wizard, Step::context);
    wizard.setInputDisplayName(QStringLiteral("  佩米\n"));
    bool checked = false;
    QObject::connect(settings.get(), &SettingsStore::hasCompletedOnboardingChanged, [&] {
        checked = true;
        EXPECT_EQ(settings->displayName(), QStringLiteral("佩米"));
        EXPECT_FALSE(preferences.stringValue(QStringLiteral("vesk_onboarding_session")).has_value());
        EXPECT_EQ(router.selectedPage(), NavigationRouter::Page::today);
        EXPECT_EQ(events.last(), QStringLiteral("onboarding_completed:context_step"));
    });
    wizard.primaryAction();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(settings->hasCompletedOnboarding());
}

// What the finish makes of the goal field, from the settings' goals as they are then.
TEST_F(OnboardingModelTest, ProfileContextAddsReactivatesOrEditsTheGoal)
{
    struct Case {
        const char* name;
        QStringList stored;       // texts; the first `activeCount` are active
        int activeCount;
        const char* typed;        // the goal field at the finish
        bool removeEdited;        // the pre-filled goal is removed before the finish
        QStringList expectTexts;  // the goals after the finish
        QList<bool> expectActive;
        int expectEditedIndex;    // which goal the field ended up editing; -1 none
    };
    const Case cases[] = {
        {"empty fields add nothing", {}, 0, "", false, {}, {}, -1},
        {"typed goal is trimmed, inner break kept", {}, 0, " \n一\n二 \t", false, {"一\n二"}, {true}, 0},
        {"an inactive goal with the same trimmed text is reactivated, the first of two",
         {"整理", " 整理 "}, 0, "整理 ", false, {"整理", " 整理 "}, {true, false}, 0},
        {"the pre-filled goal is edited in place", {"旧", "新"}, 1, "新", false, {"新", "新"}, {true, false}, 0},
        {"an emptied field keeps the stored goal", {"旧"}, 1, "  ", false, {"旧"}, {true}, 0},
        {"a goal removed meanwhile comes back as a new active goal", {"旧"}, 1, "重写", true, {"重写"}, {true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        goals->setFocusGoals({});
        QStringList ids;
        for (int i = 0; i < c.stored.size(); ++i) {
            ids.append(goals->addFocusGoal(c.stored[i], QString()));
            if (i >= c.activeCount)
                goals->updateFocusGoal(ids.last(), [](FocusGoal& g) { g.isActive = false; });
        }
        OnboardingModel& wizard = makeModel();
        wizard.appear();
        wizard.setInputGoal(QString::fromUtf8(c.typed));
        if (c.removeEdited)
            goals->removeFocusGoal(ids.first());
        wizard.saveProfileContext();

        const QList<FocusGoal> after = goals->focusGoals();
        QStringList texts;
        QList<bool> active;
        for (const FocusGoal& goal : after) {
            texts.append(goal.text);
            active.append(goal.isActive);
        }
        EXPECT_EQ(texts, c.expectTexts);
        EXPECT_EQ(active, c.expectActive);
        if (c.expectEditedIndex >= 0) {
            ASSERT_TRUE(wizard.editingGoalID());
            EXPECT_EQ(*wizard.editingGoalID(), after[c.expectEditedIndex].id);
        } else {
            EXPECT_FALSE(wizard.editingGoalID());
        }
        EXPECT_EQ(settings->displayName(), QString());
        EXPECT_EQ(settings->userRoleContext(), QString());
    }
}

// Choosing the coverage: the same card writes nothing; the first choice of chosen applications
// ticks the recently used ones; a later one reuses the earlier selection; a tick keeps selected
// applications that are not listed; the header counts what is stored.
TEST_F(OnboardingModelTest, CoverageAndTicksWriteTheScopeAtOnce)
{
    scope.apps = {test::observedApp("org.used", "Used", true), test::observedApp("org.other", "Other", false)};
    OnboardingModel& wizard = makeModel();
    wizard.appear();
    walkTo(wizard, Step::observationScope);
    ASSERT_EQ(wizard.observedApps().size(), 2);

    wizard.chooseCoverage(false);
    EXPECT_EQ(scope.writes, 0);
    EXPECT_TRUE(events.filter(QStringLiteral("scope")).isEmpty());

    wizard.chooseCoverage(true);
    EXPECT_EQ(scope.value.coverage, Coverage::selectedApps);
    EXPECT_EQ(scope.value.selectedBundleIDs, QSet<QString>{QStringLiteral("org.used")});
    EXPECT_EQ(ticked(), QStringList{QStringLiteral("org.used")});
    EXPECT_EQ(events.last(), QStringLiteral("onboarding_observation_scope:部分应用"));
    EXPECT_TRUE(wizard.primaryEnabled());

    // The last tick goes: still chosen applications, nothing stored, the wizard waits.
    wizard.toggleApp(QStringLiteral("org.used"));
    EXPECT_EQ(wizard.selectedAppCount(), 0);
    EXPECT_TRUE(wizard.showsScopeWarning());
    EXPECT_FALSE(wizard.primaryEnabled());
    wizard.primaryAction();
    EXPECT_EQ(wizard.step(), Step::observationScope);

    // A stored identifier of an application not running counts and lets the wizard go on.
    ObservationScope stored = scope.value;
    stored.selectedBundleIDs = {QStringLiteral("gone.app")};
    scope.setScope(stored);
    EXPECT_EQ(wizard.selectedAppCount(), 1);
    EXPECT_TRUE(wizard.primaryEnabled());
    wizard.toggleApp(QStringLiteral("org.other"));
    EXPECT_EQ(scope.value.selectedBundleIDs, (QSet<QString>{QStringLiteral("gone.app"), QStringLiteral("org.other")}));
    EXPECT_EQ(wizard.selectedAppCount(), 2);

    // All and back: the selection stays, no new pre-tick; two events.
    wizard.chooseCoverage(false);
    wizard.chooseCoverage(true);
    EXPECT_EQ(scope.value.selectedBundleIDs, (QSet<QString>{QStringLiteral("gone.app"), QStringLiteral("org.other")}));
    EXPECT_EQ(events.filter(QStringLiteral("onboarding_observation_scope")),
              (QStringList{QStringLiteral("onboarding_observation_scope:部分应用"),
                           QStringLiteral("onboarding_observation_scope:全量应用"),
                           QStringLiteral("onboarding_observation_scope:部分应用")}));
}

// Leaving the permission step without screen recording turns the capture to text only, keeping
// the coverage and the selection; with it, the mode chosen stays.
TEST_F(OnboardingModelTest, PermissionStepSetsTextOnlyWithoutScreenRecording)
{
    for (const bool granted : {false, true}) {
        SCOPED_TRACE(granted);
        platform.screenGrabber->availability = granted ? Availability::yes() : Availability::no(QStringLiteral("denied"));
        scope.value = ObservationScope{Coverage::selectedApps, CaptureMode::includeScreenshots, {QStringLiteral("a")}, {}};
        OnboardingModel& wizard = makeModel();
        wizard.appear();
        walkTo(wizard, Step::permissions);
        ASSERT_TRUE(test::spinUntil([&] { return wizard.screenRecordingGranted() == granted && wizard.accessibilityGranted(); }));
        wizard.primaryAction();
        EXPECT_EQ(wizard.step(), Step::agentTools);
        EXPECT_EQ(scope.value.captureMode, granted ? CaptureMode::includeScreenshots : CaptureMode::textOnly);
        EXPECT_EQ(scope.value.coverage, Coverage::selectedApps);
        EXPECT_EQ(scope.value.selectedBundleIDs, QSet<QString>{QStringLiteral("a")});
        QThreadPool::globalInstance()->waitForDone();
    }
}

// Where no settings page opens the wizard says how to get there, and says it whatever the
// permissions are by then: the step keeps its settings entry and guidance once both are on.
TEST_F(OnboardingModelTest, SystemSettingsGuidanceStaysWhateverThePermissions)
{
    platform.workspace->openSucceeds = false; // no settings page opens: the guidance is shown
    platform.screenGrabber->availability = Availability::no(QStringLiteral("denied"));
    OnboardingModel& wizard = makeModel();
    wizard.appear();
    walkTo(wizard, Step::permissions);
    ASSERT_TRUE(test::spinUntil([&] { return !wizard.screenRecordingGranted() && wizard.accessibilityGranted(); }));
    wizard.openSystemPreferences();
    const QString guidance = wizard.permissionGuidance();
    EXPECT_FALSE(guidance.isEmpty());

    platform.screenGrabber->availability = Availability::yes();
    wizard.checkPermissions();
    ASSERT_TRUE(test::spinUntil([&] { return wizard.screenRecordingGranted(); }));
    EXPECT_EQ(wizard.permissionGuidance(), guidance);
    QThreadPool::globalInstance()->waitForDone();
}

// The tools step lists four tools in its order, found or not (QoderWork and CodePilot are not
// listed), with the gaps in the language of the run; entering the step again scans again.
TEST_F(OnboardingModelTest, AgentToolsStepListsFourToolsFromTheLastScan)
{
    platform.accessibility->trusted = false;
    install("qoder.desktop", "Qoder");
    install("qoderwork.desktop", "QoderWork");  // neither is listed in this step
    install("codepilot.desktop", "CodePilot");
    OnboardingModel& wizard = makeModel();
    wizard.appear();
    EXPECT_TRUE(wizard.discoveryTargets().isEmpty());  // no scan before the step
    walkTo(wizard, Step::agentTools);

    QStringList ids;
    QVariantMap qoder;
    for (const QVariant& row : wizard.agentTools()) {
        ids.append(row.toMap().value("id").toString());
        if (row.toMap().value("id") == toRaw(AgentTarget::qoder))
            qoder = row.toMap();
    }
    EXPECT_EQ(ids, (QStringList{toRaw(AgentTarget::qoder), toRaw(AgentTarget::qwenWork), toRaw(AgentTarget::workBuddy),
                                toRaw(AgentTarget::workBuddyAI)}));
    EXPECT_TRUE(wizard.discoveryTargets().contains(AgentTarget::qoderWork)) << "found, but not listed";
    EXPECT_TRUE(qoder.value("found").toBool());
    EXPECT_EQ(qoder.value("gaps").toString(),
              QStringLiteral("缺少辅助功能权限，自动填入暂不可用；目标工具还没初始化本地数据（先打开它跑一次）"));
    int found = 0;
    for (const QVariant& row : wizard.agentTools())
        found += row.toMap().value("found").toBool();
    EXPECT_EQ(found, 1);

    install("workbuddy.desktop", "WorkBuddy");
    wizard.primaryAction();
    wizard.goBack();
    EXPECT_TRUE(wizard.discoveryTargets().contains(AgentTarget::workBuddy));

    VeskLanguage::setCurrent(VeskLanguage::en);
    const QString english = [&] {
        for (const QVariant& row : wizard.agentTools()) {
            if (row.toMap().value("id") == toRaw(AgentTarget::qoder))
                return row.toMap().value("gaps").toString();
        }
        return QString();
    }();
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    EXPECT_TRUE(english.contains(QStringLiteral("; "))) << english.toStdString();
    EXPECT_FALSE(english.contains(QStringLiteral("；")));
}

} // namespace
} // namespace vesk
