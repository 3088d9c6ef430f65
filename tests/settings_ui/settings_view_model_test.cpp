// The settings' model over the application state on the fake desktop: the pages and the router's
// tab, the observed applications and the capture mode, the model key and its connection test
// against a loopback server, the notification permission, the wipe, the language and the relaunch.

#include "settings_ui_fixture.h"

#include "core/analysis/analysis_manager.h"
#include "core/base/log.h"
#include "core/config/vesk_language.h"
#include "core/config/settings_store.h"
#include "core/base/secret_store.h"
#include "core/base/preferences.h"
#include "core/base/notification_center.h"
#include "core/config/l10n.h"
#include "core/capture/permission_manager.h"
#include "core/gateway/api_key_resolver.h"
#include "core/sessions/session_store.h"
#include "platform/linux/linux_login_item.h"
#include "ui/settings/settings_display_helper.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QSignalSpy>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Tab = NavigationRouter::SettingsTab;
using Coverage = ObservationScope::Coverage;

using test::u;

class SettingsViewModelTest : public test::SettingsUiFixture {
protected:
    QStringList rowStates() const
    {
        QStringList states;
        for (const ObservedAppOption& app : model->captureAppOptions())
            states.append(app.bundleID + (app.selected ? QStringLiteral(":on") : QStringLiteral(":off")));
        return states;
    }

    // Every file under the data and preferences folders, read whole.
    QByteArray everythingStored() const
    {
        QByteArray all;
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
};

TEST_F(SettingsViewModelTest, ThePageFollowsTheRouterTabAndARowNeverWritesIt)
{
    SettingsViewModel& settings = makeModel();
    const QVariantList groups = settings.sidebarGroups();
    ASSERT_EQ(groups.size(), 3);
    QStringList layout;
    for (const QVariant& group : groups) {
        QStringList pages;
        for (const QVariant& page : group.toMap().value(QStringLiteral("pages")).toList())
            pages.append(page.toMap().value(QStringLiteral("id")).toString());
        layout.append(group.toMap().value(QStringLiteral("id")).toString() + QStringLiteral("=") + pages.join(u','));
    }
    EXPECT_EQ(layout, (QStringList{u("perception=capture,privacy,notifications"),
                                   u("cognition=memory,relationships,skills,context"), u("system=system")}));

    // Whatever row was chosen before, an appearance opens on the router's tab.
    settings.selectPage(u("notifications"));
    settings.appear();
    EXPECT_EQ(settings.page(), u("system"));

    const std::pair<Tab, const char*> mapping[] = {
        {Tab::recording, "capture"}, {Tab::account, "privacy"}, {Tab::ai, "privacy"},
        {Tab::permissions, "privacy"}, {Tab::about, "system"}, {Tab::general, "system"},
    };
    for (const auto& [tab, page] : mapping) {
        settings.selectPage(u("skills"));
        router.setSelectedSettingsTab(tab);
        EXPECT_EQ(settings.page(), u(page)) << int(tab);
    }

    QSignalSpy tabChanges(&router, &NavigationRouter::selectedSettingsTabChanged);
    settings.selectPage(u("memory"));
    settings.selectPage(u("nonsense"));
    EXPECT_EQ(settings.page(), u("memory"));
    EXPECT_EQ(tabChanges.count(), 0);
    EXPECT_EQ(router.selectedSettingsTab(), Tab::general);
}

TEST_F(SettingsViewModelTest, TheAppListFollowsTheScopeAndTheCapsuleCountsListedRows)
{
    runningApps({u("org.a.Alpha"), u("org.b.Beta"), u("org.c.Gamma")});
    // Every app while the coverage is all of them, whatever the stored selection holds.
    state->setObservationScope({Coverage::allApps, ObservationScope::CaptureMode::textOnly, {u("org.b.Beta")}, {}});
    SettingsViewModel& settings = makeModel();
    settings.appear();
    EXPECT_EQ(rowStates(), (QStringList{u("org.a.Alpha:on"), u("org.b.Beta:on"), u("org.c.Gamma:on")}));
    EXPECT_EQ(settings.appCountLabel(), u("全量应用 · 3 个"));

    settings.toggleCaptureApp(u("org.b.Beta"));
    EXPECT_EQ(state->observationScope().coverage, Coverage::selectedApps);
    EXPECT_EQ(state->observationScope().selectedBundleIDs, (QSet<QString>{u("org.a.Alpha"), u("org.c.Gamma")}));
    EXPECT_EQ(settings.appCountLabel(), u("已启用 2 / 3"));

    settings.toggleCaptureApp(u("org.a.Alpha"));
    settings.toggleCaptureApp(u("org.c.Gamma"));
    EXPECT_EQ(state->observationScope().coverage, Coverage::selectedApps);
    EXPECT_TRUE(state->observationScope().selectedBundleIDs.isEmpty());
    EXPECT_EQ(settings.appCountLabel(), u("已启用 0 / 3"));
    settings.reloadCaptureApps();
    EXPECT_EQ(rowStates(), (QStringList{u("org.a.Alpha:off"), u("org.b.Beta:off"), u("org.c.Gamma:off")}));

    for (const char* id : {"org.a.Alpha", "org.b.Beta", "org.c.Gamma"})
        settings.toggleCaptureApp(u(id));
    EXPECT_EQ(state->observationScope().coverage, Coverage::allApps);
    EXPECT_EQ(settings.appCountLabel(), u("全量应用 · 3 个"));

    // A row that is not listed changes nothing.
    const ObservationScope before = state->observationScope();
    settings.toggleCaptureApp(u("org.z.Missing"));
    EXPECT_EQ(state->observationScope(), before);

    runningApps({});
    settings.reloadCaptureApps();
    EXPECT_EQ(settings.appCountLabel(), u("已启用 0 / 0"));
}

// An application switched off stays off after an edit made while it is not running, and is
// remembered in the stored scope: ticking every listed row does not bring it back.
TEST_F(SettingsViewModelTest, AnAppSwitchedOffStaysOffWhileItIsClosed)
{
    runningApps({u("org.a.Alpha"), u("org.b.Beta"), u("org.z.Chat")});
    SettingsViewModel& settings = makeModel();
    settings.appear();
    settings.toggleCaptureApp(u("org.z.Chat"));
    ASSERT_EQ(state->observationScope().coverage, Coverage::selectedApps);

    // Chat quits; the settings are opened again and Beta switched off and on.
    runningApps({u("org.a.Alpha"), u("org.b.Beta")});
    settings.appear();
    EXPECT_EQ(settings.appCountLabel(), u("全量应用 · 2 个"));
    settings.toggleCaptureApp(u("org.b.Beta"));
    settings.toggleCaptureApp(u("org.b.Beta"));
    EXPECT_EQ(state->observationScope().coverage, Coverage::selectedApps);
    EXPECT_FALSE(state->observationScope().selectedBundleIDs.contains(u("org.z.Chat")));
    EXPECT_EQ(ObservationScope::read(state->settings().preferences()).switchedOffBundleIDs, QSet<QString>{u("org.z.Chat")});

    // Ids of applications not running now stay in the selection.
    ObservationScope scope = state->observationScope();
    scope.selectedBundleIDs.insert(u("org.y.Closed"));
    state->setObservationScope(scope);
    settings.toggleCaptureApp(u("org.a.Alpha"));
    EXPECT_TRUE(state->observationScope().selectedBundleIDs.contains(u("org.y.Closed")));

    // Chat runs again and is switched on: nothing remains off, so the scope is all apps again.
    settings.toggleCaptureApp(u("org.a.Alpha"));
    runningApps({u("org.a.Alpha"), u("org.b.Beta"), u("org.z.Chat")});
    settings.appear();
    settings.toggleCaptureApp(u("org.z.Chat"));
    EXPECT_EQ(state->observationScope().coverage, Coverage::allApps);
    EXPECT_TRUE(state->observationScope().switchedOffBundleIDs.isEmpty());
}

TEST_F(SettingsViewModelTest, WithoutScreenCaptureThePickerIsTextOnlyAndWritesNothing)
{
    state->setObservationScope({Coverage::allApps, ObservationScope::CaptureMode::includeScreenshots, {}, {}});
    grabber->availability = Availability::no(u("no X server"));
    state->permissions().checkPermissions();
    ASSERT_TRUE(test::spinUntil([&] { return !state->permissions().screenRecordingGranted(); }));
    SettingsViewModel& settings = makeModel();
    EXPECT_EQ(settings.effectiveCaptureMode(), u("只采文本"));
    EXPECT_EQ(settings.captureModeConsequence(),
              u("尚未授予「屏幕录制」权限，Vesk 当前仅采集窗口文本、不会截屏。前往「隐私与授权」开启权限后即可切换为「含截屏」。"));
    settings.setCaptureMode(u("只采文本"));
    EXPECT_EQ(state->observationScope().captureMode, ObservationScope::CaptureMode::includeScreenshots);

    grabber->availability = Availability::yes();
    state->permissions().checkPermissions();
    ASSERT_TRUE(test::spinUntil([&] { return state->permissions().screenRecordingGranted(); }));
    EXPECT_EQ(settings.effectiveCaptureMode(), u("含截屏"));
    EXPECT_TRUE(settings.captureModeConsequence().startsWith(u("含截屏：")));
    settings.setCaptureMode(u("只采文本"));
    EXPECT_EQ(state->observationScope().captureMode, ObservationScope::CaptureMode::textOnly);
    EXPECT_TRUE(settings.captureModeConsequence().startsWith(u("只采文本：")));
}

TEST_F(SettingsViewModelTest, TheKeyIsSavedAsTypedIntoTheSecretStoreOnly)
{
    SettingsViewModel& settings = makeModel();
    settings.appear();
    EXPECT_TRUE(settings.isSaveDisabled());
    settings.setEditingAPIKey(u("sk-secret-7731 "));
    EXPECT_FALSE(settings.isSaveDisabled());
    settings.saveAPIKey();
    EXPECT_EQ(state->settings().apiKey(), u("sk-secret-7731 "));
    EXPECT_TRUE(settings.isSaveDisabled());
    settings.setEditingAPIKey(u("sk-secret-7731"));
    EXPECT_FALSE(settings.isSaveDisabled()) << "the comparison is exact";

    LogCapture log;
    state->settings().saveSettings();
    EXPECT_FALSE(everythingStored().contains("sk-secret-7731"));
    EXPECT_FALSE(log.contains(u("sk-secret")));
    const SecretLookup stored = secrets->read(VeskConfig::buildInfo().bundleIdentifier, QStringLiteral("vesk_api_key"));
    EXPECT_EQ(stored.value, QByteArray("sk-secret-7731 "));

    // A key of white space alone is no key: the channel line speaks of the hosted channel.
    settings.setEditingAPIKey(u("  \n"));
    settings.saveAPIKey();
    EXPECT_FALSE(settings.statusPanel()->userKeySet());
}

TEST_F(SettingsViewModelTest, TheConnectionTestReportsEachOutcomeAndRecordsFailures)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool ok;
        const char* summaryStart;
        bool bannerShows;
    };
    const Case cases[] = {
        {"ok", [&] { server.setRoute("POST", kCompletionsPath, ScriptedReply::json(200, QByteArray(R"({"choices":[]})"))); },
         true, "连接正常（自有 Key", false},
        {"rejected", [&] { server.setRoute("POST", kCompletionsPath, ScriptedReply::text(401, R"({"code":"InvalidApiKey"})")); },
         false, "API Key 无效或已被吊销", true},
        {"server error", [&] { server.setRoute("POST", kCompletionsPath, ScriptedReply::text(503, "busy")); }, false,
         "服务端出错（HTTP 503）", false},
        {"time-out",
         [&] {
             probeTimeout = 300ms;
             server.setRoute("POST", kCompletionsPath, ScriptedReply::neverAnswer());
         },
         false, "连接服务器超时", false},
        {"closed port", [&] { server.stop(); }, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->keys().setRejectedUserKey(std::nullopt);
        state->keys().setRejectedUserKeyFailure(std::nullopt);
        c.arrange();
        SettingsViewModel& settings = makeModel();
        settings.setEditingAPIKey(u("sk-test"));
        settings.saveAPIKey();
        APIStatusPanelModel& panel = *settings.statusPanel();
        QSignalSpy changes(&panel, &APIStatusPanelModel::probeChanged);
        panel.startProbe();
        EXPECT_TRUE(panel.isProbing());
        EXPECT_FALSE(panel.hasOutcome());
        ASSERT_TRUE(test::spinUntil([&] { return !panel.isProbing(); }, 10s));
        ASSERT_TRUE(panel.hasOutcome());
        EXPECT_EQ(panel.outcomeOk(), c.ok);
        EXPECT_TRUE(panel.outcomeSummary().startsWith(u(c.summaryStart))) << panel.outcomeSummary().toStdString();
        EXPECT_EQ(!panel.rejectedKeyMessage().isEmpty(), c.bannerShows);
        if (c.bannerShows) {
            EXPECT_EQ(panel.rejectedKeyMessage(), panel.outcomeSummary());
        }
        clipboard->textValue.reset();
        panel.copyDiagnostics();
        if (c.ok) {
            EXPECT_FALSE(clipboard->textValue);
        } else {
            EXPECT_EQ(clipboard->textValue, panel.outcome()->detail);
        }
    }
    const QList<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    for (const RecordedRequest& request : requests) {
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer sk-test"));
        EXPECT_TRUE(request.body.contains("\"model\":\"qwen-max\""));
    }
}

TEST_F(SettingsViewModelTest, NoUsableKeySendsNothingUntilTheRejectedKeyIsRetried)
{
    server.setRoute("POST", kCompletionsPath, ScriptedReply::text(401, R"({"code":"InvalidApiKey"})"));
    SettingsViewModel& settings = makeModel();
    APIStatusPanelModel& panel = *settings.statusPanel();
    test::runTask(panel.runProbe());
    EXPECT_FALSE(panel.outcomeOk());
    EXPECT_EQ(panel.outcomeSummary(), APIFailure::noKey().userMessage());
    EXPECT_TRUE(server.requests().isEmpty());

    settings.setEditingAPIKey(u("sk-bad"));
    settings.saveAPIKey();
    EXPECT_TRUE(panel.userKeyInUse());
    test::runTask(panel.runProbe());
    ASSERT_EQ(server.requests().size(), 1);
    ASSERT_FALSE(panel.rejectedKeyMessage().isEmpty());
    EXPECT_TRUE(panel.userKeySet());
    EXPECT_FALSE(panel.userKeyInUse()) << "a rejected key is not the channel in use";

    // The rejected key is not sent again until the user says it was dealt with, and the test says
    // it was rejected rather than that there is no key: the key is still in the field.
    test::runTask(panel.runProbe());
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_NE(panel.outcomeSummary(), APIFailure::noKey().userMessage());
    EXPECT_EQ(panel.outcomeSummary(), panel.rejectedKeyMessage());
    panel.retryRejectedKey();
    EXPECT_TRUE(panel.rejectedKeyMessage().isEmpty());
    EXPECT_TRUE(panel.userKeyInUse());
    test::runTask(panel.runProbe());
    EXPECT_EQ(server.requests().size(), 2);
}

// A hosted channel paused by a failure shows under the key field, and its button resumes it.
TEST_F(SettingsViewModelTest, ThePausedHostedChannelResumesFromItsFailureLine)
{
    SettingsViewModel& settings = makeModel();
    APIStatusPanelModel& panel = *settings.statusPanel();
    state->keys().noteAPIFailure(APIFailure::noKey(), APIKeyMode::builtinGateway);
    ASSERT_FALSE(panel.sharedFailureMessage().isEmpty());
    QSignalSpy channel(&panel, &APIStatusPanelModel::channelChanged);
    panel.resumeSharedChannel();
    EXPECT_TRUE(panel.sharedFailureMessage().isEmpty());
    EXPECT_FALSE(state->keys().sharedAIFailure());
    EXPECT_GE(channel.count(), 1);
}

// The banner blames the key it was recorded for: saving another key clears it at once.
TEST_F(SettingsViewModelTest, SavingADifferentKeyClearsTheRejectedKeyBanner)
{
    server.setRoute("POST", kCompletionsPath, ScriptedReply::text(401, R"({"code":"InvalidApiKey"})"));
    SettingsViewModel& settings = makeModel();
    settings.setEditingAPIKey(u("sk-old"));
    settings.saveAPIKey();
    APIStatusPanelModel& panel = *settings.statusPanel();
    test::runTask(panel.runProbe());
    ASSERT_FALSE(panel.rejectedKeyMessage().isEmpty());

    QSignalSpy channel(&panel, &APIStatusPanelModel::channelChanged);
    settings.setEditingAPIKey(u("sk-new"));
    settings.saveAPIKey();
    EXPECT_TRUE(panel.rejectedKeyMessage().isEmpty());
    EXPECT_FALSE(state->keys().rejectedUserKeyFailure());
    EXPECT_GE(channel.count(), 1);
}

TEST(SettingsDisplayHelperTest, IntervalsRoundHalvesAwayAndQualityTruncates)
{
    using namespace SettingsDisplayHelper;
    const std::pair<double, const char*> intervals[] = {{5, "每 5 秒"}, {2.5, "每 3 秒"}, {1.49, "每 1 秒"}, {59.5, "每 60 秒"}};
    for (const auto& [seconds, label] : intervals)
        EXPECT_EQ(intervalLabel(seconds), u(label)) << seconds;
    EXPECT_EQ(intervalShort(60), u("60s"));
    EXPECT_EQ(intervalShort(0.5), u("1s"));

    const std::pair<double, const char*> qualities[] = {
        {0.3, "低 · JPEG 30%"}, {0.49, "低 · JPEG 49%"}, {0.5, "中 · JPEG 50%"}, {0.7, "高 · JPEG 70%"},
        {0.7999, "高 · JPEG 79%"}, {0.8, "高 · JPEG 80%"}, {0.9, "极高 · JPEG 90%"}, {1.0, "极高 · JPEG 100%"},
    };
    for (const auto& [quality, label] : qualities)
        EXPECT_EQ(qualityLabel(quality), u(label)) << quality;

    EXPECT_TRUE(isPresetSelected(1, 1));
    EXPECT_TRUE(isPresetSelected(5.4, 5));
    EXPECT_FALSE(isPresetSelected(5.5, 5));
    EXPECT_FALSE(isPresetSelected(7, 5));
}

TEST_F(SettingsViewModelTest, NotificationPermissionStatesAndRequests)
{
    SettingsViewModel& settings = makeModel();
    EXPECT_EQ(settings.notificationAuthLabel(), u("未知"));
    EXPECT_FALSE(settings.notificationsAuthorized());

    // The desktop answers: a server present grants, none denies.
    notices->state = LocalNotifications::Authorization::denied;
    settings.appear();
    EXPECT_EQ(settings.notificationAuth(), NotificationAuthStatus::denied);
    EXPECT_EQ(settings.notificationAuthLabel(), u("没有通知服务"));

    notices->state = LocalNotifications::Authorization::notDetermined;
    notices->afterRequest = LocalNotifications::Authorization::authorized;
    settings.reloadNotificationAuth();
    EXPECT_EQ(settings.notificationAuthLabel(), u("未请求"));
    settings.requestNotificationAuth();
    EXPECT_EQ(settings.notificationAuth(), NotificationAuthStatus::authorized);
    EXPECT_TRUE(settings.pendingSuggestionsNotificationEnabled());
    EXPECT_TRUE(settings.executionResultNotificationEnabled());

    // A stored false stays through a later adoption.
    settings.setExecutionResultNotificationEnabled(false);
    settings.reloadNotificationAuth();
    EXPECT_FALSE(settings.executionResultNotificationEnabled());

    // Turning a switch on reads the permission again once the prompt has had its moment.
    notices->state = LocalNotifications::Authorization::denied;
    settings.setPendingSuggestionsNotificationEnabled(true);
    EXPECT_EQ(settings.notificationAuth(), NotificationAuthStatus::authorized);
    clock.advance(SettingsViewModel::notificationRefreshDelay);
    EXPECT_EQ(settings.notificationAuth(), NotificationAuthStatus::denied);

    // The release switch reads on until a false is stored.
    EXPECT_TRUE(settings.releaseAnnouncementEnabled());
    settings.setReleaseAnnouncementEnabled(false);
    EXPECT_EQ(state->settings().preferences().boolValue(u("vesk_release_announcement_enabled")), false);
    EXPECT_FALSE(settings.releaseAnnouncementEnabled());
}

TEST_F(SettingsViewModelTest, ProvisionalCountsAsAuthorizedAndARequestErrorIsShown)
{
    struct Case {
        NotificationAuthStatus status;
        const char* label;
        bool authorized;
    };
    const Case cases[] = {
        {NotificationAuthStatus::notDetermined, "未请求", false}, {NotificationAuthStatus::denied, "没有通知服务", false},
        {NotificationAuthStatus::authorized, "已授权", true},     {NotificationAuthStatus::provisional, "临时授权", true},
        {NotificationAuthStatus::ephemeral, "临时", false},
    };
    SettingsViewModel::Dependencies d = settingsDependencies(*state, router, *scope, *updater);
    NotificationAuthStatus answer = NotificationAuthStatus::notDetermined;
    d.actions.notificationStatus = [&] { return answer; };
    d.actions.requestNotificationAuth = []() -> std::variant<bool, NotificationAuthError> {
        return NotificationAuthError{u("UNErrorDomain"), 1, u("Notifications are not allowed for this application")};
    };
    int adoptions = 0;
    d.actions.adoptNotificationDefaults = [&](bool authorized) { adoptions += authorized ? 1 : 100; };
    SettingsViewModel settings(d);
    for (const Case& c : cases) {
        answer = c.status;
        adoptions = 0;
        settings.reloadNotificationAuth();
        EXPECT_EQ(settings.notificationAuthLabel(), u(c.label));
        EXPECT_EQ(settings.notificationsAuthorized(), c.authorized) << c.label;
        // Defaults are adopted exactly when the permission is found.
        EXPECT_EQ(adoptions, c.authorized ? 1 : 0) << c.label;
    }

    answer = NotificationAuthStatus::notDetermined;
    LogCapture log;
    settings.requestNotificationAuth();
    EXPECT_EQ(settings.notificationAuthError(),
              u("系统未弹出授权窗（UNErrorDomain 1）：Notifications are not allowed for this application"));
    EXPECT_TRUE(log.contains(u("requestAuthorization failed domain=UNErrorDomain code=1")));
    // A reload that finds no permission keeps the message; one that finds it clears it.
    settings.reloadNotificationAuth();
    EXPECT_FALSE(settings.notificationAuthError().isEmpty());
    answer = NotificationAuthStatus::provisional;
    settings.reloadNotificationAuth();
    EXPECT_TRUE(settings.notificationAuthError().isEmpty());
}

// "打开系统通知设置" on a desktop that cannot open them says where they are; one that opens them
// says nothing more.
TEST_F(SettingsViewModelTest, NotificationSettingsThatDoNotOpenAreDescribed)
{
    SettingsViewModel::Dependencies d = settingsDependencies(*state, router, *scope, *updater);
    bool opens = false;
    int asked = 0;
    d.actions.openNotificationSettings = [&] {
        ++asked;
        return opens;
    };
    SettingsViewModel settings(d);
    EXPECT_TRUE(settings.notificationSettingsHint().isEmpty());
    settings.openSystemNotificationSettings();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(settings.notificationSettingsHint().contains(u("「设置 → 通知」"))) << settings.notificationSettingsHint().toStdString();
    opens = true;
    settings.openSystemNotificationSettings();
    EXPECT_TRUE(settings.notificationSettingsHint().isEmpty());
}

// The wipe says what went to the trash, what was skipped and which files could not be trashed.
TEST_F(SettingsViewModelTest, TheWipeReportsWhatItTrashedAndSkipped)
{
    state->settings().setAutoAnalyze(false);
    SettingsViewModel::Dependencies d = settingsDependencies(*state, router, *scope, *updater);
    QString analysing;
    d.actions.deletionBlockReason = [&](const RecordingSession& session) -> std::optional<QString> {
        if (session.sessionId == analysing)
            return u("分析中，暂不可删除");
        return state->sessionDeletionBlockReason(session);
    };
    SettingsViewModel settings(d);
    EXPECT_FALSE(settings.canWipe());
    EXPECT_FALSE(settings.canReanalyze());
    for (int i = 0; i < 3; ++i)
        recordOneSession();
    EXPECT_TRUE(settings.canWipe());
    EXPECT_TRUE(settings.canReanalyze());
    ASSERT_EQ(state->sessions().sessions().size(), 3);
    analysing = state->sessions().sessions().first().sessionId;

    settings.wipeCapturedData();
    EXPECT_EQ(settings.wipeReport(),
              (QStringList{u("已将 2 个录制会话移入废纸篓。"), u("跳过 1 个会话：分析中，暂不可删除")}));
    ASSERT_EQ(state->sessions().sessions().size(), 1);
    EXPECT_EQ(state->sessions().sessions().first().sessionId, analysing);

    analysing.clear();
    refuseTrash = true;
    settings.wipeCapturedData();
    ASSERT_GE(settings.wipeReport().size(), 2);
    EXPECT_EQ(settings.wipeReport().first(), u("已将 0 个录制会话移入废纸篓。"));
    EXPECT_TRUE(settings.wipeReport().join(u'\n').contains(u("trash is full"))) << settings.wipeReport().join(u'\n').toStdString();
}

TEST_F(SettingsViewModelTest, ALanguageChangePromptsARelaunchThatSaysWhenItFails)
{
    std::vector<std::pair<QString, QString>> launches;
    SettingsViewModel::Dependencies d = settingsDependencies(*state, router, *scope, *updater);
    d.actions.applyLaunchLanguage = [&](VeskLanguageSetting setting, VeskLanguage language) {
        launches.emplace_back(setting.rawValue(), language.rawValue());
    };
    std::optional<QString> failure = u("no such file");
    d.actions.relaunch = [&] { return failure; };
    SettingsViewModel settings(d);

    settings.chooseLanguage(u("system"));  // the stored value already
    EXPECT_FALSE(settings.showLanguageRestart());
    EXPECT_TRUE(launches.empty());

    VeskLanguage::setCurrent(VeskLanguage::en);
    settings.chooseLanguage(u("zh-Hans"));
    EXPECT_EQ(state->settings().languageSetting(), VeskLanguageSetting::zhHans);
    settings.setShowLanguageRestart(false);
    settings.chooseLanguage(u("system"));
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0], (std::pair{u("zh-Hans"), u("zh-Hans")}));
    EXPECT_EQ(launches[1], (std::pair{u("system"), u("en")})) << "the running language stands for system";
    EXPECT_TRUE(settings.showLanguageRestart());

    // A relaunch that does not start keeps the prompt and says why.
    settings.relaunchApp();
    EXPECT_TRUE(settings.showLanguageRestart());
    EXPECT_TRUE(settings.relaunchError().contains(u("no such file")));
    failure.reset();
    settings.relaunchApp();
    EXPECT_FALSE(settings.showLanguageRestart());
    EXPECT_TRUE(settings.relaunchError().isEmpty());

    // The theme changes at once and never prompts.
    settings.setAppearance(u("dark"));
    EXPECT_EQ(state->settings().appearance(), VeskAppearance::darkLuxury);
    EXPECT_FALSE(settings.showLanguageRestart());
}

// A setting the disk has no room for shows on the settings as not saved, until a save keeps it.
TEST_F(SettingsViewModelTest, ASettingThatCannotBeWrittenShowsAsNotSaved)
{
    SettingsViewModel& settings = makeModel();
    QSignalSpy changes(&settings, &SettingsViewModel::settingsSaveErrorChanged);
    const bool analyze = state->settings().autoAnalyze();
    {
        const test::ScopedFileSizeLimit diskFull(0);
        state->settings().setAutoAnalyze(!analyze);
    }
    EXPECT_TRUE(settings.settingsSaveError().startsWith(u("设置未保存："))) << settings.settingsSaveError().toStdString();
    EXPECT_EQ(changes.count(), 1);
    state->settings().setAutoAnalyze(analyze);
    EXPECT_TRUE(settings.settingsSaveError().isEmpty());
    EXPECT_EQ(changes.count(), 2);
}

// A key the keyring refused shows on the settings whole, in the running language: which one, why,
// and that it lasts only for this run (not as a settings file that could not be written).
TEST_F(SettingsViewModelTest, AKeyTheKeyringRefusedShowsWhyAndThatItLastsOnlyThisRun)
{
    class NoKeyring final : public SecretStore {
    public:
        SecretLookup read(const QString&, const QString&) override { return {}; }
        bool write(const QString&, const QString&, const QByteArray&, QString* error) override
        {
            if (error)
                *error = L10n::string(QStringLiteral("桌面上没有运行中的钥匙串服务（Secret Service）"));
            return false;
        }
        bool remove(const QString&, const QString&, QString*) override { return true; }
    } keyring;
    Preferences preferences;
    NotificationCenter notifications;
    SettingsStore::Dependencies sd;
    sd.preferences = &preferences;
    sd.onboarding = OnboardingPreferences(preferences);
    sd.secrets = &keyring;
    sd.secretService = QStringLiteral("test.vesk");
    sd.notifications = &notifications;
    sd.clock = &clock;
    sd.fullUserName = [] { return QString(); };
    SettingsStore refusing(sd);
    SettingsViewModel::Dependencies d = settingsDependencies(*state, router, *scope, *updater);
    d.settings = &refusing;
    SettingsViewModel settings(std::move(d));
    QSignalSpy changes(&settings, &SettingsViewModel::settingsSaveErrorChanged);
    const auto restore = qScopeGuard([] { VeskLanguage::setCurrent(VeskLanguage::zhHans); });

    refusing.setApiKey(QStringLiteral("sk-kept-in-memory"));
    EXPECT_EQ(settings.settingsSaveError(),
              u("「API Key」没有存进系统钥匙串：桌面上没有运行中的钥匙串服务（Secret Service）。本次运行仍可使用，重新启动后需要重新填写。"));
    EXPECT_EQ(changes.count(), 1);
    VeskLanguage::setCurrent(VeskLanguage::en);
    refusing.setApiKey(QStringLiteral("sk-still-in-memory"));
    EXPECT_EQ(settings.settingsSaveError(),
              u("API Key was not kept in the system keyring: no keyring service (Secret Service) is running on this "
                "desktop. It works for this run; after a restart you will need to enter it again."));
    EXPECT_FALSE(settings.settingsSaveError().contains(u("sk-")));
}

// The settings promise only what this build does: without an account service there is no hosted
// channel to fall back on; a program the desktop reports under another desktop's identifier is
// listed by its own program name; a permission whose desktop settings cannot be opened says what
// to do instead, in the running language.
TEST_F(SettingsViewModelTest, TheSettingsSayOnlyWhatThisBuildDoes)
{
    for (const VeskLanguage language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        SCOPED_TRACE(language.rawValue().toStdString());
        VeskLanguage::setCurrent(language);
        workspace->running = {ApplicationInfo{100, u("Terminal"), u("com.apple.Terminal"), u("/usr/bin/xterm")},
                              ApplicationInfo{101, u("Notes"), u("org.example.Notes"), {}}};
        workspace->openSucceeds = false;
        SettingsViewModel& settings = makeModel();
        EXPECT_EQ(settings.statusPanel()->channelText(),
                  L10n::string(u("这个版本没有配置 Vesk 云端托管通道：填写你自己的 DashScope Key 后才能使用 AI 分析。")));

        settings.appear();
        QStringList programs;
        for (const QVariant& row : settings.captureApps())
            programs.append(row.toMap().value(u("program")).toString());
        EXPECT_EQ(programs, (QStringList{u("org.example.Notes"), u("xterm")}));

        settings.openAccessibilitySettings();
        EXPECT_EQ(settings.permissionGuidance(), PermissionManager::accessibilityGuidance());
    }
}

// The switch reads on from the first launch. A login item whose launcher cannot be found says so
// beside the switch as soon as the settings open, with the place it looked, in either language.
TEST_F(SettingsViewModelTest, ALoginItemWithoutItsLauncherShowsWhyOnceTheSettingsOpen)
{
    const QString launcher = home.filePath(u("bin/vesk-launcher"));
    state->platform().loginItem = std::make_unique<LinuxLoginItem>(launcher, home.filePath(u("autostart")));
    loginItem = nullptr;
    state->settings().setHasCompletedOnboarding(true);
    ASSERT_TRUE(state->settings().launchAtLogin());
    for (const VeskLanguage language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        VeskLanguage::setCurrent(language);
        SettingsViewModel& settings = makeModel();
        EXPECT_TRUE(settings.loginItemError().contains(launcher)) << settings.loginItemError().toStdString();
        EXPECT_EQ(settings.loginItemError().startsWith(u("The login item could not be updated")), language.isEnglish())
            << settings.loginItemError().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(home.filePath(u("autostart"))));
}

TEST_F(SettingsViewModelTest, ALoginItemTheDesktopRefusesShowsOnThePage)
{
    state->settings().setHasCompletedOnboarding(true);
    state->settings().setLaunchAtLogin(false);
    SettingsViewModel& settings = makeModel();
    loginItem->refuse = true;
    settings.setLaunchAtLogin(true);
    EXPECT_TRUE(state->settings().launchAtLogin());
    EXPECT_TRUE(settings.loginItemError().contains(u("refused"))) << settings.loginItemError().toStdString();
    loginItem->refuse = false;
    settings.setLaunchAtLogin(true);
    EXPECT_TRUE(settings.loginItemError().isEmpty());
    EXPECT_EQ(loginItem->state, LoginItem::Status::enabled);
    settings.setLaunchAtLogin(false);
    EXPECT_EQ(loginItem->state, LoginItem::Status::disabled);
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST(RelaunchApplicationTest, AProgramThatCannotStartSaysWhy)
{
    const std::optional<QString> failure = relaunchApplication(QStringLiteral("/nonexistent/vesk"));
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isEmpty());
}

} // namespace
} // namespace vesk
